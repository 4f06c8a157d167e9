#include "demo/control/order_form.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "components/basic/language_locale.h"
#include "demo/control/form_input.h"
#include "demo/control/record_merge.h"
#include "demo/control/session_objects.h"
#include "demo/control/tag_entries.h"
#include "demo/control/typed_text.h"
#include "demo/control/user_traces.h"
#include "lib/string_tokenizer.h"
#include "platform/automation/convert.h"
#include "platform/automation/factory.h"
#include "platform/text/casefold.h"
#include "platform/text/html.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::SafeArray;
using quellon::Variant;
namespace text = quellon::text;

namespace {

Variant fieldArray(const std::vector<int32_t>& fields) {
    SafeArray a = SafeArray::vector(0, static_cast<int32_t>(fields.size()) - 1);
    for (size_t i = 0; i < fields.size(); ++i) a.at(static_cast<int32_t>(i)) = fields[i];
    return Variant(std::move(a));
}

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
            .get("repeatCount", 4094, inherited<T>(&T::repeatCount))
            .put("repeatCount", 4094, inherited<T>(&T::setRepeatCount))
            .get("repeatIndex", 4095, inherited<T>(&T::repeatIndex))
            .put("repeatIndex", 4095, inherited<T>(&T::setRepeatIndex));
    return info;
}

TOrderForm::TOrderForm() : TComponent("TOrderForm") {}

void TOrderForm::init(const Variant& globals, const std::string& name, const Variant& params) {
    initNames(globals, name);
    user_ = textParam(params, "user");
    visibleAccessLevel_ = levelParam(params, "visibleAccessLevel");
    control_ = textParam(params, "control");
    guard_ = textParam(params, "guard");
    table_ = numberParam(params, "table", 0);
    lineTable_ = numberParam(params, "lineTable", 0);
    docType_ = numberParam(params, "docType", 0);
    auto fieldsOf = [&](const char* key) {
        // Sized once: every session's forms keep these lists.
        const std::vector<std::string> entries = listParam(textParam(params, key));
        std::vector<Field> out;
        out.reserve(entries.size());
        for (const std::string& e : entries) {
            const size_t colon = e.find(':');
            if (auto no = parseInteger(e.substr(0, colon)); no && *no > 0)
                out.push_back({*no, colon == std::string::npos ? e : e.substr(colon + 1)});
        }
        return out;
    };
    fields_ = fieldsOf("fields");
    lineFields_ = fieldsOf("lineFields");
    // "5:|G/L Account|Item; …": the captions of a line field's option values, from 0 up.
    for (const std::string& e : listParam(textParam(params, "lineOptions"), ";")) {
        const size_t colon = e.find(':');
        const std::optional<int> no = colon == std::string::npos ? std::nullopt : parseInteger(e.substr(0, colon));
        for (Field& f : lineFields_)
            if (no && f.no == *no) f.options = captionsOf(e.substr(colon + 1));
    }
    // The rules read more of the record than the form shows: the template
    // names what is loaded and kept beside the fields shown.
    loadFields_ = fieldsOf("load");
    lineLoadFields_ = fieldsOf("lineLoad");
    for (const Field& f : fieldsOf("partnerFields")) partnerFields_.push_back(f.no);
    for (const std::string& e : listParam(textParam(params, "buttons"))) {
        std::vector<std::string> p = listParam(e, ":");
        if (p.size() == 2) buttons_.push_back({p[0], p[1]});
    }
    if (std::vector<std::string> p = listParam(textParam(params, "open"), ":"); p.size() == 2) {
        openButton_ = p[0];
        numberEdit_ = p[1];
    }
    for (const Field& f : fieldsOf("nonNegative")) nonNegative_.push_back(f.no);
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
        posted_ = Posted::None;
        break;
    case msg::PROCESS_FORM: {
        message_.clear();
        refusals_.clear();
        kept_.clear();
        yours_.clear();
        const Variant posted = postedFields(mess);
        if (allowed()) {
            readLocale();
            posted_ = readToken(posted);
            // Boxes of a page that showed something else, or that was posted before, are not
            // taken: their rows and values belong to what that page showed. A page of another
            // record gets that record back, with what was typed kept and not saved.
            if (posted_ == Posted::Fresh) takePosted(posted);
            else if (posted_ == Posted::Other) keepPosted(posted);
            else if (postsBoxes(posted)) postAllows("take");
        }
        formTaken_ = true;
        // A button placed before the form in the page clicks before the form has taken its
        // fields: its action waits for this message. A button after the form acts at once.
        sendOnlyTo(session(), settled::FORM, self_, name_);
        break;
    }
    case settled::FORM: runAction(); break;
    // The user left: the next one starts from an empty form. Its pages given out go too, so a
    // page kept from before brings nothing of the record into the form.
    case USER_LEFT:
        rec_ = xRec_ = lines_ = storedLines_ = Variant();
        refusals_.clear();
        kept_.clear();
        yours_.clear();
        tokens_ = PageTokens();
        leaving_.clear();
        message_.clear();
        failure_.clear();
        pendingAction_.clear();
        selectedRow_ = 0;
        saved_ = false;
        break;
    case msg::RELEASE_COMPONENT:
        found_.release();
        rec_ = xRec_ = lines_ = storedLines_ = Variant();
        tokens_ = PageTokens();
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
    if (action == "open" || posted_ == Posted::Fresh) return true;
    if (action == "new" && (posted_ == Posted::Moved || posted_ == Posted::Other)) return true;
    switch (posted_) {
    case Posted::Moved: say(formText("form.moved")); break;
    // Said when the page's record was opened again, with what was typed kept.
    case Posted::Other: break;
    case Posted::Dropped: say(formText("form.dropped")); break;
    case Posted::Unknown: say(formText("form.unknownPage")); break;
    default: say(formText("form.spent")); break;
    }
    return false;
}

TOrderForm::Posted TOrderForm::readToken(const Variant& posted) {
    postedIdentity_.clear();
    const Variant v = live(posted) ? tableValue(posted, name_ + ".form") : Variant();
    if (v.isEmpty() || v.isNull()) return Posted::None;
    const PageTokens::Taken taken = tokens_.take(v.toText());
    switch (taken.status) {
    case PageTokens::Status::Given: break;
    case PageTokens::Status::Spent: return Posted::Spent;
    case PageTokens::Status::Dropped: return Posted::Dropped;
    case PageTokens::Status::Unknown: return Posted::Unknown;
    }
    postedIdentity_ = taken.identity;
    if (taken.identity == identity()) return Posted::Fresh;
    const std::string shownNumber = taken.identity.substr(0, taken.identity.find('|'));
    return shownNumber.empty() || text::iequals(shownNumber, number()) ? Posted::Moved : Posted::Other;
}

// A page of another record than the session's now (another tab opened one since): that record
// is opened again, and what the page's boxes hold beyond it is kept in them, not saved yet.
void TOrderForm::keepPosted(const Variant& posted) {
    const std::string no = postedIdentity_.substr(0, postedIdentity_.find('|'));
    open(no);
    if (!rec_.isArray()) return;
    auto keep = [&](const std::string& key, const Variant& now) {
        const Variant v = tableValue(posted, name_ + "." + key);
        if (v.isEmpty() || v.isNull() || v.toText() == shown(now, postLocale_)) return;
        kept_.push_back({key, v.toText(), formText("form.unsaved")});
    };
    for (const Field& f : fields_)
        if (f.no != 1 && !(table_ != 18 && f.no == 3)) keep("h" + std::to_string(f.no), value(rec_, f.no, 1));
    // The lines' boxes only where the rows are those the page showed.
    if (identity() == postedIdentity_)
        for (int32_t row = 1; lines_.isArray() && row <= lines_.array().ubound(1); ++row)
            for (const Field& f : lineFields_)
                if (f.no != 4) keep("l" + std::to_string(row) + ".f" + std::to_string(f.no), value(lines_, f.no, row));
    say(formText("form.otherRecord", no));
}

bool TOrderForm::unsaved() const {
    return !refusals_.empty() || !kept_.empty() || !(rec_ == xRec_) || !(lines_ == storedLines_);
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

std::string TOrderForm::identity() const {
    std::string id = number();
    const int32_t last = lines_.isArray() ? lines_.array().ubound(1) : 0;
    for (int32_t row = 1; row <= last; ++row) id += (row == 1 ? "|" : ",") + shown(value(lines_, 4, row));
    return id;
}

std::string TOrderForm::giveToken() { return tokens_.give(identity()); }

void TOrderForm::onClick(const std::string& sender) {
    if (!allowed() || !buttonAllows(sender)) return;
    if (text::iequals(sender, openButton_)) pendingAction_ = "open";
    for (const Button& b : buttons_)
        if (text::iequals(sender, b.name)) pendingAction_ = b.command;
    if (formTaken_) runAction();
}

void TOrderForm::runAction() {
    std::string action = std::move(pendingAction_);
    pendingAction_.clear();
    if (action.empty() || !allowed()) return;
    // Enter in a box of the form: the number box opens the order typed there,
    // any other box saves what was typed.
    Variant edit = component(numberEdit_);
    const std::string numberTyped = live(edit) ? edit.object()->get("text").toText() : std::string();
    if (action == "enter") action = !numberTyped.empty() && !text::iequals(numberTyped, number()) ? "open" : "save";
    if (!postAllows(action)) return;
    // Leaving a record with changes not saved says so once: the same Open again drops them.
    if ((action == "open" || action == "new") && rec_.isArray() && unsaved()) {
        const std::string target = action == "open" ? "open " + numberTyped : "new";
        if (leaving_ != target) {
            leaving_ = target;
            return say(formText("form.leaving", number()));
        }
    }
    leaving_.clear();
    // A value the form refused holds every action on the record: a new line
    // or a save would go ahead without what the user typed.
    if (!refusals_.empty() && action != "open" && action != "new")
        return say(formText(action == "save" ? "form.notSaved" : "form.correctFirst"));
    if (action == "open") {
        if (live(edit)) open(numberTyped);
    } else if (action == "new") {
        insertDocument();
    } else if (action == "newline") {
        insertLine();
    } else if (action == "save") {
        save();
    } else if (action == "deleteline") {
        deleteLine();
    } else if (action == "post") {
        post();
    }
}

// ---- the record ----

// The text of a value as the form shows it: numbers and dates as the page's language writes them.
std::string TOrderForm::shown(const Variant& v, const text::Locale& locale) const {
    switch (v.type()) {
    case quellon::VarType::Empty:
    case quellon::VarType::Null: return {};
    case quellon::VarType::Bool: return v.toBool() ? "Yes" : "No";
    case quellon::VarType::R8:
    case quellon::VarType::R4: return quellon::formatR8(v.toR8(), locale);
    case quellon::VarType::Date: return text::formatDate(quellon::partsFromDate(v.date()), locale.shortDate);
    default: return v.toText();
    }
}

// The page language's numbers and dates, as its lists show them (the application's
// language records), read at each request: the language may change between two. What
// a page posts is read in the language that page was drawn in.
void TOrderForm::readLocale() {
    Variant localizer;
    try {
        localizer = session().get("localizer");
    } catch (const std::exception&) {
    }
    const PageLocales l = pageLocales(localizer, tableValue(globals_, "initList"));
    locale_ = l.shown;
    postLocale_ = l.posted;
}

// A command through the module host. The host hands the answer of an insert
// or update command back as the one cell of a table; a command that failed
// answers Empty, its text kept for the log.
Variant TOrderForm::call(const std::string& command, const Variant& params) {
    try {
        Variant host = session().get("isconn");
        Variant r = quellon::objectOf(host, "isconn")
                        .call("makeCalcResultSet",
                              {command, params, Variant(quellon::createObject("QApLib.FTable")), Variant()});
        if (command != "LoadData" && command != "Validate" && r.isArray() && r.array().dims() == 2 &&
            r.array().size() == 1)
            return r.array().at(r.array().lbound(1), r.array().lbound(2));
        return r;
    } catch (const std::exception& e) {
        failure_ = e.what();
        return {};
    }
}

Variant TOrderForm::load(int32_t table, const std::vector<Field>& fields,
                         const std::vector<std::pair<int32_t, std::string>>& filter) {
    std::vector<int32_t> cols = table == 18 ? std::vector<int32_t>{1} : std::vector<int32_t>{1, 3};
    if (table == lineTable_) cols.push_back(4);
    const std::vector<Field>& kept = table == lineTable_ ? lineLoadFields_ : loadFields_;
    for (const std::vector<Field>* list : {&fields, &kept})
        for (const Field& f : *list)
            if (std::find(cols.begin(), cols.end(), f.no) == cols.end()) cols.push_back(f.no);
    std::vector<Variant> rows;
    for (const auto& [field, value] : filter) rows.push_back(quellon::makeArray({field, value}));
    Variant params = newTable();
    tableAdd(params, "TableNo", table);
    tableAdd(params, "Fields", fieldArray(cols));
    tableAdd(params, "Filter", quellon::makeArray(std::move(rows)));
    return call("LoadData", params);
}

void TOrderForm::open(const std::string& no) {
    rec_ = xRec_ = lines_ = storedLines_ = Variant();
    refusals_.clear();
    kept_.clear();
    yours_.clear();
    selectedRow_ = 0;
    if (!plainRecordNumber(no)) return say(formText("form.noRecord", no));
    Variant r = load(table_, fields_, recordFilter(no));
    if (!r.isArray()) return say(formText("form.noRecord", no));
    rec_ = xRec_ = r;
    if (lineTable_) reloadLines();
}

std::vector<std::pair<int32_t, std::string>> TOrderForm::recordFilter(const std::string& no) const {
    if (table_ == 18) return {{1, no}};
    return {{1, std::to_string(docType_)}, {3, no}};
}

void TOrderForm::reloadLines() {
    lines_ = storedLines_ = load(lineTable_, lineFields_, {{1, std::to_string(docType_)}, {3, number()}});
    selectedRow_ = 0;
}

bool TOrderForm::readStored(Variant& header, Variant& lines) {
    header = load(table_, fields_, recordFilter(number()));
    lines = lineTable_ && header.isArray() ? load(lineTable_, lineFields_, {{1, std::to_string(docType_)}, {3, number()}})
                                           : Variant();
    return header.isArray();
}

// The lines as the store holds them now (after a line was added or deleted),
// each with what the user changed on it and has not saved yet.
void TOrderForm::mergeLines(const Variant& stored) {
    const Variant edited = lines_;
    lines_ = storedLines_ = stored;
    selectedRow_ = 0;
    if (!edited.isArray() || !lines_.isArray()) return;
    SafeArray& now = lines_.mutableArray();
    const SafeArray& before = edited.array();
    if (now.lbound(2) != before.lbound(2) || now.ubound(2) != before.ubound(2)) return;
    for (int32_t row = 1; row <= now.ubound(1); ++row)
        for (int32_t old = 1; old <= before.ubound(1); ++old) {
            if (value(edited, 4, old).toText() != value(lines_, 4, row).toText()) continue;
            for (int32_t c = now.lbound(2); c <= now.ubound(2); ++c) now.at(row, c) = before.at(old, c);
            break;
        }
}

bool TOrderForm::hasLines() const { return lines_.isArray() && lines_.array().ubound(1) >= 1; }

std::string TOrderForm::number() const { return rec_.isArray() ? shown(value(rec_, table_ == 18 ? 1 : 3, 1)) : ""; }

Variant TOrderForm::value(const Variant& record, int32_t field, int32_t row) const {
    if (!record.isArray()) return {};
    const SafeArray& a = record.array();
    if (row > a.ubound(1)) return {};
    for (int32_t c = a.lbound(2); c <= a.ubound(2); ++c)
        if (a.at(0, c).toI4() == field) return a.at(row, c);
    return {};
}

// The ERP's name and size of a table's fields, asked once per table: the
// form checks a text's length before the save, where the ERP would refuse
// it with a type mismatch that names no field.
const TOrderForm::FieldInfo* TOrderForm::fieldInfo(int32_t table, int32_t field) {
    auto it = tableInfo_.find(table);
    if (it == tableInfo_.end()) {
        std::map<int32_t, FieldInfo> fields;
        if (!askTableInfo(table, fields)) return nullptr;
        it = tableInfo_.emplace(table, std::move(fields)).first;
    }
    auto f = it->second.find(field);
    return f == it->second.end() ? nullptr : &f->second;
}

bool TOrderForm::askTableInfo(int32_t table, std::map<int32_t, FieldInfo>& fields) {
    try {
        Variant info, ret;
        std::vector<Variant> args{table, Variant::byRef(info), Variant::byRef(ret)};
        quellon::objectOf(tableValue(globals_, "NF20Gateway"), "GetTableInfo").invokeByName("GetTableInfo", quellon::Method, args);
        if (ret.toI4() != 0 || !info.isArray()) throw std::runtime_error("return code " + ret.toText());
        const SafeArray& rows = info.array();
        const int32_t c = rows.lbound(2);
        for (int32_t r = rows.lbound(1); r <= rows.ubound(1); ++r) {
            const int32_t size = rows.at(r, c + 4).toI4();
            fields[rows.at(r, c).toI4()] = {rows.at(r, c + 1).toText(), std::max(size - 1, 0), size};
        }
        return true;
    } catch (const std::exception& e) {
        writeLog(2, "TOrderForm.fieldInfo", "Table " + std::to_string(table) + ": " + e.what());
        return false;
    }
}

// The kind of a field, read off the values the store gave for it; a field
// that came Empty in every row is a date when it has a date's size.
demoform::Kind TOrderForm::kindOf(int32_t table, int32_t field) {
    const Variant& stored = table == lineTable_ ? storedLines_ : xRec_;
    if (stored.isArray())
        for (int32_t row = 1; row <= stored.array().ubound(1); ++row)
            if (const Variant v = value(stored, field, row); !v.isEmpty()) return demoform::kindOf(v);
    const FieldInfo* info = fieldInfo(table, field);
    return info && info->size == 4 ? demoform::Kind::Date : demoform::Kind::Text;
}

// Only the template's fields are read from a post, and only those the user
// changed: each is compared with what the page showed, not with what a rule
// run by an earlier field of the same post has put there since, and goes to
// Validate on its own. A refused field does not stop the others.
void TOrderForm::takePosted(const Variant& posted) {
    if (!rec_.isArray()) return;
    const Variant shownRec = rec_, shownLines = lines_;
    for (const Field& f : fields_) {
        const Variant v = tableValue(posted, name_ + ".h" + std::to_string(f.no));
        if (v.isEmpty() || f.no == 1 || (table_ != 18 && f.no == 3)) continue;
        const std::string typed = v.toText();
        if (typed != shown(value(shownRec, f.no, 1), postLocale_)) take(table_, f, typed, 0);
    }
    if (!shownLines.isArray()) return;
    const int32_t last = shownLines.array().ubound(1);
    if (auto sel = parseInteger(tableValue(posted, name_ + ".sel").toText()); sel && *sel >= 1 && *sel <= last)
        selectedRow_ = *sel;
    for (int32_t row = 1; row <= last; ++row)
        for (const Field& f : lineFields_) {
            const Variant v = tableValue(posted, name_ + ".l" + std::to_string(row) + ".f" + std::to_string(f.no));
            if (v.isEmpty() || f.no == 4) continue;
            const std::string typed = v.toText();
            if (typed != shown(value(shownLines, f.no, row), postLocale_)) take(lineTable_, f, typed, row);
        }
}

// One changed field: the typed text as a value of the field's kind, then
// its rule through Validate. What is refused keeps its text in the box and
// leaves the record as it was.
void TOrderForm::take(int32_t table, const Field& f, const std::string& typed, int32_t row) {
    const demoform::Kind kind = kindOf(table, f.no);
    const FieldInfo* info = kind == demoform::Kind::Text ? fieldInfo(table, f.no) : nullptr;
    Variant newValue;
    std::string refusal;
    if (!demoform::parseTyped(kind, info ? info->maxChars : 0, typed, newValue, refusal, postLocale_)) {
        const std::string detail = refusal == "form.notNumber" ? demoform::numberExample(locale_)
                                   : info                      ? std::to_string(info->maxChars)
                                                               : std::string();
        return refuse(f, row, typed, formText(refusal, typed, detail));
    }
    if (row && std::find(nonNegative_.begin(), nonNegative_.end(), f.no) != nonNegative_.end() && newValue.toR8() < 0)
        return refuse(f, row, typed, formText("form.negative", typed));

    const Variant before = row ? value(lines_, f.no, row) : value(rec_, f.no, 1);
    Variant params = newTable();
    tableAdd(params, "TableNo", table);
    tableAdd(params, "Record", rec_);
    tableAdd(params, "FieldNo", f.no);
    tableAdd(params, "NewValue", newValue);
    // The customer's and vendor's rules refuse any lines sent, even the row of
    // field numbers alone: an order without lines sends none. One with lines
    // sends them, so the rule refuses the new partner rather than leaving the
    // lines with the old one.
    const bool partner = !row && std::find(partnerFields_.begin(), partnerFields_.end(), f.no) != partnerFields_.end();
    const bool sendLines = lineTable_ && !(partner && !hasLines());
    if (sendLines) tableAdd(params, "Lines", lines_);
    if (row) tableAdd(params, "RowNo", row);
    Variant r = call("Validate", params);
    if (!r.isArray()) {
        logFailure("Validate " + std::to_string(table) + "." + std::to_string(f.no));
        return refuse(f, row, typed, formText("form.cannotCheck", typed));
    }
    const SafeArray& a = r.array();
    const int32_t b = a.lbound(1);
    const bool document = a.ubound(1) - b == 3;
    rec_ = a.at(b);
    if (document && sendLines) lines_ = a.at(b + 1);
    const std::string label = a.at(b + (document ? 2 : 1)).toText();
    if (!label.empty()) return refuse(f, row, typed, stopText(label, typed, a.at(b + (document ? 3 : 2))));
    // A rule that fails without a question (a figure out of its range, an
    // error it logged) gives the record back as it was: the value typed is
    // not in it, and the user is told so rather than shown the old value.
    const Variant after = row ? value(lines_, f.no, row) : value(rec_, f.no, 1);
    const bool unchanged = shown(after) == shown(before);
    const bool meantSame = kind == demoform::Kind::Text ? text::iequals(shown(newValue), shown(before))
                                                        : shown(newValue) == shown(before);
    if (unchanged && !meantSame) {
        writeLog(2, "TOrderForm.take", "Field " + std::to_string(table) + "." + std::to_string(f.no) +
                                           ": the rule gave the record back unchanged");
        refuse(f, row, typed, formText("form.notTaken", typed));
    }
}

// The words name the field, as its caption on the form reads.
void TOrderForm::refuse(const Field& f, int32_t row, const std::string& typed, const std::string& t) {
    const std::string key = row ? "l" + std::to_string(row) + ".f" + std::to_string(f.no) : "h" + std::to_string(f.no);
    refusals_.push_back({key, typed, caption(f, row != 0) + ": " + t});
}

// A box's caption as the page's language writes it: the application's text for the
// form's box ("soForm.h21", "soForm.l.f15"), or the template's words where it has none.
std::string TOrderForm::caption(const Field& f, bool line) {
    const std::string key = name_ + (line ? ".l.f" : ".h") + std::to_string(f.no);
    const std::string t = sessionText(key);
    return t.empty() || t == key ? f.caption : t;
}

const TOrderForm::Refusal* TOrderForm::refusalOf(const std::string& key) const {
    for (const Refusal& r : refusals_)
        if (r.key == key) return &r;
    return nullptr;
}

const TOrderForm::Refusal* TOrderForm::keptOf(const std::string& key) const {
    for (const Refusal& r : kept_)
        if (r.key == key) return &r;
    return nullptr;
}

const TOrderForm::Refusal* TOrderForm::yoursOf(const std::string& key) const {
    for (const Refusal& r : yours_)
        if (r.key == key) return &r;
    return nullptr;
}

// A text of the application with %1 for what was typed and %2 for a detail
// (the size of the field, the value a rule names).
std::string TOrderForm::formText(const std::string& key, const std::string& typed, const std::string& detail) {
    std::string t = sessionText(key);
    if (t.empty() || t == key) return {};
    for (auto [mark, with] : {std::pair<const char*, const std::string*>{"%1", &typed}, {"%2", &detail}})
        for (size_t at = t.find(mark); at != std::string::npos; at = t.find(mark, at + with->size()))
            t.replace(at, 2, *with);
    return t;
}

// The words of a rule's stop label. A label without words of its own says
// that the value cannot be taken; the label itself goes to the log only.
std::string TOrderForm::stopText(const std::string& label, const std::string& typed, const Variant& pending) {
    std::string first;
    if (pending.isArray() && pending.array().size() > 0) first = shown(pending.array().at(pending.array().lbound(1)));
    std::string t = formText("stop." + label, typed, first);
    if (!t.empty()) return t;
    writeLog(2, "TOrderForm.stopText", "No text for the stop label " + label);
    return formText("form.notTaken", typed);
}

void TOrderForm::say(const std::string& t) {
    message_ = t;
    failure_.clear();
}

// What the ERP or a module said of a failure is for the log, never the page.
void TOrderForm::logFailure(const std::string& what) {
    writeLog(3, "TOrderForm", what + (failure_.empty() ? std::string(" failed") : ": " + failure_));
    failure_.clear();
}

// ---- the buttons ----

void TOrderForm::insertDocument() {
    Variant params = newTable();
    tableAdd(params, "TableNo", table_);
    tableAdd(params, "DocType", docType_);
    const std::string no = shown(call("InsertData", params));
    if (no.empty()) {
        logFailure("InsertData " + std::to_string(table_));
        return say(formText("form.noNewDocument"));
    }
    open(no);
    say(formText("form.newDocument", no));
}

void TOrderForm::insertLine() {
    if (!rec_.isArray() || !lineTable_) return;
    Variant params = newTable();
    tableAdd(params, "TableNo", lineTable_);
    tableAdd(params, "DocType", docType_);
    tableAdd(params, "DocNo", number());
    if (shown(call("InsertData", params)).empty()) {
        logFailure("InsertData " + std::to_string(lineTable_));
        return say(formText("form.noNewLine"));
    }
    mergeLines(load(lineTable_, lineFields_, {{1, std::to_string(docType_)}, {3, number()}}));
}

// Every value the rules worked out must fit its field before anything is
// written: the ERP writes the lines one by one and the header last, and a
// value it refuses half way would leave the lines before it stored.
bool TOrderForm::storable() {
    auto check = [&](int32_t table, const Variant& record, int32_t row, const std::vector<Field>& shownFields) {
        const SafeArray& a = record.array();
        for (int32_t c = a.lbound(2); c <= a.ubound(2); ++c) {
            const int32_t field = a.at(0, c).toI4();
            const demoform::Kind kind = kindOf(table, field);
            const FieldInfo* info = kind == demoform::Kind::Text ? fieldInfo(table, field) : nullptr;
            const std::string why = demoform::checkStorable(kind, info ? info->maxChars : 0, a.at(row, c));
            if (why.empty()) continue;
            const auto onForm = std::find_if(shownFields.begin(), shownFields.end(), [&](const Field& f) { return f.no == field; });
            const std::string size = info ? std::to_string(info->maxChars) : std::string();
            if (onForm != shownFields.end()) {
                refuse(*onForm, table == lineTable_ ? row : 0, shown(a.at(row, c)), formText(why, shown(a.at(row, c)), size));
            } else {
                const FieldInfo* named = fieldInfo(table, field);
                writeLog(2, "TOrderForm.storable", "Field " + std::to_string(table) + "." + std::to_string(field) + ": " + why);
                message_ = formText(table == lineTable_ ? "form.lineUnstorable" : "form.fieldUnstorable",
                                    named ? named->name : std::to_string(field), std::to_string(row));
            }
        }
    };
    const std::string said = message_;
    message_.clear();
    check(table_, rec_, 1, fields_);
    if (lines_.isArray())
        for (int32_t row = 1; row <= lines_.array().ubound(1); ++row)
            check(lineTable_, lines_, row, lineFields_);
    const bool ok = refusals_.empty() && message_.empty();
    if (message_.empty()) message_ = said;
    return ok;
}

// SaveData of a record (with its lines when lines are given, or of one line
// of them when row is given); whether the module wrote it all.
bool TOrderForm::saveData(int32_t table, const Variant& rec, const Variant& xRec, const Variant& lines, int32_t row) {
    Variant params = newTable();
    tableAdd(params, "TableNo", table);
    tableAdd(params, "Rec", rec);
    tableAdd(params, "xRec", xRec);
    if (!lines.isEmpty()) tableAdd(params, "Lines", lines);
    if (row) tableAdd(params, "RowNo", row);
    const Variant r = call("SaveData", params);
    return r.type() == quellon::VarType::Bool && r.toBool();
}

// After a failed save the record and every line go back as the store held them
// just before, each on its own: the module writes the lines one
// by one and the header last, and keeps what it wrote before it failed. True
// when all of them went back.
bool TOrderForm::restoreStored(const Variant& header, const Variant& lines) {
    bool all = true;
    if (lineTable_ && lines.isArray())
        for (int32_t row = 1; row <= lines.array().ubound(1); ++row)
            all = saveData(lineTable_, lines, lines, Variant(), row) && all;
    return saveData(table_, header, header, Variant(), 0) && all;
}

// A save writes what its user changed since the record was read, over what the
// store holds now: what others saved in the meantime to other fields and lines
// stays. Where they changed a field this user changed too, or deleted a line he
// changed, nothing is written: the record is shown as it stands, his values beside.
void TOrderForm::save() {
    if (!rec_.isArray()) return;
    if (!refusals_.empty()) return say(formText("form.notSaved"));
    if (!storable()) {
        if (message_.empty()) message_ = formText("form.notSaved");
        return;
    }
    Variant header, lines;
    if (!readStored(header, lines)) {
        logFailure("LoadData " + std::to_string(table_));
        return say(formText("form.saveFailed"));
    }
    const demorecord::Merged head = demorecord::merge(xRec_, 1, rec_, 1, header, 1);
    for (int32_t f : head.conflicts) {
        const std::string mine = shown(value(rec_, f, 1));
        yours_.push_back({"h" + std::to_string(f), mine, formText("form.yours", mine)});
    }
    std::vector<Variant> changedLines;
    std::string gone;
    const int32_t last = lines_.isArray() ? lines_.array().ubound(1) : 0;
    for (int32_t row = 1; row <= last; ++row) {
        const Variant no = value(lines_, 4, row);
        const int32_t read = demorecord::rowOf(storedLines_, 4, no);
        if (read && demorecord::changedFields(lines_, row, storedLines_, read).empty()) continue;
        const int32_t now = demorecord::rowOf(lines, 4, no);
        if (!now) {
            if (gone.empty()) gone = shown(no);
            continue;
        }
        demorecord::Merged line = demorecord::merge(storedLines_, read, lines_, row, lines, now);
        for (int32_t f : line.conflicts) {
            const std::string mine = shown(value(lines_, f, row));
            yours_.push_back({"l" + std::to_string(now) + ".f" + std::to_string(f), mine, formText("form.yours", mine)});
        }
        changedLines.push_back(std::move(line.record));
    }
    if (!yours_.empty() || !gone.empty()) {
        rec_ = xRec_ = header;
        lines_ = storedLines_ = lines;
        selectedRow_ = 0;
        return say(gone.empty() ? formText("form.changedElsewhere") : formText("form.lineGone", gone));
    }
    const Variant written = head.changed ? head.record : header;
    if (!saveData(table_, written, header, lineTable_ ? demorecord::joinRows(changedLines) : Variant(), 0)) {
        logFailure("SaveData " + std::to_string(table_));
        return say(formText(restoreStored(header, lines) ? "form.saveFailed" : "form.saveFailedPartly"));
    }
    // The page shows the record as it stands now, others' changes included.
    if (readStored(header, lines)) {
        rec_ = xRec_ = header;
        lines_ = storedLines_ = lines;
    } else {
        xRec_ = rec_;
        storedLines_ = lines_;
    }
    saved_ = true;
    say(formText("form.saved"));
}

void TOrderForm::deleteLine() {
    if (!lines_.isArray() || selectedRow_ < 1) return say(formText("form.chooseLine"));
    Variant params = newTable();
    tableAdd(params, "TableNo", lineTable_);
    tableAdd(params, "Rec", lines_);
    tableAdd(params, "RowNo", selectedRow_);
    const Variant r = call("DeleteData", params);
    if (r.isArray()) return say(stopText(r.array().at(r.array().lbound(1)).toText(), {}, Variant()));
    if (r.type() != quellon::VarType::Bool || !r.toBool()) {
        logFailure("DeleteData " + std::to_string(lineTable_));
        return say(formText("form.notDeleted"));
    }
    mergeLines(load(lineTable_, lineFields_, {{1, std::to_string(docType_)}, {3, number()}}));
    say(formText("form.lineDeleted"));
}

// What the user changed is saved before the order is marked: a post of the
// stored order would drop it.
void TOrderForm::post() {
    if (!rec_.isArray()) return;
    if (unsaved()) {
        saved_ = false;
        save();
        if (!saved_) return;
    }
    Variant params = newTable();
    tableAdd(params, "TableNo", table_);
    tableAdd(params, "DocNo", number());
    const Variant r = call("PostOrder", params);
    if (r.type() != quellon::VarType::Bool || !r.toBool()) {
        logFailure("PostOrder " + std::to_string(table_));
        return say(formText("form.notPosted"));
    }
    say(formText("form.posted"));
}

// ---- the page ----

std::string TOrderForm::getResponse() {
    // What another user left in the session is never shown: a user who may not
    // work on the form (logged out, or without the guard) finds it empty.
    if (!allowed()) {
        rec_ = xRec_ = lines_ = storedLines_ = Variant();
        refusals_.clear();
        kept_.clear();
        yours_.clear();
        message_.clear();
        return {};
    }
    readLocale();
    std::string html = "<div class=\"orderform\"><input type=\"hidden\" name=\"" + name_ + ".form\" value=\"" + giveToken() + "\">";
    auto esc = [&](const std::string& s) { text::appendEscapedHtml(html, s); };
    if (!message_.empty()) {
        html += "<p class=\"formmessage\">";
        esc(message_);
        html += "</p>";
    }
    // A box with what the record holds, or what the user typed and the form
    // refused (or kept, not saved yet), with the words beside it; or what the
    // record holds with the user's own value beside it, which another's save met.
    auto box = [&](const std::string& key, const std::string& v) {
        const std::string name = name_ + "." + key;
        const Refusal* r = refusalOf(key);
        const Refusal* k = r ? nullptr : keptOf(key);
        const Refusal* y = r || k ? nullptr : yoursOf(key);
        html += "<input type=\"text\" name=\"" + name + "\" value=\"";
        esc(r ? r->typed : k ? k->typed : v);
        html += "\"";
        struct Note {
            const Refusal* of;
            const char *cls, *span, *id;
        };
        for (const Note& n : {Note{r, "refused\" aria-invalid=\"true", "refusal", ".why"}, Note{k, "unsaved", "note", ".unsaved"},
                              Note{y, "changed", "note", ".yours"}}) {
            if (!n.of) continue;
            html += std::string(" class=\"") + n.cls + "\" aria-describedby=\"" + name + n.id + "\"><span class=\"" + n.span +
                    "\" id=\"" + name + n.id + "\">";
            esc(n.of->text);
            html += "</span>";
            return;
        }
        html += ">";
    };
    // An option field: the captions to choose from, each sending its value.
    auto choice = [&](const std::string& key, const std::string& v, const std::vector<std::string>& captions) {
        const Refusal* r = refusalOf(key);
        const std::string chosen = r ? r->typed : v;
        html += "<select name=\"" + name_ + "." + key + "\">";
        for (size_t i = 0; i < captions.size(); ++i) {
            const std::string value = std::to_string(i);
            if (i > 0 && captions[i].empty() && value != chosen) continue;  // a value the field does not offer
            html += "<option value=\"" + value + "\"" + (value == chosen ? " selected>" : ">");
            esc(captions[i]);
            html += "</option>";
        }
        html += "</select>";
        if (r) {
            html += "<span class=\"refusal\">";
            esc(r->text);
            html += "</span>";
        }
    };
    if (rec_.isArray()) {
        html += "<table class=\"record\">";
        for (const Field& f : fields_) {
            const std::string v = shown(value(rec_, f.no, 1));
            html += "<tr><th>";
            esc(caption(f, false));
            html += "</th><td>";
            if (f.no == 1 || (table_ != 18 && f.no == 3)) {
                html += "<span class=\"key\">";
                esc(v);
                html += "</span>";
            } else {
                box("h" + std::to_string(f.no), v);
            }
            html += "</td></tr>";
        }
        html += "</table>";
    }
    if (lines_.isArray() || (rec_.isArray() && lineTable_)) {
        html += "<table class=\"lines\"><tr><th></th>";
        for (const Field& f : lineFields_) {
            html += "<th>";
            esc(caption(f, true));
            html += "</th>";
        }
        html += "</tr>";
        const int32_t last = lines_.isArray() ? lines_.array().ubound(1) : 0;
        for (int32_t row = 1; row <= last; ++row) {
            const std::string r = std::to_string(row);
            html += "<tr class=\"line\"><td><input type=\"radio\" name=\"" + name_ + ".sel\" value=\"" + r + "\"" +
                    (row == selectedRow_ ? " checked" : "") + "></td>";
            for (const Field& f : lineFields_) {
                const std::string v = shown(value(lines_, f.no, row));
                html += "<td>";
                if (f.no == 4) esc(v);
                else if (!f.options.empty()) choice("l" + r + ".f" + std::to_string(f.no), v, f.options);
                else box("l" + r + ".f" + std::to_string(f.no), v);
                html += "</td>";
            }
            html += "</tr>";
        }
        html += "</table>";
    }
    html += "</div>";
    return html;
}
