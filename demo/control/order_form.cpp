#include "demo/control/order_form.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "demo/control/page_control.h"
#include "platform/automation/factory.h"
#include "platform/text/casefold.h"
#include "platform/text/html.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::SafeArray;
using quellon::Variant;
namespace text = quellon::text;

namespace {

// Sent to itself while a post is processed. A button placed before the form
// in the page clicks before the form has taken its fields: its action waits
// for this message. A button after the form acts at once.
constexpr int32_t FORM_SETTLED = 901;

Variant fieldArray(const std::vector<int32_t>& fields) {
    SafeArray a = SafeArray::vector(0, static_cast<int32_t>(fields.size()) - 1);
    for (size_t i = 0; i < fields.size(); ++i) a.at(static_cast<int32_t>(i)) = fields[i];
    return Variant(std::move(a));
}

// A document or customer number as the demo's records have them: letters,
// digits and dashes. Anything else finds nothing, so a number is never read
// as a filter expression.
bool plainNumber(const std::string& s) {
    if (s.empty() || s.size() > 20) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    return true;
}

bool isNumber(const Variant& v) {
    switch (v.type()) {
    case quellon::VarType::I2:
    case quellon::VarType::I4:
    case quellon::VarType::R4:
    case quellon::VarType::R8:
    case quellon::VarType::Currency: return true;
    default: return false;
    }
}

// The text of a value as the form shows it.
std::string shown(const Variant& v) {
    if (v.isEmpty() || v.isNull()) return {};
    if (v.type() == quellon::VarType::Bool) return v.toBool() ? "Yes" : "No";
    return v.toText();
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
        std::vector<Field> out;
        for (const std::string& e : listParam(textParam(params, key))) {
            const size_t colon = e.find(':');
            if (auto no = parseInteger(e.substr(0, colon)); no && *no > 0)
                out.push_back({*no, colon == std::string::npos ? e : e.substr(colon + 1)});
        }
        return out;
    };
    fields_ = fieldsOf("fields");
    lineFields_ = fieldsOf("lineFields");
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
    for (const std::string& e : listParam(textParam(params, "stops"), ";")) {
        const size_t colon = e.find(':');
        if (colon != std::string::npos) stopTexts_.emplace_back(e.substr(0, colon), e.substr(colon + 1));
    }
}

void TOrderForm::processMessage(const Variant& mess) {
    switch (messageId(mess)) {
    case msg::INIT_LINKS: linkUserAndReceiver(); break;
    case compmsg::CLICK: {
        Variant sender = quellon::objectOf(mess, "processMessage").get("sender");
        if (live(sender)) onClick(sender.object()->get("name").toText());
        break;
    }
    case msg::REQUEST_BEGIN: formTaken_ = false; break;
    case msg::PROCESS_FORM:
        message_.clear();
        if (allowed()) takePosted(postedFields(mess));
        formTaken_ = true;
        session().call("sendMessage", {FORM_SETTLED, self_, name_, msg::RECEIVER_ONLY, Variant()});
        break;
    case FORM_SETTLED: runAction(); break;
    case msg::RELEASE_COMPONENT:
        rec_ = xRec_ = lines_ = Variant();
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

Variant TOrderForm::component(const std::string& name) {
    if (name.empty()) return {};
    try {
        return session().call("getComponent", {name});
    } catch (const std::exception&) {
        return {};  // not on this application's pages
    }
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

void TOrderForm::onClick(const std::string& sender) {
    if (!allowed() || !buttonAllows(sender)) return;
    if (text::iequals(sender, openButton_)) pendingAction_ = "open";
    for (const Button& b : buttons_)
        if (text::iequals(sender, b.name)) pendingAction_ = b.command;
    if (formTaken_) runAction();
}

void TOrderForm::runAction() {
    const std::string action = std::move(pendingAction_);
    pendingAction_.clear();
    if (action.empty() || !allowed()) return;
    if (action == "open") {
        Variant edit = component(numberEdit_);
        if (live(edit)) open(edit.object()->get("text").toText());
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

// A command through the module host. The host hands the answer of an insert
// or update command back as the one cell of a table; a command that failed
// answers Empty, its text kept to be shown.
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
    rec_ = xRec_ = lines_ = Variant();
    selectedRow_ = 0;
    if (!plainNumber(no)) return say("No record " + no + ".");
    const std::vector<std::pair<int32_t, std::string>> filter =
        table_ == 18 ? std::vector<std::pair<int32_t, std::string>>{{1, no}}
                     : std::vector<std::pair<int32_t, std::string>>{{1, std::to_string(docType_)}, {3, no}};
    Variant r = load(table_, fields_, filter);
    if (!r.isArray()) return say("No record " + no + ".");
    rec_ = xRec_ = r;
    if (lineTable_) reloadLines();
}

void TOrderForm::reloadLines() {
    lines_ = load(lineTable_, lineFields_, {{1, std::to_string(docType_)}, {3, number()}});
    selectedRow_ = 0;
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

// Only the template's fields are read from a post, and only those the user
// changed: each is compared with what the page showed, not with what a rule
// run by an earlier field of the same post has put there since, and goes to
// Validate on its own.
void TOrderForm::takePosted(const Variant& posted) {
    if (!rec_.isArray()) return;
    const Variant shownRec = rec_, shownLines = lines_;
    for (const Field& f : fields_) {
        const Variant v = tableValue(posted, name_ + ".h" + std::to_string(f.no));
        if (v.isEmpty() || f.no == 1 || (table_ != 18 && f.no == 3)) continue;
        const std::string typed = v.toText();
        if (typed != shown(value(shownRec, f.no, 1))) validate(table_, f.no, typed, 0);
        if (!message_.empty()) return;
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
            if (typed != shown(value(shownLines, f.no, row))) validate(lineTable_, f.no, typed, row);
            if (!message_.empty()) return;
        }
}

void TOrderForm::validate(int32_t table, int32_t field, const std::string& typed, int32_t row) {
    const Variant current = row ? value(lines_, field, row) : value(rec_, field, 1);
    Variant newValue = typed;
    if (isNumber(current)) {
        char* end = nullptr;
        const double d = std::strtod(typed.c_str(), &end);
        if (typed.empty() || *end) return say("'" + typed + "' is not a number.");
        newValue = d;
        // A whole number typed where the record holds a whole number stays one:
        // option and integer fields (a line's type) take no fraction, not even 3.0.
        const bool whole = current.type() == quellon::VarType::I2 || current.type() == quellon::VarType::I4;
        if (whole && d == std::trunc(d) && std::fabs(d) <= 2147483647.0) newValue = static_cast<int32_t>(d);
    }
    Variant params = newTable();
    tableAdd(params, "TableNo", table);
    tableAdd(params, "Record", rec_);
    tableAdd(params, "FieldNo", field);
    tableAdd(params, "NewValue", newValue);
    // The customer's and vendor's rules refuse any lines sent, even the row of
    // field numbers alone: an order without lines sends none. One with lines
    // sends them, so the rule refuses the new partner rather than leaving the
    // lines with the old one.
    const bool partner =
        !row && std::find(partnerFields_.begin(), partnerFields_.end(), field) != partnerFields_.end();
    const bool sendLines = lineTable_ && !(partner && !hasLines());
    if (sendLines) tableAdd(params, "Lines", lines_);
    if (row) tableAdd(params, "RowNo", row);
    Variant r = call("Validate", params);
    if (!r.isArray()) return say("The value cannot be checked now.");
    const SafeArray& a = r.array();
    const int32_t b = a.lbound(1);
    const bool document = a.ubound(1) - b == 3;
    rec_ = a.at(b);
    if (document && sendLines) lines_ = a.at(b + 1);
    const std::string label = a.at(b + (document ? 2 : 1)).toText();
    if (label.empty()) return;
    const Variant pending = a.at(b + (document ? 3 : 2));
    std::string first;
    if (pending.isArray() && pending.array().size() > 0) first = shown(pending.array().at(pending.array().lbound(1)));
    say(stopText(label) + (first.empty() ? "" : " (" + first + ")"));
}

std::string TOrderForm::stopText(const std::string& label) const {
    for (const auto& [l, t] : stopTexts_)
        if (l == label) return t;
    return "The value cannot be taken as it is: " + label;
}

void TOrderForm::say(const std::string& t) {
    message_ = t;
    if (!failure_.empty()) message_ += " " + failure_;
    failure_.clear();
}

// ---- the buttons ----

void TOrderForm::insertDocument() {
    Variant params = newTable();
    tableAdd(params, "TableNo", table_);
    tableAdd(params, "DocType", docType_);
    const std::string no = shown(call("InsertData", params));
    if (no.empty()) return say("No new document could be made.");
    open(no);
    say("New document " + no + ".");
}

void TOrderForm::insertLine() {
    if (!rec_.isArray() || !lineTable_) return;
    Variant params = newTable();
    tableAdd(params, "TableNo", lineTable_);
    tableAdd(params, "DocType", docType_);
    tableAdd(params, "DocNo", number());
    if (shown(call("InsertData", params)).empty()) return say("No new line could be made.");
    reloadLines();
}

void TOrderForm::save() {
    if (!rec_.isArray()) return;
    Variant params = newTable();
    tableAdd(params, "TableNo", table_);
    tableAdd(params, "Rec", rec_);
    tableAdd(params, "xRec", xRec_);
    if (lineTable_) tableAdd(params, "Lines", lines_);
    const Variant r = call("SaveData", params);
    if (r.type() != quellon::VarType::Bool || !r.toBool()) return say("The record could not be saved.");
    xRec_ = rec_;
    say("Saved.");
}

void TOrderForm::deleteLine() {
    if (!lines_.isArray() || selectedRow_ < 1) return say("Choose a line first.");
    Variant params = newTable();
    tableAdd(params, "TableNo", lineTable_);
    tableAdd(params, "Rec", lines_);
    tableAdd(params, "RowNo", selectedRow_);
    const Variant r = call("DeleteData", params);
    if (r.isArray()) return say(stopText(r.array().at(r.array().lbound(1)).toText()));
    if (r.type() != quellon::VarType::Bool || !r.toBool()) return say("The line could not be deleted.");
    reloadLines();
    say("Line deleted.");
}

void TOrderForm::post() {
    if (!rec_.isArray()) return;
    Variant params = newTable();
    tableAdd(params, "TableNo", table_);
    tableAdd(params, "DocNo", number());
    const Variant r = call("PostOrder", params);
    if (r.type() != quellon::VarType::Bool || !r.toBool()) return say("The document could not be posted.");
    say("Marked for posting.");
}

// ---- the page ----

std::string TOrderForm::getResponse() {
    // What another user left in the session is never shown: a user who may not
    // work on the form (logged out, or without the guard) finds it empty.
    if (!allowed()) {
        rec_ = xRec_ = lines_ = Variant();
        message_.clear();
        return {};
    }
    std::string html = "<div class=\"orderform\">";
    auto esc = [&](const std::string& s) { text::appendEscapedHtml(html, s); };
    if (!message_.empty()) {
        html += "<p class=\"formmessage\">";
        esc(message_);
        html += "</p>";
    }
    if (rec_.isArray()) {
        html += "<table class=\"record\">";
        for (const Field& f : fields_) {
            const std::string v = shown(value(rec_, f.no, 1));
            html += "<tr><th>";
            esc(f.caption);
            html += "</th><td>";
            if (f.no == 1 || (table_ != 18 && f.no == 3)) {
                html += "<span class=\"key\">";
                esc(v);
                html += "</span>";
            } else {
                html += "<input type=\"text\" name=\"" + name_ + ".h" + std::to_string(f.no) + "\" value=\"";
                esc(v);
                html += "\">";
            }
            html += "</td></tr>";
        }
        html += "</table>";
    }
    if (lines_.isArray() || (rec_.isArray() && lineTable_)) {
        html += "<table class=\"lines\"><tr><th></th>";
        for (const Field& f : lineFields_) {
            html += "<th>";
            esc(f.caption);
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
                if (f.no == 4) {
                    esc(v);
                } else {
                    html += "<input type=\"text\" name=\"" + name_ + ".l" + r + ".f" + std::to_string(f.no) + "\" value=\"";
                    esc(v);
                    html += "\">";
                }
                html += "</td>";
            }
            html += "</tr>";
        }
        html += "</table>";
    }
    html += "</div>";
    return html;
}
