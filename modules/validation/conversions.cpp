// GetDate, GetDouble and GetLong: texts a user typed, read under the format
// or the symbols the form names with each call.
#include <charconv>

#include "modules/support/value_text.h"
#include "modules/validation/validate.h"
#include "platform/automation/convert.h"
#include "platform/text/casefold.h"

namespace quellon::modules {

namespace {

std::string lower(const Variant& v) { return text::toLower(textOf(v)); }

std::string trimSpaces(std::string s) {
    size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// One character of a UTF-8 text from position i.
std::string characterAt(const std::string& s, size_t i) {
    size_t n = 1;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    else if (c >= 0xC0) n = 2;
    return s.substr(i, n);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Only a calendar date with a year of four digits and a month and day of one
// or two digits is a date; anything else is no date at all.
std::optional<Date> calendarDate(const std::string& year, const std::string& month, const std::string& day) {
    if (year.size() != 4 || month.empty() || month.size() > 2 || day.empty() || day.size() > 2) return std::nullopt;
    text::DateParts p;
    p.year = std::stoi(year);
    p.month = std::stoi(month);
    p.day = std::stoi(day);
    if (p.month < 1 || p.month > 12 || p.day < 1) return std::nullopt;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (p.year % 4 == 0 && p.year % 100 != 0) || p.year % 400 == 0;
    if (p.day > days[p.month - 1] + (p.month == 2 && leap ? 1 : 0)) return std::nullopt;
    return dateFromParts(p);
}

}  // namespace

Variant Validate::GetDate(CommandCall& call) {
    const std::string data = lower(param(call, "Data"));
    const std::string format = text::toLower(trimSpaces(textOf(param(call, "Format"))));
    if (format.empty()) fail("Date format is empty");
    if (format.find('d') == std::string::npos || format.find('m') == std::string::npos ||
        format.find('y') == std::string::npos)
        fail("Date format '" + format + "' is not valid");
    int section[3] = {0, 0, 0};  // d, m, y
    int opened = 0;
    std::string sep1, sep2;
    std::string previous;
    for (size_t i = 0; i < format.size();) {
        std::string ch = characterAt(format, i);
        i += ch.size();
        if (ch == previous && (ch == "d" || ch == "m" || ch == "y")) continue;
        previous = ch;
        if (ch == "d" || ch == "m" || ch == "y") {
            int& s = section[ch == "d" ? 0 : ch == "m" ? 1 : 2];
            if (s != 0) fail("Date format '" + format + "' is not valid (multiple sections '" + ch + "')");
            s = ++opened;
            continue;
        }
        int sum = section[0] + section[1] + section[2];
        if (sum == 1 && sep1.empty()) sep1 = ch;
        else if (sum == 3 && sep2.empty()) sep2 = ch;
        else fail("Date format '" + format + "' is not valid (unexpected character '" + ch + "')");
    }
    // A character of several bytes may have swallowed a section's letter.
    if (!section[0] || !section[1] || !section[2]) fail("Date format '" + format + "' is not valid");
    setSilentFlag();
    std::string group[3];
    int current = 0;
    for (size_t i = 0; i < data.size();) {
        std::string ch = characterAt(data, i);
        i += ch.size();
        if (ch.size() == 1 && isDigit(ch[0])) {
            group[current] += ch;
            continue;
        }
        if (current == 0 && !sep1.empty() && ch == sep1) current = 1;
        else if (current == 1 && !sep2.empty() && ch == sep2) current = 2;
        else fail("Date '" + data + "' is not valid (unexpected character '" + ch + "')");
    }
    auto date = calendarDate(group[section[2] - 1], group[section[1] - 1], group[section[0] - 1]);
    return date ? Variant(*date) : Variant();
}

Variant Validate::GetDouble(CommandCall& call) {
    const std::string grouping = textOf(param(call, "GroupingSymbol"));
    const std::string decimal = textOf(param(call, "DecimalSymbol"));
    std::string s = textOf(param(call, "Data"));
    s = lib().ReplaceStr(s, grouping, "");
    s = lib().ReplaceStr(s, decimal, ".");
    s = lib().ReplaceStr(s, " ", "");
    s = lib().ReplaceStr(s, "\xC2\xA0", "");
    setSilentFlag();
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.erase(0, 1);
    }
    std::string number;
    bool point = false;
    for (size_t i = 0; i < s.size();) {
        std::string ch = characterAt(s, i);
        i += ch.size();
        if (ch.size() == 1 && isDigit(ch[0])) {
            number += ch;
        } else if (ch == ".") {
            if (point) fail("Number '" + textOf(param(call, "Data")) + "' is not valid (multiple decimal point)");
            point = true;
            number += number.empty() ? "0." : ".";
        } else {
            fail("Number '" + textOf(param(call, "Data")) + "' is not valid (unexpected character '" + ch + "')");
        }
    }
    if (number.empty()) return {};
    double value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size())
        throw AutomationError(DISP_E_OVERFLOW, "Overflow");
    return negative ? -value : value;
}

Variant Validate::GetLong(CommandCall& call) {
    const std::string grouping = textOf(param(call, "GroupingSymbol"));
    std::string s = textOf(param(call, "Data"));
    s = lib().ReplaceStr(s, grouping, "");
    s = lib().ReplaceStr(s, " ", "");
    s = lib().ReplaceStr(s, "\xC2\xA0", "");
    setSilentFlag();
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.erase(0, 1);
    }
    int64_t value = 0;
    bool overflow = false;
    for (size_t i = 0; i < s.size();) {
        std::string ch = characterAt(s, i);
        i += ch.size();
        if (ch.size() != 1 || !isDigit(ch[0]))
            fail("Number '" + textOf(param(call, "Data")) + "' is not valid (unexpected character '" + ch + "')");
        if (value <= 2147483648LL) value = value * 10 + (ch[0] - '0');
        if (value > 2147483648LL) overflow = true;
    }
    if (s.empty()) return {};
    if (negative) value = -value;
    if (overflow || value > 2147483647LL || value < -2147483648LL) throw AutomationError(DISP_E_OVERFLOW, "Overflow");
    return static_cast<int32_t>(value);
}

}  // namespace quellon::modules
