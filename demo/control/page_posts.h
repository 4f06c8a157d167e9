#pragma once
// PagePosts: what the page controller makes of the verdict on a post (page_judge.h).
// It judges the post as its request begins and empties what is not to be acted on,
// says on the page drawn now what became of it, sends the post of a page that
// another tab moved the session away from back to that page, hands a post kept
// since a logout to its user's next login, keeps what the answer said so that a
// repeat says it again, and names at a logout the records with changes not saved.
// It owns the session's PageJudge and the labels the page answers in: its message
// and the notice that a post was not taken.
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "demo/control/page_face.h"
#include "demo/control/page_judge.h"
#include "demo/control/tag_entries.h"

class PagePosts {
public:
    // parts: the controller's, in its order; person: who is logged in now, empty for nobody (the
    // shop's anonymous visitor is nobody); shown: the page shown now.
    PagePosts(PageFace& page, std::span<PagePart* const> parts, std::function<std::string()> person,
              std::function<std::string()> shown)
        : page_(page), parts_(parts), person_(std::move(person)), shown_(std::move(shown)) {}
    // globals: the session's (its texts, and the records of the languages it writes); controller:
    // the controller's name, which the field of a page's token bears.
    void init(TagReader& tag, const quellon::Variant& globals, const std::string& controller);

    // A request begins: the last one's post is forgotten. A client's request empties the page's
    // answer; the session's own (Empty), which no client sent, leaves it.
    void requestBegins(const quellon::Variant& request);
    // Judges the post as the request begins; a post not to be acted on is emptied before any
    // component reads it, but for the boxes of the parts that sealed a share of its page.
    void judgePost(const quellon::Variant& mess);
    // Whether the page shown takes the post's fields: false when they go back to the page they
    // came from. The page drawn now then says what the verdict means for it.
    bool stays(const quellon::Variant& fields, const quellon::Variant& mess);
    // Hands the post moved back to the components of its page, below root.
    void repost(const std::string& root);
    // Hands a post kept since a logout to its page, for the user who logged in now.
    void restoreKept(const quellon::Variant& mess);
    // The page is being drawn: a login from now on brings back no post kept for it.
    void drawing() { request_ = quellon::Variant(); }
    // What the labels of the answer to a post taken say is kept for a repeat; on one, said again.
    void settleAnswer();
    // The token of the page drawn now.
    std::string pageToken();
    // The judge itself, which the parts of a page (the order forms) ask through the controller.
    PageJudge& judge() { return judge_; }

    // Whether the user may log out now: not while records with changes not saved were not named
    // yet, which the page names instead.
    bool mayLogOut();
    // The record a part holds with changes not saved, as its page is drawn; empty for none.
    void holdsUnsaved(const std::string& part, const std::string& record);
    // A user logged in or out: no page given out for the login that ended acts again.
    void loginChanged(bool loggedIn);
    void release();

    // The locales of the page posted and of the page drawn now, and whether they differ.
    PageLocales locales();
    bool languageChanged();
    // The page's message, by its text's key; and whether it says something already.
    void say(const std::string& key) { page_.setLabel(message_, key); }
    void notice(const std::string& key) { page_.setLabel(pageNotice_, key); }
    bool saying() { return !page_.editText(message_).empty(); }
    // Whether this request's post, served as a post of a session that ended, came from a page of a
    // login: what needs a login says that the session ended.
    bool postOfEndedLogin() const { return endedLogin_; }

private:
    // Whether a post not acted on hands what its user typed back to the boxes of his page.
    static bool handsTypingBack(Verdict v);
    // The fields of a login in a post, with their values: none while someone is logged in, whom a
    // login never meets.
    std::vector<std::pair<std::string, quellon::Variant>> loginOf(const quellon::Variant& fields);
    // What becomes of a post of a page of no page of this session (its session ended); posted: its token.
    void endedPost(const quellon::Variant& fields, const quellon::Variant& mess, const std::string& posted);
    void sayVerdict(const quellon::Variant& fields);
    // The record that a post of a session that ended would have written (a Save, say), as the part
    // of its page that sealed it names it: its session may have done so before it ended. Empty for none.
    std::string endedWrite(const quellon::Variant& fields);
    // The parts whose share of the page posted the post carries, sealed to that page.
    std::vector<std::string> partsSealing(const quellon::Variant& fields) const;
    // Sends a post of a page the session no longer shows back to that page; false when it stays.
    bool moveBack(const quellon::Variant& fields, const quellon::Variant& mess);
    // Hands a post to the components of a page; and the fields of a post.
    void handOn(const quellon::Variant& fields, std::vector<std::pair<std::string, quellon::Variant>> post,
                const quellon::Variant& mess, const std::string& panel);
    static std::vector<std::pair<std::string, quellon::Variant>> fieldsOf(const quellon::Variant& fields);
    // Says why a post was not taken, in the language of the page that sent it.
    void sayNotTaken(const std::string& key);
    // The session takes the language of the page that a post of a session that ended came from.
    void goOnIn(const std::string& language);
    void keepLabels();
    void repeatLabels();
    // The page shown now and what its parts show of what their actions act on.
    std::string whereNow();
    quellon::Variant localizer();

    PageFace& page_;
    std::span<PagePart* const> parts_;
    std::function<std::string()> person_, shown_;
    std::string controller_;  // the controller's name
    std::string enter_;       // the posted name of the hidden default button, which only Enter posts
    std::string message_;     // the label of the page's message
    std::string pageNotice_;  // the label that says a post was not taken; the message's when none
    quellon::Variant globals_;
    PageJudge judge_;  // the pages given out in this session, and the verdict on this request's post
    // The parts of the pages that hold records with changes not saved, and those records' numbers.
    std::vector<std::pair<std::string, std::string>> unsaved_;
    // A post moved back to its page: its fields, and the request that brought them, until handed on.
    std::vector<std::pair<std::string, quellon::Variant>> moved_;
    quellon::Variant movedFields_, movedRequest_;
    bool reposting_ = false;    // the post moved back is being handed to its page
    bool endedLogin_ = false;   // this request's post of a session that ended is served, and came from a login's page
    bool typingKept_ = false;   // the boxes of this request's post not acted on show what was typed
    bool clientServed_ = false; // a client's request came before this one
    bool served_ = false;       // this request is not the session's first that a client sent
    std::string warned_;        // the records with changes not saved that this request's logout named
    quellon::Variant request_;  // this request, until the page is drawn
};
