// Date formulas in the ERP's style ("CM", "-1D", "WD1"), with the unit words
// that the application configures.
#include <array>
#include <cstdlib>

#include "modules/support/calendar.h"
#include "modules/support/cmlibrary.h"
#include "modules/support/value_text.h"
#include "platform/automation/convert.h"
#include "platform/text/casefold.h"
#include "platform/text/locale.h"

namespace quellon::modules {

namespace {

// Evaluates a date formula by stripping its spaces and splitting it into terms of an optional
// sign, digits and a unit word. The terms run from left to right, each starting from the date the
// one before it produced, so "CM+1D" on 15 January gives 31 January and then 1 February. Month,
// quarter and year steps share one helper that carries into the year and shortens the day to fit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Day, month and year are 16-bit in the formulas: what does not fit fails.
int16_t small(int64_t v) { return Variant(static_cast<double>(v)).toI2(); }

// Steps down from 31 until the calendar accepts the day; 28 is returned without a check because
// every month has it. February 2023 tries 31, 30 and 29, then gives 28.
int lastDayOf(int month, int year) {
    int day = 31;
    while (day > 28 && !text::isValidDate(year, month, day)) --day;
    return day;
}

// The enumerators index both UnitNames and the configured words, so the two lists must keep the
// same order.
enum Unit { Current, Day, WeekDay, Week, Month, Quarter, Year };
constexpr std::array<const char*, 7> UnitNames = {"Current", "Day", "WeekDay", "Week", "Month", "Quarter", "Year"};

}  // namespace

Date CMLibrary::CalcDate(std::string_view formula, Date base) {
    return guarded("CalcDate", 2, base, [&] {
        std::array<std::string, 7> word;
        for (size_t i = 0; i < word.size(); ++i) {
            word[i] = text::toUpper(GetVal(UnitNames[i]));
            // With an empty word, a bare number such as "5" would match that unit instead of
            // failing as unknown.
            if (word[i].empty()) fail(std::string("'") + UnitNames[i] + "' text cannot be empty");
        }
        std::string f;
        for (char c : text::trimSpaces(formula))
            if (c != ' ') f.push_back(c);
        Date work = base;
        size_t pos = 0;
        while (pos < f.size()) {
            size_t start = pos;
            // The number may end up empty ("CM") or be a lone sign ("-CM"); the branches below
            // decide which forms they accept.
            if (f[pos] == '+' || f[pos] == '-') ++pos;
            while (pos < f.size() && isDigit(f[pos])) ++pos;
            std::string number = f.substr(start, pos - start);
            start = pos;
            while (pos < f.size() && f[pos] != '+' && f[pos] != '-' && !isDigit(f[pos])) ++pos;
            std::string unit = f.substr(start, pos - start);

            bool present = !number.empty();
            auto n = [&] { return Variant(numericValue(number)).toI4(); };
            // Digits are refused here. A lone "-" selects the start of the period; "+" or nothing
            // selects its end.
            auto currentOnly = [&] {
                if (present && number != "+" && number != "-")
                    fail("Number '" + number + "' cannot be in 'Calculation' = '" + f + "' (time unit '" + unit + "')");
                return number == "-";
            };
            auto required = [&] {
                if (!present) fail("A number is missing in 'Calculation' = '" + f + "' (time unit '" + unit + "')");
                // Widened to 64 bits so that multiplying by 7 or 3 below cannot overflow.
                return static_cast<int64_t>(n());
            };
            text::DateParts p = partsFromDate(work);
            int16_t d = small(p.day), m = small(p.month), y = small(p.year);
            auto shiftMonths = [&](int64_t month, int64_t year) {
                if (month < 1) {
                    // Month 0 gives k = 1, so December of the year before; month -12 gives k = 2,
                    // so December two years back.
                    int64_t k = std::llabs(month) / 12 + 1;
                    year -= k;
                    month += 12 * k;
                } else if (month > 12) {
                    // Taking 1 off first keeps month 24 as December of the next year, while 14
                    // becomes February.
                    year += (month - 1) / 12;
                    month = (month - 1) % 12 + 1;
                }
                int16_t mm = small(month), yy = small(year), dd = d;
                // Shortens the day until it exists in the target month: 31 January plus one month
                // ends on the last day of February.
                while (!IsValidDate(dd, mm, yy)) {
                    if (--dd < 1) fail("Date cannot be calculated ('Calculation' = '" + f + "')");
                }
                return dateOf(dd, mm, yy);
            };

            if (unit == word[Current] + word[Day] || unit == word[Current] + word[WeekDay]) {
            } else if (unit == word[Current] + word[Month]) {
                work = currentOnly() ? dateOf(1, m, y) : dateOf(lastDayOf(m, y), m, y);
            } else if (unit == word[Current] + word[Week]) {
                int wd = weekdayOf(work);
                work = currentOnly() ? addDays(work, 1 - wd) : addDays(work, 7 - wd);
            } else if (unit == word[Current] + word[Quarter]) {
                // Month 8 gives 7 / 3 * 3 + 1 = 7, so the quarter runs from July to September.
                int first = (m - 1) / 3 * 3 + 1;
                work = currentOnly() ? dateOf(1, first, y) : dateOf(lastDayOf(first + 2, y), first + 2, y);
            } else if (unit == word[Current] + word[Year]) {
                work = currentOnly() ? dateOf(1, 1, y) : dateOf(31, 12, y);
            } else if (unit == word[Day]) {
                work = addDays(work, required());
            } else if (unit == word[Month]) {
                work = shiftMonths(m + required(), y);
            } else if (unit == word[Week]) {
                work = addDays(work, 7 * required());
            } else if (unit == word[WeekDay]) {
                // The weekday may follow the word as well: "WD1" as "1WD".
                start = pos;
                while (pos < f.size() && isDigit(f[pos])) ++pos;
                // The digits join any already read, so "-WD3" becomes -3, while "1WD2" becomes 12
                // and fails the range check.
                number += f.substr(start, pos - start);
                int32_t weekday = n();
                std::string tail = "time unit '" + unit + "', number '" + std::to_string(weekday) + "'";
                if (weekday == 0) fail("Valid number is missing in 'Calculation' = '" + f + "' (" + tail + ")");
                // The loop below ends only on a matching weekday, which a number beyond 7 would
                // never meet.
                if (weekday < -7 || weekday > 7)
                    fail("Date cannot be calculated ('Calculation' = '" + f + "', " + tail + ")");
                // Moves at least one day, so a date already on the wanted weekday goes a full week
                // forward or back.
                do work = addDays(work, weekday > 0 ? 1 : -1);
                while (weekdayOf(work) != std::abs(weekday));
            } else if (unit == word[Quarter]) {
                work = shiftMonths(m + 3 * required(), y);
            } else if (unit == word[Year]) {
                work = shiftMonths(m, y + required());
            } else {
                fail("Unknown time unit in 'Calculation' = '" + f + "' (time unit '" + unit + "', number '" +
                     std::to_string(present ? n() : 0) + "')");
            }
        }
        return work;
    });
}

Date CMLibrary::MakeDate(int16_t day, int16_t month, int16_t year) {
    return guarded("MakeDate", 2, today(), [&] { return dateOf(day, month, year); });
}

bool CMLibrary::IsValidDate(int16_t day, int16_t month, int16_t year) { return text::isValidDate(year, month, day); }

}  // namespace quellon::modules
