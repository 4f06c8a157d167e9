#include "demo/control/order_form.h"

#include <algorithm>
#include <utility>
#include <stdexcept>

#include "demo/control/language_locale.h"
#include "demo/control/order_form_page.h"
#include "demo/control/session_objects.h"
#include "demo/control/tag_entries.h"
#include "demo/control/user_traces.h"
#include "lib/string_tokenizer.h"
#include "platform/automation/factory.h"
#include "platform/text/casefold.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;
namespace text = quellon::text;

namespace {

// What a button of the form may do.
const std::vector<std::string> actions = {"enter", "new", "newline", "save", "deleteline", "post"};

// Captions separated by "|", an empty one kept in its place (the blank option 0).
std::vector<std::string> captionsOf(const std::string& list) {
    std::vector<std::string> out;
    for (size_t from = 0;;) {
        const size_t bar = list.find('|', from);
        out.push_back(TrimSpaces(list.substr(from, bar == std::string::npos ? std::string::npos : bar - from)));
        if (bar == std::string::npos) return out;
        from = bar + 1;
    }
}

}  // namespace

const quellon::ClassInfo& TOrderForm::staticClassInfo() {
    using T = TOrderForm;
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<T>("QuellonDemo.OrderForm", "{3B7D2C94-1E5A-4F08-A6C3-9D4E8B2F1A67}", "TOrderForm")
            .method("onHTMLTagInit", 1, inherited<T>(&T::onHTMLTagInit))
            .method("init", 2, &T::init)
            .method("processMessage", 3, &T::processMessage)
            .method("onHTMLTag", 5, inherited<T>(&T::onHTMLTag))
            .outMethod("getResponse", 6, &T::getResponse)
            .get("name", 9, inherited<T>(&T::name))
            .get("visible", 4, inherited<T>(&T::visible))
            .put("visible", 4, inherited<T>(&T::setVisible))
            .get("user", 14, inherited<T>(&T::user))
            .put("user", 14, inherited<T>(&T::setUser))
            .get("unsaved", 20, &T::unsaved)
            .method("endedWrite", 21, &T::endedWrite)
            .get("repeatCount", 4094, inherited<T>(&T::repeatCount))
            .put("repeatCount", 4094, inherited<T>(&T::setRepeatCount))
            .get("repeatIndex", 4095, inherited<T>(&T::repeatIndex))
            .put("repeatIndex", 4095, inherited<T>(&T::setRepeatIndex));
    return info;
}

TOrderForm::TOrderForm() : TComponent("TOrderForm") {}

void TOrderForm::init(const Variant& globals, const std::string& name, const Variant& params) {
    initNames(globals, name);
    TagReader tag(params, "order form");
    user_ = tag.text("user");
    visibleAccessLevel_ = tag.number("visibleAccessLevel", -1);
    control_ = tag.text("control");
    guard_ = tag.text("guard");
    layout_.table = tag.number("table", 0);
    layout_.lineTable = tag.number("lineTable", 0);
    layout_.docType = tag.number("docType", 0);
    auto fieldsOf = [&](const char* key) {
        // Sized once: every session's forms keep these lists.
        const std::vector<std::string> entries = tag.list(key);
        std::vector<FormField> out;
        out.reserve(entries.size());
        for (const std::string& e : entries) {
            const size_t colon = e.find(':');
            if (auto no = parseInteger(e.substr(0, colon)); no && *no > 0)
                out.push_back({*no, colon == std::string::npos ? e : e.substr(colon + 1)});
        }
        return out;
    };
    auto numbersOf = [&](const char* key) {
        std::vector<int32_t> out;
        for (const FormField& f : fieldsOf(key)) out.push_back(f.no);
        return out;
    };
    layout_.fields = fieldsOf("fields");
    layout_.lineFields = fieldsOf("lineFields");
    // "5:|G/L Account|Item; …": the captions of a line field's option values, from 0 up.
    for (const std::string& e : listParam(tag.text("lineOptions"), ";")) {
        const size_t colon = e.find(':');
        const std::optional<int> no = colon == std::string::npos ? std::nullopt : parseInteger(e.substr(0, colon));
        for (FormField& f : layout_.lineFields)
            if (no && f.no == *no) f.options = captionsOf(e.substr(colon + 1));
    }
    // The rules read more of the record than the form shows: the template
    // names what is loaded and kept beside the fields shown.
    layout_.loadFields = numbersOf("load");
    layout_.lineLoadFields = numbersOf("lineLoad");
    layout_.partnerFields = numbersOf("partnerFields");
    layout_.nonNegative = numbersOf("nonNegative");
    // The validation module marks a document to be posted in the field its init value names.
    if (const Variant init = tableValue(globals_, "initList"); live(init))
        if (const auto field =
                parseInteger(variantToText(tableValue(init, "Table" + std::to_string(layout_.table) + "ToProcessField"))))
            layout_.markField = *field;
    buttons_ = tag.entries<Button>("buttons");
    for (const Button& b : buttons_)
        if (std::find(actions.begin(), actions.end(), b.action) == actions.end())
            throw std::invalid_argument("The order form's buttons entry for " + b.button + " names action=" + b.action +
                                        ", which is none of enter, new, newline, save, deleteline, post");
    if (const std::optional<Open> open = tag.entry<Open>("open")) open_ = *open;
    tag.finish();
}

void TOrderForm::processMessage(const Variant& mess) {
    switch (messageId(mess)) {
    case msg::INIT_LINKS: linkUserAndReceiver(); break;
    case compmsg::CLICK: {
        Variant sender = quellon::objectOf(mess, "processMessage").get("sender");
        if (live(sender)) onClick(sender.object()->get("name").toText());
        break;
    }
    case msg::REQUEST_BEGIN:
        formTaken_ = false;
        verdict_ = Verdict::None;
        showed_ = Showed::Nothing;
        postedLanguage_.clear();
        break;
    case msg::PROCESS_FORM: {
        // (REQUEST_BEGIN reaches only the listeners where the application names them.)
        stale_ = false;
        // A page that offered them posts them: its post reaches the check of what it showed. The
        // buttons after the form in the page hear the post after it.
        if (withheld_) offerActions(true);
        message_.clear();
        warned_.clear();
        record_.clearNotes();
        const Variant posted = postedFields(mess);
        if (allowed()) {
            readToken(posted);
            readLocale();
            // Boxes of a page that showed something else, or that was posted before, are not
            // taken: their rows and values belong to what that page showed. They come back as
            // typed, not saved; a page of another record gets that record back.
            if (showed_ == Showed::Nothing) {
                if (postsBoxes(posted)) postAllows("take");
            } else if (acting(verdict_)) {
                const auto digest = [j = judge()](const std::string& box, const std::string& value) {
                    return j ? j->digest(box, value) : std::string();
                };
                // A page of the record as another page of the session changed it since is taken as
                // one of another browser: nothing of it, what it changed beside its boxes.
                // So is one of the record at other versions than the session's (read again since).
                stale_ = showed_ == Showed::Same &&
                         (!record_.viewedAs(postedView_, digest) || postedVersions_ != digest("v", record_.versions()));
                if (stale_)
                    typing_.keepYours(posted, name_ + ".", postedView_, digest);
                else if (showed_ == Showed::Same)
                    typing_.takePosted(posted, name_ + ".", postedView_, digest);
                else if (showed_ == Showed::Moved)
                    typing_.keepMoved(posted, name_ + ".", postedIdentity_, "form.moved");
                else
                    keepTyped(posted, "form.otherRecord");
            } else {
                switch (verdict_) {
                case Verdict::Repeat: repeatAnswer(postedAnswer_); break;
                case Verdict::OwnEarlier: keepTyped(posted, "form.loggedOut"); break;
                case Verdict::Answered: keepTyped(posted, "form.answered"); break;
                case Verdict::Spent: keepTyped(posted, "form.spentKept"); break;
                case Verdict::Dropped: keepTyped(posted, "form.droppedKept"); break;
                case Verdict::Unknown: keepTyped(posted, "form.unknownKept"); break;
                default: break;  // a page of another user's login: nothing of it is looked at
                }
            }
        }
        formTaken_ = true;
        reportUnsaved();
        // A button placed before the form in the page clicks before the form has taken its
        // fields: its action waits for this message. A button after the form acts at once.
        sendOnlyTo(session(), settled::FORM, self_, name_);
        break;
    }
    case settled::FORM: runAction(); break;
    // The number box shows the number of the order on the page, whatever was typed there; a page
    // that warned that an Open drops changes shows the number that Open again opens.
    case msg::BEFORE_RENDER:
        if (record_.loaded() && allowed())
            if (Variant edit = component(open_.edit); live(edit))
                edit.object()->put("text", warned_.rfind("open ", 0) == 0 ? warned_.substr(5) : record_.number());
        break;
    // The user left: the next one starts from an empty form. Its pages given out are never acted
    // on again; one posted after the same user logged in again shows its record with what was
    // typed, and brings nothing into the form of any other user.
    case USER_LEFT:
        record_.forget();
        erp_.forgetFailure();
        warned_.clear();
        message_.clear();
        pendingAction_.clear();
        break;
    case msg::RELEASE_COMPONENT:
        found_.release();
        record_.drop();
        releaseLinks();
        break;
    default: break;
    }
}

// Only a logged-in user works on the form, only while it is shown to him,
// and only when his permissions show the guard (the list the form belongs to).
bool TOrderForm::allowed() {
    if (!visible()) return false;
    Variant ctl = component(control_);
    if (!live(ctl) || !ctl.object()->get("loggedIn").toBool()) return false;
    if (guard_.empty()) return true;
    Variant guard = component(guard_);
    return live(guard) && guard.object()->get("visible").toBool();
}

// The button must be on the page for this user: shown (his permissions hide
// the others) and enabled at his access level. A forged post of a button he
// does not see does nothing.
bool TOrderForm::buttonAllows(const std::string& sender) {
    Variant b = component(sender);
    if (!live(b)) return false;
    quellon::Object& button = *b.object();
    return button.get("visible").toBool() && button.get("enabled").toBool();
}

// ---- the page a post came from ----

// Opening reads and may come from any page. A new document needs a page of this form, whatever
// it showed; every other action works on the rows and values its page showed, which must be
// what the session holds. A page is posted once: a reload or a page brought back does nothing.
bool TOrderForm::postAllows(const std::string& action) {
    if (action == "open") return true;
    if (action == "new" && acting(verdict_) && showed_ != Showed::Nothing) return true;
    // A page that could not show the record's lines acts on nothing of it.
    if (fresh() && record_.unread()) return say(text("form.unreadPage")), false;
    if (fresh()) return true;
    // A page whose boxes came back says so already; one without this form's seal is said here.
    if (stale_) say(text("form.changedElsewhere"));
    else if (acting(verdict_) && showed_ == Showed::Moved) say(text("form.moved"));
    else if (showed_ == Showed::Nothing) say(text(verdict_ == Verdict::Unknown ? "form.unknownPage" : "form.spent"));
    return false;
}

void TOrderForm::readToken(const Variant& posted) {
    postedIdentity_.clear();
    postedView_.clear();
    postedVersions_.clear();
    postedWarned_.clear();
    postedAnswer_.clear();
    const quellon::Link<IPageJudge> j = judge();
    if (!j) return;
    const Variant v = live(posted) ? tableValue(posted, name_ + ".form") : Variant();
    IPageJudge::Post post = j->judgedPost(name_, v.isEmpty() || v.isNull() ? std::string() : v.toText());
    postedLanguage_ = post.language;
    verdict_ = post.verdict;
    // A post of a page without this form, or with a seal that is not of its page.
    if (!post.share) return;
    // What the page showed, what it warned of, the versions of its records and the digests of its
    // boxes' values, a line each.
    std::string_view share = *post.share;
    auto line = [&share] {
        const size_t end = share.find('\n');
        const std::string_view out = share.substr(0, end);
        share = end == std::string_view::npos ? std::string_view() : share.substr(end + 1);
        return std::string(out);
    };
    postedIdentity_ = line();
    postedWarned_ = line();
    postedVersions_ = line();
    postedView_ = std::string(share);
    if (verdict_ == Verdict::Repeat) postedAnswer_ = std::move(post.firstAnswer);
    const std::string shownNumber = postedIdentity_.substr(0, postedIdentity_.find('|'));
    showed_ = postedIdentity_ == record_.identity()                                     ? Showed::Same
              : shownNumber.empty() || text::iequals(shownNumber, record_.number()) ? Showed::Moved
                                                                                    : Showed::Other;
    // Only its own user sees again what was typed on a page of a login that ended, and only on the
    // record it showed; of another user's login nothing is looked at.
    if ((verdict_ == Verdict::OwnEarlier && shownNumber.empty()) || verdict_ == Verdict::Earlier ||
        verdict_ == Verdict::AfterLogout)
        verdict_ = Verdict::Earlier;
}

// The record the session holds with changes not saved is not dropped for another page's record
// without the warning of Open. The page's own record keeps what was typed beside it as it stands.
void TOrderForm::keepTyped(const Variant& posted, const std::string& why) {
    const std::string shownNumber = postedIdentity_.substr(0, postedIdentity_.find('|'));
    if (showed_ != Showed::Other) return typing_.keepMoved(posted, name_ + ".", postedIdentity_, why);
    if (record_.loaded() && record_.unsaved()) return say(text("form.otherRecordHeld", record_.number(), shownNumber));
    typing_.keepPosted(posted, name_ + ".", postedIdentity_, why);
}

quellon::Link<IPageJudge> TOrderForm::judge() { return quellon::Link<IPageJudge>(component(control_)); }

// Kept with the record it was about, and worded as well by that record's number: a repeat shown
// with another record claims nothing of the one shown.
void TOrderForm::keepAnswer() {
    std::string named;
    if (!message_.empty() && record_.loaded()) {
        const std::string no = record_.number();
        named = message_ == text("form.saved")                ? text("form.savedNamed", no)
                : message_ == text("form.posted") || message_ == text("form.postedAlready", no) ? text("form.postedNamed", no)
                : message_ == text("form.newDocument", no) ? text("form.newDocumentNamed", no)
                                                               : text("form.answeredNamed", no);
    }
    std::vector<std::string> said{message_, warned_, record_.loaded() ? record_.number() : std::string(), named};
    for (std::string& note : record_.notes()) said.push_back(std::move(note));
    if (const quellon::Link<IPageJudge> j = judge()) j->keepAnswer(name_, joinedTexts(said));
}

void TOrderForm::repeatAnswer(const std::string& first) {
    std::vector<std::string> said = splitTexts(first);
    if (said.size() < 4) return;
    const std::string shown = record_.loaded() ? record_.number() : std::string();
    if (!text::iequals(said[2], shown)) return say(said[3]);
    message_ = said[0];
    warned_ = said[1];
    said.erase(said.begin(), said.begin() + 4);
    record_.restoreNotes(said);
}

bool TOrderForm::postsBoxes(const Variant& posted) const {
    if (!live(posted)) return false;
    const std::string boxes = name_ + ".";
    for (int32_t i = 0, n = tableCount(posted); i < n; ++i) {
        const std::string key = tableKey(posted, i);
        if (key.size() > boxes.size() + 1 && text::iequals(std::string_view(key).substr(0, boxes.size()), boxes) &&
            (key[boxes.size()] == 'h' || key[boxes.size()] == 'l'))
            return true;
    }
    return false;
}

void TOrderForm::onClick(const std::string& sender) {
    if (!allowed() || !buttonAllows(sender)) return;
    if (text::iequals(sender, open_.button)) pendingAction_ = "open";
    for (const Button& b : buttons_)
        if (text::iequals(sender, b.button)) pendingAction_ = b.action;
    if (formTaken_) runAction();
}

// The logout learns at once whether the action left changes not saved.
void TOrderForm::runAction() {
    act();
    reportUnsaved();
}

void TOrderForm::act() {
    std::string action = std::move(pendingAction_);
    pendingAction_.clear();
    if (action.empty() || !allowed()) return;
    // Enter in a box of the form: the number box opens the order typed there,
    // any other box saves what was typed.
    Variant edit = component(open_.edit);
    const std::string numberTyped = live(edit) ? edit.object()->get("text").toText() : std::string();
    if (action == "enter")
        action = !numberTyped.empty() && !text::iequals(numberTyped, record_.number()) ? "open" : "save";
    if (!postAllows(action)) return;
    // Leaving a record with changes not saved says so once: the same Open again, from the page that
    // said so, drops them. The warned page's number box holds the number that Open opens.
    if ((action == "open" || action == "new") && record_.loaded() && record_.unsaved()) {
        const std::string target = action == "open" ? "open " + numberTyped : "new";
        if (!fresh() || !text::iequals(postedWarned_, target)) {
            warned_ = target;
            return say(text("form.leaving", record_.number(), buttonCaption(action == "open" ? open_.button : newButton())));
        }
    }
    // A value the form refused holds every action on the record: a new line
    // or a save would go ahead without what the user typed.
    if (record_.refused() && action != "open" && action != "new")
        return say(record_.refusalSentence(action == "save"));
    if (action == "open") {
        if (live(edit)) record_.open(numberTyped);
    } else if (action == "new") {
        writes_.insertDocument();
        // A New that failed leaves no order on the form, nor the number of the one before in its box.
        if (!record_.loaded() && live(edit)) edit.object()->put("text", std::string());
    } else if (action == "newline") {
        writes_.insertLine();
    } else if (action == "save") {
        writes_.save();
    } else if (action == "deleteline") {
        writes_.deleteLine();
    } else if (action == "post") {
        writes_.post();
    }
}

// The logout asks the page controller which records hold changes not saved: it is told as soon as
// the form has taken a post and after each action.
void TOrderForm::reportUnsaved() {
    if (const quellon::Link<IPageJudge> j = judge()) j->holdsUnsaved(name_, unsaved());
}

std::string TOrderForm::endedWrite(const Variant& fields, const std::string& share, const std::string& enter) {
    const std::string no = share.substr(0, share.find_first_of("|\n"));
    if (no.empty() || !live(fields)) return {};
    for (const Button& b : buttons_)
        if (b.action != "new" && !tableValue(fields, b.button).isEmpty()) return no;
    // Enter saves, unless the number box holds another number, which it opens.
    if (enter.empty() || tableValue(fields, enter).isEmpty()) return {};
    const std::string typed = variantToText(tableValue(fields, open_.edit));
    return typed.empty() || text::iequals(typed, no) ? no : std::string();
}

std::string TOrderForm::unsaved() { return record_.loaded() && record_.unsaved() ? record_.number() : std::string(); }

void TOrderForm::offerActions(bool offer) {
    withheld_ = !offer;
    for (const Button& b : buttons_)
        if (b.action == "save" || b.action == "post" || b.action == "newline" || b.action == "deleteline")
            if (Variant button = component(b.button); live(button)) button.object()->put("enabled", offer);
}

std::string TOrderForm::newButton() const {
    for (const Button& b : buttons_)
        if (b.action == "new") return b.button;
    return {};
}

// A button's caption in the page's language.
std::string TOrderForm::buttonCaption(const std::string& button) {
    const Variant b = component(button);
    return live(b) ? sessionText(b.object()->get("text").toText()) : button;
}

// ---- what the form's parts ask of it ----

// The page language's numbers and dates, as its lists show them (the application's
// language records), read at each request: the language may change between two. What
// a page posts is read in the language that page was drawn in.
void TOrderForm::readLocale() {
    const PageLocales l = pageLocales(tableValue(globals_, "initList"), postedLanguage_, language());
    record_.setLocales(l.shown, l.posted);
}

std::string TOrderForm::language() {
    try {
        return sessionLanguage(session().get("localizer"));
    } catch (const std::exception&) {
        return {};
    }
}

Variant TOrderForm::moduleHost() { return session().get("isconn"); }

Variant TOrderForm::erpGateway() { return tableValue(globals_, "NF20Gateway"); }

void TOrderForm::log(int32_t level, const std::string& source, const std::string& t) { writeLog(level, source, t); }

// A box's caption as the page's language writes it: the application's text for the
// form's box ("soForm.h21", "soForm.l.f15"), or the template's words where it has none.
std::string TOrderForm::caption(const FormField& f, bool line) {
    return textOr(name_ + (line ? ".l.f" : ".h") + std::to_string(f.no), f.caption);
}

// An option's caption ("soForm.l.f5.2" for the Item of a line's type), or the template's words where it has none.
std::string TOrderForm::option(const FormField& f, size_t value) {
    const std::string& own = f.options[value];
    return own.empty() ? own : textOr(name_ + ".l.f" + std::to_string(f.no) + "." + std::to_string(value), own);
}

std::string TOrderForm::textOr(const std::string& key, const std::string& fallback) {
    const std::string t = sessionText(key);
    return t.empty() || t == key ? fallback : t;
}

std::string TOrderForm::text(const std::string& key, const std::string& typed, const std::string& detail) {
    // A form may word a text its own way ("custForm.form.changedElsewhere" speaks of a customer).
    std::string t = textOr(name_ + "." + key, textOr(key, {}));
    for (auto [mark, with] : {std::pair<const char*, const std::string*>{"%1", &typed}, {"%2", &detail}})
        for (size_t at = t.find(mark); at != std::string::npos; at = t.find(mark, at + with->size()))
            t.replace(at, 2, *with);
    return t;
}

void TOrderForm::say(const std::string& t) {
    message_ = t;
    erp_.forgetFailure();
}

// ---- the page ----

std::string TOrderForm::getResponse() {
    const quellon::Link<IPageJudge> j = judge();
    // What another user left in the session is never shown: a user who may not
    // work on the form (logged out, or without the guard) finds it empty.
    if (!allowed()) {
        record_.drop();
        message_.clear();
        reportUnsaved();
        return {};
    }
    readLocale();
    // Lines that could not be read are read again for each page, which shows none while they cannot be.
    if (record_.loaded() && record_.unread()) record_.readAgain();
    if (const bool unread = record_.loaded() && record_.unread(); unread != withheld_) offerActions(!unread);
    std::string share = record_.identity() + "\n" + warned_ + "\n";
    if (j) {
        share += j->digest("v", record_.versions()) + "\n";
        share += record_.view([&](const std::string& box, const std::string& value) { return j->digest(box, value); });
        keepAnswer();
    }
    reportUnsaved();
    // The warning belongs to this page alone: the session's next page warns of nothing.
    warned_.clear();
    return OrderFormPage(layout_, record_, *this, name_).draw(j ? j->sealShare(name_, share) : std::string(), message_);
}
