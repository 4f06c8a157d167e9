#include "modules/support/value_text.h"

#include <charconv>

#include "platform/automation/variant_ops.h"
#include "platform/text/casefold.h"

namespace quellon::modules {

std::string textOf(const Variant& value) {
    const Variant& v = value.deref();
    if (v.isEmpty() || v.isNull()) return {};
    return v.toText();
}

bool isBlankValue(const Variant& value) { return text::trimSpaces(textOf(value)).empty(); }

double numericValue(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::string number;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') number.push_back('-');
        ++i;
    }
    auto digits = [&] {
        size_t n = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++n) number.push_back(s[i]);
        return n;
    };
    size_t count = digits();
    if (i < s.size() && s[i] == '.') {
        number.push_back('.');
        ++i;
        count += digits();
    }
    if (count == 0) return 0;
    if (i + 1 < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (s[j] == '+' || s[j] == '-') ++j;
        if (j < s.size() && s[j] >= '0' && s[j] <= '9') {
            number.push_back('e');
            number.append(s.substr(i + 1, j - i - 1));
            i = j;
            digits();
        }
    }
    double result = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), result);
    if (ec == std::errc::result_out_of_range) {
        // Too small to hold is 0; too big is an overflow.
        if (number.find("e-") != std::string::npos) return 0;
        throw AutomationError(DISP_E_OVERFLOW, "Overflow reading the number " + number);
    }
    (void)end;
    return result;
}

void requireShortText(std::string_view s) {
    // A text has no more characters than bytes: only a long one is counted.
    if (s.size() > 32767) requireShortLength(text::charCount(s));
}

void requireShortLength(size_t characters) {
    if (characters > 32767)
        throw AutomationError(DISP_E_OVERFLOW, "Overflow: the text is longer than 32767 characters");
}

const SafeArray& arrayArgument(const Variant& value) {
    if (!value.deref().isArray()) fail("Parameter 'AnArray' is not array");
    return value.deref().array();
}

void fail(std::string message) { throw AutomationError(E_FAIL, std::move(message)); }

Variant precisionOr(const Variant& setup, double fallback) {
    return valuesEqual(setup, Variant(0)) ? Variant(fallback) : setup;
}

}  // namespace quellon::modules
