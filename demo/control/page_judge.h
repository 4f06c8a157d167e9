#pragma once
// Every post of a session is judged once, as its request begins and before any
// component acts, against the page it came from: the page controller judges it
// (it opens every page) with the session's PageTokens, and every part of the
// page (the controller's own parts, the order forms) asks the verdict here.
//
//   the page of now, or of another tab   its components act; a part acts only when
//                                        what it acts on is what its page showed
//   a page answered already, sent again  nothing acts; the answer is the first one's where
//   with the same values (a reload, a    the page as it stands shows what it was about, else
//   double-click)                        it names its record
//   a page answered already, sent with   nothing acts; what was typed comes back, not saved
//   other values
//   a page of an earlier login           nothing acts; its own user, logged in again,
//                                        gets it back with what he typed
//   a page from before a logout, with    nothing acts; the login page says so, and what
//   nobody logged in since               was typed waits for that user's next login
//   too old                              nothing acts; what was typed comes back
//   of no page of this session (its      what needs no login is served while nobody is
//   session ended)                       logged in; the rest says what became of it
//   no page's token at all               nothing acts but a login, which carries its proof
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "demo/control/page_tokens.h"
#include "platform/automation/api.h"
#include "platform/automation/link.h"

// What this request's post is. The values cross by name as numbers.
enum class Verdict : int32_t {
    None = 0,         // no post, or one without a page's token (a client that writes its own posts)
    Fresh = 1,        // a page given out for this login, posted for the first time
    Repeat = 2,       // a page posted before with the same values, its answer kept: answered as the first time
    Spent = 3,        // a page posted before, too long ago for its answer to be kept
    OwnEarlier = 4,   // a page of an earlier login of the user logged in now
    Earlier = 5,      // a page of an earlier login of another user
    AfterLogout = 6,  // a page of an earlier login, with nobody logged in now
    Dropped = 7,      // too old to be kept
    Unknown = 8,      // never given out in this session
    Answered = 9,     // a page posted before whose answer is kept, sent again with other values
};

// Texts as one text, each its length, ':' and itself (what an answer said); and back, as far
// as the text is one.
std::string joinedTexts(const std::vector<std::string>& texts);
std::vector<std::string> splitTexts(std::string_view joined);

// Whether the components of the page posted may act on it.
inline bool acting(Verdict v) { return v == Verdict::None || v == Verdict::Fresh; }

// What the parts of a page (an order form) ask of the one who judged its post.
class QUELLON_API IPageJudge {
public:
    // The verdict on this request's post, for a part of its page that posted its seal: the share
    // of the page it sealed (nothing when the seal is not one of that page's), the language the
    // page was drawn in, and on a repeat what the part's first answer said.
    struct Post {
        Verdict verdict = Verdict::None;
        std::optional<std::string> share;
        std::string language, user, firstAnswer;  // user: whom the page was drawn for
    };
    virtual Post judgedPost(const std::string& part, const std::string& sealed) = 0;
    // The part's share of the page drawn now, sealed: the value of its hidden field.
    virtual std::string sealShare(const std::string& part, const std::string& share) = 0;
    // A short keyed digest of a value shown at a place of the page drawn now.
    virtual std::string digest(const std::string& place, const std::string& value) = 0;
    // What the part's answer to this request's post said, for a repeat of it.
    virtual void keepAnswer(const std::string& part, const std::string& said) = 0;
    // The record the part holds with changes not saved, as its page is drawn; empty for none.
    // A logout names them before it drops them.
    virtual void holdsUnsaved(const std::string& part, const std::string& record) = 0;

protected:
    ~IPageJudge() = default;
};

template <>
class quellon::ByName<IPageJudge> final : public IPageJudge {
public:
    explicit ByName(quellon::Object& o) : o_(o) {}
    Post judgedPost(const std::string& part, const std::string& sealed) override;
    std::string sealShare(const std::string& part, const std::string& share) override;
    std::string digest(const std::string& place, const std::string& value) override;
    void keepAnswer(const std::string& part, const std::string& said) override;
    void holdsUnsaved(const std::string& part, const std::string& record) override;

private:
    quellon::Object& o_;
};

// The judge itself, as the page controller holds it: plain C++ over the session's pages.
class PageJudge {
public:
    // What the controller's own share of a page holds.
    struct Page {
        std::string language, user, panel;
        std::string warned;  // the records a logout from this page was warned of; empty for none
        std::string parts;   // what the controller's parts showed that their actions act on
    };

    // Judges the post of token; user: who is logged in now (empty for nobody); values: the digest
    // of what the post sent (valuesOf), which tells a repeat from a post of other values.
    void judge(const std::string& token, const std::string& user, std::string values = {});
    // The digest of a post's values, each a name and its value.
    std::string valuesOf(std::vector<std::pair<std::string, std::string>> fields) const;
    // Forgets this request's post: a request without one, or the session's own.
    void clear();
    Verdict verdict() const { return verdict_; }
    // What the page posted showed (its language also for a page not taken).
    const Page& posted() const { return posted_; }
    IPageJudge::Post postFor(const std::string& part, const std::string& sealed) const;
    // Whether a part's seal is one of the page posted.
    bool sealedBy(const std::string& part, const std::string& sealed) const;

    // The token of the page drawn now.
    std::string give(const Page& page);
    std::string seal(const std::string& part, const std::string& share) const { return tokens_.seal(part, share); }
    std::string digest(const std::string& place, const std::string& value) const { return tokens_.digest(place, value); }
    // What a part's answer to the post taken said; nothing for a post not taken.
    void keepAnswer(const std::string& part, std::string said);
    // What a part's first answer said, on a repeat; empty when it said nothing.
    std::string firstAnswer(const std::string& part) const;
    // The login ended: no page given out so far is acted on again.
    void leave() { tokens_.leave(); }

    // What the parts of a page posted after its user logged out kept of the post: it goes back to
    // that user at his next login, as a page of his earlier login. One is kept, the latest.
    struct KeptPost {
        std::string token, user, panel;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    void keepForLogin(KeptPost post) { kept_ = std::move(post); }
    // The post kept for that user, taken; nothing when none is (a post kept for another is dropped).
    std::optional<KeptPost> takeKeptFor(const std::string& user);

    // The claimed page of a token of a session that ended, unchecked: only to word its answer.
    static Page claimed(const std::string& token);
    // The share of a part's seal on such a page, unchecked, for the same.
    static std::string claimedShare(const std::string& sealed);

private:
    static Page pageOf(const std::string& identity);

    PageTokens tokens_;
    Verdict verdict_ = Verdict::None;
    uint64_t number_ = 0;  // the page posted; 0 for none
    Page posted_;
    KeptPost kept_;
};
