#include "demo/control/page_control.h"

#include <algorithm>
#include <stdexcept>

#include "components/basic/user_level.h"
#include "demo/control/login_throttle.h"
#include "lib/ihttp.h"
#include "lib/iqapmessage.h"
#include "lib/string_tokenizer.h"
#include "platform/automation/factory.h"
#include "platform/text/casefold.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::SafeArray;
using quellon::Variant;
namespace text = quellon::text;

namespace {

// Sent to itself while the form is processed: it arrives once the focus links of
// the post have moved the focus, and before the page's components are asked
// whether they take part in the rendering.
constexpr int32_t PAGE_SETTLED = 900;

bool namedIn(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return text::iequals(n, name); });
}

// How an entry of a named parameter is written, for the error that refuses a wrong one.
std::string entryForm(std::string_view param, const std::vector<std::string_view>& names) {
    std::string form = std::string(param) + "=\"";
    for (std::string_view n : names) form += std::string(n) + "=… ";
    form.back() = '"';
    return form;
}

// An element of the request a message carries; nothing when it carries none.
Variant requestElement(const Variant& mess, int32_t index) {
    try {
        const Variant request = quellon::linkOf<IQApMessage>(mess, "processMessage")->data();
        return quellon::linkOf<IHTTPRequest>(request, "request")->item(index);
    } catch (const std::exception&) {
        return Variant();
    }
}

std::string requestItem(const Variant& mess, int32_t index) { return variantToText(requestElement(mess, index)); }

}  // namespace

std::vector<std::string> listParam(const std::string& value, std::string_view delimiter) {
    std::vector<std::string> out;
    const TStringTokenizer pieces(value, delimiter);
    for (const std::string& t : pieces.tokens()) {
        std::string piece = TrimSpaces(t);
        if (!piece.empty()) out.push_back(std::move(piece));
    }
    return out;
}

std::vector<std::vector<std::string>> namedEntries(std::string_view param, const std::string& value,
                                                   std::initializer_list<std::string_view> required,
                                                   std::initializer_list<std::string_view> optional) {
    std::vector<std::string_view> names(required);
    names.insert(names.end(), optional.begin(), optional.end());
    std::vector<std::vector<std::string>> out;
    for (const std::string& entry : listParam(value, ";")) {
        auto malformed = [&](const std::string& why) {
            return std::invalid_argument("The page controller's " + std::string(param) + " entry \"" + entry + "\" " +
                                         why + "; an entry reads " + entryForm(param, names));
        };
        std::string spaced = entry;
        std::replace_if(spaced.begin(), spaced.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
        std::vector<std::string> values(names.size());
        std::vector<bool> given(names.size());
        for (const std::string& pair : listParam(spaced, " ")) {
            const size_t eq = pair.find('=');
            const auto at = std::find_if(names.begin(), names.end(), [&](std::string_view n) {
                return eq != std::string::npos && text::iequals(n, std::string_view(pair).substr(0, eq));
            });
            if (at == names.end()) throw malformed("has \"" + pair + "\", which is no name=value of its own");
            const size_t i = static_cast<size_t>(at - names.begin());
            if (given[i]) throw malformed("names " + std::string(*at) + " twice");
            given[i] = true;
            values[i] = pair.substr(eq + 1);
        }
        for (size_t i = 0; i < required.size(); ++i)
            if (!given[i] || values[i].empty()) throw malformed("lacks " + std::string(names[i]) + "=");
        out.push_back(std::move(values));
    }
    return out;
}

std::optional<std::vector<std::string>> namedEntry(std::string_view param, const std::string& value,
                                                   std::initializer_list<std::string_view> required,
                                                   std::initializer_list<std::string_view> optional) {
    auto entries = namedEntries(param, value, required, optional);
    if (entries.size() > 1) throw std::invalid_argument("The page controller takes one " + std::string(param) + " entry");
    if (entries.empty()) return std::nullopt;
    return std::move(entries[0]);
}

bool live(const Variant& v) {
    const Variant& d = v.deref();
    return d.isObject() && d.object();
}

bool visibleComponent(const Variant& c) { return live(c) && c.object()->get("visible").toBool(); }

const quellon::ClassInfo& TPageControl::staticClassInfo() {
    using T = TPageControl;
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<T>("QuellonDemo.PageControl", "{8C2E4F1A-6B3D-4A59-9E07-3D1C5B2A7F48}", "TPageControl")
            .method("onHTMLTagInit", 1, inherited<T>(&T::onHTMLTagInit))
            .method("init", 2, &T::init)
            .method("processMessage", 3, &T::processMessage)
            .method("onHTMLTag", 5, inherited<T>(&T::onHTMLTag))
            .outMethod("getResponse", 6, &T::getResponse)
            .get("name", 9, inherited<T>(&T::name))
            .get("visible", 4, inherited<T>(&T::visible))
            .put("visible", 4, inherited<T>(&T::setVisible))
            .get("loggedIn", 10, &T::loggedIn)
            .get("repeatCount", 4094, inherited<T>(&T::repeatCount))
            .put("repeatCount", 4094, inherited<T>(&T::setRepeatCount))
            .get("repeatIndex", 4095, inherited<T>(&T::repeatIndex))
            .put("repeatIndex", 4095, inherited<T>(&T::setRepeatIndex));
    return info;
}

TPageControl::TPageControl() : TComponent("TPageControl") {}

void TPageControl::init(const Variant& globals, const std::string& name, const Variant& params) {
    initNames(globals, name);
    userName_ = textParam(params, "user");
    loginCommand_ = textParam(params, "loginCommand");
    if (loginCommand_.empty()) loginCommand_ = "Login";
    fields_ = listParam(textParam(params, "fields"));
    levelKey_ = textParam(params, "levelKey");
    minLevel_ = numberParam(params, "minLevel", 1);
    nameLength_ = static_cast<size_t>(std::max(1, numberParam(params, "nameLength", 20)));
    whoFields_ = listParam(textParam(params, "whoFields"));
    nameEdit_ = textParam(params, "nameEdit");
    passwordEdit_ = textParam(params, "passwordEdit");
    loginButton_ = textParam(params, "loginButton");
    logoutButton_ = textParam(params, "logoutButton");
    who_ = textParam(params, "who");
    refusal_ = textParam(params, "refusal");
    unavailable_ = textParam(params, "unavailable");
    loginPanel_ = textParam(params, "loginPanel");
    startPanel_ = textParam(params, "startPanel");
    pages_ = textParam(params, "pages");
    permissions_ = flagDefaultTrue(params, "permissions");
    denied_ = textParam(params, "denied");
    initPages(params);
    enter_.init(textParam(params, "enter"), textParam(params, "enterFields"), textParam(params, "enterPages"));
    initShop(params);
    initLists(params);
}

void TPageControl::initPages(const Variant& params) {
    // Each list sized once: every session's page controller keeps them.
    const auto pages = namedEntries("panels", textParam(params, "panels"), {"panel"}, {"guard", "load", "keysets"});
    pageList_.reserve(pages.size());
    for (const auto& p : pages) {
        Page page{p[0], p[1], listParam(p[2]), listParam(p[3])};
        // A key set loaded with the page is one of its own.
        for (const std::string& k : page.load)
            if (!namedIn(page.keysets, k)) page.keysets.push_back(k);
        pageList_.push_back(std::move(page));
    }
    const auto searches = namedEntries("search", textParam(params, "search"), {"button", "keyset", "param", "edit"});
    searches_.reserve(searches.size());
    for (const auto& e : searches) searches_.push_back({e[0], e[1], e[2], e[3]});
    const auto gotos = namedEntries("goto", textParam(params, "goto"), {"button", "panel"});
    gotos_.reserve(gotos.size());
    for (const auto& e : gotos) gotos_.push_back({e[0], e[1]});
    if (const auto locations = namedEntry("locations", textParam(params, "locations"), {"detail", "label", "slots"})) {
        locationsDetail_ = (*locations)[0];
        locationLabel_ = (*locations)[1];
        const std::optional<int> slots = parseInteger((*locations)[2]);
        if (!slots || *slots < 1 || *slots > 5)
            throw std::invalid_argument("The page controller's locations entry gives " + (*locations)[2] +
                                        " slots: from 1 to 5 are shown");
        locationSlots_ = *slots;
    }
}

void TPageControl::processMessage(const Variant& mess) {
    switch (messageId(mess)) {
    case compmsg::CLICK: {
        Variant sender = quellon::objectOf(mess, "processMessage").get("sender");
        if (live(sender)) onClick(sender.object()->get("name").toText());
        break;
    }
    case compmsg::ACCESS_LEVEL_CHANGED:
        // A user component that lost its level (logged out, or a login that failed) shows no data any more.
        if (!loggedIn()) clearKeySets();
        break;
    case msg::PROCESS_FORM: {
        const Variant fields = postedFields(mess);
        client_ = requestItem(mess, IHTTPRequest::RemoteAddr);
        takeRowAction(fields);
        takeRowLink(mess, fields);
        enter_.take([&](const std::string& field) -> std::optional<std::string> {
            if (!live(fields)) return std::nullopt;
            const Variant v = tableValue(fields, field);
            if (v.isEmpty()) return std::nullopt;
            return variantToText(v);
        });
        takeBasketQuantities(fields);
        refuseHiddenGotos(fields);
        sendToSession(PAGE_SETTLED, name_);
        break;
    }
    case PAGE_SETTLED:
        runRowAction();
        runRowLink();
        if (enter_.pending()) press(enter_.button(focusedPage()));
        if (loggedIn()) loadPage(focusedPage());
        break;
    case msg::REQUEST_BEGIN:
        newShopRequest();
        tell(std::string());
        emptied_.clear();
        if (!served_ || endedNoticed_) noticeEndedSession(mess);
        if (!loggedIn()) loginAnonymous();
        // The focused root shows nothing until a page has the focus: a new session starts on the login page,
        // or is refused there when the ERP cannot be reached.
        if (focusedPage().empty()) {
            if (!loggedIn() && !erpReachable()) {
                erpDown_ = true;
                showComponent(unavailable_, true);
            }
            focus(loggedIn() ? startPanel_ : loginPanel_);
        }
        break;
    case msg::BEFORE_RENDER: beforeRender(); break;
    case msg::RELEASE_COMPONENT:
        found_.clear();
        request_ = Variant();
        releaseLinks();
        break;
    default: break;
    }
}

// ---- the session's components ----

// The page asks for its components many times a request (the user alone at
// every check of the login, the key sets of the page shown at each drawing).
// The session keeps each component it made until it ends, so a component a
// name found stays the one the name finds: it is kept until the session
// releases its components.
Variant TPageControl::component(const std::string& name) {
    if (name.empty()) return Variant();
    if (auto known = found_.find(name); known != found_.end()) return known->second;
    Variant c;
    try {
        Variant args[1] = {name};
        c = session().invokeByName("getComponent", quellon::MethodOrGet, args);
    } catch (const std::exception&) {
        return Variant();  // not on this application's pages
    }
    if (live(c)) found_.emplace(name, c);
    return c;
}

Variant TPageControl::moduleHost() { return session().get("isconn"); }

Variant TPageControl::hostCall(const std::string& command) {
    return quellon::objectOf(moduleHost(), "isconn")
        .call("makeCalcResultSet",
              {command, newTable(), Variant(quellon::createObject("QApLib.FTable")), Variant()});
}

void TPageControl::sendToSession(int32_t id, const std::string& receiver) {
    Variant args[5] = {id, self_, receiver, msg::RECEIVER_ONLY, Variant()};
    session().invokeByName("sendMessage", quellon::MethodOrGet, args);
}

void TPageControl::focus(const std::string& panel) {
    if (!panel.empty()) sendToSession(msg::SET_FOCUS, panel);
}

void TPageControl::setLabel(const std::string& name, const std::string& t) {
    Variant c = component(name);
    if (live(c)) c.object()->put("text", t);
}

void TPageControl::showComponent(const std::string& name, bool show) {
    Variant c = component(name);
    if (live(c)) c.object()->put("visible", show);
}

std::string TPageControl::editText(const std::string& name) {
    Variant c = component(name);
    return live(c) ? c.object()->get("text").toText() : std::string();
}

bool TPageControl::loggedIn() {
    Variant user = component(userName_);
    if (!live(user)) return false;
    const quellon::Link<IUserLevel> u(user);
    return u->accessLevel() >= minLevel_ && tableCount(u.object()->invokeByName("attributes", quellon::PropertyGet, {})) > 0;
}

// ---- clicks ----

bool TPageControl::pressable(const Variant& button) {
    return live(button) && button.object()->get("visible").toBool() && button.object()->get("enabled").toBool();
}

std::string TPageControl::press(const std::string& name) {
    Variant button = component(name);
    if (!pressable(button)) return {};
    std::string receiver = button.object()->get("messageReceiver").toText();
    if (receiver.empty() || text::iequals(receiver, name_)) {
        onClick(name);
        return {};
    }
    session().call("sendMessage", {compmsg::CLICK, button, receiver, msg::RECEIVER_ONLY, Variant()});
    return receiver;
}

void TPageControl::onClick(const std::string& sender) {
    if (text::iequals(sender, loginButton_)) return login();
    if (text::iequals(sender, logoutButton_)) {
        logout();
        return becomeAnonymous();
    }
    // Everything else acts on data: only for a logged-in user.
    if (!loggedIn()) return;
    if (shopClick(sender)) return;
    for (const Goto& g : gotos_)
        if (text::iequals(sender, g.button)) {
            focus(g.panel);
            return loadPage(g.panel);
        }
    if (!favouritesButton_.empty() && text::iequals(sender, favouritesButton_)) {
        favouritesShown_ = true;
        loadKeySet(favouritesKeySet_);
        return;
    }
    // A button may feed several key sets (a document and its lines): each is loaded once.
    std::vector<std::string> loaded;
    for (const Search& s : searches_) {
        if (!text::iequals(sender, s.button) || namedIn(loaded, s.keyset)) continue;
        loaded.push_back(s.keyset);
        // A search of a page the user may not see loads nothing, and says so rather than that nothing was found.
        if (const Page* page = pageOfKeySet(s.keyset); page && !permitted(page->panel)) {
            denyPage();
            continue;
        }
        if (text::iequals(s.keyset, favouritesKeySet_)) favouritesShown_ = false;
        const bool accepted = loadKeySet(s.keyset);
        // The first key set of a button is what the user searched: it says why it shows nothing.
        // A number box reads no filter: what it refuses is no number of a record.
        if (loaded.size() == 1)
            accepted ? tellFound(s.keyset) : tell(isNumberBox(s.edit) ? "list.noSuchRecord" : "list.filterRefused");
    }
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
    renewSession(true);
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
    setLabel(refusal_, "login.sessionEnded");
    showComponent(refusal_, true);
    endedNoticed_ = true;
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

void TPageControl::renewSession(bool loggedIn) {
    try {
        Variant args[1] = {loggedIn};
        session().invokeByName("renewSessionID", quellon::MethodOrGet, args);
    } catch (const std::exception& e) {
        writeLog(3, "PageControl.session", std::string("The session keeps its ID: ") + e.what());
    }
}

// ---- permissions ----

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

// ---- data ----

void TPageControl::giveLocations() {
    if (locationSlots_ == 0) return;
    Variant detail = component(locationsDetail_);
    if (!live(detail)) return;
    std::vector<std::pair<std::string, std::string>> found;
    try {
        Variant rows = hostCall("ItemInventoryLocations");
        if (rows.isArray() && rows.array().dims() == 2) {
            const SafeArray& a = rows.array();
            for (int32_t r = a.lbound(1); r <= a.ubound(1); ++r) {
                std::string code = variantToText(a.at(r, a.lbound(2)));
                if (!TrimSpaces(code).empty()) found.emplace_back(code, variantToText(a.at(r, a.lbound(2) + 1)));
            }
        }
    } catch (const std::exception& e) {
        writeLog(3, "PageControl.locations", std::string("Error: ") + e.what());
    }
    for (int32_t n = 1; n <= locationSlots_; ++n) {
        const std::string slot = "Loc" + std::to_string(n);
        if (static_cast<size_t>(n) <= found.size()) {
            detail.object()->call("addCommandParam", {slot, found[n - 1].first});
            setLabel(locationLabel_ + std::to_string(n), found[n - 1].first);
        } else {
            detail.object()->call("removeCommandParam", {slot});
            setLabel(locationLabel_ + std::to_string(n), std::string());
        }
    }
    detail.object()->call("update");
}

bool TPageControl::loadKeySet(const std::string& keyset) {
    if (!loggedIn()) return true;
    if (const Page* page = pageOfKeySet(keyset); page && !permitted(page->panel)) {
        clearPage(*page);
        return true;
    }
    if (!registered() && std::any_of(registeredKeySets_.begin(), registeredKeySets_.end(),
                                     [&](const std::string& k) { return text::iequals(k, keyset); }))
        return true;
    Variant ks = component(keyset);
    if (!live(ks)) return true;
    Variant params = ks.object()->get("commandParameters");
    for (const Search& s : searches_) {
        if (!text::iequals(s.keyset, keyset)) continue;
        // A value the box could not have sent, or a filter the ERP could not read, is never sent, and the
        // page shows nothing of what it showed before. A value the box could not have sent is not kept
        // either, and every other key set the box feeds in this request shows nothing too.
        const bool emptied = std::any_of(emptied_.begin(), emptied_.end(), [&](const std::string& e) { return e == s.edit; });
        const bool fits = !emptied && fitsBox(s.edit, choiceOrEdit(s.edit));
        const std::optional<std::string> value = fits ? searchValue(s) : std::nullopt;
        if (!value) {
            if (!fits && !emptied) {
                setLabel(s.edit, std::string());
                setLabel(message_, "shop.badSearch");
                emptied_.push_back(s.edit);
            }
            if (!ks.object()->call("isEmpty").toBool()) ks.object()->call("clear");
            return false;
        }
        if (value->empty()) quellon::objectOf(params, "commandParameters").call("deleteValueByKey", {s.param});
        else tableAdd(params, s.param, *value);
    }
    passSearch(keyset, params);
    giveCommandParams();
    if (!favouritesKeySet_.empty() && text::iequals(keyset, favouritesKeySet_))
        tableAdd(params, "GetFavorites", favouritesShown_ && registered());
    try {
        ks.object()->call("load");
    } catch (const std::exception& e) {
        writeLog(3, "PageControl.load", std::string("Error: ") + e.what());
        return false;
    }
    return true;
}

bool TPageControl::fitsBox(const std::string& name, const std::string& value) {
    if (holdsControlCharacter(value)) return false;
    Variant box = component(name);
    int32_t limit = 0;
    try {
        if (live(box)) limit = box.object()->get("maxLength").toI4();
    } catch (const std::exception&) {
        limit = 0;  // a choice: its value is one of its own
    }
    return limit <= 0 || text::charCount(value) <= static_cast<size_t>(limit);
}

void TPageControl::clearKeySets() {
    for (const Page& p : pageList_) clearPage(p);
}

std::string TPageControl::focusedPage() {
    try {
        Variant args[1] = {pages_};
        Variant page = session().invokeByName("getFocusedComponent", quellon::MethodOrGet, args);
        if (!live(page)) return {};
        return page.object()->invokeByName("name", quellon::PropertyGet, {}).toText();
    } catch (const std::exception&) {
        return {};
    }
}

void TPageControl::beforeRender() {
    // A logout or a refused login leaves the shop's visitor with the anonymous user.
    if (!loggedIn()) loginAnonymous();
    explainShop();
    // Whatever moved the focus (a forged link included), data pages stay empty without a login.
    if (!loggedIn()) {
        clearKeySets();
        focus(loginPanel_);
        return;
    }
    // Whatever moved the focus there, a page the user may not see shows nothing of its data.
    std::string shown = focusedPage();
    if (!permitted(shown)) {
        leaveDeniedPage(shown);
        shown = focusedPage();
    }
    prepareShopPage();
    // Key sets load before the rendering is announced, so that their browses
    // and details take part in it; one still empty here is shown at the next request.
    loadPage(shown);
}

void TPageControl::loadPage(const std::string& panel) {
    if (panel.empty() || !loggedIn() || !permitted(panel)) return;
    for (const Page& p : pageList_) {
        if (!text::iequals(p.panel, panel)) continue;
        for (const std::string& keyset : p.load) {
            Variant ks = component(keyset);
            if (live(ks) && ks.object()->invokeByName("isEmpty", quellon::MethodOrGet, {}).toBool()) loadKeySet(keyset);
        }
    }
}

// ---- the pages a user may see ----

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
