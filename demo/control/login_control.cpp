// The page controller's login and permissions: who may log in and how often he
// may try, what a login, a logout and a session that ended show, the components
// the user's permissions hide, and the pages he may see, asked wherever a page is
// loaded, whatever was posted.
#include "components/basic/user_level.h"
#include "demo/control/login_throttle.h"
#include "demo/control/page_control.h"
#include "runtime/session/helpers/session_renewal.h"
#include "lib/ihttp.h"
#include "lib/string_tokenizer.h"
#include "platform/automation/factory.h"
#include "platform/text/casefold.h"

using quellon::Variant;
namespace text = quellon::text;

bool TPageControl::loggedIn() {
    Variant user = component(userName_);
    if (!live(user)) return false;
    const quellon::Link<IUserLevel> u(user);
    return u->accessLevel() >= minLevel_ && tableCount(u.object()->invokeByName("attributes", quellon::PropertyGet, {})) > 0;
}

void TPageControl::login() {
    const std::string name = editText(nameEdit_);
    const std::string password = editText(passwordEdit_);
    // The password goes to the one login call and is kept nowhere.
    if (Variant edit = component(passwordEdit_); live(edit)) edit.object()->put("text", std::string());
    // What an earlier login left is undone first. Before the first one the data pages were never
    // shown, so there is nothing to undo, and making their components only to empty them would
    // cost every session.
    if (loginTried_) logout();
    // An over-long name or one with control characters cannot be a user's: no ERP read for it.
    const bool plausible = !TrimSpaces(name).empty() && name.size() <= nameLength_ &&
                           !holdsControlCharacter(name);
    Variant user = component(userName_);
    if (!plausible || !live(user)) return refuse();
    // Guessing is slowed before the ERP is asked: a refused try tells how long to wait, and costs nothing.
    LoginThrottle& throttle = LoginThrottle::shared();
    if (const int64_t wait = throttle.pause(name, client_); wait > 0) {
        std::string t = sessionText("login.throttled");
        if (const size_t at = t.find("%1"); at != std::string::npos) t.replace(at, 2, std::to_string(wait));
        return refuse(t);
    }
    // An ERP that cannot be reached is no wrong password: the page says that the service is unavailable.
    if (erpDown_) {
        if (!erpReachable()) return refuse(std::string());
        erpDown_ = false;
    }
    showComponent(unavailable_, false);
    quellon::Object& u = *user.object();
    std::vector<Variant> fields(fields_.begin(), fields_.end());
    u.put("commandName", loginCommand_);
    u.put("commandFields", quellon::makeArray(std::move(fields)));
    u.put("accessLevelKey", levelKey_);
    bool ok = false;
    loginTried_ = true;
    try {
        ok = u.call("login", {name, password}).toBool();
    } catch (const std::exception& e) {
        writeLog(3, "PageControl.login", std::string("Error: ") + e.what());
        u.call("logout");
        showComponent(unavailable_, true);
        return refuse(std::string());
    }
    if (!ok || !loggedIn()) {
        u.call("logout");
        throttle.failed(name, client_);
        return refuse();
    }
    throttle.succeeded(name);
    showComponent(refusal_, false);
    renewSession(true, name);
    try {
        hostCall("LastLogin");
    } catch (const std::exception& e) {
        writeLog(2, "PageControl.LastLogin", std::string("Error: ") + e.what());
    }
    permitComponents();
    hideGuarded();
    giveLocations();
    giveCommandParams();
    fillChoices(true);
    checkFavourites();
    Variant attributes = u.get("attributes");
    std::string who;
    for (const std::string& f : whoFields_) {
        std::string part = variantToText(tableValue(attributes, f));
        if (part.empty()) continue;
        if (!who.empty()) who += ' ';
        who += part;
    }
    setLabel(who_, who);
    focus(startPanel_);
    loadPage(startPanel_);
}

bool TPageControl::erpReachable() {
    // One cheap read through the connector pool; the operator learns from the log why nobody gets in.
    try {
        Variant pool = session().call("getService", {"NF20Gateway"});
        if (!live(pool)) return true;
        Variant companies;
        const int32_t code = pool.object()->call("GetCompanies", {Variant::byRef(companies)}).toI4();
        if (code == 0) return true;
        writeLog(3, "PageControl.session",
                 "The ERP server cannot be reached (code " + std::to_string(code) + "): the back office refuses the session.");
    } catch (const std::exception& e) {
        writeLog(3, "PageControl.session",
                 std::string("The ERP server cannot be reached: the back office refuses the session. ") + e.what());
    }
    return false;
}

void TPageControl::refuse(const std::string& key) {
    // The refusal is the application's own text: it never repeats what was typed.
    if (!key.empty()) setLabel(refusal_, key);
    showComponent(refusal_, !key.empty());
    focus(loginPanel_);
    becomeAnonymous();
}

void TPageControl::noticeEndedSession(const Variant& mess) {
    if (endedNoticed_) {
        endedNoticed_ = false;
        showComponent(refusal_, false);
        return;
    }
    // The made-up first request of a session names no address.
    if (requestItem(mess, IHTTPRequest::Url).empty()) return;
    served_ = true;
    const bool posted = text::iequals(requestItem(mess, IHTTPRequest::Method), "POST");
    if (!posted && variantToText(tableValue(requestElement(mess, IHTTPRequest::CookieFields), "SID")).empty()) return;
    // Nothing of that post was done: this session never showed the page it came from.
    setLabel(refusal_, endedToMakeRoom() ? "login.sessionEndedForRoom" : "login.sessionEnded");
    showComponent(refusal_, true);
    endedNoticed_ = true;
}

bool TPageControl::endedToMakeRoom() {
    try {
        const Variant keeper = quellon::objectOf(globals_, "endedToMakeRoom").call("getValueByKey", {sessionKeeperName});
        return live(keeper) && keeper.object()->get("endedToMakeRoom").toBool();
    } catch (const std::exception&) {
        return false;  // a host without a keeper of session IDs ends no session so
    }
}

// A browse and a detail keep the rows of their last load, and one whose key set is empty when the
// rendering is announced takes no part in it: a key set loaded only then would show the rows
// computed for the user before. So the visitor who is left (the shop's anonymous one) gets his
// page's key sets now, and their browses load them, with his prices, for this rendering.
void TPageControl::becomeAnonymous() {
    if (anonymous_.empty() || loggedIn()) return;
    loginAnonymous();
    if (loggedIn()) loadPage(loginPanel_);
}

void TPageControl::logout() {
    Variant user = component(userName_);
    if (live(user)) user.object()->call("logout");
    try {
        quellon::objectOf(moduleHost(), "isconn").call("logout");
    } catch (const std::exception& e) {
        writeLog(2, "PageControl.logout", std::string("Error: ") + e.what());
    }
    showHidden();
    clearKeySets();
    clearBasket();
    showExtendedText(std::string());
    favouritesShown_ = false;
    // What the user typed to search is his too: the next visitor starts from the whole list.
    for (const Search& s : searches_) clearChoiceOrEdit(s.edit);
    Variant detail = component(locationsDetail_);
    for (int32_t n = 1; live(detail) && n <= locationSlots_; ++n) {
        detail.object()->call("removeCommandParam", {"Loc" + std::to_string(n)});
        setLabel(locationLabel_ + std::to_string(n), std::string());
    }
    setLabel(who_, std::string());
    showComponent(refusal_, false);
    focus(loginPanel_);
    renewSession(false);
}

void TPageControl::renewSession(bool loggedIn, const std::string& user) {
    try {
        Variant args[2] = {loggedIn, user};
        session().invokeByName("renewSessionID", quellon::MethodOrGet, args);
    } catch (const std::exception& e) {
        writeLog(3, "PageControl.session", std::string("The session keeps its ID: ") + e.what());
    }
}

void TPageControl::permitComponents() {
    // An application whose modules offer no component grants shows every component to everyone.
    if (!permissions_) return;
    Variant components, permissions;
    try {
        components = hostCall("GetComponents");
        permissions = hostCall("GetPermissions");
    } catch (const std::exception& e) {
        writeLog(3, "PageControl.permissions", std::string("Error: ") + e.what());
    }
    const bool known = live(components);
    const int32_t n = known ? tableCount(components) : 0;
    for (int32_t i = 0; i < n; ++i) {
        std::string name = tableKey(components, i);
        Variant object = components.object()->call("getValueByIndex", {i});
        Variant allowed = live(permissions) ? tableValue(permissions, variantToText(object)) : Variant();
        // What the user's permissions do not grant is denied.
        if (allowed.type() == quellon::VarType::Bool && allowed.toBool()) continue;
        Variant c = component(name);
        if (!live(c)) continue;
        c.object()->put("visible", false);
        hidden_.push_back(name);
    }
}

void TPageControl::showHidden() {
    for (const std::string& name : hidden_) showComponent(name, true);
    hidden_.clear();
}

bool TPageControl::permitted(const std::string& panel) {
    if (panel.empty()) return true;
    if (Variant p = component(panel); live(p) && !p.object()->get("visible").toBool()) return false;
    for (const Page& page : pageList_)
        if (text::iequals(page.panel, panel)) return page.guard.empty() || visibleComponent(component(page.guard));
    return true;
}

const TPageControl::Page* TPageControl::pageOfKeySet(const std::string& keyset) const {
    for (const Page& page : pageList_)
        if (namedIn(page.keysets, keyset)) return &page;
    return nullptr;
}

void TPageControl::clearPage(const Page& page) {
    // Only this controller loads or fills the key sets, each through component(): one it never
    // fetched is as empty as a new one, and is not made here only to be emptied (a session makes
    // its components when first needed, and most of its pages are never shown).
    for (const std::string& keyset : page.keysets)
        if (auto ks = found_.find(keyset); ks != found_.end() && live(ks->second) && !ks->second.object()->call("isEmpty").toBool())
            ks->second.object()->call("clear");
}

void TPageControl::denyPage() {
    if (!denied_.empty()) setLabel(denied_, "page.denied");
}

// A menu button the user's permissions hide never clicks: a post of it, forged or from a page
// kept since another user's login, reaches no page, and says so.
void TPageControl::refuseHiddenGotos(const Variant& fields) {
    if (!live(fields) || denied_.empty() || !loggedIn()) return;
    for (const Goto& g : gotos_)
        if (!tableValue(fields, g.button).isEmpty() && !permitted(g.panel)) return denyPage();
}

void TPageControl::leaveDeniedPage(const std::string& shown) {
    for (const Page& page : pageList_)
        if (text::iequals(page.panel, shown)) clearPage(page);
    denyPage();
    focus(permitted(startPanel_) ? startPanel_ : loginPanel_);
}
