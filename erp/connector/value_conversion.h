#pragma once
// C/FRONT field data <-> automation values, by the field's type code.
#include <cstdint>
#include <optional>
#include <vector>

#include "erp/connector/cfront_binding.h"
#include "erp/connector/connector_log.h"
#include "platform/automation/variant.h"

namespace quellon::cfgate {

enum FieldType : uint16_t {
    TypeText = 0x2D00,
    TypeDate = 0x2E00,
    TypeTime = 0x2E01,
    TypeDecimal = 0x3200,
    TypeBlob = 0x8402,
    TypeBoolean = 0x8500,
    TypeOption = 0x8600,
    TypeInteger = 0x8700,
    TypeBinary = 0x8800,
    TypeCode = 0x8900,
    TypeBigInteger = 0x8B00
};

// The value of field data; nullopt when it cannot be read (logged). An
// unknown type reads as Empty after a log line.
std::optional<Variant> fieldToVariant(CFrontApi& api, const ConnectorLog& log, uint16_t type, const void* data,
                                      int32_t dataSize);

// Field data for a value, into buffer (sized to the field); false when the
// value does not fit the type (logged).
bool variantToField(CFrontApi& api, const ConnectorLog& log, const Variant& value, std::vector<uint8_t>& buffer,
                    uint16_t type);

// A field of the record in its buffer, read as a value.
std::optional<Variant> readField(CFrontApi& api, const ConnectorLog& log, HTABLE t, HREC r, int32_t field);
// Converts a value for a field and assigns it to the record; false when refused.
bool assignValue(CFrontApi& api, const ConnectorLog& log, HTABLE t, HREC r, int32_t field, const Variant& value);

// A number printed the way the decimal conversion hands it to C/FRONT:
// fixed with six decimals, with the decimal separator of the locale.
std::string decimalText(double value, char decimalSeparator);

}  // namespace quellon::cfgate
