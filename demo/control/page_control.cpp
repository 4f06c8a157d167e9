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
            .method("judgedPost", 12, &T::judgedPostByName)
            .method("sealShare", 13, &T::sealShare)
            .method("digest", 14, &T::digest)
            .method("keepAnswer", 15, &T::keepAnswer)
            .method("holdsUnsaved", 16, &T::holdsUnsaved)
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
        judge_.clear();
        reposting_ = false;
        warned_.clear();
        // A session that loads whole draws a page of its own making when it is made, before any
        // client asks: no visitor is in it, so nobody is logged in or shown data for it (the shop's
        // visitor would be logged in at the ERP, his page loaded and priced, and all of it dropped).
        // It comes from no client address; the web host gives every request one.
        noVisitor_ = requestItem(mess, IHTTPRequest::RemoteAddr).empty();
        if (noVisitor_) break;
        request_ = requestOf(mess);
        say(std::string());
        if (pageNotice_ != message_) setLabel(pageNotice_, std::string());
        for (PagePart* part : parts_) part->beginRequest(mess);
        judgePost(mess);
        break;
    case msg::PROCESS_FORM: {
        const Variant fields = postedFields(mess);
        if (!std::exchange(reposting_, false) && moveBack(fields, mess)) break;
        sayVerdict(fields);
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
        sendOnlyTo(session(), settled::PAGE, self_, name_, requestOf(mess));
        break;
    }
    case settled::PAGE:
        if (noVisitor_) break;
        for (PagePart* part : parts_) part->settle();
        if (enter_.pending()) press(enter_.button(focusedPage()));
        loadPage(focusedPage());
        break;
    case settled::REPOST: repost(); break;
    case settled::RESTORE: restoreKept(mess); break;
    case msg::BEFORE_RENDER:
        request_ = Variant();
        if (noVisitor_) break;
        beforeRender();
        if (judge_.verdict() == Verdict::Repeat) repeatLabels();
        else keepLabels();
        break;
    case msg::RELEASE_COMPONENT:
        found_.release();
        judge_ = PageJudge();
        unsaved_.clear();
        moved_.clear();
        movedFields_ = movedRequest_ = request_ = Variant();
        for (PagePart* part : parts_) part->release();
        releaseLinks();
        break;
    default: break;
    }
}

// ---- the page a post came from ----

// The token names the page drawn, so that a post is read against the page it came from.
std::string TPageControl::getResponse() {
    std::vector<std::string> shares;
    for (PagePart* part : parts_) shares.push_back(part->pageShare());
    const std::string token =
        judge_.give({sessionLanguage(localizer()), login_.person(), focusedPage(), warned_, joinedTexts(shares)});
    return "<input type=\"hidden\" name=\"" + name_ + ".form\" value=\"" + token + "\">";
}

void TPageControl::judgedPostByName(const std::string& part, const std::string& sealed, quellon::Out<int32_t> verdict,
                                    quellon::Out<Variant> share, quellon::Out<std::string> language,
                                    quellon::Out<std::string> user, quellon::Out<std::string> firstAnswer) {
    Post p = judgedPost(part, sealed);
    verdict = static_cast<int32_t>(p.verdict);
    share = p.share ? Variant(std::move(*p.share)) : Variant::null();
    language = std::move(p.language);
    user = std::move(p.user);
    firstAnswer = std::move(p.firstAnswer);
}

// The controller hears the post first: a post not to be acted on is emptied where every
// component reads it, before any of them has, so nothing of it acts or is kept, whichever
// component it is for (a button, a box, a row's action, a list's page, a link, the language).
// The boxes of a part that sealed its share of that page stay: the part keeps what was typed
// there, and acts on none of it.
void TPageControl::judgePost(const Variant& mess) {
    const Variant fields = requestElement(mess, IHTTPRequest::ContentFields);
    if (!live(fields)) return;
    const Variant token = tableValue(fields, name_ + ".form");
    // A post without one comes from no page of ours but from a client that writes its own posts;
    // such a client can fetch a page for a token as well, so refusing it would guard nothing.
    if (token.isEmpty() || token.isNull()) return;
    const std::string posted = variantToText(token);
    // A session's first post that came from a session that ended goes on in the language of the page
    // sent, which its login page speaks already.
    for (const PagePart* part : parts_)
        if (part->toldPostLost()) {
            goOnIn(PageJudge::claimed(posted).language);
            fields.object()->call("clear");
            return;
        }
    // One that needs nothing of the session that ended is served as a post of this session's page:
    // a session's first request takes no post of its own, so it is handed to the page shown.
    if (login_.servesEndedPost()) {
        goOnIn(PageJudge::claimed(posted).language);
        fields.object()->call("deleteValueByKey", {name_ + ".form"});
        handOn(fields, fieldsOf(fields), mess, focusedPage());
        return;
    }
    judge_.judge(posted, login_.person());
    const std::vector<std::string> shares = splitTexts(judge_.posted().parts);
    for (size_t i = 0; i < parts_.size(); ++i) parts_[i]->postedShare(i < shares.size() ? shares[i] : std::string());
    if (acting(judge_.verdict())) return;
    std::vector<std::pair<std::string, Variant>> kept;
    for (const std::string& part : partsSealing(fields))
        for (int32_t i = 0, n = tableCount(fields); i < n; ++i)
            if (std::string box = tableKey(fields, i); box.size() > part.size() && box[part.size()] == '.' &&
                                                       text::iequals(std::string_view(box).substr(0, part.size()), part))
                kept.emplace_back(std::move(box), tableValue(fields, tableKey(fields, i)));
    // A page of an earlier login may still log its user in: its name, password and button stay.
    if (judge_.verdict() == Verdict::Earlier || judge_.verdict() == Verdict::OwnEarlier ||
        judge_.verdict() == Verdict::AfterLogout)
        for (std::string& field : login_.loginFields(fields))
            kept.emplace_back(field, tableValue(fields, field));
    // What the parts kept of a page posted after its user logged out goes back to him at his next login.
    if (judge_.verdict() == Verdict::AfterLogout && !kept.empty() && !judge_.posted().user.empty()) {
        PageJudge::KeptPost post{posted, judge_.posted().user, judge_.posted().panel, {}};
        for (const auto& [key, value] : kept) post.fields.emplace_back(key, variantToText(value));
        judge_.keepForLogin(std::move(post));
    }
    fields.object()->call("clear");
    for (const auto& [key, value] : kept) tableAdd(fields, key, value);
}

// The post kept since a logout goes to its page, as one of the user's earlier login.
void TPageControl::restoreKept(const Variant& mess) {
    std::optional<PageJudge::KeptPost> kept = judge_.takeKeptFor(login_.person());
    const Variant fields = requestElement(mess, IHTTPRequest::ContentFields);
    if (!kept || !live(fields) || kept->panel.empty() || !permitted(kept->panel)) return;
    judge_.judge(kept->token, login_.person());
    if (judge_.verdict() != Verdict::OwnEarlier) return;
    std::vector<std::pair<std::string, Variant>> post;
    for (auto& [key, value] : kept->fields) post.emplace_back(std::move(key), Variant(std::move(value)));
    handOn(fields, std::move(post), mess, kept->panel);
}

// The post goes to the components of that page once the focus is there; meanwhile its fields are
// emptied, so that nothing of the page shown now takes them.
void TPageControl::handOn(const Variant& fields, std::vector<std::pair<std::string, Variant>> post, const Variant& mess,
                          const std::string& panel) {
    moved_ = std::move(post);
    fields.object()->call("clear");
    movedFields_ = fields;
    movedRequest_ = requestOf(mess);
    focus(panel);
    sendOnlyTo(session(), settled::REPOST, self_, name_);
}

// Every field of a post, to hand on.
std::vector<std::pair<std::string, Variant>> TPageControl::fieldsOf(const Variant& fields) {
    std::vector<std::pair<std::string, Variant>> post;
    for (int32_t i = 0, n = tableCount(fields); i < n; ++i) {
        std::string key = tableKey(fields, i);
        Variant value = tableValue(fields, key);
        post.emplace_back(std::move(key), std::move(value));
    }
    return post;
}

std::vector<std::string> TPageControl::partsSealing(const Variant& fields) const {
    std::vector<std::string> parts;
    for (int32_t i = 0, n = live(fields) ? tableCount(fields) : 0; i < n; ++i) {
        const std::string key = tableKey(fields, i);
        const size_t dot = key.size() > 5 ? key.size() - 5 : std::string::npos;
        if (dot == std::string::npos || !text::iequals(std::string_view(key).substr(dot), ".form")) continue;
        std::string part = key.substr(0, dot);
        if (!text::iequals(part, name_) && judge_.sealedBy(part, variantToText(tableValue(fields, key))))
            parts.push_back(std::move(part));
    }
    return parts;
}

// What the page drawn now says of a post not acted on. A part that sealed its share of the
// page says for itself what became of what was typed there.
void TPageControl::sayVerdict(const Variant& fields) {
    switch (judge_.verdict()) {
    case Verdict::OwnEarlier:
        if (partsSealing(fields).empty()) sayNotTaken("page.ownEarlierLogin");
        return;
    case Verdict::Spent: return sayNotTaken("page.spent");
    case Verdict::Dropped: return sayNotTaken("page.dropped");
    case Verdict::Unknown: return sayNotTaken("page.unknown");
    case Verdict::Earlier: return sayNotTaken("page.earlierLogin");
    case Verdict::AfterLogout: return login_.sayLoggedOut();
    default: return;
    }
}

// Another tab may have moved the session to another page since this one was drawn. Its post is
// for the components of its own page, which the session no longer hands it to: the focus goes
// back there, and the post reaches that page once the focus is there, as if it had never left.
// Its fields are emptied meanwhile, so nothing of the page shown now takes them (a box or a check
// box of that page would read their absence as cleared). The page's components then decide
// whether its action still holds (an order form, for one, checks what its page showed); a page
// the user may no longer see is left to the checks of the page shown. A page of an earlier login
// of the same user goes back to him the same way, with nothing of it acted on.
bool TPageControl::moveBack(const Variant& fields, const Variant& mess) {
    const Verdict v = judge_.verdict();
    const std::string& from = judge_.posted().panel;
    if ((v != Verdict::Fresh && v != Verdict::OwnEarlier) || !live(fields) || from.empty() || !loggedIn() ||
        !permitted(from) || text::iequals(from, focusedPage()))
        return false;
    for (const PagePart* part : parts_)
        if (part->keepsPostsOf(from)) return false;
    handOn(fields, fieldsOf(fields), mess, from);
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

// Only the labels that say something are kept (a request empties them all at its start), with
// the records a logout was warned of, so that a repeat of the post warns as the first did.
void TPageControl::keepLabels() {
    std::vector<std::string> labels{message_};
    if (pageNotice_ != message_) labels.push_back(pageNotice_);
    for (const PagePart* part : parts_) part->answerLabels(labels);
    std::vector<std::string> said;
    for (const std::string& label : labels)
        if (std::string text = label.empty() ? std::string() : editText(label); !text.empty()) {
            said.push_back(label);
            said.push_back(std::move(text));
        }
    if (!warned_.empty()) said.insert(said.begin(), {std::string(), warned_});
    judge_.keepAnswer(name_, joinedTexts(said));
}

// A repeat says what the first answer said, on the page as it stands now.
void TPageControl::repeatLabels() {
    const std::vector<std::string> said = splitTexts(judge_.firstAnswer(name_));
    for (size_t i = 0; i + 1 < said.size(); i += 2) {
        if (said[i].empty()) warned_ = said[i + 1];
        else setLabel(said[i], said[i + 1]);
    }
}

void TPageControl::sayNotTaken(const std::string& key) {
    // The reader of a page may have turned the session to another language in another tab since.
    const std::string& posted = judge_.posted().language;
    const std::string language = posted.empty() ? sessionLanguage(localizer()) : posted;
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

// A click comes once every component has taken the post's fields: the order forms hold what it
// typed. A logout names the records with changes not saved, once; a logout from the page that
// named them drops them, and one from any other page names them again.
bool TPageControl::mayLogOut() {
    std::string named;
    for (const auto& [part, record] : unsaved_)
        if (!record.empty()) named += (named.empty() ? "" : ", ") + record;
    if (named.empty() || (judge_.verdict() == Verdict::Fresh && judge_.posted().warned == named)) return true;
    warned_ = named;
    std::string t = text(named.find(',') == std::string::npos ? "logout.unsaved" : "logout.unsavedMany");
    if (const size_t at = t.find("%1"); at != std::string::npos) t.replace(at, 2, named);
    setLabel(pageNotice_, t);
    return false;
}

void TPageControl::holdsUnsaved(const std::string& part, const std::string& record) {
    for (auto& [p, r] : unsaved_)
        if (text::iequals(p, part)) return void(r = record);
    if (!record.empty()) unsaved_.emplace_back(part, record);
}

void TPageControl::beforeRender() {
    for (PagePart* part : parts_) part->beforeRender();
    // Key sets load before the rendering is announced, so that their browses
    // and details take part in it; one still empty here is shown at the next request.
    loadPage(focusedPage());
}

void TPageControl::userChanged(bool loggedIn) {
    // No page given out for the login that ended acts again, whoever logs in next.
    judge_.leave();
    // What was kept of a post since a logout goes back to its user once his login is done.
    if (loggedIn && live(request_)) sendOnlyTo(session(), settled::RESTORE, self_, name_, request_);
    unsaved_.clear();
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
    return pageLocales(tableValue(globals_, "initList"), judge_.posted().language, sessionLanguage(localizer()));
}

bool TPageControl::languageChanged() {
    const std::string& posted = judge_.posted().language;
    return !posted.empty() && posted != sessionLanguage(localizer());
}
