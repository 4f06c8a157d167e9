#include "demo/control/page_tokens.h"

#include <algorithm>

#include "platform/os/random.h"

std::string PageTokens::give(std::string identity) {
    // From the system's random source: a generator's state in every page of every session costs more.
    std::string token = quellon::os::randomHex(8);
    if (given_.size() == kept) given_.erase(given_.begin());
    given_.push_back({token, std::move(identity)});
    return token;
}

PageTokens::Posted PageTokens::take(std::string_view token, std::string_view identity) {
    if (token.empty()) return Posted::None;
    const auto it = std::find_if(given_.begin(), given_.end(), [&](const Given& g) { return g.token == token; });
    if (it == given_.end()) return Posted::Spent;
    const bool same = it->identity == identity;
    given_.erase(it);
    return same ? Posted::Fresh : Posted::Moved;
}
