/*
 * Writes a date and time as text by walking a pattern from left to right. Runs of the same letter,
 * in either case, become one part of the date, and the run's length picks its form. Two meanings
 * depend on the surroundings: "m" is minutes right after an hour, found by remembering the last
 * letter, and an hour is on the 12-hour clock if an am/pm mark follows, found by looking ahead.
 * Separators come from the system locale, but day and month names are the fixed English ones
 * below.
 */
#include "components/basic/date_pattern.h"

#include <cctype>
#include <cmath>

#include "platform/automation/convert.h"
#include "platform/text/locale.h"

namespace text = quellon::text;

namespace {

// Sunday is entry 0, which is the numbering dayOfWeek returns.
const char* const shortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const longDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// January is entry 0, so a month number is lowered by one before the lookup.
const char* const shortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const longMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};

// The cast matters: std::tolower is undefined for a negative char, which characters beyond ASCII
// can be.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The width is a minimum: 7 with width 2 gives "07", while 12 with width 1 stays "12".
std::string number(int v, size_t width) {
    std::string s = std::to_string(v);
    while (s.size() < width) s.insert(s.begin(), '0');
    return s;
}

// The first character of a locale pattern that is not a letter: its separator.
char separatorOf(const std::string& pattern, char fallback) {
    // For "dd.MM.yyyy" this returns the dot; a pattern of nothing but letters gives the fallback.
    for (char c : pattern)
        if (!std::isalpha(static_cast<unsigned char>(c))) return c;
    return fallback;
}

bool startsNoCase(std::string_view s, size_t at, std::string_view what) {
    if (at + what.size() > s.size()) return false;
    for (size_t i = 0; i < what.size(); ++i)
        if (lower(s[at + i]) != lower(what[i])) return false;
    return true;
}

// An hour is on the 12-hour clock when the next "a" after it (outside quotes,
// before another hour) starts an am/pm specifier.
bool twelveHour(std::string_view p, size_t from) {
    bool quoted = false;
    for (size_t i = from; i < p.size(); ++i) {
        char c = lower(p[i]);
        if (c == '\'' || c == '"') quoted = !quoted;
        else if (quoted) continue;
        else if (c == 'h') return false;
        else if (c == 'a') return startsNoCase(p, i, "am/pm") || startsNoCase(p, i, "a/p") || startsNoCase(p, i, "ampm");
    }
    return false;
}

// Returns 0 for Sunday to 6 for Saturday: day 0 gives 13 % 7 = 6, day 1 gives 14 % 7 = 0. Adding 7
// lifts the negative remainder that C++ yields for days before day 0.
int dayOfWeek(quellon::Date d) {
    long long days = static_cast<long long>(std::floor(d.value));
    // Day 0, 30 December 1899, was a Saturday.
    return static_cast<int>(((days % 7) + 7 + 6) % 7);
}

}  // namespace

std::string formatDatePattern(quellon::Date value, std::string_view p) {
    const text::Locale& loc = text::systemLocale();
    const text::DateParts t = quellon::partsFromDate(value);
    std::string out;
    char lastLetter = 0;
    size_t i = 0;
    while (i < p.size()) {
        char c = p[i];
        char lc = lower(c);
        if (c == '\'' || c == '"') {
            size_t end = p.find(c, i + 1);
            // A quote that is never closed takes the rest of the pattern as literal text, and the
            // loop then ends.
            if (end == std::string_view::npos) end = p.size();
            out.append(p.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        if (lc == 'a') {
            bool pm = t.hour >= 12;
            if (startsNoCase(p, i, "am/pm")) {
                // Copied from the pattern, so its case is kept: "AM/PM" gives "PM" and "am/pm"
                // gives "pm". The form "ampm" is always written in capitals.
                out.append(p.substr(pm ? i + 3 : i, 2));
                i += 5;
            } else if (startsNoCase(p, i, "a/p")) {
                out += p[pm ? i + 2 : i];
                i += 3;
            } else if (startsNoCase(p, i, "ampm")) {
                out += pm ? "PM" : "AM";
                i += 4;
            } else {
                out += c;
                ++i;
            }
            lastLetter = 'a';
            continue;
        }
        size_t count = 1;
        if (std::isalpha(static_cast<unsigned char>(c)))
            while (i + count < p.size() && lower(p[i + count]) == lc) ++count;
        // In "h:mm" the colon leaves lastLetter at 'h', so "mm" is minutes; in "dd/mm" it is the
        // month. Three or more letters mean a month name even after an hour.
        bool minuteAfterHour = lc == 'm' && lastLetter == 'h' && count <= 2;
        switch (minuteAfterHour ? 'n' : lc) {
        case 'd':
            if (count == 1 || count == 2) out += number(t.day, count);
            else if (count == 3) out += shortDays[dayOfWeek(value)];
            else if (count == 4) out += longDays[dayOfWeek(value)];
            else out += text::formatDate(t, loc.shortDate);
            break;
        case 'm':
            if (count <= 2) out += number(t.month, count);
            else out += (count == 3 ? shortMonths : longMonths)[t.month - 1];
            break;
        // Up to two letters give two digits, so 2005 becomes "05"; three or more give "2005".
        case 'y': out += count <= 2 ? number(t.year % 100, 2) : number(t.year, 4); break;
        case 'h': {
            int h = t.hour;
            // Hours 0 and 12 both show as 12, and 15 shows as 3.
            if (twelveHour(p, i + count)) h = h % 12 == 0 ? 12 : h % 12;
            out += number(h, count >= 2 ? 2 : 1);
            break;
        }
        case 'n': out += number(t.minute, count >= 2 ? 2 : 1); break;
        case 's': out += number(t.second, count >= 2 ? 2 : 1); break;
        case ':': out += separatorOf(loc.longTime, ':'); break;
        case '/': out += separatorOf(loc.shortDate, '/'); break;
        // An unknown letter run is copied whole, in the case it was written.
        default: out.append(p.substr(i, count)); break;
        }
        // Separators and spaces must not reset this, or the minutes in "h:mm" would be taken for a
        // month.
        if (std::isalpha(static_cast<unsigned char>(c))) lastLetter = lc;
        i += count;
    }
    return out;
}
