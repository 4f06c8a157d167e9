/*
 * Turns the store's values into the bytes that C callers see, and back. bufferSize fixes how much
 * room a field takes, encodeField fills that room and decodeField checks a caller's type code,
 * size and range before it builds a Value. Text passes through the OEM conversion, and decimals
 * through a 12-byte form of their own. Nothing is kept between calls, and the caller provides
 * every buffer.
 */
#include "cfront/field_data.h"

#include <algorithm>
#include <cstring>

#include "cfront/oem_text.h"
#include "erp_date.h"
#include "errors.h"
#include "value_text.h"

namespace quellon::erp::cfront {

int16_t bufferSize(const FieldDef& f) {
    switch (f.type) {
    case FieldType::Text:
    case FieldType::Code: return static_cast<int16_t>(f.length + 1);
    case FieldType::Decimal: return kDecimalSize;
    case FieldType::Integer:
    case FieldType::BigInteger:
    case FieldType::Date:
    case FieldType::Time: return 4;
    case FieldType::Option:
    case FieldType::Boolean: return 2;
    case FieldType::Binary: return static_cast<int16_t>(f.length);
    // The same whatever the content; fieldDataSize gives the real length of a BLOB's data.
    case FieldType::Blob: return 8;
    }
    return 0;
}

void encodeDecimal(Decimal d, uint8_t* out) {
    int64_t units = d.units();
    // Negated as unsigned, because the smallest int64_t has no positive counterpart and a signed
    // negation would overflow.
    uint64_t magnitude = units < 0 ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
    // The low seven bits hold the power of ten plus 64, the top bit the sign. With 8 scale digits
    // this is 0x38, or 0xB8 for a negative value.
    out[0] = static_cast<uint8_t>((64 - Decimal::kScaleDigits) | (units < 0 ? 0x80 : 0));
    // Writes the magnitude with the highest byte first. 1.5 is 150000000 units, so the last four
    // bytes become 08 F0 D1 80 and the ones before them 0.
    for (int i = 11; i >= 1; --i) {
        out[i] = static_cast<uint8_t>(magnitude & 0xFF);
        magnitude >>= 8;
    }
}

Decimal decodeDecimal(const uint8_t* data) {
    bool negative = data[0] & 0x80;
    int exponent = (data[0] & 0x7F) - 64;
    unsigned __int128 magnitude = 0;
    for (int i = 1; i <= 11; ++i) magnitude = magnitude << 8 | data[i];
    // Scale to units of 10^-8, rounding half away from zero when digits are dropped.
    int shift = exponent + Decimal::kScaleDigits;
    const unsigned __int128 limit = static_cast<unsigned __int128>(INT64_MAX);
    // An exponent of 0 gives a shift of 8, so a magnitude of 5 grows to 500000000 units. Checking
    // after each step keeps the product far inside 128 bits; a zero needs no scaling.
    for (; shift > 0 && magnitude != 0; --shift) {
        magnitude *= 10;
        if (magnitude > limit) throw ErpError(ErrorCode::Overflow, "The decimal value is outside the permitted range.");
    }
    for (; shift < 0 && magnitude != 0; ++shift) {
        unsigned __int128 rest = magnitude % 10;
        magnitude /= 10;
        // Only the last digit dropped decides, so nothing is rounded twice: with a shift of -2,
        // 12349 becomes 1234 and then 123, while 12350 becomes 124.
        if (shift == -1 && rest >= 5) ++magnitude;
    }
    // The loop above checks only when scaling up. This covers the other cases and makes the cast
    // and the negation below fit.
    if (magnitude > limit) throw ErpError(ErrorCode::Overflow, "The decimal value is outside the permitted range.");
    int64_t units = static_cast<int64_t>(magnitude);
    return Decimal::fromUnits(negative ? -units : units);
}

void encodeField(const FieldDef& f, const Value& v, uint8_t* out) {
    switch (f.type) {
    case FieldType::Text:
    case FieldType::Code: {
        bool ascii = std::all_of(v.bytes.begin(), v.bytes.end(), [](char c) { return (c & 0x80) == 0; });
        std::string converted;
        // The converted text is stored in a variable that outlives this line, because the view
        // only points to it.
        std::string_view oem = ascii ? std::string_view(v.bytes) : std::string_view(converted = toOem(v.bytes));
        // Cut by OEM bytes, so text and terminator never exceed the length + 1 bytes of
        // bufferSize.
        size_t n = std::min(oem.size(), static_cast<size_t>(f.length));
        std::memcpy(out, oem.data(), n);
        out[n] = 0;
        return;
    }
    case FieldType::Decimal: encodeDecimal(Decimal::fromUnits(v.number), out); return;
    case FieldType::Option:
    case FieldType::Boolean: {
        int16_t x = static_cast<int16_t>(v.number);
        std::memcpy(out, &x, 2);
        return;
    }
    // Their length varies, so getFieldData hands them out from a string of their own.
    case FieldType::Blob:
    case FieldType::Binary: return;
    default: {
        int32_t x = static_cast<int32_t>(v.number);
        std::memcpy(out, &x, 4);
        return;
    }
    }
}

namespace {

[[noreturn]] void mismatch(const FieldDef& f, uint16_t type) {
    char code[8];
    std::snprintf(code, sizeof code, "0x%04X", type);
    throw ErpError(ErrorCode::TypeMismatch, std::string("A value of type ") + code + " cannot be assigned to the " +
                                                typeName(f.type) + " field " + f.name + ".");
}

// The size alone picks the width: 4 or more reads 32 bits, 2 or 3 reads 16, and 1 reads a signed
// byte. At 0 or less the data is not touched, so it may be null.
int64_t readInteger(const void* data, int32_t size) {
    if (size >= 4) {
        int32_t x;
        std::memcpy(&x, data, 4);
        return x;
    }
    if (size >= 2) {
        int16_t x;
        std::memcpy(&x, data, 2);
        return x;
    }
    if (size == 1) return *static_cast<const int8_t*>(data);
    return 0;
}

}  // namespace

Value decodeField(const FieldDef& f, uint16_t type, const void* data, int32_t size) {
    if (!data && size > 0) throw ErpError(ErrorCode::BadValue, "No value was given for the field " + f.name + ".");
    auto t = static_cast<FieldType>(type);
    Value v;
    switch (f.type) {
    case FieldType::Text:
    case FieldType::Code: {
        if (t != FieldType::Text && t != FieldType::Code) mismatch(f, type);
        auto p = static_cast<const char*>(data);
        // Ends at the first zero byte or at size, so the text need not be terminated.
        size_t n = p ? strnlen(p, static_cast<size_t>(std::max(size, 0))) : 0;
        v.bytes = fromOem(std::string_view(p ? p : "", n));
        normalise(f, v);
        return v;
    }
    case FieldType::Decimal:
        if (t != FieldType::Decimal) mismatch(f, type);
        // decodeDecimal reads all 12 bytes without asking for a size. This also stops a null
        // pointer with size 0.
        if (size < kDecimalSize) throw ErpError(ErrorCode::BadValue, "A decimal value needs 12 bytes.");
        v.number = decodeDecimal(static_cast<const uint8_t*>(data)).units();
        return v;
    case FieldType::Integer:
    case FieldType::BigInteger:
        if (t != FieldType::Integer && t != FieldType::BigInteger) mismatch(f, type);
        v.number = readInteger(data, size);
        return v;
    case FieldType::Option:
        if (t != FieldType::Option && t != FieldType::Integer && t != FieldType::BigInteger) mismatch(f, type);
        v.number = readInteger(data, size);
        // encodeField stores an option in a signed 16-bit integer, whose largest value is 32767.
        if (v.number < 0 || v.number > 32767)
            throw ErpError(ErrorCode::BadValue, std::to_string(v.number) + " is not an option of the field " + f.name + ".");
        return v;
    case FieldType::Boolean:
        if (t != FieldType::Boolean) mismatch(f, type);
        v.number = readInteger(data, size) != 0;
        return v;
    case FieldType::Date:
        if (t != FieldType::Date) mismatch(f, type);
        v.number = readInteger(data, size);
        if (!DateValue::valid(static_cast<int32_t>(v.number)))
            throw ErpError(ErrorCode::BadValue, std::to_string(v.number) + " is not a date.");
        return v;
    case FieldType::Time:
        if (t != FieldType::Time) mismatch(f, type);
        v.number = readInteger(data, size);
        if (!TimeValue::valid(static_cast<int32_t>(v.number)))
            throw ErpError(ErrorCode::BadValue, std::to_string(v.number) + " is not a time.");
        return v;
    case FieldType::Blob:
    case FieldType::Binary:
        if (!isBinary(t)) mismatch(f, type);
        // Takes the full size, zero bytes included; a negative size counts as 0.
        v.bytes.assign(static_cast<const char*>(data), static_cast<size_t>(std::max(size, 0)));
        normalise(f, v);
        return v;
    }
    mismatch(f, type);
}

}  // namespace quellon::erp::cfront
