#include "demo/control/page_tokens.h"

#include <charconv>

#include "platform/os/random.h"

std::string PageTokens::give(std::string identity) {
    if (open_.size() >= Kept) {
        dropped_ = open_.begin()->first;
        open_.erase(open_.begin());
    }
    const uint64_t n = next_++;
    std::string check = quellon::os::randomHex(8);
    char number[20];
    const auto end = std::to_chars(number, number + sizeof number, n, 16).ptr;
    std::string token = std::string(number, end) + "-" + check;
    open_.emplace(n, Given{std::move(check), std::move(identity)});
    return token;
}

PageTokens::Taken PageTokens::take(const std::string& token) {
    const size_t dash = token.find('-');
    if (dash == std::string::npos || dash == 0 || token.size() - dash - 1 != 16) return {};
    uint64_t n = 0;
    const char* begin = token.data();
    if (std::from_chars(begin, begin + dash, n, 16).ptr != begin + dash) return {};
    if (n == 0 || n >= next_) return {};
    const auto it = open_.find(n);
    if (it == open_.end()) return {n <= dropped_ ? Status::Dropped : Status::Spent, {}};
    if (it->second.check != token.substr(dash + 1)) return {};
    Taken t{Status::Given, std::move(it->second.identity)};
    open_.erase(it);
    return t;
}
