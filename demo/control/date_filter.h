#pragma once
// A date filter as a user types it on a page (1.1.2024..28.2.2024 on a Czech
// page, 01/01/2024..02/28/2024 on an English one), written for the ERP: the
// filter language stays, every value in it is read as a date in the page's
// language and written in the form the ERP reads in every locale (yyyy-mm-dd).
#include <optional>
#include <string>

#include "platform/text/locale.h"

namespace demofilter {

enum class DateFilterFault { None, Syntax, NotDate };

struct DateFilter {
    std::string text;  // for the ERP; empty when the box was (every date)
    DateFilterFault fault = DateFilterFault::None;
    std::string value;  // the value that is no date, as typed
};

DateFilter dateFilter(const std::string& typed, const quellon::text::Locale& page);

// The same filter written for a page of another language: what a box holds when the
// page that showed it changes language. The text unchanged when it is no date filter.
std::string rewriteDateFilter(const std::string& typed, const quellon::text::Locale& from,
                              const quellon::text::Locale& to);

}  // namespace demofilter
