#include "demo/control/failure_table.h"

#include <algorithm>
#include <limits>

#include "platform/crypto/sha256.h"
#include "platform/os/random.h"

namespace {

static_assert((FailureTable::kBuckets & (FailureTable::kBuckets - 1)) == 0, "a bucket is the hash's low bits");

// Rounded up, so that a slot is never forgotten before what it keeps.
uint32_t secondsOf(FailureTable::Time t) {
    const int64_t s = std::chrono::ceil<std::chrono::seconds>(t.time_since_epoch()).count();
    return static_cast<uint32_t>(std::clamp<int64_t>(s, 0, std::numeric_limits<uint32_t>::max()));
}

uint64_t bytesAt(const quellon::crypto::Digest& h, size_t from) {
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i) v = v << 8 | h[from + i];
    return v;
}

}  // namespace

FailureTable::FailureTable(std::chrono::seconds quiet, int allowed)
    : quiet_(quiet), allowed_(std::max(allowed, 1)), secret_(quellon::os::randomHex(32)), slots_(kBuckets * kSlotsPerBucket) {}

FailureTable::Place FailureTable::placeOf(std::string_view key) const {
    const quellon::crypto::Digest h = quellon::crypto::hmacSha256(secret_, key);
    Place p{};
    p.buckets = {bytesAt(h, 0) & (kBuckets - 1), bytesAt(h, 8) & (kBuckets - 1)};
    p.fingerprint = bytesAt(h, 16) | 1;  // never 0, the empty slot's
    return p;
}

FailureTable::Slot* FailureTable::find(const Place& p) {
    for (const size_t b : p.buckets)
        for (size_t i = 0; i < kSlotsPerBucket; ++i)
            if (Slot& s = slots_[b * kSlotsPerBucket + i]; s.fingerprint == p.fingerprint) return &s;
    return nullptr;
}

FailureTable::Time FailureTable::timeOf(uint32_t seconds) { return Time(std::chrono::seconds(seconds)); }

bool FailureTable::forgotten(const Slot& s, Time now) const {
    return s.fingerprint == 0 || s.failures == 0 || timeOf(s.until) + quiet_ < now;
}

void FailureTable::keep(std::string_view key, const Kept& kept, Time now) {
    const Place p = placeOf(key);
    const Slot incoming{p.fingerprint, static_cast<uint32_t>(std::max(kept.failures, 0)), secondsOf(kept.until)};
    Slot* slot = find(p);
    if (!slot) {
        // A free slot of the bucket with more of them; else the entry that gives way first of either and
        // the incoming one: an unpaused one before a paused one, then the fewest failures, then the one
        // forgotten first. Made-up names that fail once each thus push out one another, never a name
        // that has failed more, nor one in its pause.
        size_t freeIn[2] = {0, 0};
        Slot* freeSlot[2] = {nullptr, nullptr};
        Slot* first = nullptr;
        for (size_t n = 0; n < 2; ++n)
            for (size_t i = 0; i < kSlotsPerBucket; ++i) {
                Slot& s = slots_[p.buckets[n] * kSlotsPerBucket + i];
                if (forgotten(s, now)) {
                    ++freeIn[n];
                    if (!freeSlot[n]) freeSlot[n] = &s;
                } else if (!first || givesWayBefore(s, *first, now)) {
                    first = &s;
                }
            }
        slot = freeIn[0] >= freeIn[1] ? freeSlot[0] : freeSlot[1];
        if (!slot) {
            if (!givesWayBefore(*first, incoming, now)) return;  // the incoming entry is the one that gives way
            slot = first;
        }
    }
    *slot = incoming;
}

bool FailureTable::paused(const Slot& s, Time now) const {
    return s.failures >= static_cast<uint32_t>(allowed_) && timeOf(s.until) > now;
}

bool FailureTable::givesWayBefore(const Slot& a, const Slot& b, Time now) const {
    const bool pausedA = paused(a, now), pausedB = paused(b, now);
    if (pausedA != pausedB) return pausedB;
    if (a.failures != b.failures) return a.failures < b.failures;
    return a.until < b.until;
}

FailureTable::Kept FailureTable::read(std::string_view key, Time now) const {
    const Slot* s = const_cast<FailureTable*>(this)->find(placeOf(key));
    if (!s || forgotten(*s, now)) return {};
    return {static_cast<int>(s->failures), timeOf(s->until)};
}

FailureTable::Kept FailureTable::take(std::string_view key, Time now) {
    Slot* s = find(placeOf(key));
    if (!s) return {};
    const Kept kept = forgotten(*s, now) ? Kept{} : Kept{static_cast<int>(s->failures), timeOf(s->until)};
    *s = {};
    return kept;
}

