#include "demo/control/page_control.h"

#include <algorithm>
#include <stdexcept>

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

}  // namespace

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
