#include "demo/control/order_record.h"

#include <algorithm>
#include <optional>

#include "components/basic/comp_helpers.h"
#include "demo/control/record_merge.h"
#include "demo/control/typed_text.h"

using demorecord::valueOf;
using quellon::SafeArray;
using quellon::Variant;
namespace text = quellon::text;

namespace {

// A version as the page carries it: its digits, or "-" where the ERP gave none.
std::string versionText(const Variant& v) { return v.isEmpty() ? std::string("-") : std::to_string(v.toI4()); }

}  // namespace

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

// The versions a write of the record expects: the header's as read, each line's as its user's
// changes rest on it.
std::string OrderRecord::versions() const {
    if (!rec_.isArray()) return {};
    std::string v = versionText(valueOf(rec_, FormLayout::VersionField, 1));
    const int32_t last = lines_.isArray() ? lines_.array().ubound(1) : 0;
    for (int32_t row = 1; row <= last; ++row) v += "," + versionText(valueOf(lines_, FormLayout::VersionField, row));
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

// The lines as the store holds them now (after a line was added or deleted), each with what the
// user changed on it and has not saved yet. His changes rest on the line as he read it: a line
// changed keeps the version he read, so that a save of it is refused if the ERP changed it since.
void OrderRecord::mergeLines(const Variant& stored) {
    const Variant edited = lines_, read = storedLines_;
    lines_ = storedLines_ = stored;
    selectedRow_ = 0;
    if (!edited.isArray() || !lines_.isArray()) return;
    SafeArray& now = lines_.mutableArray();
    for (int32_t row = 1; row <= now.ubound(1); ++row) {
        const Variant lineNo = valueOf(lines_, FormLayout::LineNoField, row);
        const int32_t mine = demorecord::rowOf(edited, FormLayout::LineNoField, lineNo);
        const int32_t was = demorecord::rowOf(read, FormLayout::LineNoField, lineNo);
        if (!mine || !was) continue;
        const std::vector<int32_t> changed = demorecord::changedFields(edited, mine, read, was);
        if (changed.empty()) continue;
        for (int32_t c = now.lbound(2); c <= now.ubound(2); ++c) {
            const int32_t field = now.at(0, c).toI4();
            if (field == FormLayout::VersionField || std::find(changed.begin(), changed.end(), field) != changed.end())
                now.at(row, c) = valueOf(field == FormLayout::VersionField ? read : edited, field,
                                         field == FormLayout::VersionField ? was : mine);
        }
    }
}

void OrderRecord::keepVersions(const Variant& header, const Variant& lines) {
    demorecord::setValue(rec_, FormLayout::VersionField, 1, valueOf(header, FormLayout::VersionField, 1));
    const int32_t last = lines_.isArray() ? lines_.array().ubound(1) : 0;
    for (int32_t row = 1; row <= last; ++row)
        if (const int32_t was = demorecord::rowOf(lines, FormLayout::LineNoField, valueOf(lines_, FormLayout::LineNoField, row)))
            demorecord::setValue(lines_, FormLayout::VersionField, row, valueOf(lines, FormLayout::VersionField, was));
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

// The words name the field, as its caption on the form reads.
void OrderRecord::refuse(const FormField& f, int32_t row, const std::string& typed, const std::string& t,
                         bool unchecked) {
    const std::string key = row ? "l" + std::to_string(row) + ".f" + std::to_string(f.no) : "h" + std::to_string(f.no);
    // A value that could not be checked is not the field's fault: its note names no field.
    refusals_.push_back({key, typed, unchecked ? t : words_.caption(f, row != 0) + ": " + t});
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

void OrderRecord::showStored(const Variant& header, const Variant& lines) {
    rec_ = xRec_ = header;
    lines_ = storedLines_ = lines;
    selectedRow_ = 0;
    unread_ = false;
}

std::string OrderRecord::standNow(const Variant& header, const Variant& lines) {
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
    showStored(header, lines);
    return gone;
}
