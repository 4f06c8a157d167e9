#pragma once
// Date and time values as the store keeps them. A date is the number
// yyyymmdd (0 = no date), so that dates sort and compare as integers; a time is
// the milliseconds since midnight plus one (0 = no time).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quellon::erp {

struct DateValue {
    static int32_t make(int year, int month, int day);  // throws ErpError(BadValue) for an invalid date
    static bool valid(int32_t value);                   // 0 or a real calendar date
    static int year(int32_t v) { return v / 10000; }
    static int month(int32_t v) { return v / 100 % 100; }
    static int day(int32_t v) { return v % 100; }

    // The system locale's short date; "" for 0.
    static std::string toText(int32_t value);
    // The system locale's short date or the ISO form; nullopt when it is neither.
    static std::optional<int32_t> fromText(std::string_view text);
    static std::string toIso(int32_t value);  // yyyy-mm-dd; "" for 0
    static int32_t today();
};

struct TimeValue {
    static int32_t make(int hour, int minute, int second, int millisecond = 0);  // throws for out-of-range parts
    static bool valid(int32_t value);
    static int hour(int32_t v) { return (v - 1) / 3600000; }
    static int minute(int32_t v) { return (v - 1) / 60000 % 60; }
    static int second(int32_t v) { return (v - 1) / 1000 % 60; }
    static int millisecond(int32_t v) { return (v - 1) % 1000; }

    static std::string toText(int32_t value);  // the system locale's long time; "" for 0
    static std::optional<int32_t> fromText(std::string_view text);
    static std::string toIso(int32_t value);  // HH:mm:ss[.fff]; "" for 0
};

}  // namespace quellon::erp
