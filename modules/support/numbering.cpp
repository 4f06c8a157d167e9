// Rounding to a precision and counting up the number inside a code.
#include <cmath>

#include "modules/support/cmlibrary.h"
#include "modules/support/value_text.h"
#include "platform/automation/convert.h"
#include "platform/text/casefold.h"

namespace quellon::modules {

double roundToPrecision(double value, double precision) {
    if (precision == 0) return value;
    double quotient = value / precision;
    if (!std::isfinite(quotient)) throw AutomationError(DISP_E_OVERFLOW, "Overflow");
    // Rounded as the quotient's text without decimals is: its 15 significant
    // digits first (so 123.39999999999999 counts as 123.4), then halves away from zero.
    const text::Locale& locale = text::systemLocale();
    double shown = parseNumber(formatR8(quotient, locale), locale).value_or(quotient);
    // A value that rounds to nothing is 0, never -0 (which a page would show as "-0").
    return std::round(shown) * precision + 0.0;
}

double CMLibrary::RoundNumber(double value, double precision) {
    if (precision == 0) return value;
    return guarded("RoundNumber", 2, 0.0, [&] { return roundToPrecision(value, precision); });
}

std::string CMLibrary::IncStr(std::string_view code, int32_t step) {
    return guarded("IncStr", 2, std::string(code), [&] {
        requireShortText(code);
        size_t last = code.find_last_of("0123456789");
        if (last == std::string_view::npos) return std::string();
        size_t first = last;
        while (first > 0 && code[first - 1] >= '0' && code[first - 1] <= '9') --first;
        size_t width = last - first + 1;
        std::string number = Variant(numericValue(code.substr(first, width)) + step).toText();
        if (number.size() < width) number.insert(0, width - number.size(), '0');
        return std::string(code.substr(0, first)) + number + std::string(code.substr(last + 1));
    });
}

}  // namespace quellon::modules
