#pragma once
// Values of fields as text, in two forms:
//  - canonical: data files and schema constants; independent of the locale
//    (yyyy-mm-dd, HH:mm:ss, '.' as decimal separator, Yes/No, BLOBs in hex);
//  - display: what the C library's formatting gives and what filters read;
//    dates, times and numbers in the system locale's forms.
#include <string>
#include <string_view>

#include "errors.h"
#include "record.h"
#include "schema.h"

namespace quellon::erp {

std::string canonicalText(const FieldDef& f, const Value& v);
Value parseCanonical(const FieldDef& f, std::string_view text);  // throws ErpError(BadValue)

std::string displayText(const FieldDef& f, const Value& v);
// Reads a display text (as a filter literal or an evaluated text) into a value.
Value parseDisplay(const FieldDef& f, std::string_view text);  // throws ErpError(BadValue)

// Makes a value fit its field: code values upper-cased and trimmed, texts
// checked against the field's length. Throws ErpError(ValueTooLong).
void normalise(const FieldDef& f, Value& v);

ErpError unknownField(const TableDef& t, int32_t fieldNo);
std::string describeKey(const TableDef& t, const class Record& r);  // "No.='C10000'"

}  // namespace quellon::erp
