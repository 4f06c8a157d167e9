#pragma once
// The pages a form gave out in one session, each under a token of its own. What
// a page showed travels in its token, signed with the session's key, so the
// session keeps only a count of the pages given out and which of the latest
// ones were posted: a fixed few hundred bytes however often the pages are drawn.
// A page is good once, until it is posted, its user leaves or the session ends, whatever the
// pages given out after it in other tabs; only past a window that no user
// reaches by hand is it let go, and it is then told that it is too old rather
// than that it was sent before.
#include <array>
#include <bitset>
#include <cstdint>
#include <string>

class PageTokens {
public:
    enum class Status {
        Given,    // a page given out and not posted yet
        Spent,    // posted before: a reload, or a page brought back
        Dropped,  // too old: more than Window pages were given out after it
        Left,     // given out before its user left: it may be shown, never acted on
        Unknown,  // no token of these pages (none, altered, or one never given out)
    };
    struct Taken {
        Status status = Status::Unknown;
        // What the page showed, as it was given out: told for every page of this session,
        // posted or not, and for none other.
        std::string identity;
    };

    // How many of the latest pages can still be posted.
    static constexpr size_t Window = 1024;

    std::string give(const std::string& identity);
    // The user left: every page given out so far is told as Left from now on. The key stays, so
    // what such a page showed can still be trusted when it comes back.
    void leave() { login_ = next_; }
    // What the token says of its page; a page given out is taken once.
    Taken take(const std::string& token);
    // What a token says its page showed, unchecked: for a page of a session that ended,
    // whose key went with it. Only what merely words a page may use it, never what acts.
    static std::string claimed(const std::string& token);

private:
    std::string sign(uint64_t number, const std::string& identity) const;

    bool keyed() const { return key_[0] != '\0'; }

    std::array<char, 32> key_{};  // hex digits from the system's random source, drawn with the first page
    uint64_t next_ = 1;  // the number of the next page
    uint64_t login_ = 1;  // the number of the first page given out since the last user left
    std::bitset<Window> spent_;  // by number modulo Window: the pages of the window posted
};
