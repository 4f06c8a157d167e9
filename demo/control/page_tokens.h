#pragma once
// The one-time tokens of the pages a session gave out: each rendered page
// carries a new one, with what that page showed, and a post is taken once: the
// same page sent again (a reload, a double click, a page brought back) finds
// its token spent. A session keeps the last few, enough for a few tabs and
// pages brought back; an older page is out of date.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class PageTokens {
public:
    // What a post's token says of the page it came from.
    enum class Posted {
        None,   // no token: a post of no page this session gave out
        Fresh,  // a page given out and not posted yet, showing what the session holds now
        Moved,  // a page given out and not posted yet, but it showed something else
        Spent,  // a page posted already, or one too old to be kept
    };
    static constexpr size_t kept = 16;

    // A token for the page rendered now; identity names what it shows.
    std::string give(std::string identity = {});
    // Reads a posted token and spends it; identity names what the session shows now.
    Posted take(std::string_view token, std::string_view identity = {});

private:
    struct Given {
        std::string token, identity;
    };
    std::vector<Given> given_;
};
