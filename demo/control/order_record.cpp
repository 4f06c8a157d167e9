#include "demo/control/order_record.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "components/basic/comp_helpers.h"
#include "demo/control/record_merge.h"
#include "demo/control/typed_text.h"
#include "platform/text/casefold.h"

using demorecord::valueOf;
using quellon::SafeArray;
using quellon::Variant;
namespace text = quellon::text;

void OrderRecord::setLocales(const text::Locale& shown, const text::Locale& posted) {
    locale_ = shown;
    postLocale_ = posted;
}

const OrderRecord::Note* OrderRecord::noteOf(const std::vector<Note>& notes, const std::string& key) {
    for (const Note& n : notes)
        if (n.key == key) return &n;
    return nullptr;
}

std::string OrderRecord::number() const { return rec_.isArray() ? shown(valueOf(rec_, layout_.numberField(), 1)) : ""; }

std::string OrderRecord::identity() const {
    std::string id = number();
    const int32_t last = lines_.isArray() ? lines_.array().ubound(1) : 0;
    for (int32_t row = 1; row <= last; ++row)
        id += (row == 1 ? "|" : ",") + shown(valueOf(lines_, FormLayout::LineNoField, row));
    return id;
}

std::string OrderRecord::viewIn(const text::Locale& locale, const Digest& digest) const {
    std::string v;
    if (!rec_.isArray()) return v;
    auto in = [&](const Variant& value) { return demoform::shownValue(value, locale); };
    for (const FormField& f : layout_.fields) v += digest("h" + std::to_string(f.no), in(valueOf(rec_, f.no, 1)));
    const int32_t last = lines_.isArray() ? lines_.array().ubound(1) : 0;
    for (int32_t row = 1; row <= last; ++row)
        for (const FormField& f : layout_.lineFields)
            v += digest("l" + std::to_string(row) + ".f" + std::to_string(f.no), in(valueOf(lines_, f.no, row)));
    return v;
}

bool OrderRecord::unsaved() const {
    return !refusals_.empty() || !kept_.empty() || !(rec_ == xRec_) || !(lines_ == storedLines_);
}

bool OrderRecord::hasLines() const { return lines_.isArray() && lines_.array().ubound(1) >= 1; }

void OrderRecord::clearNotes() {
    refusals_.clear();
    unchecked_ = 0;
    kept_.clear();
    yours_.clear();
}

void OrderRecord::drop() {
    rec_ = xRec_ = lines_ = storedLines_ = Variant();
    unread_ = false;
    clearNotes();
}

void OrderRecord::forget() {
    drop();
    selectedRow_ = 0;
    saved_ = false;
}

void OrderRecord::open(const std::string& no) {
    drop();
    selectedRow_ = 0;
    if (!plainRecordNumber(no)) return say(text("form.noRecord", no));
    Variant r = erp_.loadRecord(no);
    // A record that could not be read is not called missing.
    if (!r.isArray()) return say(text(erp_.failed() ? "login.unavailable" : "form.noRecord", no));
    rec_ = xRec_ = r;
    if (layout_.lineTable) takeLines(erp_.loadLines(number()));
}

void OrderRecord::takeLines(const Variant& stored) {
    if (erp_.failed()) {
        erp_.logFailure("LoadData " + std::to_string(layout_.lineTable));
        unread_ = true;
        return say(text("login.unavailable"));
    }
    unread_ = false;
    mergeLines(stored);
}

void OrderRecord::readAgain() {
    const Variant stored = erp_.loadLines(number());
    if (erp_.failed()) {
        erp_.logFailure("LoadData " + std::to_string(layout_.lineTable));
        return say(text("login.unavailable"));
    }
    unread_ = false;
    mergeLines(stored);
}

// The lines as the store holds them now (after a line was added or deleted),
// each with what the user changed on it and has not saved yet.
void OrderRecord::mergeLines(const Variant& stored) {
    const Variant edited = lines_;
    lines_ = storedLines_ = stored;
    selectedRow_ = 0;
    if (!edited.isArray() || !lines_.isArray()) return;
    SafeArray& now = lines_.mutableArray();
    const SafeArray& before = edited.array();
    if (now.lbound(2) != before.lbound(2) || now.ubound(2) != before.ubound(2)) return;
    for (int32_t row = 1; row <= now.ubound(1); ++row)
        for (int32_t old = 1; old <= before.ubound(1); ++old) {
            if (valueOf(edited, FormLayout::LineNoField, old).toText() !=
                valueOf(lines_, FormLayout::LineNoField, row).toText())
                continue;
            for (int32_t c = now.lbound(2); c <= now.ubound(2); ++c) now.at(row, c) = before.at(old, c);
            break;
        }
}

// The kind of a field, read off the values the store gave for it; a field
// that came Empty in every row is a date when it has a date's size.
demoform::Kind OrderRecord::kindOf(int32_t table, int32_t field) {
    const Variant& stored = table == layout_.lineTable ? storedLines_ : xRec_;
    if (stored.isArray())
        for (int32_t row = 1; row <= stored.array().ubound(1); ++row)
            if (const Variant v = valueOf(stored, field, row); !v.isEmpty()) return demoform::kindOf(v);
    const ErpDocument::FieldInfo* info = erp_.fieldInfo(table, field);
    return info && info->size == 4 ? demoform::Kind::Date : demoform::Kind::Text;
}

// ---- what a post typed ----

void OrderRecord::eachChanged(const Variant& posted, const std::string& prefix, const std::string& view,
                              const Digest& digest, const Changed& changed) {
    const size_t width = digest({}, {}).size();  // every digest is as long
    const int32_t last = lines_.isArray() ? lines_.array().ubound(1) : 0;
    size_t at = 0;
    // The view holds a digest per box of the page, in the order of the boxes, the key fields' too.
    auto box = [&](const FormField& f, int32_t row, bool keyField) {
        const std::string key = row ? "l" + std::to_string(row) + ".f" + std::to_string(f.no) : "h" + std::to_string(f.no);
        const std::string showed = at < view.size() ? view.substr(at, width) : std::string();
        at += width;
        const Variant v = tableValue(posted, prefix + key);
        if (v.isEmpty() || keyField || showed.size() != width || digest(key, v.toText()) == showed) return;
        changed(key, v.toText(), f, row);
    };
    for (const FormField& f : layout_.fields) box(f, 0, layout_.keyField(f.no));
    for (int32_t row = 1; row <= last; ++row)
        for (const FormField& f : layout_.lineFields) box(f, row, f.no == FormLayout::LineNoField);
}

// Only the template's fields are read from a post, and only those the user changed on its page
// (which shows the record as the session holds it: the form has checked): each goes to Validate on
// its own, compared with what the session held as the post came, not with what a rule run by an
// earlier field of the same post has put there since. A refused field does not stop the others.
void OrderRecord::takePosted(const Variant& posted, const std::string& prefix, const std::string& view,
                             const Digest& digest) {
    if (!rec_.isArray()) return;
    const Variant nowRec = rec_, nowLines = lines_;
    if (nowLines.isArray())
        if (auto sel = parseInteger(tableValue(posted, prefix + "sel").toText());
            sel && *sel >= 1 && *sel <= nowLines.array().ubound(1))
            selectedRow_ = *sel;
    eachChanged(posted, prefix, view, digest, [&](const std::string&, const std::string& typed, const FormField& f, int32_t row) {
        const Variant now = row ? valueOf(nowLines, f.no, row) : valueOf(nowRec, f.no, 1);
        if (demoform::shownValue(now, postLocale_) != typed) take(row ? layout_.lineTable : layout_.table, f, typed, row);
    });
}

void OrderRecord::keepYours(const Variant& posted, const std::string& prefix, const std::string& view,
                            const Digest& digest) {
    eachChanged(posted, prefix, view, digest, [&](const std::string& key, const std::string& typed, const FormField&, int32_t) {
        yours_.push_back({key, typed, text("form.yours", typed)});
    });
}

// What the page's boxes hold beyond the record is kept in them; the lines' boxes
// only where the rows are those the page showed.
void OrderRecord::keep(const Variant& posted, const std::string& box, const std::string& key, const Variant& now) {
    const Variant v = tableValue(posted, box);
    if (v.isEmpty() || v.isNull() || v.toText() == demoform::shownValue(now, postLocale_)) return;
    kept_.push_back({key, v.toText(), text("form.unsaved")});
}

void OrderRecord::keepPosted(const Variant& posted, const std::string& prefix, const std::string& postedIdentity,
                             const std::string& why) {
    const std::string no = postedIdentity.substr(0, postedIdentity.find('|'));
    open(no);
    if (!rec_.isArray()) return;
    for (const FormField& f : layout_.fields)
        if (!layout_.keyField(f.no)) keep(posted, prefix + "h" + std::to_string(f.no), "h" + std::to_string(f.no), valueOf(rec_, f.no, 1));
    if (identity() == postedIdentity)
        for (int32_t row = 1; lines_.isArray() && row <= lines_.array().ubound(1); ++row)
            for (const FormField& f : layout_.lineFields)
                if (f.no != FormLayout::LineNoField) {
                    const std::string key = "l" + std::to_string(row) + ".f" + std::to_string(f.no);
                    keep(posted, prefix + key, key, valueOf(lines_, f.no, row));
                }
    say(text(why, no));
}

// The page's rows are found again by their line numbers, which its identity lists in its order.
void OrderRecord::keepMoved(const Variant& posted, const std::string& prefix, const std::string& postedIdentity,
                            const std::string& why) {
    if (!rec_.isArray()) return;
    for (const FormField& f : layout_.fields)
        if (!layout_.keyField(f.no)) keep(posted, prefix + "h" + std::to_string(f.no), "h" + std::to_string(f.no), valueOf(rec_, f.no, 1));
    const size_t bar = postedIdentity.find('|');
    int32_t shownRow = 0;
    for (size_t from = bar == std::string::npos ? postedIdentity.size() : bar + 1; from < postedIdentity.size();) {
        const size_t comma = postedIdentity.find(',', from);
        const std::string lineNo = postedIdentity.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        from = comma == std::string::npos ? postedIdentity.size() : comma + 1;
        ++shownRow;
        const int32_t last = lines_.isArray() ? lines_.array().ubound(1) : 0;
        for (int32_t row = 1; row <= last; ++row) {
            if (shown(valueOf(lines_, FormLayout::LineNoField, row)) != lineNo) continue;
            for (const FormField& f : layout_.lineFields)
                if (f.no != FormLayout::LineNoField)
                    keep(posted, prefix + "l" + std::to_string(shownRow) + ".f" + std::to_string(f.no),
                         "l" + std::to_string(row) + ".f" + std::to_string(f.no), valueOf(lines_, f.no, row));
            break;
        }
    }
    say(text(why, number()));
}

std::vector<std::string> OrderRecord::notes() const {
    std::vector<std::string> said;
    for (const auto* notes : {&refusals_, &kept_, &yours_}) {
        said.push_back(std::to_string(notes->size()));
        for (const Note& n : *notes) said.insert(said.end(), {n.key, n.typed, n.text});
    }
    return said;
}

void OrderRecord::restoreNotes(const std::vector<std::string>& said) {
    clearNotes();
    size_t at = 0;
    for (auto* notes : {&refusals_, &kept_, &yours_}) {
        const std::optional<int> count = at < said.size() ? parseInteger(said[at]) : std::nullopt;
        ++at;
        for (int i = 0; count && i < *count && at + 3 <= said.size(); ++i, at += 3)
            notes->push_back({said[at], said[at + 1], said[at + 2]});
    }
}

// One changed field: the typed text as a value of the field's kind, then
// its rule through Validate. What is refused keeps its text in the box and
// leaves the record as it was.
void OrderRecord::take(int32_t table, const FormField& f, const std::string& typed, int32_t row) {
    const demoform::Kind kind = kindOf(table, f.no);
    const ErpDocument::FieldInfo* info = kind == demoform::Kind::Text ? erp_.fieldInfo(table, f.no) : nullptr;
    Variant newValue;
    std::string refusal;
    if (!demoform::parseTyped(kind, info ? info->maxChars : 0, typed, newValue, refusal, postLocale_)) {
        const std::string detail = refusal == "form.notNumber" ? demoform::numberExample(locale_)
                                   : info                      ? std::to_string(info->maxChars)
                                                               : std::string();
        return refuse(f, row, typed, text(refusal, typed, detail));
    }
    const std::vector<int32_t>& nonNegative = layout_.nonNegative;
    if (row && std::find(nonNegative.begin(), nonNegative.end(), f.no) != nonNegative.end() && newValue.toR8() < 0)
        return refuse(f, row, typed, text("form.negative", typed));

    const Variant before = row ? valueOf(lines_, f.no, row) : valueOf(rec_, f.no, 1);
    Variant params = newTable();
    tableAdd(params, "TableNo", table);
    tableAdd(params, "Record", rec_);
    tableAdd(params, "FieldNo", f.no);
    tableAdd(params, "NewValue", newValue);
    // The customer's and vendor's rules refuse any lines sent, even the row of
    // field numbers alone: an order without lines sends none. One with lines
    // sends them, so the rule refuses the new partner rather than leaving the
    // lines with the old one.
    const std::vector<int32_t>& partners = layout_.partnerFields;
    const bool partner = !row && std::find(partners.begin(), partners.end(), f.no) != partners.end();
    const bool sendLines = layout_.lineTable && !(partner && !hasLines());
    if (sendLines) tableAdd(params, "Lines", lines_);
    if (row) tableAdd(params, "RowNo", row);
    Variant r = erp_.call("Validate", params);
    if (!r.isArray()) {
        erp_.logFailure("Validate " + std::to_string(table) + "." + std::to_string(f.no));
        return refuse(f, row, typed, text("form.cannotCheck", typed), true);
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
    const Variant after = row ? valueOf(lines_, f.no, row) : valueOf(rec_, f.no, 1);
    const bool unchanged = shown(after) == shown(before);
    const bool meantSame = kind == demoform::Kind::Text ? text::iequals(shown(newValue), shown(before))
                                                        : shown(newValue) == shown(before);
    if (unchanged && !meantSame) {
        words_.log(2, "TOrderForm.take", "Field " + std::to_string(table) + "." + std::to_string(f.no) +
                                             ": the rule gave the record back unchanged");
        refuse(f, row, typed, text("form.notTaken", typed));
    }
}

// The words name the field, as its caption on the form reads.
void OrderRecord::refuse(const FormField& f, int32_t row, const std::string& typed, const std::string& t,
                         bool unchecked) {
    const std::string key = row ? "l" + std::to_string(row) + ".f" + std::to_string(f.no) : "h" + std::to_string(f.no);
    refusals_.push_back({key, typed, words_.caption(f, row != 0) + ": " + t});
    if (unchecked) ++unchecked_;
}

std::string OrderRecord::refusalSentence(bool saving) {
    if (!refusals_.empty() && unchecked_ == refusals_.size())
        return text(saving ? "form.notSavedUnchecked" : "form.uncheckedFirst");
    return text(saving ? "form.notSaved" : "form.correctFirst");
}

// The words of a rule's stop label. A label without words of its own says
// that the value cannot be taken; the label itself goes to the log only.
std::string OrderRecord::stopText(const std::string& label, const std::string& typed, const Variant& pending) {
    std::string first;
    if (pending.isArray() && pending.array().size() > 0) first = shown(pending.array().at(pending.array().lbound(1)));
    std::string t = text("stop." + label, typed, first);
    if (!t.empty()) return t;
    words_.log(2, "TOrderForm.stopText", "No text for the stop label " + label);
    return text("form.notTaken", typed);
}

// ---- the buttons ----

void OrderRecord::insertDocument() {
    Variant params = newTable();
    tableAdd(params, "TableNo", layout_.table);
    tableAdd(params, "DocType", layout_.docType);
    const std::string no = shown(erp_.call("InsertData", params));
    if (no.empty()) {
        erp_.logFailure("InsertData " + std::to_string(layout_.table));
        // The order shown before goes: a clerk who types on must not change it, thinking of a new one.
        drop();
        selectedRow_ = 0;
        return say(text("form.noNewDocument"));
    }
    open(no);
    // A new order that cannot be read back is named all the same: it is in the ERP.
    if (!loaded()) return say(text("form.newDocument", no) + " " + text("login.unavailable"));
    say(text("form.newDocument", no));
}

void OrderRecord::insertLine() {
    if (!rec_.isArray() || !layout_.lineTable) return;
    if (Variant header, lines; !asRead(header, lines)) return;
    Variant params = newTable();
    tableAdd(params, "TableNo", layout_.lineTable);
    tableAdd(params, "DocType", layout_.docType);
    tableAdd(params, "DocNo", number());
    if (shown(erp_.call("InsertData", params)).empty()) {
        erp_.logFailure("InsertData " + std::to_string(layout_.lineTable));
        return say(text("form.noNewLine"));
    }
    takeLines(erp_.loadLines(number()));
}

// Every value the rules worked out must fit its field before anything is
// written: the ERP writes the lines one by one and the header last, and a
// value it refuses half way would leave the lines before it stored.
bool OrderRecord::storable(std::string& problem) {
    auto check = [&](int32_t table, const Variant& record, int32_t row, const std::vector<FormField>& shownFields) {
        const SafeArray& a = record.array();
        for (int32_t c = a.lbound(2); c <= a.ubound(2); ++c) {
            const int32_t field = a.at(0, c).toI4();
            const demoform::Kind kind = kindOf(table, field);
            const ErpDocument::FieldInfo* info = kind == demoform::Kind::Text ? erp_.fieldInfo(table, field) : nullptr;
            const std::string why = demoform::checkStorable(kind, info ? info->maxChars : 0, a.at(row, c));
            if (why.empty()) continue;
            const auto onForm =
                std::find_if(shownFields.begin(), shownFields.end(), [&](const FormField& f) { return f.no == field; });
            const std::string size = info ? std::to_string(info->maxChars) : std::string();
            const bool line = table == layout_.lineTable;
            if (onForm != shownFields.end()) {
                refuse(*onForm, line ? row : 0, shown(a.at(row, c)), text(why, shown(a.at(row, c)), size));
            } else {
                const ErpDocument::FieldInfo* named = erp_.fieldInfo(table, field);
                words_.log(2, "TOrderForm.storable",
                           "Field " + std::to_string(table) + "." + std::to_string(field) + ": " + why);
                problem = text(line ? "form.lineUnstorable" : "form.fieldUnstorable",
                               named ? named->name : std::to_string(field), std::to_string(row));
            }
        }
    };
    problem.clear();
    check(layout_.table, rec_, 1, layout_.fields);
    if (lines_.isArray())
        for (int32_t row = 1; row <= lines_.array().ubound(1); ++row)
            check(layout_.lineTable, lines_, row, layout_.lineFields);
    return refusals_.empty() && problem.empty();
}

namespace {

// Whether the record and lines the ERP holds have the values of the header and of each line given
// (records as LoadData gives them; the lines found by their numbers).
bool storedHolds(const Variant& storedHeader, const Variant& storedLines, const Variant& header, const Variant& lines) {
    if (!demorecord::changedFields(header, 1, storedHeader, 1).empty()) return false;
    const int32_t last = lines.isArray() ? lines.array().ubound(1) : 0;
    for (int32_t row = 1; row <= last; ++row) {
        const int32_t stored =
            demorecord::rowOf(storedLines, FormLayout::LineNoField, demorecord::valueOf(lines, FormLayout::LineNoField, row));
        if (!stored || !demorecord::changedFields(lines, row, storedLines, stored).empty()) return false;
    }
    return true;
}

}  // namespace

// A record changed in the ERP since the session read it was changed since every page of it was
// drawn: nothing acts on it. Its user's changes stand beside the boxes of the record as it stands.
bool OrderRecord::asRead(Variant& header, Variant& lines) {
    const std::string no = number();
    if (!erp_.readStored(no, header, lines)) {
        erp_.logFailure("LoadData " + std::to_string(layout_.table));
        if (erp_.failed()) return say(text("login.unavailable")), false;
        drop();
        return say(text("form.noRecord", no)), false;
    }
    if (header == xRec_ && lines == storedLines_) return true;
    for (const FormField& f : layout_.fields)
        if (!layout_.keyField(f.no) && !(valueOf(rec_, f.no, 1) == valueOf(xRec_, f.no, 1))) {
            const std::string mine = shown(valueOf(rec_, f.no, 1));
            yours_.push_back({"h" + std::to_string(f.no), mine, text("form.yours", mine)});
        }
    // A changed line's values stand on its row as it is now; one deleted elsewhere is named.
    std::string gone;
    const int32_t last = lines_.isArray() ? lines_.array().ubound(1) : 0;
    for (int32_t row = 1; row <= last; ++row) {
        const Variant lineNo = valueOf(lines_, FormLayout::LineNoField, row);
        const int32_t read = demorecord::rowOf(storedLines_, FormLayout::LineNoField, lineNo);
        const int32_t now = demorecord::rowOf(lines, FormLayout::LineNoField, lineNo);
        for (const FormField& f : layout_.lineFields) {
            if (f.no == FormLayout::LineNoField || (read && valueOf(lines_, f.no, row) == valueOf(storedLines_, f.no, read)))
                continue;
            if (!now) {
                if (gone.empty()) gone = shown(lineNo);
                break;
            }
            const std::string mine = shown(valueOf(lines_, f.no, row));
            yours_.push_back({"l" + std::to_string(now) + ".f" + std::to_string(f.no), mine, text("form.yours", mine)});
        }
    }
    rec_ = xRec_ = header;
    lines_ = storedLines_ = lines;
    selectedRow_ = 0;
    unread_ = false;
    say(gone.empty() ? text("form.changedElsewhere") : text("form.lineGone", gone));
    return false;
}

// A save writes what its user changed since the record was read, and only while the ERP holds
// the record as it was read: a record changed elsewhere since is shown as it stands, his values beside.
void OrderRecord::save() {
    if (!rec_.isArray()) return;
    if (!refusals_.empty()) return say(refusalSentence(true));
    // A write of the record as it stands would still count as a change: another page of it would be
    // refused as changed elsewhere although nothing was. A page of the record as it was before
    // another page or user changed it is told so, and shows it as it stands.
    if (!unsaved()) {
        if (Variant header, lines; asRead(header, lines)) say(text("form.nothingToSave"));
        return;
    }
    if (std::string problem; !storable(problem)) {
        if (!problem.empty()) say(problem);
        else if (!words_.saying()) say(text("form.notSaved"));
        return;
    }
    Variant header, lines;
    if (!asRead(header, lines)) return;
    const demorecord::Merged head = demorecord::merge(xRec_, 1, rec_, 1, header, 1);
    std::vector<Variant> changedLines;
    const int32_t last = lines_.isArray() ? lines_.array().ubound(1) : 0;
    for (int32_t row = 1; row <= last; ++row) {
        const Variant no = valueOf(lines_, FormLayout::LineNoField, row);
        const int32_t read = demorecord::rowOf(storedLines_, FormLayout::LineNoField, no);
        if (read && demorecord::changedFields(lines_, row, storedLines_, read).empty()) continue;
        changedLines.push_back(demorecord::merge(storedLines_, read, lines_, row, lines, read).record);
    }
    const Variant written = head.changed ? head.record : header;
    const Variant writtenLines = layout_.lineTable ? demorecord::joinRows(changedLines) : Variant();
    if (!erp_.saveData(layout_.table, written, header, writtenLines, 0)) {
        erp_.logFailure("SaveData " + std::to_string(layout_.table));
        // The answer failed, which need not be the save: what the ERP holds now tells what became of it.
        Variant nowHeader, nowLines;
        const Learnt read = learn([&] { return erp_.readStored(number(), nowHeader, nowLines) ? Learnt::Done : Learnt::Unknown; });
        if (read == Learnt::Unknown) return say(text("form.saveInDoubt"));
        if (!storedHolds(nowHeader, nowLines, written, writtenLines)) {
            if (storedHolds(nowHeader, nowLines, header, lines)) return say(text("form.saveFailed"));
            return say(text(erp_.restoreStored(header, lines) ? "form.saveFailed" : "form.saveFailedPartly"));
        }
    }
    // The page shows the record as it stands now.
    if (erp_.readStored(number(), header, lines)) {
        rec_ = xRec_ = header;
        lines_ = storedLines_ = lines;
    } else {
        xRec_ = rec_;
        storedLines_ = lines_;
    }
    saved_ = true;
    say(text("form.saved"));
}

void OrderRecord::deleteLine() {
    if (!lines_.isArray() || selectedRow_ < 1) return say(text("form.chooseLine"));
    if (Variant header, lines; !asRead(header, lines)) return;
    Variant params = newTable();
    tableAdd(params, "TableNo", layout_.lineTable);
    tableAdd(params, "Rec", lines_);
    tableAdd(params, "RowNo", selectedRow_);
    const Variant r = erp_.call("DeleteData", params);
    if (r.isArray()) return say(stopText(r.array().at(r.array().lbound(1)).toText(), {}, Variant()));
    if (r.type() != quellon::VarType::Bool || !r.toBool()) {
        erp_.logFailure("DeleteData " + std::to_string(layout_.lineTable));
        return say(text("form.notDeleted"));
    }
    say(text("form.lineDeleted"));
    takeLines(erp_.loadLines(number()));
}

// What the user changed is saved before the order is marked: a post of the
// stored order would drop it. The ERP marks an order once: one marked already is
// not written again, nor what its user changed, which stays on the form unsaved.
void OrderRecord::post() {
    if (!rec_.isArray()) return;
    if (Variant header, lines; !asRead(header, lines)) return;
    const Learnt marked = erp_.marked(number());
    if (marked == Learnt::Unknown) {
        erp_.logFailure("LoadData " + std::to_string(layout_.table));
        return say(text("login.unavailable"));
    }
    if (marked == Learnt::Done) return say(text("form.postedAlready", number()));
    if (unsaved()) {
        saved_ = false;
        save();
        if (!saved_) return;
    }
    Variant params = newTable();
    tableAdd(params, "TableNo", layout_.table);
    tableAdd(params, "DocNo", number());
    const Variant r = erp_.call("PostOrder", params);
    if (r.type() != quellon::VarType::Bool || !r.toBool()) {
        erp_.logFailure("PostOrder " + std::to_string(layout_.table));
        // Whether the order is marked now tells what became of the post.
        const Learnt now = learn([&] { return erp_.marked(number()); });
        if (now == Learnt::Unknown) return say(text("form.postInDoubt"));
        if (now == Learnt::NotDone) return say(text("form.notPosted"));
    }
    say(text("form.posted"));
}
