#include "demo/control/page_tokens.h"

#include <charconv>
#include <cstdio>

std::string PageTokens::give(std::string identity) {
    if (open_.size() >= Kept) {
        dropped_ = open_.begin()->first;
        open_.erase(open_.begin());
    }
    const uint64_t n = next_++, check = random_();
    open_.emplace(n, Given{check, std::move(identity)});
    char token[40];
    std::snprintf(token, sizeof token, "%llx-%016llx", static_cast<unsigned long long>(n), static_cast<unsigned long long>(check));
    return token;
}

PageTokens::Taken PageTokens::take(const std::string& token) {
    const size_t dash = token.find('-');
    if (dash == std::string::npos || dash == 0 || token.size() - dash - 1 != 16) return {};
    uint64_t n = 0, check = 0;
    const char* begin = token.data();
    if (std::from_chars(begin, begin + dash, n, 16).ptr != begin + dash) return {};
    if (std::from_chars(begin + dash + 1, begin + token.size(), check, 16).ptr != begin + token.size()) return {};
    if (n == 0 || n >= next_) return {};
    const auto it = open_.find(n);
    if (it == open_.end()) return {n <= dropped_ ? Status::Dropped : Status::Spent, {}};
    if (it->second.check != check) return {};
    Taken t{Status::Given, std::move(it->second.identity)};
    open_.erase(it);
    return t;
}
