#include "demo/control/failure_table.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "platform/crypto/sha256.h"
#include "platform/os/random.h"

namespace {

static_assert((FailureTable::kBuckets & (FailureTable::kBuckets - 1)) == 0, "a bucket is the hash's low bits");

// Far beyond the count at which every pause is the longest: a count kept elsewhere is cut to it.
constexpr uint32_t kMostFailures = 1u << 20;

int64_t ceilSeconds(FailureTable::Time t) { return std::chrono::ceil<std::chrono::seconds>(t.time_since_epoch()).count(); }

// Rounded up, so that a slot is never forgotten before what it keeps.
uint32_t secondsOf(FailureTable::Time t) {
    return static_cast<uint32_t>(std::clamp<int64_t>(ceilSeconds(t), 0, std::numeric_limits<uint32_t>::max()));
}

uint64_t bytesAt(const quellon::crypto::Digest& h, size_t from) {
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i) v = v << 8 | h[from + i];
    return v;
}

}  // namespace

size_t FailureTable::bytes(size_t records) {
    return kSecretBytes + records * sizeof(RecordCopy) + kBuckets * kSlotsPerBucket * sizeof(Slot);
}

FailureTable::FailureTable(std::chrono::seconds quiet, int allowed, size_t records, std::span<std::byte> kept,
                           std::chrono::seconds shift, Time now)
    : quiet_(quiet), allowed_(std::max(allowed, 1)) {
    if (kept.empty()) {
        own_.resize(bytes(records));
        kept = own_;
    }
    if (kept.size() != bytes(records) || reinterpret_cast<uintptr_t>(kept.data()) % alignof(Slot) != 0)
        throw std::invalid_argument("failure table: memory of the wrong size");
    std::byte* at = kept.data();
    copies_ = {reinterpret_cast<RecordCopy*>(at + kSecretBytes), records};
    slots_ = {reinterpret_cast<Slot*>(at + kSecretBytes + records * sizeof(RecordCopy)), kBuckets * kSlotsPerBucket};
    const char* secret = reinterpret_cast<const char*>(at);
    // A key as randomHex makes it, else the memory is new (zeros) or nothing a table left.
    const bool known = std::all_of(secret, secret + kSecretBytes, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
    if (!known) {
        // New: whatever else it holds was placed by no key of this one.
        secret_ = quellon::os::randomHex(kSecretBytes / 2);
        std::memcpy(at, secret_.data(), kSecretBytes);
        std::fill(copies_.begin(), copies_.end(), RecordCopy{});
        std::fill(slots_.begin(), slots_.end(), Slot{});
    } else {
        secret_.assign(secret, kSecretBytes);
        takeIn(shift, now);
    }
    freeCopies_.reserve(records);
    for (size_t c = records; c-- > 0;) freeCopies_.push_back(static_cast<Copy>(c));
}

void FailureTable::takeIn(std::chrono::seconds shift, Time now) {
    const int64_t nowSeconds = ceilSeconds(now), quiet = quiet_.count();
    // A slot is what this process would have kept, or nothing: never a count below none, never a pause
    // longer than the longest from now, whatever the memory held.
    auto bound = [&](Slot& s) {
        const int64_t until = std::min(static_cast<int64_t>(s.until) + shift.count(), nowSeconds + quiet);
        if (s.fingerprint == 0 || s.failures == 0 || until + quiet < nowSeconds) {
            s = {};
            return;
        }
        s.failures = std::min(s.failures, kMostFailures);
        s.until = static_cast<uint32_t>(std::clamp<int64_t>(until, 0, std::numeric_limits<uint32_t>::max()));
    };
    for (Slot& s : slots_) bound(s);
    for (RecordCopy& c : copies_) {
        bound(c.slot);
        if (c.slot.fingerprint != 0)
            put({{c.buckets[0] & (kBuckets - 1), c.buckets[1] & (kBuckets - 1)}, c.slot.fingerprint}, c.slot, now);
        c = {};
    }
}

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

void FailureTable::keep(Copy copy, const Kept& kept, Time now) {
    if (copy == noCopy) return;
    const RecordCopy& c = copies_[copy];
    put({{c.buckets[0], c.buckets[1]}, c.slot.fingerprint},
        {c.slot.fingerprint, static_cast<uint32_t>(std::max(kept.failures, 0)), secondsOf(kept.until)}, now);
    release(copy);
}

void FailureTable::put(const Place& p, const Slot& incoming, Time now) {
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

FailureTable::Kept FailureTable::takeAt(const Place& p, Time now) {
    Slot* s = find(p);
    if (!s) return {};
    const Kept kept = forgotten(*s, now) ? Kept{} : Kept{static_cast<int>(s->failures), timeOf(s->until)};
    *s = {};
    return kept;
}

FailureTable::Kept FailureTable::take(std::string_view key, Time now) { return takeAt(placeOf(key), now); }

std::pair<FailureTable::Kept, FailureTable::Copy> FailureTable::takeForRecord(std::string_view key, Time now) {
    const Place p = placeOf(key);
    const Kept kept = takeAt(p, now);
    if (freeCopies_.empty()) return {kept, noCopy};
    const Copy c = freeCopies_.back();
    freeCopies_.pop_back();
    copies_[c] = {.slot = {p.fingerprint, static_cast<uint32_t>(kept.failures), secondsOf(kept.until)},
                  .buckets = {static_cast<uint16_t>(p.buckets[0]), static_cast<uint16_t>(p.buckets[1])},
                  .unused = 0};
    return {kept, c};
}

void FailureTable::copy(Copy copy, const Kept& kept) {
    if (copy == noCopy) return;
    copies_[copy].slot.failures = static_cast<uint32_t>(std::max(kept.failures, 0));
    copies_[copy].slot.until = secondsOf(kept.until);
}

void FailureTable::release(Copy copy) {
    if (copy == noCopy) return;
    copies_[copy] = {};
    freeCopies_.push_back(copy);
}
