#pragma once
// What a form's save writes: the record as the ERP holds it, with the fields its
// user changed. Records are arrays as LoadData gives them: row 0 the field
// numbers, one row of values per record (a document's lines, one per row).
#include <cstdint>
#include <vector>

#include "platform/automation/variant.h"

namespace demorecord {

// The value of a field in a row; Empty when the record lacks the field or the row.
quellon::Variant valueOf(const quellon::Variant& record, int32_t field, int32_t row);
// Sets the value of a field in a row; nothing when the record lacks the field or the row.
void setValue(quellon::Variant& record, int32_t field, int32_t row, const quellon::Variant& value);
// The row whose field holds the value; 0 when none does.
int32_t rowOf(const quellon::Variant& record, int32_t field, const quellon::Variant& value);
// Whether the ERP holds a value as it was written: numbers alike to the millionth, as far as a
// decimal is written to the ERP (a figure the rules worked out comes back as it was rounded there);
// anything else the same value of the same kind.
bool storedAs(const quellon::Variant& held, const quellon::Variant& written);
// The fields of x whose values differ between row rx of x and row ry of y.
std::vector<int32_t> changedFields(const quellon::Variant& x, int32_t rx, const quellon::Variant& y, int32_t ry);

struct Merged {
    quellon::Variant record;  // theirs' row with the fields mine changed, as a record of one row
    bool changed = false;     // mine changed some field
};
// base: the row as it was read; mine: as its user edited it; theirs: as the ERP holds it now.
Merged merge(const quellon::Variant& base, int32_t rb, const quellon::Variant& mine, int32_t rm,
             const quellon::Variant& theirs, int32_t rt);
// One record of the rows of the records given, each a record of one row; Empty for none.
quellon::Variant joinRows(const std::vector<quellon::Variant>& rows);

}  // namespace demorecord
