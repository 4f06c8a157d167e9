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
//
// The table also holds a copy of each of the throttle's records (a fixed number of them), written as
// the record changes, so that memory which outlives the process (a mapped file) keeps all of a kind's
// failures: a table made on that memory takes the copies in as records that made room, and what it
// finds there is bounded (no count below none, no pause longer than the quiet time from now).
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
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
    // A record's copy; noCopy when it has none.
    using Copy = uint32_t;
    static constexpr Copy noCopy = UINT32_MAX;

    // The bytes a table with copies of `records` records takes.
    static size_t bytes(size_t records);

    // quiet: how long after its pause's end a key's failures are kept; allowed: the failures of a
    // key before its first pause. kept: bytes(records) of memory that outlives the process, zeros the
    // first time, else what a table left there, its times as steady times plus shift; empty: memory of
    // the table's own.
    FailureTable(std::chrono::seconds quiet, int allowed, size_t records = 0, std::span<std::byte> kept = {},
                 std::chrono::seconds shift = {}, Time now = {});
    FailureTable(const FailureTable&) = delete;
    FailureTable& operator=(const FailureTable&) = delete;

    // Keeps what the record of a copy held, at now, in place of what was kept for its key before; the
    // copy is free afterwards.
    void keep(Copy copy, const Kept& kept, Time now);
    // What was kept for key and is not forgotten at now; no failures when nothing is.
    Kept read(std::string_view key, Time now) const;
    // The same, and forgets it: its record holds it from now on.
    Kept take(std::string_view key, Time now);
    // A new record of key: what take gives, and the copy that the record's changes go to.
    std::pair<Kept, Copy> takeForRecord(std::string_view key, Time now);
    // The record of a copy holds kept now.
    void copy(Copy copy, const Kept& kept);
    // The record of a copy is forgotten.
    void release(Copy copy);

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
    // A record's slot, and where its key would go in the table.
    struct RecordCopy {
        Slot slot;
        std::array<uint16_t, 2> buckets;
        uint32_t unused;
    };
    static_assert(sizeof(RecordCopy) == 24);
    static constexpr size_t kSecretBytes = 64;
    static_assert(kBuckets <= UINT16_MAX + 1);

    Place placeOf(std::string_view key) const;
    // The slot that holds the key of place, or null.
    Slot* find(const Place& p);
    // Keeps incoming, the entry of the key of place.
    void put(const Place& p, const Slot& incoming, Time now);
    Kept takeAt(const Place& p, Time now);
    static Time timeOf(uint32_t seconds);
    bool forgotten(const Slot& s, Time now) const;
    // Whether a gives way before b when one of them must: an entry out of its pause (or never
    // paused) before one in it, then the one with fewer failures, then the one forgotten first.
    bool givesWayBefore(const Slot& a, const Slot& b, Time now) const;
    bool paused(const Slot& s, Time now) const;
    // What memory that outlived a process holds, made what this process may read: its times moved by
    // shift, no pause beyond the quiet time from now, the copies taken in as records that made room.
    void takeIn(std::chrono::seconds shift, Time now);

    std::chrono::seconds quiet_;
    int allowed_;
    std::vector<std::byte> own_;  // the memory when none is given
    std::string secret_;
    std::span<RecordCopy> copies_;
    std::span<Slot> slots_;  // kBuckets buckets of kSlotsPerBucket
    std::vector<Copy> freeCopies_;
};
