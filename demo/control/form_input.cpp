/*
 * Converts between the Variants of record fields and the text of form boxes, and refuses what a
 * field cannot take. kindOf picks a kind from a stored value; parseTyped reads typed text by that
 * kind, numbers by way of readNumber, and shownValue goes the other way. checkStorable tests
 * values that are already Variants. A refusal travels as a text key, the empty key meaning
 * accepted, and nothing is kept between calls.
 */
#include "demo/control/form_input.h"

#include <algorithm>
#include <cmath>

#include "demo/control/typed_text.h"
#include "platform/automation/convert.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"

using quellon::Variant;
using quellon::VarType;
namespace text = quellon::text;

namespace demoform {

// Null, and any type without a case of its own, falls to Text.
Kind kindOf(const Variant& stored) {
    switch (stored.type()) {
    case VarType::Empty:
    case VarType::Date: return Kind::Date;
    case VarType::Bool: return Kind::Boolean;
    case VarType::I2:
    case VarType::I4: return Kind::Whole;
    case VarType::R4:
    case VarType::R8:
    case VarType::Currency: return Kind::Decimal;
    default: return Kind::Text;
    }
}

namespace {

// The length counts characters, not bytes, and is tested first: text that is both too long and
// unstorable gives form.tooLong.
std::string checkText(int maxChars, const std::string& s) {
    if (maxChars > 0 && text::charCount(s) > static_cast<size_t>(maxChars)) return "form.tooLong";
    // The ERP keeps texts in its own code page: a character it cannot hold
    // (and the replacement of a NUL or of bytes that were no UTF-8) is refused
    // here rather than stored as something else.
    if (holdsControlCharacter(s) || !erpCodePageHolds(s)) return "form.badChars";
    return {};
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The integer part: digits, or groups of three after a first of one to three.
bool wholeDigits(std::string_view s, char group) {
    // An empty integer part passes so that .5 can be read; readNumber has already refused the case
    // where the decimals are empty too.
    if (s.empty()) return true;
    if (s.find(group) == std::string_view::npos)
        return std::all_of(s.begin(), s.end(), isDigit);
    size_t start = 0;
    // With a comma as group separator, 1,234 gives groups of 1 and 3 and passes, 12,34 fails at
    // its second group, and a trailing comma fails on a last group of length 0.
    for (bool first = true;; first = false) {
        const size_t end = std::min(s.find(group, start), s.size());
        const size_t n = end - start;
        if (first ? (n < 1 || n > 3) : n != 3) return false;
        if (!std::all_of(s.begin() + start, s.begin() + end, isDigit)) return false;
        if (end == s.size()) return true;
        start = end + 1;
    }
}

}  // namespace

// Checks the shape without the sign, then hands the whole text, sign included, to parseNumber.
// With comma and point as separators, -1,234.5 is checked as 1,234 and 5.
std::optional<double> readNumber(std::string_view t, const text::Locale& locale) {
    std::string_view digits = t;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    const size_t point = digits.find(locale.decimalSeparator);
    const std::string_view whole = digits.substr(0, point);
    const std::string_view decimals = point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
    if (whole.empty() && decimals.empty()) return std::nullopt;
    // A decimal separator needs a digit after it: 5. is refused while .5 passes.
    if (point != std::string_view::npos && (decimals.empty() || !std::all_of(decimals.begin(), decimals.end(), isDigit)))
        return std::nullopt;
    if (!wholeDigits(whole, locale.groupSeparator)) return std::nullopt;
    return quellon::parseNumber(t, locale);
}

std::string numberExample(const text::Locale& locale) {
    return std::string("1") + locale.groupSeparator + "234" + locale.decimalSeparator + "5";
}

// The value is written only on success, so a refusal leaves the caller's value as it was. Text is
// stored with its outer spaces; the other kinds read the trimmed copy.
bool parseTyped(Kind kind, int maxChars, const std::string& typed, Variant& value, std::string& refusal,
                const text::Locale& locale) {
    const std::string t(text::trimSpaces(typed));
    refusal.clear();
    switch (kind) {
    case Kind::Text:
        refusal = checkText(maxChars, typed);
        if (refusal.empty()) value = typed;
        break;
    case Kind::Decimal:
    case Kind::Whole: {
        // A blank number box means 0, not a refusal.
        const std::optional<double> d = t.empty() ? std::optional<double>(0.0) : readNumber(t, locale);
        if (!d || !std::isfinite(*d)) {
            refusal = "form.notNumber";
        } else if (kind == Kind::Decimal) {
            if (std::fabs(*d) > DecimalLimit) refusal = "form.tooLarge";
            else value = *d;
        } else if (*d != std::trunc(*d)) {
            refusal = "form.notWhole";
        } else if (std::fabs(*d) > 2147483647.0) {
            refusal = "form.tooLarge";
        } else {
            // The limit above keeps this cast within int32_t. It is symmetric, so -2147483648 is
            // refused just as 2147483648 is.
            value = static_cast<int32_t>(*d);
        }
        break;
    }
    case Kind::Boolean:
        // Yes and No are what shownValue writes, so a box sent back unchanged reads as the same
        // value. A blank box is false.
        if (text::iequals(t, "Yes") || text::iequals(t, "true") || t == "1") value = Variant(true);
        else if (text::iequals(t, "No") || text::iequals(t, "false") || t == "0" || t.empty()) value = Variant(false);
        else refusal = "form.notYesNo";
        break;
    case Kind::Date: {
        if (t.empty()) {
            value = Variant();
            break;
        }
        const std::optional<text::DateParts> p = text::parseDateTime(t, locale);
        std::optional<quellon::Date> d;
        // A time other than midnight is refused rather than silently dropped.
        if (p && text::isValidDate(p->year, p->month, p->day) && p->hour == 0 && p->minute == 0 && p->second == 0)
            d = quellon::dateFromParts(*p);
        if (!d) refusal = "form.notDate";
        else value = Variant(*d);
        break;
    }
    }
    return refusal.empty();
}

std::string checkStorable(Kind kind, int maxChars, const Variant& value) {
    // Empty and Null pass for every kind, before any conversion is tried.
    if (value.isEmpty() || value.isNull()) return {};
    switch (kind) {
    case Kind::Text: return checkText(maxChars, value.toText());
    case Kind::Decimal:
    case Kind::Whole: {
        if (value.type() == VarType::Text) return "form.notNumber";
        const double d = value.toR8();
        return std::isfinite(d) && std::fabs(d) <= DecimalLimit ? std::string() : "form.tooLarge";
    }
    case Kind::Date: return value.type() == VarType::Date ? std::string() : "form.notDate";
    case Kind::Boolean: return value.type() == VarType::Text ? "form.notYesNo" : std::string();
    }
    return {};
}

std::string shownValue(const Variant& v, const text::Locale& locale) {
    switch (v.type()) {
    case quellon::VarType::Empty:
    case quellon::VarType::Null: return {};
    case quellon::VarType::Bool: return v.toBool() ? "Yes" : "No";
    case quellon::VarType::R8:
    case quellon::VarType::R4: return quellon::formatR8(v.toR8(), locale);
    case quellon::VarType::Date: return text::formatDate(quellon::partsFromDate(v.date()), locale.shortDate);
    default: return v.toText();
    }
}

}  // namespace demoform
