#pragma once
// Field types and classes of ERP tables, numbered as the C library reports them.
#include <cstdint>
#include <optional>
#include <string_view>

namespace quellon::erp {

enum class FieldType : uint16_t {
    Text = 0x2D00,
    Date = 0x2E00,
    Time = 0x2E01,
    Decimal = 0x3200,
    Blob = 0x8402,
    Boolean = 0x8500,
    Option = 0x8600,
    Integer = 0x8700,
    BigInteger = 0x8B00,  // a second integer code; the store keeps both as 32-bit
    Binary = 0x8800,
    Code = 0x8900,
};

enum class FieldClass : int16_t { Normal = 0, FlowField = 1, FlowFilter = 2 };

inline bool isTextual(FieldType t) { return t == FieldType::Text || t == FieldType::Code; }
inline bool isBinary(FieldType t) { return t == FieldType::Blob || t == FieldType::Binary; }
inline bool isIntegerLike(FieldType t) {
    return t == FieldType::Integer || t == FieldType::BigInteger || t == FieldType::Option || t == FieldType::Boolean;
}

// "Text30" -> Text with length 30; "Decimal" -> Decimal; nullopt for an unknown name.
struct FieldTypeAndLength {
    FieldType type;
    int length = 0;
};
std::optional<FieldTypeAndLength> parseTypeName(std::string_view name);
const char* typeName(FieldType t);

}  // namespace quellon::erp
