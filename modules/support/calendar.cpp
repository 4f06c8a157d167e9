#include "modules/support/calendar.h"

#include <cmath>
#include <cstdio>

#include "platform/automation/convert.h"
#include "platform/os/clock.h"

namespace quellon::modules {

namespace {

Date midnightOf(Date d) {
    text::DateParts p = partsFromDate(d);
    return *dateFromParts({.year = p.year, .month = p.month, .day = p.day});
}

}  // namespace

Date today() { return midnightOf(Date{os::nowAsDate()}); }

std::string dayText(Date d) { return Variant(midnightOf(d)).toText(); }

int weekdayOf(Date d) {
    auto serial = static_cast<int64_t>(midnightOf(d).value);  // day 0 was a Saturday
    return static_cast<int>(((serial % 7 + 7) % 7 + 5) % 7) + 1;
}

Date addDays(Date d, int64_t days) {
    text::DateParts time = partsFromDate(d);
    double moved = midnightOf(d).value + static_cast<double>(days);
    if (!(moved > -657435.0 && moved < 2958466.0)) throw AutomationError(DISP_E_OVERFLOW, "Overflow: the date is out of range");
    text::DateParts p = partsFromDate(Date{moved});
    p.hour = time.hour;
    p.minute = time.minute;
    p.second = time.second;
    return *dateFromParts(p);
}

Date dateOf(int day, int month, int year) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%d-%d", year, month, day);
    return Variant(text).toDate();
}

}  // namespace quellon::modules
