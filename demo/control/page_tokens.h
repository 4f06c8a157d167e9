#pragma once
// The pages a form gave out in one session, each under a token of its own with
// what it showed. A page is kept until it is posted or the session ends,
// whatever the pages given out after it in other tabs; only past a limit that
// no user reaches by hand are the oldest let go, and a page let go is told that
// it is too old rather than that it was sent before.
#include <cstdint>
#include <map>
#include <string>

class PageTokens {
public:
    enum class Status {
        Given,    // a page given out and not posted yet: what it showed is in `identity`
        Spent,    // posted before: a reload, or a page brought back
        Dropped,  // let go for room, unposted
        Unknown,  // no token of these pages (none, or one never given out)
    };
    struct Taken {
        Status status = Status::Unknown;
        std::string identity;
    };

    // How many unposted pages a session keeps.
    static constexpr size_t Kept = 1000;

    std::string give(std::string identity);
    // What the token says of its page; a page given out is taken once.
    Taken take(const std::string& token);
    size_t open() const { return open_.size(); }

private:
    struct Given {
        std::string check;  // from the system's random source
        std::string identity;
    };
    std::map<uint64_t, Given> open_;  // by sequence number, the oldest first
    uint64_t next_ = 1, dropped_ = 0;  // the next number, the highest number let go
};
