#pragma once
// Slows down the guessing of passwords: failed logins are counted per user
// name and per client address, and after a few within a short time further
// tries of that name, or from that address, are refused for a pause that
// grows with each further failure, up to a cap. A refused try is answered at
// once (no server thread sleeps) and never reaches the ERP; a right password
// after the pause logs in. Times come from the system's one clock.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

class LoginThrottle {
public:
    struct Limits {
        int failures = 5;                        // failures of a name within the window before its first pause
        int addressFailures = 20;                // from one address, which may be a whole office's
        std::chrono::seconds window{60};         // a key whose last failure is older starts afresh
        std::chrono::seconds firstPause{30};     // doubled with every further failure
        std::chrono::seconds longestPause{900};
        size_t keysKept = 4096;                  // beyond this, keys that no longer matter are dropped
    };
    LoginThrottle() = default;
    explicit LoginThrottle(Limits limits) : limits_(limits) {}

    // Whole seconds (rounded up) before a login of this name from this address
    // may be tried; 0 when it may be tried now.
    int64_t pause(std::string_view name, std::string_view address);
    void failed(std::string_view name, std::string_view address);
    // A right password ends the pauses of the name; the address keeps its
    // count, so that one account of one's own does not open the way to guess others'.
    void succeeded(std::string_view name);

    // The one every session of this process shares: a new session is no way around it.
    static LoginThrottle& shared();

private:
    using Time = std::chrono::system_clock::time_point;
    struct Record {
        int failures = 0;
        Time last{}, pausedUntil{};
    };
    std::string keyOf(char kind, std::string_view text) const;
    void count(const std::string& key, int allowed, Time now);
    bool stale(const Record& r, Time now) const;

    Limits limits_;
    std::mutex mutex_;
    std::unordered_map<std::string, Record> records_;
};
