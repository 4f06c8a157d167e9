#pragma once
// Calendar steps on the platform's dates, shared by the date formulas and
// the exchange rates.
#include <cstdint>
#include <string>

#include "platform/automation/variant.h"

namespace quellon::modules {

// Today at midnight, from the platform clock.
Date today();
// The date as filters and messages write it: the platform's date text of its
// day (the ERP's filter reads dates without a time of day).
std::string dayText(Date d);
// Monday 1 to Sunday 7.
int weekdayOf(Date d);
// The date moved by whole days, its time of day kept; fails outside the platform's range.
Date addDays(Date d, int64_t days);
// Year, month and day as the text year-month-day read back as a date at
// midnight; fails for a day that does not exist.
Date dateOf(int day, int month, int year);

}  // namespace quellon::modules
