/*
 * Holds one process-wide locale value and converts dates and times to and from text. Formatting
 * cuts a pattern into runs of one character and lets a callback expand the runs it knows. Parsing
 * gathers up to three digit groups, assigns them to fields, checks the ranges and passes what
 * follows a date to the time parser. Input that does not fit gives an empty optional, not a partly
 * filled result.
 */
#include "platform/text/locale.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/text/casefold.h"

namespace quellon::text {
namespace {

// A setting that fails to parse is dropped as a whole, so the defaults apply rather than half of
// it.
Locale initialLocale() {
    if (const char* env = std::getenv("QUELLON_LOCALE")) {
        if (auto l = parseLocale(env)) return *l;
    }
    return Locale{};
}

// Built on the first call, so the environment is read once; setSystemLocale assigns into this same
// object, and references handed out earlier see the change.
Locale& current() {
    static Locale locale = initialLocale();
    return locale;
}

// Width is a minimum: 7 at width 2 gives "07", while 123 stays "123".
std::string pad(int v, int width) {
    std::string s = std::to_string(v);
    while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
    return s;
}

// Runs of the same letter form one token ("dd", "yyyy"); everything else is literal.
template <class Emit>
std::string formatTokens(std::string_view fmt, Emit emit) {
    std::string out;
    size_t i = 0;
    while (i < fmt.size()) {
        char c = fmt[i];
        size_t j = i;
        while (j < fmt.size() && fmt[j] == c) ++j;
        std::string_view tok = fmt.substr(i, j - i);
        // An emitter returning false must have appended nothing, since the run is then copied
        // literally, as the dots in "d.M.yyyy" are.
        if (!emit(tok, out)) out.append(tok);
        i = j;
    }
    return out;
}

// One or two digits pivot at 30: 29 becomes 2029 and 30 becomes 1930. Longer years are taken as
// written.
int expandYear(int y, size_t digits) {
    if (digits <= 2) return y < 30 ? 2000 + y : 1900 + y;
    return y;
}

struct Numbers {
    std::vector<std::pair<int, size_t>> values;  // value and digit count
    // A view into the text being parsed, valid only while that text lives.
    std::string_view rest;
};

}  // namespace

const Locale& systemLocale() { return current(); }
void setSystemLocale(const Locale& locale) { current() = locale; }

// Items are key=value pairs split at semicolons. Blank items are skipped, a repeated key overrides
// the earlier one, and keys not given keep their defaults.
std::optional<Locale> parseLocale(std::string_view setting) {
    Locale l;
    size_t pos = 0;
    while (pos <= setting.size()) {
        size_t end = setting.find(';', pos);
        if (end == std::string_view::npos) end = setting.size();
        std::string_view item = setting.substr(pos, end - pos);
        pos = end + 1;
        if (trim(item).empty()) {
            if (end == setting.size()) break;
            continue;
        }
        size_t eq = item.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        std::string key = toLower(trim(item.substr(0, eq)));
        // Left untrimmed because a separator may itself be a space, as in "group= "; the date and
        // time patterns are trimmed below.
        std::string_view value = item.substr(eq + 1);
        if (key == "decimal" || key == "group") {
            if (value.size() != 1) return std::nullopt;
            (key == "decimal" ? l.decimalSeparator : l.groupSeparator) = value[0];
        } else if (key == "date") {
            l.shortDate = std::string(trim(value));
        } else if (key == "time") {
            l.longTime = std::string(trim(value));
        } else {
            return std::nullopt;
        }
        if (end == setting.size()) break;
    }
    return l;
}

bool isValidDate(int y, int m, int d) {
    if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Century years are leap only when divisible by 400: 2000 is, 1900 is not.
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Three or more d or M still give the two-digit number, as no day or month names exist here.
std::string formatDate(const DateParts& d, std::string_view format) {
    return formatTokens(format, [&](std::string_view tok, std::string& out) {
        switch (tok[0]) {
        case 'd': out += tok.size() >= 2 ? pad(d.day, 2) : std::to_string(d.day); return true;
        case 'M': out += tok.size() >= 2 ? pad(d.month, 2) : std::to_string(d.month); return true;
        // For 2024, "y" and "yy" give "24", and three or more letters give "2024".
        case 'y': out += tok.size() <= 2 ? pad(d.year % 100, 2) : pad(d.year, 4); return true;
        default: return false;
        }
    });
}

std::string formatTime(const DateParts& t, std::string_view format) {
    return formatTokens(format, [&](std::string_view tok, std::string& out) {
        // The twelve-hour clock has no zero: hours 0 and 12 both show as 12, and 13 shows as 1.
        int h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
        switch (tok[0]) {
        case 'H': out += tok.size() >= 2 ? pad(t.hour, 2) : std::to_string(t.hour); return true;
        case 'h': out += tok.size() >= 2 ? pad(h12, 2) : std::to_string(h12); return true;
        case 'm': out += tok.size() >= 2 ? pad(t.minute, 2) : std::to_string(t.minute); return true;
        case 's': out += tok.size() >= 2 ? pad(t.second, 2) : std::to_string(t.second); return true;
        case 't': out += t.hour < 12 ? "AM" : "PM"; return true;
        default: return false;
        }
    });
}

static Numbers readNumbers(std::string_view s, size_t maxCount, bool stopAtSpace) {
    Numbers n;
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    while (i < s.size() && n.values.size() < maxCount) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) break;
        int v = 0;
        size_t digits = 0;
        // Nine digits at most keep the value within a 32-bit int; further digits stay in rest.
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && digits < 9) {
            v = v * 10 + (s[i] - '0');
            ++i;
            ++digits;
        }
        n.values.push_back({v, digits});
        // Leaves before skipping separators, so whatever follows the last number wanted reaches
        // rest untouched.
        if (n.values.size() == maxCount) break;
        size_t sep = i;
        while (i < s.size() && !std::isdigit(static_cast<unsigned char>(s[i])) && !std::isalpha(static_cast<unsigned char>(s[i])) &&
               !(stopAtSpace && s[i] == ' '))
            ++i;
        // Nothing skipped means the end, a letter, or a space that must stop the scan: "10PM"
        // leaves "PM" in rest.
        if (i == sep) break;
    }
    n.rest = s.substr(i);
    return n;
}

// Missing minutes and seconds count as zero, so "7 PM" gives 19:00:00.
std::optional<DateParts> parseTime(std::string_view text) {
    std::string_view s = trim(text);
    if (s.empty()) return std::nullopt;
    Numbers n = readNumbers(s, 3, false);
    if (n.values.empty()) return std::nullopt;
    DateParts t;
    t.hour = n.values[0].first;
    t.minute = n.values.size() > 1 ? n.values[1].first : 0;
    t.second = n.values.size() > 2 ? n.values[2].first : 0;
    std::string_view rest = trim(n.rest);
    if (!rest.empty()) {
        bool pm = iequals(rest, "PM") || iequals(rest, "P");
        bool am = iequals(rest, "AM") || iequals(rest, "A");
        if (!pm && !am) return std::nullopt;
        // With a marker the hour must be 1 to 12, checked before the shift: 12 AM becomes 0 and 12
        // PM stays 12.
        if (t.hour < 1 || t.hour > 12) return std::nullopt;
        if (pm && t.hour != 12) t.hour += 12;
        if (am && t.hour == 12) t.hour = 0;
    }
    if (t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
    return t;
}

std::optional<DateParts> parseDateTime(std::string_view text, const Locale& locale) {
    std::string_view s = trim(text);
    if (s.empty()) return std::nullopt;
    // Stopping at a space keeps the hour in "5/6 10:30" from being read as the year.
    Numbers n = readNumbers(s, 3, true);
    if (n.values.size() < 2) return std::nullopt;
    DateParts d;
    // A first group of exactly four digits means year, month, day, whatever order the locale has.
    bool iso = n.values[0].second == 4 && n.values.size() == 3;
    if (iso) {
        d.year = n.values[0].first;
        d.month = n.values[1].first;
        d.day = n.values[2].first;
    } else {
        // Order of day, month and year as the short date format lists them.
        std::string order;
        // Only the first of each letter counts, so "dd.MM.yyyy" gives "dMy".
        for (char c : locale.shortDate)
            if ((c == 'd' || c == 'M' || c == 'y') && order.find(c) == std::string::npos) order.push_back(c);
        if (order.size() != 3) order = "Mdy";
        if (n.values.size() == 2) {
            // Without a year: the current year is not known here, so refuse.
            return std::nullopt;
        }
        for (size_t k = 0; k < 3; ++k) {
            int v = n.values[k].first;
            switch (order[k]) {
            case 'd': d.day = v; break;
            case 'M': d.month = v; break;
            default: d.year = expandYear(v, n.values[k].second); break;
            }
        }
    }
    // Fields are never swapped to make a date fit: 13/05/2024 under month-first order is refused.
    if (!isValidDate(d.year, d.month, d.day)) return std::nullopt;
    std::string_view rest = trim(n.rest);
    if (!rest.empty()) {
        auto t = parseTime(rest);
        if (!t) return std::nullopt;
        // Only the time fields are copied, so the date read above stays.
        d.hour = t->hour;
        d.minute = t->minute;
        d.second = t->second;
    }
    return d;
}

}  // namespace quellon::text
