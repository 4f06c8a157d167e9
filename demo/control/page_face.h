#pragma once
// What the parts of the page controller (the login, the lists, the shop) see of
// it: the narrow face through which a part reaches the page, and the hooks
// through which the page core hands it each step of a request. A part owns its
// own state and configuration; what it asks of another part goes through the core.
// The core's own owners (the key sets, the posts) reach the page through the same
// face; the key sets are handed to every part beside it (page_key_sets.h).
#include <string>
#include <vector>

#include "demo/control/language_locale.h"
#include "demo/control/enter_key.h"
#include "platform/automation/object.h"

// The page core as a part reaches it.
class PageFace {
public:
    virtual quellon::Object& session() = 0;
    // The controller itself, as the sender of a message.
    virtual const quellon::Variant& self() = 0;
    // The session's component of that name; Empty when the pages have none.
    virtual quellon::Variant component(const std::string& name) = 0;
    virtual void log(int32_t level, const std::string& source, const std::string& text) = 0;
    // The application's text of a key, in the session's language.
    virtual std::string text(const std::string& key) = 0;

    virtual bool loggedIn() = 0;
    // The logged-in user's access level; -1 without a login.
    virtual int32_t accessLevel() = 0;
    // The logged-in user's attributes (Empty without a login) and his login name, the first of them.
    virtual quellon::Variant userAttributes() = 0;
    virtual std::string userId() = 0;
    // Whether the user may see the page: a page the tag names, shown to him, its guard granted.
    virtual bool permitted(const std::string& panel) = 0;
    // Says that a page was denied.
    virtual void deny() = 0;
    // The login part tells every part that a user logged in (true) or out (false).
    virtual void userChanged(bool loggedIn) = 0;

    virtual std::string focusedPage() = 0;
    // Presses a button for the user, only one he is shown and may use; the receiver it was
    // sent to when that is not the controller (an order form), else empty.
    virtual std::string press(const std::string& button) = 0;
    // The page's message (the shop's), by its text's key.
    virtual void say(const std::string& key) = 0;
    // The page-wide notice, by its text's key: the back office's, the shop's message where it has none.
    virtual void notice(const std::string& key) = 0;
    // Whether the page says something already in this request (its message, or the login's refusal).
    virtual bool saying() = 0;
    // Whether the user may log out now: not while the order forms hold changes not saved that were
    // not named yet, which the page names instead.
    virtual bool mayLogOut() = 0;
    // The locales of the page posted and of the page drawn now.
    virtual PageLocales locales() = 0;
    // Whether the language changed since the page posted was drawn, without reading the languages' records.
    virtual bool languageChanged() = 0;
    virtual EnterKey& enter() = 0;
    // A short keyed digest of a value shown at a place of the page drawn now.
    virtual std::string digest(const std::string& place, const std::string& value) = 0;
    // Whether this request's post, served by a new session, came from a page of a login that ended.
    virtual bool postOfEndedLogin() = 0;

    // The text of a label or an edit, and whether a component is shown.
    void setLabel(const std::string& name, const std::string& text);
    std::string editText(const std::string& name);
    void showComponent(const std::string& name, bool show);
    // What a choice or an edit holds: its "selected" or its "text", trimmed.
    std::string choiceOrEdit(const std::string& name);
    // Whether a choice offers the value as one of its options, as the choice itself takes a post;
    // true for a component that is no choice.
    bool offers(const std::string& name, const std::string& value);
    // Moves the focus to a page; none for an empty name.
    void focus(const std::string& panel);
    // Whether a component stands on the page shown.
    bool onFocusedPage(const std::string& name);
    quellon::Object& moduleHost();
    // The module host's answer to a command without parameters.
    quellon::Variant hostCall(const std::string& command);

protected:
    ~PageFace() = default;
};

// A part of the page controller, handed each step of a request in the core's order.
class PagePart {
public:
    virtual ~PagePart() = default;
    // A request begins: what the last one showed of this part's is forgotten.
    virtual void beginRequest(const quellon::Variant& /*mess*/) {}
    // Whether the part dealt with this request's post as the request began: a login of a session
    // that ended, or a post another application's session took over, which it said.
    virtual bool toldPostLost() const { return false; }
    // Whether the application has a visitor who needs no login (the shop's anonymous one): what
    // he may do needs nothing of a session that ended.
    virtual bool servesVisitors() const { return false; }
    // A post of a session that ended, not acted on, with nobody logged in now: the login page says
    // so (fields: the post's, before they were emptied; written: the record the post would have
    // written, which its session may have written before it ended, or empty).
    virtual void sayEnded(const quellon::Variant& /*fields*/, const std::string& /*written*/) {}
    // The fields of a post that a page of an earlier login may still act on (a login's name,
    // password and button): they stay when nothing else of it does.
    virtual std::vector<std::string> loginFields(const quellon::Variant& /*fields*/) const { return {}; }
    // A post of a page from before a logout, with nobody logged in since: says that it was not done.
    virtual void sayLoggedOut() {}
    // A post's fields, read before its focus links move the focus.
    virtual void takePost(const quellon::Variant& /*mess*/, const quellon::Variant& /*fields*/) {}
    // The focus has settled: what the post asked for is done.
    virtual void settle() {}
    // Whether a post of the page stays where the session is when the session shows another page now.
    virtual bool keepsPostsOf(const std::string& /*panel*/) const { return false; }
    // A click of a button; true when it was this part's.
    virtual bool click(const std::string& /*sender*/) { return false; }
    // A user logged in or out.
    virtual void userChanged(bool /*loggedIn*/) {}
    // A search box asks the key set anew.
    virtual void searching(const std::string& /*keyset*/) {}
    // The session releases its components: what the part holds of them goes.
    virtual void release() {}
    // Whether the key set may be loaded for the user at all (it stays as it is when not).
    virtual bool mayLoad(const std::string& /*keyset*/) { return true; }
    // The key set's command parameters before it loads; false refuses the load.
    virtual bool fill(const std::string& /*keyset*/, quellon::Object& /*ks*/, const quellon::Variant& /*params*/) {
        return true;
    }
    // The page is about to be drawn; its key sets load after this.
    virtual void beforeRender() {}
    // Whether the part checks what the page's components read for it (its browses) before the
    // page is drawn; then drawn() follows, once they have.
    virtual bool checksDrawing() { return false; }
    virtual void drawn() {}
    // The part's labels that say what a post did, beside the page's message: a repeat of the
    // post (a double-click whose first answer the browser dropped) says it again.
    virtual void answerLabels(std::vector<std::string>& /*labels*/) const {}
    // The answer to this request's post worded by the record it made ("Your order WO1007 was placed
    // with this page."), for a repeat of the post when the page no longer shows what it was about.
    virtual std::string namedAnswer() { return {}; }
    // What the page drawn now shows that the part's actions act on (the basket's lines), which
    // the page carries, signed; and as the page posted showed it, as its request begins.
    virtual std::string pageShare() { return {}; }
    virtual void postedShare(const std::string& /*share*/) {}
    // A post of a page of a session that ended, whoever is logged in now: whom that page claims to
    // have been drawn for, the part's share of it that it claims, and the post's fields before any of
    // them is emptied. Nothing vouches for the claims (the key that signed them went with that
    // session): a part may word its answer by them, about its own user's records, and act on none.
    virtual void claimedPost(const std::string& /*user*/, const std::string& /*share*/, const quellon::Variant& /*fields*/) {}
};
