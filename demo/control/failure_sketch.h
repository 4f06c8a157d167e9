#pragma once
// The failures of keys the login throttle no longer keeps a record for: a count-min sketch, a few
// rows of counters, each key hashed to one counter per row. A counter holds the most failures and
// the latest pause end (the last failure when there was no pause) of the keys kept in it, so the
// smallest of a key's counters is never below what was kept for it. A counter is forgotten as a
// record is: when the quiet time has passed after its pause end with nothing kept in it since.
//
// The rows are hashed with a key of the sketch's own, drawn at random, so that nobody can choose
// names that share another's counters. A key not kept reads more than nothing only where, in every
// row, another key's counter is alive: with n keys kept within the quiet time, about
// (1 - e^(-n/kWidth))^kRows of the others read a count. The memory is fixed: kRows × kWidth
// counters of 8 bytes, 512 KiB.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class FailureSketch {
public:
    using Time = std::chrono::system_clock::time_point;
    static constexpr size_t kRows = 4;
    static constexpr size_t kWidth = 16384;

    struct Kept {
        int failures = 0;
        Time until{};  // the end of the pause; the last failure when there was none
    };

    explicit FailureSketch(std::chrono::seconds quiet);

    // Keeps what a record held, at now.
    void keep(std::string_view key, const Kept& kept, Time now);
    // At least what was kept for key and is not forgotten at now; no failures when nothing is.
    Kept read(std::string_view key, Time now) const;

private:
    struct Counter {
        uint32_t failures = 0;
        uint32_t until = 0;  // whole seconds of the system's clock, rounded up
    };
    std::array<size_t, kRows> places(std::string_view key) const;
    static Time timeOf(uint32_t seconds);
    bool forgotten(const Counter& c, Time now) const;

    std::chrono::seconds quiet_;
    std::string secret_;
    std::vector<Counter> counters_;  // kRows rows of kWidth
};
