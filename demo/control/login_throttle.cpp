/*
 * Slows down password guessing: it counts failed logins per name, client address and device
 * cookie, and makes further tries wait once a key has too many. admit() either refuses a try with
 * the seconds to wait or counts it as on its way. The Admission it returns must then report how
 * the login went, which reaches told() and settles the counts. Records live in tables under one
 * mutex; what a full table drops is kept in a smaller form, backed by a file where one is open. A
 * right password earns a signed device cookie, whose later tries are counted apart from those of
 * the name and address.
 */
#include "demo/control/login_throttle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>

#include "platform/crypto/sha256.h"
#include "platform/os/client_address.h"
#include "platform/os/clock.h"
#include "platform/os/random.h"
#include "platform/rpc/runtime_dir.h"
#include "platform/text/casefold.h"
#include "platform/text/hex.h"

namespace {

// Rounds up, so a pause with 0.2 seconds left gives 1: admit() reads 0 as no pause at all.
int64_t secondsUntil(FailureTable::Time end, FailureTable::Time now) {
    if (end <= now) return 0;
    return std::chrono::ceil<std::chrono::seconds>(end - now).count();
}

// A name is the same user however it is written.
std::string nameKey(std::string_view name) { return quellon::text::foldCase(quellon::text::trimSpaces(name)); }

// Compares without telling, by its time, how much of a guessed signature was right.
bool sameText(std::string_view a, std::string_view b) {
    // The length gives nothing away, since trusted() lets only signatures of 64 characters come
    // this far.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Both are written as hex, two characters a byte: a nonce takes 32 characters, a key 64.
constexpr size_t kNonceBytes = 16;
constexpr size_t kKeyBytes = 32;
// The kinds of keys, by their place in the throttle's file.
enum Kind : size_t { kNames, kAddresses, kDevices, kKinds };

}  // namespace

LoginThrottle::LoginThrottle() : LoginThrottle(Limits{}) {}

// An empty deviceKey gets a random one, so its cookies are good only for this object's life. The
// tables read limits_ and take their regions from file_ while they are built, so both members must
// be initialized before them.
LoginThrottle::LoginThrottle(Limits limits, std::string deviceKey, std::string_view keptAs)
    : limits_(limits),
      secret_(deviceKey.empty() ? quellon::os::randomHex(kKeyBytes) : std::move(deviceKey)),
      file_(keptAs.empty() ? nullptr : ThrottleFile::open(keptAs, kKinds, FailureTable::bytes(limits_.keysKept))),
      names_(limits_, limits_.failures, file_.get(), kNames),
      addresses_(limits_, limits_.addressFailures, file_.get(), kAddresses),
      devices_(limits_, limits_.deviceFailures, file_.get(), kDevices) {
    // What the tables found is of this boot's clock now.
    if (file_) file_->written();
}

// One throttle for each application, made at its first use and never removed, so the reference
// stays good until the process ends. The name is case-folded first; otherwise another spelling
// would start with fresh counts.
LoginThrottle& LoginThrottle::of(std::string_view application) {
    static std::mutex m;
    static std::map<std::string, std::unique_ptr<LoginThrottle>, std::less<>> throttles;
    const std::string key = quellon::text::foldCase(application);
    std::lock_guard lock(m);
    auto& t = throttles[key];
    if (!t) t = std::make_unique<LoginThrottle>(Limits{}, deviceKey(key), key);
    return *t;
}

// Returns the key as 64 hex characters, or an empty string when it could neither be read nor
// stored; the constructor then makes a random one.
std::string LoginThrottle::deviceKey(std::string_view application) {
    try {
        const std::filesystem::path file =
            quellon::rpc::runtimeSubdir("device-keys") / quellon::rpc::socketNameFor(application);
        // Made once, by whichever process links its key into place first; the others read that one. A key is
        // written whole under a name of its own before it takes the file's, so no reader meets half of one.
        for (int round = 0; round < 2; ++round) {
            if (const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); fd >= 0) {
                char text[kKeyBytes * 2] = {};
                const ssize_t n = ::read(fd, text, sizeof text);
                ::close(fd);
                // Anything but the full 64 characters is no key.
                if (n == static_cast<ssize_t>(sizeof text)) return std::string(text, sizeof text);
                std::filesystem::remove(file);  // cut short when an older server wrote it: made again
            }
            const std::string key = quellon::os::randomHex(kKeyBytes);
            const std::filesystem::path draft = file.string() + "." + quellon::os::randomHex(8);
            const int fd = ::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) continue;
            // Synced before it is linked, so the final name does not come to stand for a key that
            // is not on the disk yet.
            const bool whole = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
            ::close(fd);
            // link() refuses to replace an existing file, where rename() would overwrite it and
            // leave two processes signing with different keys.
            const bool linked = whole && ::link(draft.c_str(), file.c_str()) == 0;  // fails when another's is there
            ::unlink(draft.c_str());
            if (linked) return key;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "login: the device key of %.*s cannot be kept (%s): device cookies end with this process\n",
                     static_cast<int>(application.size()), application.data(), e.what());
        return {};
    }
    std::fprintf(stderr, "login: the device key of %.*s cannot be kept: device cookies end with this process\n",
                 static_cast<int>(application.size()), application.data());
    return {};
}

// ---- the tables ----

LoginThrottle::Table::Table(const Limits& l, int allowedFailures, const ThrottleFile* file, size_t kind)
    : limits(l),
      allowed(allowedFailures),
      dropped(l.longestPause, allowedFailures, l.keysKept, file ? file->region(kind) : std::span<std::byte>(),
              file ? file->shift() : std::chrono::seconds(), quellon::os::steadyNow()) {}

LoginThrottle::Table::Entry* LoginThrottle::Table::find(const std::string& key) {
    auto it = index.find(key);
    return it == index.end() ? nullptr : &it->second;
}

// Finds the key's record or makes one, which goes on from the failures and the pause that the
// dropped table still holds for it. The pointer is good until that record is erased.
LoginThrottle::Table::Entry* LoginThrottle::Table::entry(const std::string& key, Time now) {
    if (Entry* e = find(key)) return e;
    if (index.size() >= limits.keysKept && !byEnd.empty()) {
        // The record that would be forgotten first makes room; the table keeps what it held.
        auto it = index.find(byEnd.begin()->second);
        if (it->second.r.failures > 0) {
            // The copy is handed over and noCopy left in its place, so the erase() below does not
            // release what was just kept.
            dropped.keep(std::exchange(it->second.copy, FailureTable::noCopy), {it->second.r.failures, it->second.r.until}, now);
        }
        erase(it);
    }
    Entry& e = index[key];
    const auto [kept, copy] = dropped.takeForRecord(key, now);
    e.r.failures = kept.failures;
    e.r.until = kept.until;
    e.copy = copy;
    e.place = byEnd.emplace(e.r.until, key);
    return &e;
}

// The three go together: a place left in byEnd would name a key that index no longer has, and
// dropStale() would look it up in vain.
void LoginThrottle::Table::erase(std::unordered_map<std::string, Entry>::iterator it) {
    dropped.release(it->second.copy);
    byEnd.erase(it->second.place);
    index.erase(it);
}

// Keeps byEnd in step with the record; needed after each change to until or onTheWay. A key with a
// try on its way sorts last, so dropStale() passes it by and a full table gives it up only when
// nothing else is left.
void LoginThrottle::Table::placeAgain(Entry& e) {
    const Time from = e.r.onTheWay > 0 ? Time::max() : e.r.until;
    if (e.place->first == from) return;
    std::string key = std::move(e.place->second);
    byEnd.erase(e.place);
    e.place = byEnd.emplace(from, std::move(key));
}

// True when the tries on their way would, if all failed, use up what is allowed. With 5 allowed, 3
// failures and 2 on their way, the next try must wait for an answer. Once a pause has run out,
// failures alone reach the limit, so tries go one at a time.
bool LoginThrottle::Table::answersAwaited(const std::string& key) {
    const Entry* e = key.empty() ? nullptr : find(key);
    return e && e->r.onTheWay > 0 && e->r.failures + e->r.onTheWay >= allowed;
}

// Works on a copy of the record: the pause is worked out as if each awaited try had just failed,
// but nothing is counted.
int64_t LoginThrottle::Table::pauseIfAwaitedFail(const std::string& key, Time now) {
    const Entry* e = answersAwaited(key) ? find(key) : nullptr;
    if (!e) return 0;
    Record r = e->r;
    r.failures += r.onTheWay;
    r.last = now;
    settle(r);
    return secondsUntil(r.until, now);
}

void LoginThrottle::Table::fail(const std::string& key, Time now) {
    // entry() and not find(), because a full table may have dropped the record while the try was
    // on its way.
    Entry* e = entry(key, now);
    ++e->r.failures;
    e->r.last = now;
    settle(e->r);
    dropped.copy(e->copy, {e->r.failures, e->r.until});
    placeAgain(*e);
}

void LoginThrottle::Table::endWay(const std::string& key) {
    // A missing record is no error, and one made anew starts with no tries on their way, so the
    // count must not go below zero.
    if (Entry* e = find(key); e && e->r.onTheWay > 0) {
        --e->r.onTheWay;
        placeAgain(*e);
    }
}

// Forgets the key's failures in both places, the dropped table too, or the next entry() would
// bring them back.
void LoginThrottle::Table::clear(const std::string& key, Time now) {
    dropped.take(key, now);
    auto it = index.find(key);
    if (it == index.end()) return;
    Entry& e = it->second;
    if (e.r.onTheWay == 0) return erase(it);
    // The tries on their way still count when they fail.
    e.r = Record{.onTheWay = e.r.onTheWay};
    dropped.copy(e.copy, {});
    placeAgain(e);
}

// Sets until from last and failures, so both must be up to date. The pause starts at the
// allowed-th failure and doubles with each one after it: with 3 allowed and a first pause of 10
// seconds, the third failure gives 10, the fourth 20, the fifth 40. The loop stops at the longest
// pause, so a large count cannot overflow it.
void LoginThrottle::Table::settle(Record& r) const {
    r.until = r.last;
    if (r.failures < allowed) return;
    std::chrono::seconds p = limits.firstPause;
    for (int i = allowed; i < r.failures && p < limits.longestPause; ++i) p *= 2;
    r.until += std::min(p, limits.longestPause);
}

// Only looks: a key without a record is read from the dropped table and gets no record by being
// asked about. An empty key has no pause.
int64_t LoginThrottle::Table::pause(const std::string& key, Time now) {
    if (key.empty()) return 0;
    if (const Entry* e = find(key)) return e->r.failures > 0 ? secondsUntil(e->r.until, now) : 0;
    return secondsUntil(dropped.read(key, now).until, now);
}

// A key is quiet once its pause has ended, no failure has come for as long as the longest pause
// and no try is on its way; the quiet ones come first, so dropping them costs nothing when there are none.
void LoginThrottle::Table::dropStale(Time now) {
    while (!byEnd.empty() && byEnd.begin()->first < now - limits.longestPause) erase(index.find(byEnd.begin()->second));
}

// The lock is given up during the wait, so records may have changed or gone by the return and the
// caller must look at them again. The count keeps the entry, with the condition in it, until the
// last waiter has left.
void LoginThrottle::Table::awaitAnswer(std::unique_lock<std::mutex>& lock, const std::string& key, Time deadline) {
    Waiters& w = waiting[key];
    ++w.count;
    quellon::os::waitUntil(lock, w.answered, deadline);
    if (--w.count == 0) waiting.erase(key);
}

void LoginThrottle::Table::wakeWaiters(const std::string& key) {
    if (auto it = waiting.find(key); it != waiting.end()) it->second.answered.notify_all();
}

// ---- tries ----

LoginThrottle::Keys LoginThrottle::keysOf(const Try& t) const {
    Keys k;
    // A try with a good cookie is counted by its device alone, so failures that others cause on
    // the name or the address do not hold up its owner.
    if (!t.device.empty() && trusted(t.device, t.name)) {
        k.device = std::string(t.device);
        return k;
    }
    k.name = nameKey(t.name);
    k.address = t.address.empty() ? std::string() : quellon::os::clientOf(t.address);
    return k;
}

LoginThrottle::Admission LoginThrottle::admit(const Try& t) {
    Keys k = keysOf(t);
    // The keys are worked out before locking, as checking a cookie's signature needs only the
    // secret.
    std::unique_lock lock(mutex_);
    const std::pair<Table*, const std::string*> tables[] = {{&devices_, &k.device}, {&names_, &k.name}, {&addresses_, &k.address}};
    // The maximum means not set yet. The deadline is fixed at the first wait and kept through
    // later rounds, so a try does not wait longer because other answers keep waking it.
    Time deadline = Time::max();
    for (;;) {
        const Time now = quellon::os::steadyNow();
        int64_t wait = 0;
        for (auto [table, key] : tables) {
            table->dropStale(now);
            wait = std::max(wait, table->pause(*key, now));
        }
        // A refused Admission has no throttle, so it reports nothing and its try is not counted.
        if (wait > 0) return Admission(nullptr, std::move(k), std::string(t.name), wait);
        const auto awaited =
            std::find_if(std::begin(tables), std::end(tables), [](auto tk) { return tk.first->answersAwaited(*tk.second); });
        if (awaited == std::end(tables)) break;
        if (deadline == Time::max()) deadline = now + limits_.answersWait;
        if (now >= deadline) {
            // The answers are late: the try is taken as their failures would take it.
            for (auto [table, key] : tables) wait = std::max(wait, table->pauseIfAwaitedFail(*key, now));
            // At least 1 second, even when the awaited failures would bring no pause, since a wait
            // of 0 would read as admitted.
            return Admission(nullptr, std::move(k), std::string(t.name), std::max<int64_t>(wait, 1), true);
        }
        awaited->first->awaitAnswer(lock, *awaited->second, deadline);
    }
    const Time now = quellon::os::steadyNow();
    // Still under the lock held since the checks, so two tries cannot both take the last free
    // place.
    for (auto [table, key] : tables) {
        if (key->empty()) continue;
        Table::Entry* e = table->entry(*key, now);
        ++e->r.onTheWay;
        table->placeAgain(*e);
    }
    return Admission(this, std::move(k), std::string(t.name), 0);
}

std::string LoginThrottle::told(const Admission& a, Answer answer) {
    const Keys& k = a.keys_;
    {
        std::lock_guard lock(mutex_);
        const Time now = quellon::os::steadyNow();
        for (auto [table, key] : {std::pair{&devices_, &k.device}, {&names_, &k.name}, {&addresses_, &k.address}}) {
            if (key->empty()) continue;
            // Comes before the answer is counted: clear() erases a record only when no try is on
            // its way, and this one would otherwise hold it.
            table->endWay(*key);
            if (answer == Answer::Wrong) table->fail(*key, now);
            // A device's record is its own failures; a name's ends with the right password, whoever typed the
            // wrong ones. The address keeps its other failures.
            if (answer == Answer::Right && table != &addresses_) table->clear(*key, now);
            table->wakeWaiters(*key);
        }
        // No answer changes only the tries on their way, which are not part of the copies.
        if (file_ && answer != Answer::None) file_->written();
    }
    return answer == Answer::Right ? newDevice(a.name_) : std::string();
}

LoginThrottle::Admission::Admission(LoginThrottle* throttle, Keys keys, std::string name, int64_t wait, bool late)
    : throttle_(throttle), keys_(std::move(keys)), name_(std::move(name)), wait_(wait), late_(late) {}

// The source loses its throttle, so just one of the two objects reports the try.
LoginThrottle::Admission::Admission(Admission&& other) noexcept
    : throttle_(std::exchange(other.throttle_, nullptr)), keys_(std::move(other.keys_)), name_(std::move(other.name_)),
      wait_(other.wait_), late_(other.late_) {}

// A try that ends without an answer, by an exception for instance, still gives its place back and
// wakes those who wait for it.
LoginThrottle::Admission::~Admission() {
    if (throttle_) throttle_->told(*this, Answer::None);
}

// Returns the new device cookie, or an empty string when the try was refused or already answered.
// The throttle is let go first, so the destructor does not report a second time.
std::string LoginThrottle::Admission::succeeded() {
    LoginThrottle* t = std::exchange(throttle_, nullptr);
    return t ? t->told(*this, Answer::Right) : std::string();
}

void LoginThrottle::Admission::failed() {
    if (LoginThrottle* t = std::exchange(throttle_, nullptr)) t->told(*this, Answer::Wrong);
}

size_t LoginThrottle::keys() {
    std::lock_guard lock(mutex_);
    return names_.index.size() + addresses_.index.size() + devices_.index.size();
}

// ---- device cookies ----

std::string LoginThrottle::sign(std::string_view nonce, std::string_view name) const {
    std::string message(nonce);
    message += '\n';
    message += nameKey(name);
    const quellon::crypto::Digest mac = quellon::crypto::hmacSha256(secret_, message);
    return quellon::text::hexOf(mac.data(), mac.size(), quellon::text::HexLetters::Lower);
}

std::string LoginThrottle::newDevice(std::string_view name) {
    const std::string nonce = quellon::os::randomHex(kNonceBytes);
    return nonce + "." + sign(nonce, name);
}

bool LoginThrottle::trusted(std::string_view device, std::string_view name) const {
    const size_t dot = device.find('.');
    // The form is fixed: 32 characters of nonce, a dot and 64 of signature, 97 in all. A missing
    // dot fails here too.
    if (dot != kNonceBytes * 2 || device.size() != dot + 1 + 64) return false;
    return sameText(device.substr(dot + 1), sign(device.substr(0, dot), name));
}
