#pragma once
// Date-time patterns as the localizer's language records write them:
// d dd ddd dddd, m mm mmm mmmm (minutes right after an hour), yy yyyy, h hh,
// n nn, s ss, am/pm a/p ampm, quoted text, ":" and "/" as the system locale's
// separators; letters in any case; every other character is copied.
#include <string>
#include <string_view>

#include "platform/automation/variant.h"

std::string formatDatePattern(quellon::Date value, std::string_view pattern);
