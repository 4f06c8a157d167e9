#pragma once
// The system locale: how numbers and dates become text and are read back.
// One process-wide setting. Its default (documented in the README) can be
// changed with the environment variable QUELLON_LOCALE, e.g.
//   QUELLON_LOCALE="decimal=,;group= ;date=dd.MM.yyyy;time=HH:mm:ss"
// and tests switch it with setSystemLocale.
#include <optional>
#include <string>
#include <string_view>

namespace quellon::text {

struct Locale {
    char decimalSeparator = '.';
    char groupSeparator = ',';
    std::string shortDate = "MM/dd/yyyy";  // tokens d dd M MM yy yyyy
    std::string longTime = "HH:mm:ss";     // tokens H HH h hh m mm s ss tt
};

struct DateParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
};

const Locale& systemLocale();
// Replaces the process-wide locale; meant for start-up and tests, not for
// concurrent use with conversions running on other threads.
void setSystemLocale(const Locale& locale);
// Parses the QUELLON_LOCALE form; nullopt when a part is malformed.
std::optional<Locale> parseLocale(std::string_view setting);

std::string formatDate(const DateParts& d, std::string_view format);
std::string formatTime(const DateParts& t, std::string_view format);

// Reads a date in the order of the locale's short date (day, month, year in the
// format's order; any non-digit separator), optionally followed by a time, or
// the ISO form yyyy-mm-dd[ hh:mm[:ss]]. Two-digit years 00-29 are 20xx, 30-99 19xx.
std::optional<DateParts> parseDateTime(std::string_view text, const Locale& locale);
// A time alone: h[:mm[:ss]] with an optional AM/PM.
std::optional<DateParts> parseTime(std::string_view text);

bool isValidDate(int year, int month, int day);

}  // namespace quellon::text
