#include "demo/control/page_posts.h"

#include <algorithm>
#include <unordered_set>

#include "components/basic/comp_helpers.h"
#include "demo/control/session_objects.h"
#include "demo/control/user_traces.h"
#include "lib/ihttp.h"
#include "platform/text/casefold.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;
namespace text = quellon::text;

void PagePosts::init(TagReader& tag, const Variant& globals, const std::string& controller) {
    message_ = tag.text("message");
    pageNotice_ = tag.text("pageNotice");
    if (pageNotice_.empty()) pageNotice_ = message_;
    enter_ = tag.text("enter");
    globals_ = globals;
    controller_ = controller;
}

void PagePosts::requestBegins(const Variant& request) {
    judge_.clear();
    reposting_ = endedLogin_ = typingKept_ = false;
    warned_.clear();
    if (!live(request)) return;
    // A session's first request that a client sent: a post without a page's token then comes
    // from a session that ended.
    served_ = std::exchange(clientServed_, true);
    request_ = request;
    say(std::string());
    if (pageNotice_ != message_) page_.setLabel(pageNotice_, std::string());
}

// The controller hears the post first: a post not to be acted on is emptied where every
// component reads it, before any of them has, so nothing of it acts or is kept, whichever
// component it is for (a button, a box, a row's action, a list's page, a link, the language).
// What its user typed in the boxes of his own page stays: the boxes show it again and nothing
// acts on it. The boxes of a part that sealed its share of that page stay too: the part keeps
// what was typed there, and acts on none of it.
void PagePosts::judgePost(const Variant& mess) {
    const Variant fields = requestElement(mess, IHTTPRequest::ContentFields);
    if (!live(fields) || tableCount(fields) == 0) return;
    const Variant token = tableValue(fields, controller_ + ".form");
    const std::string posted = token.isEmpty() || token.isNull() ? std::string() : variantToText(token);
    for (const PagePart* part : parts_)
        if (part->toldPostLost()) {
            goOnIn(PageJudge::claimed(posted).language);
            fields.object()->call("clear");
            return;
        }
    // A post without a page's token comes from no page of ours: it may not act on the page the
    // session drew last, which its sender may never have been shown. Only a login, which carries
    // its own proof, is taken.
    if (posted.empty()) {
        std::vector<std::pair<std::string, Variant>> kept = loginOf(fields);
        if (kept.empty() && !served_) return endedPost(fields, mess, posted);
        fields.object()->call("clear");
        for (const auto& [key, value] : kept) tableAdd(fields, key, value);
        if (kept.empty()) sayNotTaken("page.unknown");
        return;
    }
    std::vector<std::pair<std::string, std::string>> values;
    for (int32_t i = 0, n = tableCount(fields); i < n; ++i)
        if (std::string key = tableKey(fields, i); !text::iequals(key, controller_ + ".form"))
            values.emplace_back(key, variantToText(tableValue(fields, key)));
    judge_.judge(posted, person_(), judge_.valuesOf(std::move(values)));
    if (judge_.verdict() == Verdict::Unknown) return endedPost(fields, mess, posted);
    const std::vector<std::string> shares = splitTexts(judge_.posted().parts);
    for (size_t i = 0; i < parts_.size(); ++i) parts_[i]->postedShare(i < shares.size() ? shares[i] : std::string());
    if (acting(judge_.verdict())) return;
    std::vector<std::pair<std::string, Variant>> kept;
    for (const std::string& part : partsSealing(fields))
        for (const PostedKey& box : collectPrefixedKeys(part + ".", fields, ""))
            kept.emplace_back(box.key, tableValue(fields, box.key));
    // A page from before a logout, with nobody logged in since, may still log its user in: its name,
    // password and button stay, for this request only. A page of an earlier login while someone is
    // logged in now is that page's post: it logs nobody in.
    std::vector<std::pair<std::string, Variant>> login;
    if (judge_.verdict() == Verdict::AfterLogout) login = loginOf(fields);
    // What the user typed in the boxes of his own page comes back to them, acted on by nothing.
    if (handsTypingBack(judge_.verdict())) {
        std::unordered_set<std::string> taken;
        for (const auto& [key, value] : kept) taken.insert(key);
        for (const auto& [key, value] : login) taken.insert(key);
        for (int32_t i = 0, n = tableCount(fields); i < n; ++i) {
            std::string key = tableKey(fields, i);
            if (taken.count(key) || !keepsTyping(page_.component(key))) continue;
            typingKept_ = true;
            Variant value = tableValue(fields, key);
            kept.emplace_back(std::move(key), std::move(value));
        }
    }
    // What the parts kept of a page posted after its user logged out goes back to him at his next login; a
    // login post is never kept, so no password waits in the session and no old try is made again.
    if (judge_.verdict() == Verdict::AfterLogout && login.empty() && !kept.empty() && !judge_.posted().user.empty()) {
        PageJudge::KeptPost post{posted, judge_.posted().user, judge_.posted().panel, {}};
        for (const auto& [key, value] : kept) post.fields.emplace_back(key, variantToText(value));
        judge_.keepForLogin(std::move(post));
    }
    fields.object()->call("clear");
    for (const auto& [key, value] : kept) tableAdd(fields, key, value);
    for (const auto& [key, value] : login) tableAdd(fields, key, value);
}

std::vector<std::pair<std::string, Variant>> PagePosts::loginOf(const Variant& fields) {
    std::vector<std::pair<std::string, Variant>> login;
    if (!person_().empty()) return login;
    for (const PagePart* part : parts_)
        for (std::string& field : part->loginFields(fields)) login.emplace_back(field, tableValue(fields, field));
    return login;
}

bool PagePosts::handsTypingBack(Verdict v) {
    return v == Verdict::OwnEarlier || v == Verdict::Answered || v == Verdict::Spent || v == Verdict::Dropped;
}

// The one owner of a post of a page that is none of this session's (its session ended: timed out,
// ended to make room, the server restarted), whichever tab sends it and whether or not it is the
// session's first request. A visitor's post needs nothing of the session that ended: while nobody
// is logged in, it is served as a post of the page shown (a session's first request takes no post
// of its own), and what needs a login says so. Anything else acts on nothing but a login, and says
// that the session had ended, or to a user logged in since, that the page was of a session that ended.
void PagePosts::endedPost(const Variant& fields, const Variant& mess, const std::string& posted) {
    const PageJudge::Page claimed = PageJudge::claimed(posted);
    goOnIn(claimed.language);
    const std::vector<std::string> shares = splitTexts(claimed.parts);
    for (size_t i = 0; i < parts_.size(); ++i)
        parts_[i]->claimedPost(claimed.user, i < shares.size() ? shares[i] : std::string(), fields);
    const bool visitors = std::any_of(parts_.begin(), parts_.end(), [](const PagePart* p) { return p->servesVisitors(); });
    if (!posted.empty() && visitors && person_().empty()) {
        endedLogin_ = !claimed.user.empty();
        fields.object()->call("deleteValueByKey", {controller_ + ".form"});
        return handOn(fields, fieldsOf(fields), mess, shown_());
    }
    std::vector<std::pair<std::string, Variant>> kept = loginOf(fields);
    if (kept.empty()) {
        if (!person_().empty()) {
            sayNotTaken("page.unknown");
        } else {
            // A post without the session's cookie (the browser lost it) reached no session that
            // could have acted on it; one that names a session this server does not hold may have
            // been acted on by it before it ended (its server restarted during the write).
            const bool named = !variantToText(tableValue(requestElement(mess, IHTTPRequest::CookieFields), "SID")).empty();
            const std::string written = named ? endedWrite(fields) : std::string();
            for (PagePart* part : parts_) part->sayEnded(fields, written);
        }
    }
    fields.object()->call("clear");
    for (const auto& [key, value] : kept) tableAdd(fields, key, value);
}

// Each part's seal is asked, unchecked: its session's key ended with it. A part that writes no
// record (none but the order forms do) answers nothing.
std::string PagePosts::endedWrite(const Variant& fields) {
    for (int32_t i = 0, n = live(fields) ? tableCount(fields) : 0; i < n; ++i) {
        const std::string key = tableKey(fields, i);
        if (key.size() <= 5 || !text::iequals(std::string_view(key).substr(key.size() - 5), ".form")) continue;
        const std::string part = key.substr(0, key.size() - 5);
        const Variant component = page_.component(part);
        if (text::iequals(part, controller_) || !live(component)) continue;
        try {
            const std::string share = PageJudge::claimedShare(variantToText(tableValue(fields, key)));
            const std::string written = component.object()->call("endedWrite", {fields, share, enter_}).toText();
            if (!written.empty()) return written;
        } catch (const quellon::AutomationError&) {
            // a part without writes
        }
    }
    return {};
}

bool PagePosts::stays(const Variant& fields, const Variant& mess) {
    if (!std::exchange(reposting_, false) && moveBack(fields, mess)) return false;
    sayVerdict(fields);
    return true;
}

// The post kept since a logout goes to its page, as one of the user's earlier login.
void PagePosts::restoreKept(const Variant& mess) {
    std::optional<PageJudge::KeptPost> kept = judge_.takeKeptFor(person_());
    const Variant fields = requestElement(mess, IHTTPRequest::ContentFields);
    if (!kept || !live(fields) || kept->panel.empty() || !page_.permitted(kept->panel)) return;
    judge_.judge(kept->token, person_());
    if (judge_.verdict() != Verdict::OwnEarlier) return;
    std::vector<std::pair<std::string, Variant>> post;
    for (auto& [key, value] : kept->fields) post.emplace_back(std::move(key), Variant(std::move(value)));
    handOn(fields, std::move(post), mess, kept->panel);
}

// The post goes to the components of that page once the focus is there; meanwhile its fields are
// emptied, so that nothing of the page shown now takes them.
void PagePosts::handOn(const Variant& fields, std::vector<std::pair<std::string, Variant>> post, const Variant& mess,
                       const std::string& panel) {
    moved_ = std::move(post);
    fields.object()->call("clear");
    movedFields_ = fields;
    movedRequest_ = requestOf(mess);
    page_.focus(panel);
    sendOnlyTo(page_.session(), settled::REPOST, page_.self(), controller_);
}

std::vector<std::pair<std::string, Variant>> PagePosts::fieldsOf(const Variant& fields) {
    std::vector<std::pair<std::string, Variant>> post;
    for (int32_t i = 0, n = tableCount(fields); i < n; ++i) {
        std::string key = tableKey(fields, i);
        Variant value = tableValue(fields, key);
        post.emplace_back(std::move(key), std::move(value));
    }
    return post;
}

std::vector<std::string> PagePosts::partsSealing(const Variant& fields) const {
    std::vector<std::string> parts;
    for (int32_t i = 0, n = live(fields) ? tableCount(fields) : 0; i < n; ++i) {
        const std::string key = tableKey(fields, i);
        const size_t dot = key.size() > 5 ? key.size() - 5 : std::string::npos;
        if (dot == std::string::npos || !text::iequals(std::string_view(key).substr(dot), ".form")) continue;
        std::string part = key.substr(0, dot);
        if (!text::iequals(part, controller_) && judge_.sealedBy(part, variantToText(tableValue(fields, key))))
            parts.push_back(std::move(part));
    }
    return parts;
}

// What the page drawn now says of a post not acted on. A part that sealed its share of the
// page says for itself what became of what was typed there.
void PagePosts::sayVerdict(const Variant& fields) {
    // One sentence: that nothing was done, and whether what was typed is back in its boxes.
    const std::string kept = typingKept_ ? "Kept" : "";
    switch (judge_.verdict()) {
    case Verdict::OwnEarlier:
        if (partsSealing(fields).empty()) sayNotTaken("page.ownEarlierLogin" + kept);
        return;
    case Verdict::Answered:
        if (partsSealing(fields).empty()) sayNotTaken("page.answered" + kept);
        return;
    case Verdict::Spent: return sayNotTaken("page.spent" + kept);
    case Verdict::Dropped: return sayNotTaken("page.dropped" + kept);
    case Verdict::Earlier: return sayNotTaken("page.earlierLogin");
    case Verdict::AfterLogout:
        for (PagePart* part : parts_) part->sayLoggedOut();
        return;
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
// of the same user, or one answered before or too old, goes back to him the same way, with nothing
// of it acted on and what he typed back in its boxes.
bool PagePosts::moveBack(const Variant& fields, const Variant& mess) {
    const Verdict v = judge_.verdict();
    const std::string& from = judge_.posted().panel;
    if ((v != Verdict::Fresh && !handsTypingBack(v)) || !live(fields) || from.empty() || !page_.loggedIn() ||
        !page_.permitted(from) || text::iequals(from, shown_()))
        return false;
    for (const PagePart* part : parts_)
        if (part->keepsPostsOf(from)) return false;
    handOn(fields, fieldsOf(fields), mess, from);
    return true;
}

void PagePosts::repost(const std::string& root) {
    if (!live(movedFields_)) return;
    for (const auto& [key, value] : moved_) tableAdd(movedFields_, key, value);
    moved_.clear();
    movedFields_ = Variant();
    reposting_ = true;
    Variant args[5] = {msg::PROCESS_FORM, page_.self(), root, msg::FOCUSED_VISIBLE, std::exchange(movedRequest_, Variant())};
    page_.session().invokeByName("sendMessage", quellon::MethodOrGet, args);
}

void PagePosts::goOnIn(const std::string& language) {
    // Only a language the application writes: the token of a page of a session that ended is not signed any more.
    if (language.empty() || tableValue(tableValue(globals_, "initList"), language + ".DateFormat").isEmpty()) return;
    if (const Variant loc = localizer(); live(loc)) loc.object()->put("currentLanguage", language);
}

void PagePosts::settleAnswer() {
    if (judge_.verdict() == Verdict::Repeat) repeatLabels();
    else keepLabels();
}

// Only the labels that say something are kept (a request empties them all at its start), with
// the records a logout was warned of, so that a repeat of the post warns as the first did.
void PagePosts::keepLabels() {
    if (judge_.verdict() != Verdict::Fresh) return;
    std::vector<std::string> labels{message_};
    if (pageNotice_ != message_) labels.push_back(pageNotice_);
    for (const PagePart* part : parts_) part->answerLabels(labels);
    std::vector<std::string> said;
    for (const std::string& label : labels)
        if (std::string text = label.empty() ? std::string() : page_.editText(label); !text.empty()) {
            said.push_back(label);
            said.push_back(std::move(text));
        }
    if (!warned_.empty()) said.insert(said.begin(), {std::string(), warned_});
    judge_.keepAnswer(controller_, joinedTexts(said));
    // What the answer was about: the page it was drawn on and what that page showed.
    judge_.keepAnswer(controller_ + ".where", whereNow());
    std::string named;
    for (PagePart* part : parts_) named += part->namedAnswer();
    if (!named.empty()) judge_.keepAnswer(controller_ + ".named", named);
}

std::string PagePosts::whereNow() {
    std::vector<std::string> shown{shown_()};
    for (PagePart* part : parts_) shown.push_back(part->pageShare());
    return joinedTexts(shown);
}

// A repeat says what the first answer said, where the page as it stands now shows what that answer
// was about. Elsewhere it names the record the answer made, or says that nothing was done again,
// and claims nothing of what is shown now.
void PagePosts::repeatLabels() {
    const std::vector<std::string> said = splitTexts(judge_.firstAnswer(controller_));
    if (judge_.firstAnswer(controller_ + ".where") != whereNow()) {
        if (const std::string named = judge_.firstAnswer(controller_ + ".named"); !named.empty()) say(named);
        else if (!said.empty()) sayNotTaken("page.spent");
        return;
    }
    for (size_t i = 0; i + 1 < said.size(); i += 2) {
        if (said[i].empty()) warned_ = said[i + 1];
        else page_.setLabel(said[i], said[i + 1]);
    }
}

void PagePosts::sayNotTaken(const std::string& key) {
    // The reader of a page may have turned the session to another language in another tab since.
    const std::string& posted = judge_.posted().language;
    const std::string language = posted.empty() ? sessionLanguage(localizer()) : posted;
    std::string text;
    const Variant texts = tableValue(globals_, "textManager");
    if (!language.empty() && live(texts)) {
        try {
            Variant result = "";
            if (quellon::objectOf(texts, "getText").call("getText", {key, language, Variant::byRef(result)}).toBool())
                text = result.toText();
        } catch (const std::exception& e) {
            page_.log(2, "PageControl.text", std::string("Error: ") + e.what());
        }
    }
    page_.setLabel(pageNotice_, text.empty() ? key : text);
}

// The token names the page drawn, so that a post is read against the page it came from.
std::string PagePosts::pageToken() {
    std::vector<std::string> shares;
    for (PagePart* part : parts_) shares.push_back(part->pageShare());
    return judge_.give({sessionLanguage(localizer()), person_(), shown_(), warned_, joinedTexts(shares)});
}

// A click comes once every component has taken the post's fields: the order forms hold what it
// typed. A logout names the records with changes not saved, once; a logout from the page that
// named them drops them, and one from any other page names them again.
bool PagePosts::mayLogOut() {
    std::string named;
    for (const auto& [part, record] : unsaved_)
        if (!record.empty()) named += (named.empty() ? "" : ", ") + record;
    if (named.empty() || (judge_.verdict() == Verdict::Fresh && judge_.posted().warned == named)) return true;
    warned_ = named;
    std::string t = page_.text(named.find(',') == std::string::npos ? "logout.unsaved" : "logout.unsavedMany");
    if (const size_t at = t.find("%1"); at != std::string::npos) t.replace(at, 2, named);
    page_.setLabel(pageNotice_, t);
    return false;
}

void PagePosts::holdsUnsaved(const std::string& part, const std::string& record) {
    for (auto& [p, r] : unsaved_)
        if (text::iequals(p, part)) return void(r = record);
    if (!record.empty()) unsaved_.emplace_back(part, record);
}

void PagePosts::loginChanged(bool loggedIn) {
    judge_.leave();
    // What was kept of a post since a logout goes back to its user once his login is done.
    if (loggedIn && live(request_)) sendOnlyTo(page_.session(), settled::RESTORE, page_.self(), controller_, request_);
    unsaved_.clear();
}

void PagePosts::release() {
    judge_ = PageJudge();
    unsaved_.clear();
    moved_.clear();
    movedFields_ = movedRequest_ = request_ = globals_ = Variant();
}

Variant PagePosts::localizer() {
    try {
        return page_.session().get("localizer");
    } catch (const std::exception&) {
        return {};
    }
}

PageLocales PagePosts::locales() {
    return pageLocales(tableValue(globals_, "initList"), judge_.posted().language, sessionLanguage(localizer()));
}

bool PagePosts::languageChanged() {
    const std::string& posted = judge_.posted().language;
    return !posted.empty() && posted != sessionLanguage(localizer());
}
