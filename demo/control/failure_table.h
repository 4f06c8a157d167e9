#pragma once
// The failures of keys the login throttle keeps no record for: a fixed table of slots, each
// (fingerprint, failures, pause end), in buckets of a few. A key lives in one slot of one of its
// two buckets, the one with room; it reads only its own slot, so failures of other keys never
// reach it (two keys share a fingerprint with odds of about 2^-60 in the table's whole life). A
// slot is forgotten as a record is: when the quiet time has passed after its pause end. When
// both of a key's buckets are full, an entry gives way, the incoming one included: one out of its
// pause before one in it, then the one with the fewest failures, then the one forgotten first. A
// flood of made-up keys that fail once each thus pushes out only its own entries; to make the
// table forget a key early, it must fill both of the key's buckets with keys in their pause or with
// as many failures as the key's, and it can never make a key read another's.
//
// The buckets and fingerprints are hashed with a key of the table's own, drawn at random, so that
// nobody can choose names that crowd another's buckets. The memory is fixed: kBuckets ×
// kSlotsPerBucket slots of 16 bytes, 512 KiB.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/clock.h"

class FailureTable {
public:
    using Time = quellon::os::SteadyClock::time_point;
    static constexpr size_t kBuckets = 4096;
    static constexpr size_t kSlotsPerBucket = 8;

    struct Kept {
        int failures = 0;
        Time until{};  // the end of the pause; the last failure when there was none
    };

    // quiet: how long after its pause's end a key's failures are kept; allowed: the failures of a
    // key before its first pause.
    FailureTable(std::chrono::seconds quiet, int allowed);

    // Keeps what a record held, at now, in place of what was kept for key before.
    void keep(std::string_view key, const Kept& kept, Time now);
    // What was kept for key and is not forgotten at now; no failures when nothing is.
    Kept read(std::string_view key, Time now) const;
    // The same, and forgets it: its record holds it from now on.
    Kept take(std::string_view key, Time now);

private:
    struct Slot {
        uint64_t fingerprint = 0;  // 0: empty
        uint32_t failures = 0;
        uint32_t until = 0;  // whole seconds of the steady clock, rounded up
    };
    static_assert(sizeof(Slot) == 16);
    struct Place {
        std::array<size_t, 2> buckets;
        uint64_t fingerprint;
    };
    Place placeOf(std::string_view key) const;
    // The slot that holds the key of place, or null.
    Slot* find(const Place& p);
    static Time timeOf(uint32_t seconds);
    bool forgotten(const Slot& s, Time now) const;
    // Whether a gives way before b when one of them must: an entry out of its pause (or never
    // paused) before one in it, then the one with fewer failures, then the one forgotten first.
    bool givesWayBefore(const Slot& a, const Slot& b, Time now) const;
    bool paused(const Slot& s, Time now) const;

    std::chrono::seconds quiet_;
    int allowed_;
    std::string secret_;
    std::vector<Slot> slots_;  // kBuckets buckets of kSlotsPerBucket
};
