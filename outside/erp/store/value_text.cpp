/*
 * Converts field values to and from text in two forms: a canonical one for data files and a
 * display one that follows the system locale. Textual and binary values live in a Value's bytes,
 * the other types in its number. Both parsers send text through normalise and share parseNumeric
 * for the number types, with a flag choosing the form. Text that does not fit its field ends in an
 * ErpError.
 */
#include "value_text.h"

#include <charconv>

#include "decimal.h"
#include "erp_date.h"
#include "platform/text/casefold.h"
#include "platform/text/locale.h"

namespace quellon::erp {

namespace txt = quellon::text;

namespace {

// Being noreturn, it lets callers such as parseNumeric and the digit lambda in unhex end on this
// call without returning a value.
[[noreturn]] void badValue(const FieldDef& f, std::string_view text) {
    throw ErpError(ErrorCode::BadValue, "'" + std::string(text) + "' is not a valid value for the " +
                                            typeName(f.type) + " field " + f.name + ".");
}

// from_chars does not accept a leading plus, so it is removed first. The whole text must be used
// up: "12x" fails, and so does a number beyond 64 bits.
bool parseInteger(std::string_view text, int64_t& out) {
    text = txt::trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && p == text.data() + text.size() && !text.empty();
}

bool parseBoolean(std::string_view text, int64_t& out) {
    text = txt::trim(text);
    // The comma expression stores the number and then answers true. Case does not matter.
    for (auto yes : {"Yes", "True", "1"})
        if (txt::iequals(text, yes)) return out = 1, true;
    for (auto no : {"No", "False", "0"})
        if (txt::iequals(text, no)) return out = 0, true;
    return false;
}

// Blank text gives a default Value for these types instead of an error. Other text must parse
// completely into the field's number or badValue throws, quoting the text as it was before
// trimming.
Value parseNumeric(const FieldDef& f, std::string_view text, bool display) {
    Value v;
    std::string_view trimmed = txt::trim(text);
    switch (f.type) {
    case FieldType::Integer:
    case FieldType::BigInteger:
    case FieldType::Option:
        if (trimmed.empty()) return v;
        if (!parseInteger(trimmed, v.number) || v.number < INT32_MIN || v.number > INT32_MAX ||
            (f.type == FieldType::Option && (v.number < 0 || v.number > 32767)))
            badValue(f, text);
        return v;
    case FieldType::Boolean:
        if (trimmed.empty()) return v;
        if (!parseBoolean(trimmed, v.number)) badValue(f, text);
        return v;
    case FieldType::Decimal: {
        if (trimmed.empty()) return v;
        // Display text uses the locale's separators, while the canonical form does not depend on
        // the machine, so files can move between systems.
        const auto& loc = txt::systemLocale();
        auto d = display ? Decimal::parse(trimmed, loc.decimalSeparator, loc.groupSeparator)
                         : Decimal::parseCanonical(trimmed);
        if (!d) badValue(f, text);
        v.number = d->units();
        return v;
    }
    case FieldType::Date: {
        if (trimmed.empty()) return v;
        std::optional<int32_t> d;
        if (display) {
            d = DateValue::fromText(trimmed);
        } else {
            int y = 0, m = 0, day = 0;
            char extra = 0;
            // The final %c catches trailing characters: "2024-03-15x" fills four items instead of
            // three and is refused. A valid date is stored as its digits, here 20240315.
            if (std::sscanf(std::string(trimmed).c_str(), "%4d-%2d-%2d%c", &y, &m, &day, &extra) == 3 &&
                txt::isValidDate(y, m, day) && y >= 1)
                d = y * 10000 + m * 100 + day;
        }
        if (!d) badValue(f, text);
        v.number = *d;
        return v;
    }
    case FieldType::Time: {
        if (trimmed.empty()) return v;
        std::optional<int32_t> t;
        if (display) {
            t = TimeValue::fromText(trimmed);
        } else {
            int h = 0, m = 0, s = 0, ms = 0;
            std::string copy(trimmed);
            // Two items are enough, so seconds and milliseconds may be missing and count as 0. The
            // stored number is the milliseconds since midnight plus 1, which keeps midnight apart
            // from an empty time: "00:00" gives 1 and "08:30" gives 30600001.
            int n = std::sscanf(copy.c_str(), "%2d:%2d:%2d.%3d", &h, &m, &s, &ms);
            if (n >= 2 && h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60 && ms >= 0 && ms < 1000)
                t = ((h * 60 + m) * 60 + s) * 1000 + ms + 1;
        }
        if (!t) badValue(f, text);
        v.number = *t;
        return v;
    }
    default: break;
    }
    // Reached by types that have no number form.
    badValue(f, text);
}

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type keeps the shift within 0 to 15; a negative char would index outside the
    // digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Two digits make one byte, so an odd length is refused. Both cases are accepted: "4F" gives 4 *
// 16 + 15 = 79.
std::string unhex(const FieldDef& f, std::string_view text) {
    std::string out;
    if (text.size() % 2) badValue(f, text);
    auto digit = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        badValue(f, text);
    };
    for (size_t i = 0; i < text.size(); i += 2) out += static_cast<char>(digit(text[i]) * 16 + digit(text[i + 1]));
    return out;
}

}  // namespace

// Writes the form that parseCanonical reads. Types not named here, Option among them, appear as
// their plain number.
std::string canonicalText(const FieldDef& f, const Value& v) {
    switch (f.type) {
    case FieldType::Text:
    case FieldType::Code: return v.bytes;
    case FieldType::Blob:
    case FieldType::Binary: return hex(v.bytes);
    case FieldType::Boolean: return v.number ? "Yes" : "No";
    case FieldType::Decimal: return Decimal::fromUnits(v.number).canonical();
    case FieldType::Date: return DateValue::toIso(static_cast<int32_t>(v.number));
    case FieldType::Time: return TimeValue::toIso(static_cast<int32_t>(v.number));
    default: return std::to_string(v.number);
    }
}

Value parseCanonical(const FieldDef& f, std::string_view text) {
    if (isTextual(f.type)) {
        Value v;
        v.bytes = std::string(text);
        // Even text from a file is brought into the field's form: a Code cell "ab " becomes "AB",
        // and text that is too long throws.
        normalise(f, v);
        return v;
    }
    if (isBinary(f.type)) return Value{0, unhex(f, text)};
    return parseNumeric(f, text, false);
}

// Differs from canonicalText only for decimals, dates and times.
std::string displayText(const FieldDef& f, const Value& v) {
    const auto& loc = txt::systemLocale();
    switch (f.type) {
    case FieldType::Text:
    case FieldType::Code: return v.bytes;
    case FieldType::Blob:
    case FieldType::Binary: return hex(v.bytes);
    case FieldType::Boolean: return v.number ? "Yes" : "No";
    case FieldType::Decimal: return Decimal::fromUnits(v.number).format(loc.decimalSeparator, loc.groupSeparator);
    case FieldType::Date: return DateValue::toText(static_cast<int32_t>(v.number));
    case FieldType::Time: return TimeValue::toText(static_cast<int32_t>(v.number));
    default: return std::to_string(v.number);
    }
}

Value parseDisplay(const FieldDef& f, std::string_view text) {
    if (isTextual(f.type)) {
        Value v;
        v.bytes = std::string(text);
        normalise(f, v);
        return v;
    }
    // Binary values can be shown as hex but not entered in display form.
    if (isBinary(f.type)) badValue(f, text);
    return parseNumeric(f, text, true);
}

// Changes only Code values and otherwise just checks lengths. Text is measured with charCount,
// Binary in bytes, and Blob has no limit here.
void normalise(const FieldDef& f, Value& v) {
    if (f.type == FieldType::Code) {
        // Trimming comes before the length check, so " ab " fits a Code field of length 2.
        v.bytes = txt::toUpper(txt::trimSpaces(v.bytes));
    }
    if (isTextual(f.type)) {
        size_t chars = txt::charCount(v.bytes);
        if (chars > static_cast<size_t>(f.length))
            throw ErpError(ErrorCode::ValueTooLong,
                           "The length of the string is " + std::to_string(chars) + ", but it must be less than or equal to " +
                               std::to_string(f.length) + " characters. Field: " + f.name + ", value: " + v.bytes);
    } else if (f.type == FieldType::Binary && v.bytes.size() > static_cast<size_t>(f.length)) {
        throw ErpError(ErrorCode::ValueTooLong, "The binary value is too long for the field " + f.name + ".");
    }
}

// Returns the error instead of throwing it, so that loadTableData can put the file name before its
// message.
ErpError unknownField(const TableDef& t, int32_t fieldNo) {
    return ErpError(ErrorCode::UnknownField, "The field number " + std::to_string(fieldNo) + " does not exist in the " +
                                                 t.name + " table (" + std::to_string(t.no) + ").");
}

// Lists the primary key for error messages, such as A='1',B='2'. Each key number must belong to a
// field of the table, as the pointer is used unchecked.
std::string describeKey(const TableDef& t, const Record& r) {
    std::string out;
    for (int32_t k : t.primaryKey()) {
        const FieldDef* f = t.field(k);
        if (!out.empty()) out += ",";
        out += f->name + "='" + canonicalText(*f, r.at(*f)) + "'";
    }
    return out;
}

}  // namespace quellon::erp
