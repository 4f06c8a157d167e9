#pragma once
// What a session knows of the pages it gave out: the one owner that every part
// of a page asks (the page controller, the order forms, the shop's parts).
//
// A page travels with its token, signed with the session's key: its number, and
// what it showed (its language, the login it was drawn for, the page and what
// the controller needs of it). A part of the page seals its own share to the
// same number (an order form's record and a short keyed digest of each value
// its boxes showed; the basket's lines), so the session keeps only a count of
// the pages given out, which of the latest were posted, which login began when,
// and what the answers to the last few posts said: a fixed few hundred bytes
// however often the pages are drawn, and a few bytes a value on the page.
//
// A page is good once, until it is posted, its login ends or the session ends,
// whatever the pages given out after it in other tabs; only past a window that
// no user reaches by hand is it let go, and it is then told that it is too old
// rather than that it was sent before.
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class PageTokens {
public:
    enum class Status {
        Given,    // a page given out and not posted yet
        Spent,    // posted before: a reload, a double-click, or a page brought back
        Dropped,  // too old: more than Window pages were given out after it
        Left,     // given out for a login that has ended since: it may be shown, never acted on
        Unknown,  // no token of these pages (none, altered, or one never given out)
    };
    struct Taken {
        Status status = Status::Unknown;
        uint64_t number = 0;  // the page's number; 0 for an unknown one
        // What the page showed, as it was given out: told for every page of this session,
        // posted or not, and for none other.
        std::string identity;
    };
    // What a part's answer to a post said (its message, refusals, a new record's number),
    // kept so that a repeat of the post answers the same.
    struct Said {
        std::string part, text;
    };

    // How many of the latest pages can still be posted, and how many answers are kept.
    static constexpr size_t Window = 1024;
    static constexpr size_t Answers = 4;
    // The characters of a value's digest.
    static constexpr size_t DigestChars = 4;

    std::string give(const std::string& identity);
    // The number of the last page given out; 0 before the first.
    uint64_t last() const { return next_ - 1; }
    // The login ended (a logout, or another user's login): every page given out so far is told as
    // Left from now on. The key stays, so what such a page showed can still be trusted when it
    // comes back.
    void leave() { login_ = next_; }
    // What the token says of its page; a page given out is taken once.
    Taken take(const std::string& token);
    // What a token says its page showed, unchecked: for a page of a session that ended,
    // whose key went with it. Only what merely words a page may use it, never what acts.
    static std::string claimed(const std::string& token);
    // The share a part's seal carries, unchecked: only to word the answer to a page of a session that ended.
    static std::string claimedShare(const std::string& sealed);

    // A part's share of the last page given out, sealed to it: the value of the part's hidden field.
    std::string seal(std::string_view part, const std::string& share) const;
    // The share a part sealed to the page of that number; nothing when the seal is not one.
    std::optional<std::string> unseal(uint64_t page, std::string_view part, std::string_view sealed) const;
    // A short keyed digest of a value shown at a place of a page: what a later post is compared
    // with, without the page carrying the value twice.
    std::string digest(std::string_view place, std::string_view value) const;

    // The post of that page was taken: its answer is kept from now on, in place of the oldest one
    // kept, with the digest of what the post sent (values); said adds what a part of it said.
    void answer(uint64_t page, std::string values);
    void keepAnswer(uint64_t page, Said said);
    // What the answer to the post of that page said, when it is one of the last kept.
    const std::vector<Said>* answerOf(uint64_t page) const;
    // The digest of what the answered post of that page sent; empty when its answer is not kept.
    std::string valuesOf(uint64_t page) const;

private:
    std::string sign(uint64_t number, std::string_view part, std::string_view identity) const;
    bool keyed() const { return key_[0] != '\0'; }

    std::array<char, 32> key_{};  // hex digits from the system's random source, drawn with the first page
    uint64_t next_ = 1;  // the number of the next page
    uint64_t login_ = 1;  // the number of the first page given out for the login of now
    std::bitset<Window> spent_;  // by number modulo Window: the pages of the window posted
    struct Answer {
        uint64_t page = 0;
        std::string values;
        std::vector<Said> said;
    };
    std::array<Answer, Answers> answers_;  // the latest, in turn
    size_t nextAnswer_ = 0;  // the place of the next page's answer
};
