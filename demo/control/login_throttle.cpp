#include "demo/control/login_throttle.h"

#include <algorithm>

#include "platform/os/clock.h"
#include "platform/text/casefold.h"

namespace {

int64_t secondsUntil(std::chrono::system_clock::time_point end, std::chrono::system_clock::time_point now) {
    if (end <= now) return 0;
    return std::chrono::ceil<std::chrono::seconds>(end - now).count();
}

}  // namespace

LoginThrottle& LoginThrottle::shared() {
    static LoginThrottle throttle;
    return throttle;
}

// A name is the same user however it is written; an address as the web host wrote it.
std::string LoginThrottle::keyOf(char kind, std::string_view text) const {
    std::string key(1, kind);
    key += kind == 'n' ? quellon::text::foldCase(quellon::text::trimSpaces(text)) : std::string(text);
    return key;
}

bool LoginThrottle::stale(const Record& r, Time now) const {
    return now - r.last > limits_.window && now >= r.pausedUntil;
}

int64_t LoginThrottle::pause(std::string_view name, std::string_view address) {
    const Time now = quellon::os::now();
    std::lock_guard lock(mutex_);
    int64_t longest = 0;
    for (const std::string& key : {keyOf('n', name), keyOf('a', address)})
        if (auto it = records_.find(key); it != records_.end()) longest = std::max(longest, secondsUntil(it->second.pausedUntil, now));
    return longest;
}

void LoginThrottle::failed(std::string_view name, std::string_view address) {
    const Time now = quellon::os::now();
    std::lock_guard lock(mutex_);
    if (records_.size() >= limits_.keysKept)
        std::erase_if(records_, [&](const auto& entry) { return stale(entry.second, now); });
    count(keyOf('n', name), limits_.failures, now);
    if (!address.empty()) count(keyOf('a', address), limits_.addressFailures, now);
}

void LoginThrottle::count(const std::string& key, int allowed, Time now) {
    Record& r = records_[key];
    if (stale(r, now)) r.failures = 0;
    ++r.failures;
    r.last = now;
    const int beyond = r.failures - allowed;
    if (beyond < 0) return;
    std::chrono::seconds pause = limits_.firstPause;
    for (int i = 0; i < beyond && pause < limits_.longestPause; ++i) pause *= 2;
    r.pausedUntil = now + std::min(pause, limits_.longestPause);
}

void LoginThrottle::succeeded(std::string_view name) {
    std::lock_guard lock(mutex_);
    records_.erase(keyOf('n', name));
}
