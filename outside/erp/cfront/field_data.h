#pragma once
// The C form of field values (the layouts are listed in cfront_api.h) and its
// conversion to and from the store's values.
#include <cstdint>

#include "decimal.h"
#include "record.h"
#include "schema.h"

namespace quellon::erp::cfront {

constexpr int kDecimalSize = 12;

int16_t bufferSize(const FieldDef& f);
// Writes the C data of a value into out, which holds bufferSize(f) bytes (not for BLOB and Binary).
void encodeField(const FieldDef& f, const Value& v, uint8_t* out);
// Reads C data of the given type code and size as a value of field f, made to fit it.
// Throws ErpError(TypeMismatch, BadValue, ValueTooLong).
Value decodeField(const FieldDef& f, uint16_t type, const void* data, int32_t size);

void encodeDecimal(Decimal d, uint8_t* out);
Decimal decodeDecimal(const uint8_t* data);  // throws ErpError(Overflow)

}  // namespace quellon::erp::cfront
