#pragma once
// The conversion rules of the automation run time, in one place. Variant's
// to... members call these; code that needs the pieces (date arithmetic,
// number texts) calls them directly.
#include <optional>
#include <string>
#include <string_view>

#include "platform/automation/variant.h"
#include "platform/text/locale.h"

namespace quellon {

// OLE date <-> calendar. Fails (nullopt) outside the years 100 to 9999.
std::optional<Date> dateFromParts(const text::DateParts& parts);
text::DateParts partsFromDate(Date d);

// Rounds half to even, as conversions to integers do.
double roundHalfEven(double v);

// Number text in the system locale: 15 significant digits for R8, 7 for R4.
std::string formatR8(double v, const text::Locale& locale);
std::string formatR4(float v, const text::Locale& locale);
std::string formatCurrency(Currency c, const text::Locale& locale);
// The date (and time, when it has one) in the locale's short date and long time.
std::string formatDate(Date d, const text::Locale& locale);

// Reads a number as the run time does: white space around, a sign, group
// separators in the integer part, the locale's decimal separator, an exponent.
std::optional<double> parseNumber(std::string_view s, const text::Locale& locale);
// The same, exactly, to four decimals (rounded half to even); nullopt on overflow.
std::optional<Currency> parseCurrency(std::string_view s, const text::Locale& locale);

Currency currencyFromDouble(double v);  // DISP_E_OVERFLOW outside the range
double currencyToDouble(Currency c);

}  // namespace quellon
