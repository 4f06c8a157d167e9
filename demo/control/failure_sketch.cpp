/*
 * Keeps failure counts and pause ends in fixed counters that keys share. Both keep and read turn a
 * key into one index per row through places; keep raises the counters there, read takes the
 * smallest values. The caller passes the time in, and an expired counter stays in memory until
 * keep next meets it.
 */
#include "demo/control/failure_sketch.h"

#include <algorithm>
#include <limits>

#include "platform/crypto/sha256.h"
#include "platform/os/random.h"

namespace {

static_assert((FailureSketch::kWidth & (FailureSketch::kWidth - 1)) == 0, "a row's place is the hash's low bits");
static_assert(FailureSketch::kRows * 4 <= std::tuple_size_v<quellon::crypto::Digest>, "each row takes 4 bytes of the hash");

// Rounded up, so that a counter is never forgotten before what it keeps.
uint32_t secondsOf(FailureSketch::Time t) {
    const int64_t s = std::chrono::ceil<std::chrono::seconds>(t.time_since_epoch()).count();
    return static_cast<uint32_t>(std::clamp<int64_t>(s, 0, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

FailureSketch::FailureSketch(std::chrono::seconds quiet)
    : quiet_(quiet), secret_(quellon::os::randomHex(32)), counters_(kRows * kWidth) {}

std::array<size_t, FailureSketch::kRows> FailureSketch::places(std::string_view key) const {
    const quellon::crypto::Digest h = quellon::crypto::hmacSha256(secret_, key);
    std::array<size_t, kRows> at{};
    for (size_t row = 0; row < kRows; ++row) {
        const uint32_t bits = uint32_t(h[4 * row]) << 24 | uint32_t(h[4 * row + 1]) << 16 | uint32_t(h[4 * row + 2]) << 8 |
                              h[4 * row + 3];
        // Row 2 starts at 32768, so low bits of 5 give index 32773 there.
        at[row] = row * kWidth + (bits & (kWidth - 1));
    }
    return at;
}

FailureSketch::Time FailureSketch::timeOf(uint32_t seconds) { return Time(std::chrono::seconds(seconds)); }

bool FailureSketch::forgotten(const Counter& c, Time now) const {
    // With a quiet time of 60 s, a counter whose until is 100 still counts at 160 and is forgotten
    // just after.
    return c.failures == 0 || timeOf(c.until) + quiet_ < now;
}

void FailureSketch::keep(std::string_view key, const Kept& kept, Time now) {
    for (const size_t at : places(key)) {
        Counter& c = counters_[at];
        // Without this reset an expired count would enter the maximum below and live on.
        if (forgotten(c, now)) c = {};
        c.failures = std::max(c.failures, static_cast<uint32_t>(kept.failures));
        c.until = std::max(c.until, secondsOf(kept.until));
    }
}

FailureSketch::Kept FailureSketch::read(std::string_view key, Time now) const {
    Kept least{.failures = std::numeric_limits<int>::max(), .until = Time::max()};
    for (const size_t at : places(key)) {
        const Counter& c = counters_[at];
        // keep writes every row, so one forgotten counter means the key has no live failures.
        if (forgotten(c, now)) return {};
        least.failures = std::min(least.failures, static_cast<int>(c.failures));
        least.until = std::min(least.until, timeOf(c.until));
    }
    return least;
}
