#pragma once
// LoginPart: who is logged in. It logs the web user in (slowed by the throttle
// after failures; offered, and tried, only while nobody is logged in) and out,
// logs the shop's visitor in as the anonymous user,
// says on the login page that a session had ended, gives the session a new ID at
// every login and logout, hides the components the user's permissions do not
// grant, and answers which pages he may see: only those the tag names, each
// while its guard is shown to him.
#include <string>
#include <vector>

#include "demo/control/page_face.h"
#include "demo/control/page_key_sets.h"
#include "demo/control/session_objects.h"
#include "demo/control/tag_entries.h"

class LoginPart final : public PagePart {
public:
    LoginPart(PageFace& page, PageKeySets& keySets) : page_(page), keySets_(keySets) {}
    // initList: the session's init values, whose LoginPostField must name the login button.
    void init(TagReader& tag, const quellon::Variant& initList);

    bool loggedIn();
    int32_t accessLevel();
    quellon::Variant attributes();
    std::string userId();
    // Who logged in: the user's login name, empty for nobody and for the shop's anonymous visitor.
    std::string person();
    // The fields of a login in a post (the name, the password and the button); none when the post is no login.
    std::vector<std::string> loginFields(const quellon::Variant& fields) const override;
    // The login page says that what a post of a page from before a logout sent was not done.
    void sayLoggedOut() override;
    bool servesVisitors() const override { return !c_.anonymous.empty(); }
    // Whether the login's refusal (a wrong password, a pause, a session that ended) is shown.
    bool refusing() { return visibleComponent(page_.component(c_.refusal)); }
    void sayEnded(const quellon::Variant& fields, const std::string& written) override;
    bool permitted(const std::string& panel);
    void deny();
    void beginRequest(const quellon::Variant& mess) override;
    bool toldPostLost() const override { return endedNoticed_ || loggedInFromEnded_; }
    bool click(const std::string& sender) override;
    void beforeRender() override;
    // A page that does nothing but log in (a login page apart from the start page) means nothing once logged in.
    bool keepsPostsOf(const std::string& panel) const override;

private:
    struct Config {
        std::string user, loginCommand, levelKey;
        std::vector<std::string> fields, whoFields;
        int32_t minLevel = 1;
        size_t nameLength = 20;
        std::string nameEdit, passwordEdit, loginButton, logoutButton, who, refusal, unavailable;
        std::string loginPanel, startPanel;
        std::string unavailablePanel;  // the page while the ERP cannot be reached; none: the login page
        std::string anonymous;  // the ERP user a visitor is until he logs in; none: no visitor
        bool permissions = true;  // whether the application grants its components per user
        std::string denied;       // the label that says a page was denied
    };
    // The user's grants as the ERP holds them: the application's components and his permissions.
    struct Grants {
        quellon::Variant components, permissions;
    };
    // Every login, from a page, from a session that ended or repeated by a double-click, comes here,
    // with the caller read as its request began.
    void login();
    // How one try of a login at the ERP went: in with his grants read, a wrong name or password, no
    // answer (the ERP busy or out of reach: nobody is logged in), or a failure of another kind.
    enum class Tried { In, Refused, NoAnswer, Failed };
    Tried tryLogin(quellon::Object& user, const std::string& name, const std::string& password, Grants& grants);
    // Reads the grants of the user the module host holds now; raises when they could not be read.
    Grants readGrants();
    // The module host forgets its user.
    void hostLogout();
    // The client's address, the application and the device cookie of the request in hand.
    void readCaller(const quellon::Variant& mess);
    // The key of the application the server holds this session under; empty without an application server.
    std::string heldUnder();
    void logout();
    // What the user logged in before left is undone: his typing, his hidden components and his pages.
    // name: the new user's, which stays in its box; empty for a logout.
    void leaveEarlierLogin(const std::string& name);
    // Back on the login page: key names the refusal's text, none when another notice says why.
    void refuse(const std::string& key = "login.refused");
    // The refusal's label says the text of key, in this request's answer only.
    void say(const std::string& key);
    // The login's name, password and button are offered, or not (to a logged-in user).
    void showLoginForm(bool show);
    // Back on the page that says that the service is unavailable.
    void unavailable();
    std::string unavailablePage() const;
    // A session's first request from a browser that sent a post or the SID of a session that
    // has ended since (timed out, or its cookies gone): a login is served, a session that another
    // application took over is said; what becomes of any other post is the page posts' to decide.
    void noticeEndedSession(const quellon::Variant& mess);
    // A login post needs nothing of the session its page came from: served as this session's first
    // request. False when the post is none.
    bool loginFromEndedSession(const quellon::Variant& mess);
    // A login or logout gives the session a new ID in its answer: an ID known before reaches nothing after.
    // user: who logged in; empty for a logout.
    // The name of the device cookie of this application.
    std::string deviceCookie() const;
    // False when the session keeps its ID.
    bool renewSession(bool loggedIn, const std::string& user = std::string());
    // Whether the session that the client had before this one was ended to make room for others.
    bool endedToMakeRoom();
    // The user component set up for the login command; Empty without one.
    quellon::Variant loginUser();
    void loginAnonymous();
    void becomeAnonymous();
    bool erpReachable();
    void leaveDeniedPage(const std::string& shown);
    // Hides what the grants do not give the user.
    void permitComponents(const Grants& grants);
    void showHidden();

    PageFace& page_;
    PageKeySets& keySets_;
    Config c_;
    bool erpDown_ = false;       // the page says that the ERP cannot be reached, and asks again at each request
    bool served_ = false;        // a browser's request has come (the made-up first one is no browser's)
    bool endedNoticed_ = false;  // this request's answer says that the session had ended, or was taken over
    bool saying_ = false;        // the refusal's label is shown: by this request, or until the next one begins
    bool loginTried_ = false;    // a user (the shop's anonymous one included) was logged in, or tried to be
    bool loggedInFromEnded_ = false;  // this request's post, of a session that ended, was a login
    bool applicationKnown_ = false;
    std::string client_;         // the address this request comes from, as the web host gave it
    std::string application_;    // the session's application, as the server holds it: each has its own throttle and device cookie
    std::string device_;         // the device cookie the browser sent, its proof of an earlier login
    // Components hidden for the user logged in now; shown again at the next login or logout.
    std::vector<std::string> hidden_;
};
