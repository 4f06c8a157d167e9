#include "demo/control/page_control.h"

#include <algorithm>
#include <stdexcept>

#include "demo/control/controller_first.h"
#include "lib/ihttp.h"
#include "outside/services/template_texts.h"
#include "platform/automation/factory.h"
#include "platform/text/casefold.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;
namespace text = quellon::text;

namespace {

// What a page's token holds: the language it was drawn in and the page itself.
std::string pageIdentity(const std::string& language, const std::string& page) { return language + '\n' + page; }

std::pair<std::string, std::string> splitIdentity(const std::string& identity) {
    const size_t at = identity.find('\n');
    if (at == std::string::npos) return {identity, {}};
    return {identity.substr(0, at), identity.substr(at + 1)};
}

}  // namespace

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
            .get("userId", 11, &T::userId)
            .get("repeatCount", 4094, inherited<T>(&T::repeatCount))
            .put("repeatCount", 4094, inherited<T>(&T::setRepeatCount))
            .get("repeatIndex", 4095, inherited<T>(&T::repeatIndex))
            .put("repeatIndex", 4095, inherited<T>(&T::setRepeatIndex));
    return info;
}

TPageControl::TPageControl() : TComponent("TPageControl") {}

void TPageControl::init(const Variant& globals, const std::string& name, const Variant& params) {
    initNames(globals, name);
    TagReader tag(params);
    focusRoot_ = tag.text("pages");
    message_ = tag.text("message");
    pageNotice_ = tag.text("pageNotice");
    if (pageNotice_.empty()) pageNotice_ = message_;
    pages_ = tag.entries<Page>("panels");
    // A key set loaded with the page is one of its own.
    for (Page& page : pages_)
        for (const std::string& k : page.load)
            if (!namedIn(page.keysets, k)) page.keysets.push_back(k);
    gotos_ = tag.entries<Goto>("goto");
    enter_.init(tag.text("enter"), tag.text("enterFields"), tag.text("enterPages"));
    login_.init(tag);
    lists_.init(tag);
    shop_.init(tag);
    tag.finish();
    checkPagesBeginHere();
}

void TPageControl::checkPagesBeginHere() {
    quellon::Link<quellon::services::ITemplateTexts> templates(templateManager_);
    if (!templates) return;
    const auto wrong = rootNotOpenedBy(name_, focusRoot_, [&](const std::string& name) { return templates->sharedTemplate(name); });
    if (wrong) throw std::invalid_argument(*wrong);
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
    case msg::REQUEST_BEGIN:
        postLanguage_.clear();
        taken_.clear();
        loggingOut_ = reposting_ = false;
        // A session that loads whole draws a page of its own making when it is made, before any
        // client asks: no visitor is in it, so nobody is logged in or shown data for it (the shop's
        // visitor would be logged in at the ERP, his page loaded and priced, and all of it dropped).
        // It comes from no client address; the web host gives every request one.
        noVisitor_ = requestItem(mess, IHTTPRequest::RemoteAddr).empty();
        if (noVisitor_) break;
        say(std::string());
        if (pageNotice_ != message_) setLabel(pageNotice_, std::string());
        for (PagePart* part : parts_) part->beginRequest(mess);
        // A session's first post that came from a session that ended goes on in the language of the page
        // sent, which its login page speaks already: such a post reaches no component.
        for (const PagePart* part : parts_)
            if (part->toldPostLost()) {
                goOnIn(splitIdentity(PageTokens::claimed(variantToText(
                                         tableValue(requestElement(mess, IHTTPRequest::ContentFields), name_ + ".form"))))
                           .first);
                break;
            }
        break;
    case msg::PROCESS_FORM: {
        const Variant fields = postedFields(mess);
        if (!std::exchange(reposting_, false) && moveBack(takePage(fields), fields, mess)) break;
        for (PagePart* part : parts_) part->takePost(mess, fields);
        enter_.take([&](const std::string& field) -> std::optional<std::string> {
            if (!live(fields)) return std::nullopt;
            const Variant v = tableValue(fields, field);
            if (v.isEmpty()) return std::nullopt;
            return variantToText(v);
        });
        // A menu button the user's permissions hide never clicks: a post of it, forged or from a page
        // kept since another user's login, reaches no page, and says so.
        if (live(fields) && loggedIn())
            for (const Goto& g : gotos_)
                if (!tableValue(fields, g.button).isEmpty() && !permitted(g.panel)) {
                    deny();
                    break;
                }
        sendOnlyTo(session(), settled::PAGE, self_, name_);
        break;
    }
    case settled::PAGE:
        if (noVisitor_) break;
        for (PagePart* part : parts_) part->settle();
        if (enter_.pending()) press(enter_.button(focusedPage()));
        loadPage(focusedPage());
        break;
    case settled::REPOST: repost(); break;
    case msg::BEFORE_RENDER:
        if (noVisitor_) break;
        beforeRender();
        if (!taken_.empty()) keepAnswer();
        break;
    case msg::RELEASE_COMPONENT:
        found_.release();
        tokens_ = PageTokens();
        answer_ = {};
        moved_.clear();
        movedFields_ = movedRequest_ = Variant();
        for (PagePart* part : parts_) part->release();
        releaseLinks();
        break;
    default: break;
    }
}

// ---- the page a post came from ----

// The token names the page drawn, so that a post is read against the page it came from.
std::string TPageControl::getResponse() {
    return "<input type=\"hidden\" name=\"" + name_ + ".form\" value=\"" +
           tokens_.give(pageIdentity(sessionLanguage(localizer()), focusedPage())) + "\">";
}

// The post's fields are emptied where every component reads them, before any of them has: the
// controller hears the post first. So nothing of a page not taken acts or is kept, whichever
// component it is for (a button, a box, a row's action, a list's page, a link, the language).
std::string TPageControl::takePage(const Variant& fields) {
    if (!live(fields)) return {};
    const Variant token = tableValue(fields, name_ + ".form");
    // A post without one comes from no page of ours but from a client that writes its own posts;
    // such a client can fetch a page for a token as well, so refusing it would guard nothing.
    if (token.isEmpty() || token.isNull()) return {};
    const std::string posted = variantToText(token);
    PageTokens::Taken taken = tokens_.take(posted);
    // A page of this session posted again or too old still says in which language it was drawn.
    auto [language, page] = splitIdentity(taken.identity);
    postLanguage_ = std::move(language);
    const PageTokens::Status status = taken.status;
    if (status == PageTokens::Status::Given) {
        taken_ = posted;
        return std::move(page);
    }
    fields.object()->call("clear");
    // A session's first post that came from a session that ended: the login page says that already.
    for (const PagePart* part : parts_)
        if (part->toldPostLost()) return {};
    if (status == PageTokens::Status::Spent && posted == answer_.token && repeatAnswer()) return {};
    sayNotTaken(status == PageTokens::Status::Spent     ? "page.spent"
                : status == PageTokens::Status::Dropped ? "page.dropped"
                                                        : "page.unknown");
    return {};
}

// Another tab may have moved the session to another page since this one was drawn. Its post is
// for the components of its own page, which the session no longer hands it to: the focus goes
// back there, and the post reaches that page once the focus is there, as if it had never left.
// Its fields are emptied meanwhile, so nothing of the page shown now takes them (a box or a check
// box of that page would read their absence as cleared). The page's components then decide
// whether its action still holds (an order form, for one, checks what its page showed); a page
// the user may no longer see is left to the checks of the page shown.
bool TPageControl::moveBack(const std::string& from, const Variant& fields, const Variant& mess) {
    if (from.empty() || !loggedIn() || !permitted(from) || text::iequals(from, focusedPage())) return false;
    for (const PagePart* part : parts_)
        if (part->keepsPostsOf(from)) return false;
    moved_.clear();
    for (int32_t i = 0, n = tableCount(fields); i < n; ++i) {
        std::string key = tableKey(fields, i);
        Variant value = tableValue(fields, key);
        moved_.emplace_back(std::move(key), std::move(value));
    }
    fields.object()->call("clear");
    movedFields_ = fields;
    movedRequest_ = requestOf(mess);
    focus(from);
    sendOnlyTo(session(), settled::REPOST, self_, name_);
    return true;
}

void TPageControl::repost() {
    if (!live(movedFields_)) return;
    for (const auto& [key, value] : moved_) tableAdd(movedFields_, key, value);
    moved_.clear();
    movedFields_ = Variant();
    reposting_ = true;
    Variant args[5] = {msg::PROCESS_FORM, self_, focusRoot_, msg::FOCUSED_VISIBLE, std::exchange(movedRequest_, Variant())};
    session().invokeByName("sendMessage", quellon::MethodOrGet, args);
}

void TPageControl::goOnIn(const std::string& language) {
    // Only a language the application writes: the token of a page of a session that ended is not signed any more.
    if (language.empty() || tableValue(tableValue(globals_, "initList"), language + ".DateFormat").isEmpty()) return;
    if (const Variant loc = localizer(); live(loc)) loc.object()->put("currentLanguage", language);
}

// Only the labels that say something are kept (a request empties them all at its start), and
// nothing for an answer that said nothing.
void TPageControl::keepAnswer() {
    answer_ = {};
    std::vector<std::string> labels{message_};
    for (const PagePart* part : parts_) part->answerLabels(labels);
    for (const std::string& label : labels)
        if (std::string text = label.empty() ? std::string() : editText(label); !text.empty())
            answer_.labels.emplace_back(label, std::move(text));
    if (!answer_.labels.empty()) answer_.token = std::move(taken_);
    taken_ = std::string();
}

// A page whose notice has a label of its own still says there that nothing was done again; one that
// says everything in its message says what was done, where the first answer's message said something.
bool TPageControl::repeatAnswer() {
    for (const auto& [label, text] : answer_.labels) setLabel(label, text);
    return pageNotice_ == message_ && !answer_.labels.empty() && answer_.labels.front().first == message_;
}

void TPageControl::sayNotTaken(const std::string& key) {
    // The reader of a page may have turned the session to another language in another tab since.
    const std::string language = postLanguage_.empty() ? sessionLanguage(localizer()) : postLanguage_;
    std::string text;
    if (!language.empty() && live(textManager_)) {
        try {
            Variant result = "";
            if (quellon::objectOf(textManager_, "getText").call("getText", {key, language, Variant::byRef(result)}).toBool())
                text = result.toText();
        } catch (const std::exception& e) {
            writeLog(2, "PageControl.text", std::string("Error: ") + e.what());
        }
    }
    setLabel(pageNotice_, text.empty() ? key : text);
}

void TPageControl::onClick(const std::string& sender) {
    for (PagePart* part : parts_)
        // Everything after the login part acts on data: only for a logged-in user.
        if (part->click(sender) || !loggedIn()) return;
    for (const Goto& g : gotos_)
        if (text::iequals(sender, g.button)) {
            focus(g.panel);
            return loadPage(g.panel);
        }
}

// A click comes once every component has taken the post's fields: the order forms hold what it typed.
bool TPageControl::mayLogOut() {
    loggingOut_ = true;
    const std::vector<std::string> unsaved = unsavedRecords();
    std::string named;
    for (const std::string& no : unsaved) named += (named.empty() ? "" : ", ") + no;
    if (!named.empty() && named != logoutWarned_) {
        logoutWarned_ = named;
        std::string t = text(unsaved.size() == 1 ? "logout.unsaved" : "logout.unsavedMany");
        if (const size_t at = t.find("%1"); at != std::string::npos) t.replace(at, 2, named);
        setLabel(pageNotice_, t);
        return false;
    }
    logoutWarned_.clear();
    return true;
}

std::vector<std::string> TPageControl::unsavedRecords() {
    std::vector<std::string> out;
    Variant made;
    try {
        made = session().call("getMadeComponents");
    } catch (const std::exception&) {
        return out;
    }
    if (!made.isArray() || made.array().dims() != 2) return out;
    const quellon::SafeArray& rows = made.array();
    const int32_t c0 = rows.lbound(2);
    for (int32_t r = rows.lbound(1); r <= rows.ubound(1); ++r) {
        const Variant form = rows.at(r, c0 + 2);
        if (!live(form) || !text::iequals(variantToText(rows.at(r, c0)), "QuellonDemo.OrderForm")) continue;
        try {
            if (std::string no = form.object()->get("unsaved").toText(); !no.empty()) out.push_back(std::move(no));
        } catch (const std::exception& e) {
            writeLog(2, "PageControl.logout", std::string("Error: ") + e.what());
        }
    }
    return out;
}

void TPageControl::beforeRender() {
    // Only a logout right after the one that named the changes drops them.
    if (!loggingOut_) logoutWarned_.clear();
    for (PagePart* part : parts_) part->beforeRender();
    // Key sets load before the rendering is announced, so that their browses
    // and details take part in it; one still empty here is shown at the next request.
    loadPage(focusedPage());
}

void TPageControl::userChanged(bool loggedIn) {
    // Nothing of what one user's post did is told again to the next.
    answer_ = {};
    for (PagePart* part : parts_) part->userChanged(loggedIn);
}

// ---- the session's objects ----

quellon::Object& TPageControl::moduleHost() { return quellon::objectOf(TComponent::session().get("isconn"), "isconn"); }

Variant TPageControl::hostCall(const std::string& command) {
    return moduleHost().call("makeCalcResultSet",
                             {command, newTable(), Variant(quellon::createObject("QApLib.FTable")), Variant()});
}

void TPageControl::focus(const std::string& panel) {
    if (!panel.empty()) sendOnlyTo(session(), msg::SET_FOCUS, self_, panel);
}

std::string TPageControl::focusedPage() {
    try {
        Variant args[1] = {focusRoot_};
        Variant page = session().invokeByName("getFocusedComponent", quellon::MethodOrGet, args);
        if (!live(page)) return {};
        return page.object()->invokeByName("name", quellon::PropertyGet, {}).toText();
    } catch (const std::exception&) {
        return {};
    }
}

std::string TPageControl::press(const std::string& name) {
    Variant button = component(name);
    if (!live(button) || !button.object()->get("visible").toBool() || !button.object()->get("enabled").toBool()) return {};
    std::string receiver = button.object()->get("messageReceiver").toText();
    if (receiver.empty() || text::iequals(receiver, name_)) {
        onClick(name);
        return {};
    }
    sendOnlyTo(session(), compmsg::CLICK, button, receiver);
    return receiver;
}

// ---- the key sets ----

void TPageControl::loadPage(const std::string& panel) {
    if (panel.empty() || !loggedIn() || !permitted(panel)) return;
    for (const Page& p : pages_) {
        if (!text::iequals(p.panel, panel)) continue;
        for (const std::string& keyset : p.load) {
            Variant ks = component(keyset);
            if (live(ks) && ks.object()->invokeByName("isEmpty", quellon::MethodOrGet, {}).toBool()) loadKeySet(keyset, false);
        }
    }
}

bool TPageControl::loadKeySet(const std::string& keyset, bool search) {
    if (!loggedIn()) return true;
    if (search)
        for (PagePart* part : parts_) part->searching(keyset);
    // Whatever asked for it, a key set of a page the user may not see shows nothing.
    for (const Page& page : pages_)
        if (namedIn(page.keysets, keyset)) {
            if (!permitted(page.panel)) return clearPage(page), true;
            break;
        }
    for (PagePart* part : parts_)
        if (!part->mayLoad(keyset)) return true;
    Variant ks = component(keyset);
    if (!live(ks)) return true;
    const Variant params = ks.object()->get("commandParameters");
    for (PagePart* part : parts_)
        if (!part->fill(keyset, *ks.object(), params)) return false;
    try {
        ks.object()->call("load");
    } catch (const std::exception& e) {
        writeLog(3, "PageControl.load", std::string("Error: ") + e.what());
        return false;
    }
    return true;
}

void TPageControl::clearKeySets() {
    for (const Page& p : pages_) clearPage(p);
}

void TPageControl::clearPage(const Page& page) {
    // Only the key sets found here since the session last released its components are emptied.
    // In this demo nothing but the controller's parts loads or fills a key set, and they find
    // it through component() first: one never found is as empty as a new one, and is not made
    // only to be emptied (a session makes its components when first needed, and most of its
    // pages are never shown).
    for (const std::string& keyset : page.keysets) {
        const Variant ks = found_.foundBefore(keyset);
        if (live(ks) && !ks.object()->call("isEmpty").toBool()) ks.object()->call("clear");
    }
}

Variant TPageControl::localizer() {
    try {
        return session().get("localizer");
    } catch (const std::exception&) {
        return {};
    }
}

PageLocales TPageControl::locales() {
    return pageLocales(tableValue(globals_, "initList"), postLanguage_, sessionLanguage(localizer()));
}

bool TPageControl::languageChanged() { return !postLanguage_.empty() && postLanguage_ != sessionLanguage(localizer()); }
