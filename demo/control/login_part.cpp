#include "demo/control/login_part.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "components/basic/comp_helpers.h"
#include "components/basic/user_level.h"
#include "demo/control/erp_reach.h"
#include "demo/control/login_throttle.h"
#include "demo/control/order_outcome.h"
#include "demo/control/session_objects.h"
#include "demo/control/typed_text.h"
#include "demo/control/user_traces.h"
#include "lib/ihttp.h"
#include "lib/string_tokenizer.h"
#include "platform/automation/factory.h"
#include "platform/text/casefold.h"
#include "runtime/session/helpers/session_renewal.h"

using quellon::Variant;
namespace text = quellon::text;

void LoginPart::init(TagReader& tag, const Variant& initList) {
    c_.user = tag.text("user");
    c_.loginCommand = tag.text("loginCommand");
    if (c_.loginCommand.empty()) c_.loginCommand = "Login";
    c_.fields = tag.list("fields");
    c_.levelKey = tag.text("levelKey");
    c_.minLevel = tag.number("minLevel", 1);
    c_.nameLength = static_cast<size_t>(std::max(1, tag.number("nameLength", 20)));
    c_.whoFields = tag.list("whoFields");
    c_.nameEdit = tag.text("nameEdit");
    c_.passwordEdit = tag.text("passwordEdit");
    c_.loginButton = tag.text("loginButton");
    c_.logoutButton = tag.text("logoutButton");
    c_.who = tag.text("who");
    c_.refusal = tag.text("refusal");
    c_.unavailable = tag.text("unavailable");
    c_.loginPanel = tag.text("loginPanel");
    c_.unavailablePanel = tag.text("unavailablePanel");
    c_.startPanel = tag.text("startPanel");
    c_.anonymous = tag.text("anonymous");
    c_.permissions = tag.flagDefaultTrue("permissions");
    c_.denied = tag.text("denied");
    // The application server tells a login post by the init value LoginPostField, to serve a repeat of it
    // once more: one that names another field than the login button would have a double-click asked again.
    const std::string posted =
        live(initList) ? std::string(text::trim(variantToText(tableValue(initList, "LoginPostField")))) : std::string();
    if (!posted.empty() && !c_.loginButton.empty() && !text::iequals(posted, c_.loginButton))
        throw std::invalid_argument("loginButton=" + c_.loginButton + " is not the init value LoginPostField=" + posted);
}

// ---- who is logged in ----

bool LoginPart::loggedIn() {
    Variant user = page_.component(c_.user);
    if (!live(user)) return false;
    const quellon::Link<IUserLevel> u(user);
    return u->accessLevel() >= c_.minLevel && tableCount(u.object()->invokeByName("attributes", quellon::PropertyGet, {})) > 0;
}

int32_t LoginPart::accessLevel() {
    if (!loggedIn()) return -1;
    return page_.component(c_.user).object()->get("accessLevel").toI4();
}

Variant LoginPart::attributes() {
    if (!loggedIn()) return Variant();
    return page_.component(c_.user).object()->get("attributes");
}

std::string LoginPart::userId() {
    const Variant a = attributes();
    return live(a) && !c_.fields.empty() ? variantToText(tableValue(a, c_.fields.front())) : std::string();
}

std::string LoginPart::person() {
    std::string id = userId();
    if (!c_.anonymous.empty() && text::iequals(id, c_.anonymous)) id.clear();
    return id;
}

std::vector<std::string> LoginPart::loginFields(const Variant& fields) const {
    if (!live(fields) || c_.loginButton.empty() || tableValue(fields, c_.loginButton).isEmpty()) return {};
    return {c_.nameEdit, c_.passwordEdit, c_.loginButton};
}

void LoginPart::sayLoggedOut() { say("login.loggedOut"); }

void LoginPart::say(const std::string& key) {
    page_.setLabel(c_.refusal, key);
    page_.showComponent(c_.refusal, true);
    saying_ = true;
}

Variant LoginPart::loginUser() {
    Variant user = page_.component(c_.user);
    if (!live(user)) return user;
    quellon::Object& u = *user.object();
    std::vector<Variant> fields(c_.fields.begin(), c_.fields.end());
    u.put("commandName", c_.loginCommand);
    u.put("commandFields", quellon::makeArray(std::move(fields)));
    u.put("accessLevelKey", c_.levelKey);
    return user;
}

// ---- the steps of a request ----

void LoginPart::beginRequest(const Variant& mess) {
    // What the last answer said of a login (a refusal, a session that ended, a logout in another tab)
    // belongs to that answer: the next request, another tab's too, shows it no more.
    if (std::exchange(saying_, false)) page_.showComponent(c_.refusal, false);
    endedNoticed_ = loggedInFromEnded_ = false;
    // Who is asking is read before anything may log in: a login served as a new session's first
    // request is tried, counted and answered as one from the session's own page.
    readCaller(mess);
    if (!served_) noticeEndedSession(mess);
    if (!loggedIn()) loginAnonymous();
    // The focused root shows nothing until a page has the focus: a new session starts on the login page,
    // or, when the ERP cannot be reached, on the page that says so and offers nothing that needs it.
    // That page is asked again at each request, and the first that finds the ERP back shows the login page.
    const bool first = page_.focusedPage().empty();
    if (!first && !erpDown_) return;
    const bool down = !loggedIn() && !erpReachable();
    if (!first && down) return;
    // The sentence is not made for a session that never needs it: its page may be one of its own.
    if (down || erpDown_) page_.showComponent(c_.unavailable, down);
    erpDown_ = down;
    const std::string shown = down ? unavailablePage() : loggedIn() ? c_.startPanel : c_.loginPanel;
    page_.focus(shown);
    // Its key sets load now: the components that hear the rendering announced are the visible ones
    // when it is sent, and a browse whose key set is still empty is none of them.
    keySets_.loadPage(shown);
}

std::string LoginPart::unavailablePage() const { return c_.unavailablePanel.empty() ? c_.loginPanel : c_.unavailablePanel; }

void LoginPart::readCaller(const Variant& mess) {
    client_ = requestItem(mess, IHTTPRequest::RemoteAddr);
    // The application is the one the server holds the session under, never one that a request's query or
    // cookies name: no request text picks a throttle or a device cookie. It never changes, so it is asked once.
    if (!applicationKnown_) {
        application_ = heldUnder();
        applicationKnown_ = true;
    }
    const Variant cookies = requestElement(mess, IHTTPRequest::CookieFields);
    device_ = live(cookies) ? variantToText(tableValue(cookies, deviceCookie())) : std::string();
}

std::string LoginPart::heldUnder() {
    try {
        const Variant keeper = page_.session().call("getService", {sessionKeeperName});
        return live(keeper) ? keeper.object()->get("application").toText() : std::string();
    } catch (const std::exception&) {
        return {};  // a host without an application server has one application: its throttle has no name
    }
}

std::string LoginPart::deviceCookie() const { return "Device" + application_; }

bool LoginPart::click(const std::string& sender) {
    if (text::iequals(sender, c_.loginButton)) {
        // A logged-in user is offered no login: the user component, which a failed try empties,
        // never meets him. A post of a page from before his login is that page's, refused as such.
        if (person().empty()) login();
        return true;
    }
    if (text::iequals(sender, c_.logoutButton)) {
        if (!page_.mayLogOut()) return true;
        logout();
        becomeAnonymous();
        return true;
    }
    return false;
}

void LoginPart::beforeRender() {
    // A logout or a refused login leaves the shop's visitor with the anonymous user.
    if (!loggedIn()) loginAnonymous();
    // Whatever moved the focus (a forged link included), data pages stay empty without a login.
    if (!loggedIn()) {
        keySets_.clearKeySets();
        page_.focus(erpDown_ ? unavailablePage() : c_.loginPanel);
        return;
    }
    // Whatever moved the focus there, a page the user may not see shows nothing of its data.
    if (const std::string shown = page_.focusedPage(); !permitted(shown)) leaveDeniedPage(shown);
}

// ---- login and logout ----

void LoginPart::login() {
    const std::string name = page_.editText(c_.nameEdit);
    const std::string password = page_.editText(c_.passwordEdit);
    // The password goes to the one login call and is kept nowhere.
    if (Variant edit = page_.component(c_.passwordEdit); live(edit)) edit.object()->put("text", std::string());
    // A try refused, here or by the ERP, changes nothing: whoever was in the session (the shop's visitor
    // too) stays, with his pages and the session's ID, until the ERP has said yes.
    // An over-long name or one with control characters cannot be a user's: no ERP read for it.
    const bool plausible = !TrimSpaces(name).empty() && name.size() <= c_.nameLength && !holdsControlCharacter(name);
    if (!plausible || !live(page_.component(c_.user))) return refuse();
    // Guessing is slowed before the ERP is asked: a refused try tells how long to wait, and costs
    // nothing. Only a wrong password counts, so clerks who share a name, or an office behind one
    // address, logging in at one moment do not hold each other back.
    LoginThrottle& throttle = LoginThrottle::of(application_);
    LoginThrottle::Admission attempt = throttle.admit({name, client_, device_});
    // Held back only because the ERP has not answered the tries of the name on their way: busy, not guessed at.
    if (attempt.late()) return refuse("login.busy");
    if (const int64_t wait = attempt.wait(); wait > 0) {
        std::string t = page_.text(wait == 1 ? "login.throttledOne" : "login.throttled");
        if (const size_t at = t.find("%1"); at != std::string::npos) t.replace(at, 2, std::to_string(wait));
        return refuse(t);
    }
    quellon::Object& u = *loginUser().object();
    // What an earlier login left is undone once this one is in. Before the first one the data pages were
    // never shown, so there is nothing to undo, and making their components only to empty them would
    // cost every session.
    const bool earlier = std::exchange(loginTried_, true);
    // A try that got no answer (the ERP's connectors all busy a moment) is asked again while the page
    // has time; it tells nothing of the password, so it counts for nothing.
    Grants grants;
    Tried tried = Tried::NoAnswer;
    learn([&] {
        tried = tryLogin(u, name, password, grants);
        return tried == Tried::NoAnswer ? Learnt::Unknown : Learnt::Done;
    });
    // An ERP that gives no answer is no wrong password: the page says that it is busy (beside the
    // sentence that it cannot be reached, on that page).
    if (tried == Tried::NoAnswer) return refuse("login.busy");
    if (tried == Tried::Failed) return unavailable();
    // The ERP answered: it can be reached again.
    if (std::exchange(erpDown_, false)) page_.showComponent(c_.unavailable, false);
    if (tried == Tried::Refused) {
        attempt.failed();
        return refuse();
    }
    if (earlier) leaveEarlierLogin(name);
    // A login under an ID known before it would be one a planted ID could follow: none happens. The
    // server counts the sessions of the user as the ERP holds him, not as he typed his name.
    const std::string erpUser = userId();
    if (!renewSession(true, erpUser.empty() ? name : erpUser)) {
        u.call("logout");
        return unavailable();
    }
    // The browser carries its proof of this login: its next tries of this name are held back by its own failures only.
    try {
        page_.session().call("setCookie", {deviceCookie(), attempt.succeeded(), int32_t{400}});
    } catch (const std::exception& e) {
        page_.log(2, "PageControl.login", std::string("No device cookie: ") + e.what());
    }
    page_.showComponent(c_.refusal, false);
    try {
        page_.hostCall("LastLogin");
    } catch (const std::exception& e) {
        page_.log(2, "PageControl.LastLogin", std::string("Error: ") + e.what());
    }
    permitComponents(grants);
    // Logged in, he is offered Log out, and no login until then.
    if (!person().empty()) showLoginForm(false);
    page_.userChanged(true);
    const Variant attributes = u.get("attributes");
    std::string who;
    for (const std::string& f : c_.whoFields) {
        std::string part = variantToText(tableValue(attributes, f));
        if (part.empty()) continue;
        if (!who.empty()) who += ' ';
        who += part;
    }
    page_.setLabel(c_.who, who);
    page_.focus(c_.startPanel);
    keySets_.loadPage(c_.startPanel);
}

LoginPart::Tried LoginPart::tryLogin(quellon::Object& u, const std::string& name, const std::string& password, Grants& grants) {
    bool in = false;
    try {
        // The user component holds nobody after a try the ERP refused: the shop's visitor becomes the
        // anonymous one again (nobody else was logged in: a login never meets a logged-in user).
        if (!u.call("login", {name, password}).toBool() || !loggedIn()) {
            u.call("logout");
            return Tried::Refused;
        }
        in = true;
        // A user whose grants could not be read is not let in half-way, with none of them.
        grants = readGrants();
        return Tried::In;
    } catch (const std::exception& e) {
        page_.log(3, "PageControl.login", std::string("Error: ") + e.what());
        u.call("logout");
        // The module host keeps a login's user as the session's until a logout: nobody is in.
        if (in) hostLogout();
        // No answer tells nothing of the name or the password: only the ERP's answer does.
        return quellon::noAnswerCame(quellon::failureCode(e)) ? Tried::NoAnswer : Tried::Failed;
    }
}

void LoginPart::logout() {
    Variant user = page_.component(c_.user);
    if (live(user)) user.object()->call("logout");
    hostLogout();
    leaveEarlierLogin(std::string());
    page_.setLabel(c_.who, std::string());
    page_.showComponent(c_.refusal, false);
    showLoginForm(true);
    page_.focus(c_.loginPanel);
    renewSession(false);
}

void LoginPart::hostLogout() {
    try {
        page_.moduleHost().call("logout");
    } catch (const std::exception& e) {
        page_.log(2, "PageControl.logout", std::string("Error: ") + e.what());
    }
}

void LoginPart::showLoginForm(bool show) {
    for (const std::string& box : {c_.nameEdit, c_.passwordEdit, c_.loginButton})
        if (!box.empty()) page_.showComponent(box, show);
}

void LoginPart::leaveEarlierLogin(const std::string& name) {
    // Whoever leaves (the shop's anonymous visitor too) leaves nothing he typed or chose to the next
    // user of the browser: the next one starts from the pages as their templates give them.
    if (!forgetUserInputs(page_.session(), page_.self()))
        page_.log(2, "PageControl.logout", "What the user typed may stay in the pages: the session did not put every component back.");
    // The name typed in a login is the new user's own: it stays in its box.
    if (!name.empty()) page_.setLabel(c_.nameEdit, name);
    showHidden();
    keySets_.clearKeySets();
    page_.userChanged(false);
}

void LoginPart::loginAnonymous() {
    if (c_.anonymous.empty()) return;
    Variant user = loginUser();
    if (!live(user)) return;
    loginTried_ = true;
    try {
        // The anonymous visitor is a web user of the ERP like any other, with the empty password.
        if (!user.object()->call("login", {c_.anonymous, std::string()}).toBool()) user.object()->call("logout");
    } catch (const std::exception& e) {
        page_.log(3, "PageControl.anonymous", std::string("Error: ") + e.what());
        // No visitor at all: what the page shows to the anonymous one and up stays hidden.
        user.object()->call("logout");
    }
}

// A browse and a detail keep the rows of their last load, and one whose key set is empty when the
// rendering is announced takes no part in it: a key set loaded only then would show the rows
// computed for the user before. So the visitor who is left (the shop's anonymous one) gets his
// page's key sets now, and their browses load them, with his prices, for this rendering.
void LoginPart::becomeAnonymous() {
    if (c_.anonymous.empty() || loggedIn()) return;
    loginAnonymous();
    if (loggedIn()) keySets_.loadPage(c_.loginPanel);
}

void LoginPart::refuse(const std::string& key) {
    // The refusal is the application's own text: it never repeats what was typed.
    if (!key.empty()) say(key);
    else page_.showComponent(c_.refusal, false);
    page_.focus(erpDown_ ? unavailablePage() : c_.loginPanel);
    becomeAnonymous();
}

// The service cannot serve the login: the page says so, and offers nothing that would need it
// until a request finds the ERP back.
void LoginPart::unavailable() {
    erpDown_ = true;
    page_.showComponent(c_.unavailable, true);
    refuse(std::string());
}

bool LoginPart::erpReachable() {
    // The operator learns from the log why nobody gets in, once when it is found.
    const std::optional<std::string> why = erpUnreachable(page_);
    if (!why) return true;
    if (!erpDown_)
        page_.log(3, "PageControl.session", "The ERP server cannot be reached (" + *why + "): the back office refuses the session.");
    return false;
}

void LoginPart::noticeEndedSession(const Variant& mess) {
    served_ = true;
    // A page opened, in a new tab say, lost nothing: only a post was not done.
    if (!text::iequals(requestItem(mess, IHTTPRequest::Method), "POST")) return;
    // Nothing of that post was done: this session never showed the page it came from. The browser holds
    // one session of one application: a cookie naming another one tells that that one took it over.
    const std::string cookieApp =
        variantToText(tableValue(requestElement(mess, IHTTPRequest::CookieFields), "AppKey"));
    const std::string pageApp = variantToText(tableValue(requestElement(mess, IHTTPRequest::QueryFields), "AppKey"));
    const bool takenOver = !cookieApp.empty() && !pageApp.empty() && !text::iequals(cookieApp, pageApp);
    if (!takenOver) {
        loggedInFromEnded_ = loginFromEndedSession(mess);
        return;
    }
    say("login.sessionTakenOver");
    endedNoticed_ = true;
}

// Only what needs a login says that the session ended: the shop's visitor is asked to log in where
// he pressed what needs one, and "again" only when his page was of a login.
void LoginPart::sayEnded(const Variant& fields, const std::string& written) {
    if (!c_.anonymous.empty()) return;
    // A logout lost nothing: whoever sent it is logged out here (the second post of a double-click
    // on Log out meets the ID that the first one renewed).
    if (live(fields) && !tableValue(fields, c_.logoutButton).isEmpty()) return;
    endedNoticed_ = true;
    // A session ended to make room was idle: nothing it was sent was done. One that ended otherwise
    // (its server restarted) may have written the record before it ended, with the post resent since.
    if (endedToMakeRoom()) return say("login.sessionEndedForRoom");
    if (written.empty()) return say("login.sessionEnded");
    std::string t = page_.text("login.sessionEndedWrite");
    for (size_t at = t.find("%1"); at != std::string::npos; at = t.find("%1", at + written.size())) t.replace(at, 2, written);
    say(t);
}

// A visitor whose session gave way while he typed, or whose double-click's first answer carried a
// renewed ID that the browser never got, is logged in by this session. Whoever sends it must know
// the password, as at any login.
bool LoginPart::loginFromEndedSession(const Variant& mess) {
    const Variant fields = requestElement(mess, IHTTPRequest::ContentFields);
    if (!live(fields) || tableValue(fields, c_.loginButton).isEmpty()) return false;
    for (const std::string& edit : {c_.nameEdit, c_.passwordEdit})
        if (Variant box = page_.component(edit); live(box)) box.object()->put("text", variantToText(tableValue(fields, edit)));
    login();
    return true;
}

bool LoginPart::endedToMakeRoom() {
    try {
        const Variant keeper = page_.session().call("getService", {sessionKeeperName});
        return live(keeper) && keeper.object()->get("endedToMakeRoom").toBool();
    } catch (const std::exception&) {
        return false;  // a host without a keeper of session IDs ends no session so
    }
}

bool LoginPart::renewSession(bool loggedIn, const std::string& user) {
    try {
        Variant args[2] = {loggedIn, user};
        page_.session().invokeByName("renewSessionID", quellon::MethodOrGet, args);
        return true;
    } catch (const std::exception& e) {
        page_.log(3, "PageControl.session", std::string("The session keeps its ID: ") + e.what());
        return false;
    }
}

// ---- permissions ----

LoginPart::Grants LoginPart::readGrants() {
    // An application whose modules offer no component grants shows every component to everyone.
    if (!c_.permissions) return {};
    return {page_.hostCall("GetComponents"), page_.hostCall("GetPermissions")};
}

void LoginPart::permitComponents(const Grants& grants) {
    if (!c_.permissions) return;
    const Variant& components = grants.components;
    const Variant& permissions = grants.permissions;
    const int32_t n = live(components) ? tableCount(components) : 0;
    for (int32_t i = 0; i < n; ++i) {
        std::string name = tableKey(components, i);
        Variant object = components.object()->call("getValueByIndex", {i});
        Variant allowed = live(permissions) ? tableValue(permissions, variantToText(object)) : Variant();
        // What the user's permissions do not grant is denied.
        if (allowed.type() == quellon::VarType::Bool && allowed.toBool()) continue;
        Variant c = page_.component(name);
        if (!live(c)) continue;
        c.object()->put("visible", false);
        hidden_.push_back(std::move(name));
    }
}

void LoginPart::showHidden() {
    for (const std::string& name : hidden_) page_.showComponent(name, true);
    hidden_.clear();
}

// The pages are a closed list: one the tag does not name is no page of this application's, and a
// page added to a template without its entry stays closed to everyone.
bool LoginPart::permitted(const std::string& panel) {
    if (panel.empty()) return true;
    if (Variant p = page_.component(panel); live(p) && !p.object()->get("visible").toBool()) return false;
    for (const Page& page : keySets_.pages())
        if (text::iequals(page.panel, panel)) return page.guard.empty() || visibleComponent(page_.component(page.guard));
    return false;
}

void LoginPart::deny() {
    if (!c_.denied.empty()) page_.setLabel(c_.denied, "page.denied");
}

// The focused page denied: its key sets emptied, the start page shown and the refusal said.
void LoginPart::leaveDeniedPage(const std::string& shown) {
    for (const Page& page : keySets_.pages())
        if (text::iequals(page.panel, shown)) keySets_.clearPage(page);
    deny();
    page_.focus(permitted(c_.startPanel) ? c_.startPanel : c_.loginPanel);
}

bool LoginPart::keepsPostsOf(const std::string& panel) const {
    return text::iequals(panel, c_.loginPanel) && !text::iequals(c_.loginPanel, c_.startPanel);
}
