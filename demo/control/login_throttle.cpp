#include "demo/control/login_throttle.h"

#include <algorithm>
#include <map>
#include <memory>

#include "outside/erp/store/sha256.h"
#include "platform/os/clock.h"
#include "platform/os/random.h"
#include "platform/text/casefold.h"
#include "platform/text/hex.h"

namespace {

int64_t secondsUntil(std::chrono::system_clock::time_point end, std::chrono::system_clock::time_point now) {
    if (end <= now) return 0;
    return std::chrono::ceil<std::chrono::seconds>(end - now).count();
}

// A name is the same user however it is written.
std::string nameKey(std::string_view name) { return quellon::text::foldCase(quellon::text::trimSpaces(name)); }

// Compares without telling, by its time, how much of a guessed signature was right.
bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

constexpr size_t kNonceBytes = 16;

}  // namespace

LoginThrottle::LoginThrottle() : LoginThrottle(Limits{}) {}

LoginThrottle::LoginThrottle(Limits limits) : limits_(limits), secret_(quellon::os::randomHex(32)) {}

LoginThrottle& LoginThrottle::of(std::string_view application) {
    static std::mutex m;
    static std::map<std::string, std::unique_ptr<LoginThrottle>, std::less<>> throttles;
    const std::string key = quellon::text::foldCase(application);
    std::lock_guard lock(m);
    auto& t = throttles[key];
    if (!t) t = std::make_unique<LoginThrottle>();
    return *t;
}

// ---- the tables ----

LoginThrottle::Record* LoginThrottle::Table::find(const std::string& key) {
    auto it = index.find(key);
    return it == index.end() ? nullptr : &it->second->second;
}

void LoginThrottle::Table::count(const std::string& key, Time now) {
    auto it = index.find(key);
    if (it == index.end()) {
        order.emplace_front(key, Record{});
        it = index.emplace(key, order.begin()).first;
        if (order.size() > limits.keysKept) {
            index.erase(order.back().first);
            order.pop_back();
        }
    } else {
        order.splice(order.begin(), order, it->second);
    }
    Record& r = it->second->second;
    ++r.failures;
    r.last = now;
    settle(r);
}

void LoginThrottle::Table::settle(Record& r) const {
    r.until = r.last;
    if (r.failures < allowed) return;
    std::chrono::seconds p = limits.firstPause;
    for (int i = allowed; i < r.failures && p < limits.longestPause; ++i) p *= 2;
    r.until += std::min(p, limits.longestPause);
}

int64_t LoginThrottle::Table::pause(const std::string& key, Time now) {
    const Record* r = key.empty() ? nullptr : find(key);
    return r ? secondsUntil(r->until, now) : 0;
}

void LoginThrottle::Table::takeBack(const std::string& key) {
    if (Record* r = find(key); r && r->failures > 0) {
        --r->failures;
        settle(*r);
    }
}

void LoginThrottle::Table::forget(const std::string& key) {
    auto it = index.find(key);
    if (it == index.end()) return;
    order.erase(it->second);
    index.erase(it);
}

// The oldest failures are last: dropping those of a quiet key costs nothing when there are none.
// A key is quiet once its pause has ended and no failure has come for as long as the longest pause.
void LoginThrottle::Table::dropStale(Time now) {
    while (!order.empty() && now - order.back().second.until > limits.longestPause) {
        index.erase(order.back().first);
        order.pop_back();
    }
}

// ---- tries ----

LoginThrottle::Keys LoginThrottle::keysOf(const Try& t) const {
    Keys k;
    if (!t.device.empty() && trusted(t.device, t.name)) {
        k.device = std::string(t.device);
        return k;
    }
    k.name = nameKey(t.name);
    k.address = std::string(t.address);
    return k;
}

std::unique_lock<std::mutex> LoginThrottle::oneAtATime(std::string_view name) {
    return std::unique_lock(nameLocks_[std::hash<std::string>{}(nameKey(name)) % nameLocks_.size()]);
}

int64_t LoginThrottle::admit(const Try& t) {
    const Time now = quellon::os::now();
    const Keys k = keysOf(t);
    std::lock_guard lock(mutex_);
    for (Table* table : {&names_, &addresses_, &devices_}) table->dropStale(now);
    const int64_t wait = std::max({devices_.pause(k.device, now), names_.pause(k.name, now), addresses_.pause(k.address, now)});
    if (wait > 0) return wait;
    if (!k.device.empty()) devices_.count(k.device, now);
    if (!k.name.empty()) names_.count(k.name, now);
    if (!k.address.empty()) addresses_.count(k.address, now);
    return 0;
}

std::string LoginThrottle::succeeded(const Try& t) {
    const Keys k = keysOf(t);
    {
        std::lock_guard lock(mutex_);
        // A device's record is its own failures; a name's ends with the right password, whoever
        // typed the wrong ones. The address keeps its other failures, so that one account of
        // one's own does not open the way to guess others'.
        if (!k.device.empty()) devices_.forget(k.device);
        if (!k.name.empty()) names_.forget(k.name);
        if (!k.address.empty()) addresses_.takeBack(k.address);
    }
    return newDevice(t.name);
}

void LoginThrottle::unanswered(const Try& t) {
    const Keys k = keysOf(t);
    std::lock_guard lock(mutex_);
    if (!k.device.empty()) devices_.takeBack(k.device);
    if (!k.name.empty()) names_.takeBack(k.name);
    if (!k.address.empty()) addresses_.takeBack(k.address);
}

void LoginThrottle::failed(const Try& t) {
    const Time now = quellon::os::now();
    const Keys k = keysOf(t);
    std::lock_guard lock(mutex_);
    if (!k.device.empty()) devices_.count(k.device, now);
    if (!k.name.empty()) names_.count(k.name, now);
    if (!k.address.empty()) addresses_.count(k.address, now);
}

size_t LoginThrottle::keys() {
    std::lock_guard lock(mutex_);
    return names_.order.size() + addresses_.order.size() + devices_.order.size();
}

// ---- device cookies ----

std::string LoginThrottle::sign(std::string_view nonce, std::string_view name) const {
    std::string message(nonce);
    message += '\n';
    message += nameKey(name);
    const quellon::erp::Digest mac = quellon::erp::hmacSha256(secret_, message);
    return quellon::text::hexOf(mac.data(), mac.size(), quellon::text::HexLetters::Lower);
}

std::string LoginThrottle::newDevice(std::string_view name) {
    const std::string nonce = quellon::os::randomHex(kNonceBytes);
    return nonce + "." + sign(nonce, name);
}

bool LoginThrottle::trusted(std::string_view device, std::string_view name) const {
    const size_t dot = device.find('.');
    if (dot != kNonceBytes * 2 || device.size() != dot + 1 + 64) return false;
    return sameText(device.substr(dot + 1), sign(device.substr(0, dot), name));
}
