/*
 * Builds, checks, reads and prints the integer forms of dates and times. Both types reserve 0 for
 * "no value", which valid() accepts and the text functions turn into an empty string. make()
 * throws on bad parts, while fromText() returns nullopt. The toText() functions follow the system
 * locale, and the toIso() functions do not depend on it.
 */
#include "erp_date.h"

#include <ctime>

#include "errors.h"
#include "platform/text/casefold.h"
#include "platform/text/locale.h"

namespace quellon::erp {

namespace txt = quellon::text;

// 2024, 2, 29 gives 20240229. The year limits keep the value at eight digits or fewer, so year(),
// month() and day() can split it again.
int32_t DateValue::make(int year, int month, int day) {
    if (!txt::isValidDate(year, month, day) || year < 1 || year > 9999)
        throw ErpError(ErrorCode::BadValue, "The date " + std::to_string(year) + "-" + std::to_string(month) + "-" +
                                                std::to_string(day) + " is not valid.");
    return year * 10000 + month * 100 + day;
}

bool DateValue::valid(int32_t value) {
    return value == 0 || (value > 0 && txt::isValidDate(year(value), month(value), day(value)) && year(value) >= 1);
}

std::string DateValue::toText(int32_t value) {
    if (value == 0) return "";
    txt::DateParts parts;
    parts.year = year(value);
    parts.month = month(value);
    parts.day = day(value);
    return txt::formatDate(parts, txt::systemLocale().shortDate);
}

std::optional<int32_t> DateValue::fromText(std::string_view text) {
    text = txt::trim(text);
    auto parts = txt::parseDateTime(text, txt::systemLocale());
    // The parser also takes a time of day; midnight passes, but any other time is refused instead
    // of being dropped.
    if (!parts || parts->hour != 0 || parts->minute != 0 || parts->second != 0) return std::nullopt;
    if (!txt::isValidDate(parts->year, parts->month, parts->day) || parts->year < 1) return std::nullopt;
    return parts->year * 10000 + parts->month * 100 + parts->day;
}

std::string DateValue::toIso(int32_t value) {
    if (value == 0) return "";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year(value), month(value), day(value));
    return buf;
}

int32_t DateValue::today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0.
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

int32_t TimeValue::make(int hour, int minute, int second, int millisecond) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
        millisecond > 999)
        throw ErpError(ErrorCode::BadValue, "The time " + std::to_string(hour) + ":" + std::to_string(minute) + ":" +
                                                std::to_string(second) + " is not valid.");
    // The added 1 keeps midnight, stored as 1, apart from 0. 09:05:07.250 becomes 32707251, and
    // 23:59:59.999 becomes 86400000.
    return ((hour * 60 + minute) * 60 + second) * 1000 + millisecond + 1;
}

// The upper limit is included because the last millisecond of the day is stored as 86400000.
bool TimeValue::valid(int32_t value) { return value >= 0 && value <= 24 * 3600 * 1000; }

std::string TimeValue::toText(int32_t value) {
    if (value == 0) return "";
    txt::DateParts parts;
    parts.hour = hour(value);
    parts.minute = minute(value);
    parts.second = second(value);
    return txt::formatTime(parts, txt::systemLocale().longTime);
}

std::optional<int32_t> TimeValue::fromText(std::string_view text) {
    auto parts = txt::parseTime(txt::trim(text));
    if (!parts) return std::nullopt;
    if (parts->hour < 0 || parts->hour > 23 || parts->minute < 0 || parts->minute > 59 || parts->second < 0 ||
        parts->second > 59)
        return std::nullopt;
    // Works in whole seconds and adds the same 1 as make(), so "00:00:00" gives 1 and not the
    // empty value.
    return ((parts->hour * 60 + parts->minute) * 60 + parts->second) * 1000 + 1;
}

std::string TimeValue::toIso(int32_t value) {
    if (value == 0) return "";
    char buf[24];
    // Milliseconds appear only when they are not zero: 32707251 prints as "09:05:07.250" and 1 as
    // "00:00:00".
    if (millisecond(value) != 0)
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", hour(value), minute(value), second(value),
                      millisecond(value));
    else
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour(value), minute(value), second(value));
    return buf;
}

}  // namespace quellon::erp
