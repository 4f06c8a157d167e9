#include "demo/control/order_writes.h"

#include <algorithm>

#include "components/basic/comp_helpers.h"
#include "demo/control/order_outcome.h"
#include "demo/control/record_merge.h"

using demorecord::valueOf;
using quellon::SafeArray;
using quellon::Variant;

namespace {

// The fields of row rx of x whose values differ in row ry of y, but for the version.
std::vector<int32_t> changedValues(const Variant& x, int32_t rx, const Variant& y, int32_t ry) {
    std::vector<int32_t> out = demorecord::changedFields(x, rx, y, ry);
    std::erase(out, FormLayout::VersionField);
    return out;
}

}  // namespace

void OrderWrites::insertDocument() {
    Variant params = newTable();
    tableAdd(params, "TableNo", r_.layout_.table);
    tableAdd(params, "DocType", r_.layout_.docType);
    const std::string no = r_.shown(r_.erp_.call("InsertData", params));
    if (no.empty()) {
        r_.erp_.logFailure("InsertData " + std::to_string(r_.layout_.table));
        // The order shown before goes: a clerk who types on must not change it, thinking of a new one.
        r_.drop();
        r_.selectedRow_ = 0;
        return say(text("form.noNewDocument"));
    }
    r_.open(no);
    // A new order that cannot be read back is named all the same: it is in the ERP.
    if (!r_.loaded()) return say(text("form.newDocument", no) + " " + text("login.unavailable"));
    say(text("form.newDocument", no));
}

void OrderWrites::insertLine() {
    if (!r_.rec_.isArray() || !r_.layout_.lineTable) return;
    if (Variant header, lines; !asRead(header, lines)) return;
    Variant params = newTable();
    tableAdd(params, "TableNo", r_.layout_.lineTable);
    tableAdd(params, "DocType", r_.layout_.docType);
    tableAdd(params, "DocNo", r_.number());
    if (r_.shown(r_.erp_.call("InsertData", params)).empty()) {
        r_.erp_.logFailure("InsertData " + std::to_string(r_.layout_.lineTable));
        // The answer failed, which need not be the insert: the lines the ERP holds now show what became of it.
        Variant now;
        if (!linesNow(now)) return say(text("form.newLineInDoubt"));
        const int32_t last = now.isArray() ? now.array().ubound(1) : 0;
        bool added = false;
        for (int32_t row = 1; row <= last; ++row)
            added = added || !demorecord::rowOf(r_.storedLines_, FormLayout::LineNoField, valueOf(now, FormLayout::LineNoField, row));
        r_.takeLines(now);
        if (!added) say(text("form.noNewLine"));
        return;
    }
    r_.takeLines(r_.erp_.loadLines(r_.number()));
}

void OrderWrites::deleteLine() {
    if (!r_.lines_.isArray() || r_.selectedRow_ < 1) return say(text("form.chooseLine"));
    if (Variant header, lines; !asRead(header, lines)) return;
    const Variant lineNo = valueOf(r_.lines_, FormLayout::LineNoField, r_.selectedRow_);
    Variant params = newTable();
    tableAdd(params, "TableNo", r_.layout_.lineTable);
    tableAdd(params, "Rec", r_.lines_);
    tableAdd(params, "RowNo", r_.selectedRow_);
    const Variant r = r_.erp_.call("DeleteData", params);
    if (r.isArray()) return say(r_.stopText(r.array().at(r.array().lbound(1)).toText(), {}, Variant()));
    if (r.type() != quellon::VarType::Bool || !r.toBool()) {
        r_.erp_.logFailure("DeleteData " + std::to_string(r_.layout_.lineTable));
        // Whether the line is still there tells what became of the delete.
        Variant now;
        if (!linesNow(now)) return say(text("form.deleteInDoubt"));
        const bool gone = !demorecord::rowOf(now, FormLayout::LineNoField, lineNo);
        r_.takeLines(now);
        return say(text(gone ? "form.lineDeleted" : "form.notDeleted"));
    }
    say(text("form.lineDeleted"));
    r_.takeLines(r_.erp_.loadLines(r_.number()));
}

bool OrderWrites::linesNow(Variant& lines) {
    const Learnt read = learn([&] {
        lines = r_.erp_.loadLines(r_.number());
        return r_.erp_.failed() ? Learnt::Unknown : Learnt::Done;
    });
    return read == Learnt::Done;
}

// Every value the rules worked out must fit its field before anything is
// written: the ERP refuses a value that does not with a failure of the whole
// write that names no field.
bool OrderWrites::storable() {
    std::string problem;  // of a value that is not on the form
    auto check = [&](int32_t table, const Variant& record, int32_t row, const std::vector<FormField>& shownFields) {
        const SafeArray& a = record.array();
        for (int32_t c = a.lbound(2); c <= a.ubound(2); ++c) {
            const int32_t field = a.at(0, c).toI4();
            const demoform::Kind kind = r_.kindOf(table, field);
            const ErpDocument::FieldInfo* info = kind == demoform::Kind::Text ? r_.erp_.fieldInfo(table, field) : nullptr;
            const std::string why = demoform::checkStorable(kind, info ? info->maxChars : 0, a.at(row, c));
            if (why.empty()) continue;
            const auto onForm =
                std::find_if(shownFields.begin(), shownFields.end(), [&](const FormField& f) { return f.no == field; });
            const std::string size = info ? std::to_string(info->maxChars) : std::string();
            const bool line = table == r_.layout_.lineTable;
            if (onForm != shownFields.end()) {
                r_.refuse(*onForm, line ? row : 0, r_.shown(a.at(row, c)), text(why, r_.shown(a.at(row, c)), size));
            } else {
                const ErpDocument::FieldInfo* named = r_.erp_.fieldInfo(table, field);
                r_.words_.log(2, "TOrderForm.storable",
                           "Field " + std::to_string(table) + "." + std::to_string(field) + ": " + why);
                problem = text(line ? "form.lineUnstorable" : "form.fieldUnstorable",
                               named ? named->name : std::to_string(field), std::to_string(row));
            }
        }
    };
    check(r_.layout_.table, r_.rec_, 1, r_.layout_.fields);
    if (r_.lines_.isArray())
        for (int32_t row = 1; row <= r_.lines_.array().ubound(1); ++row)
            check(r_.layout_.lineTable, r_.lines_, row, r_.layout_.lineFields);
    if (r_.refusals_.empty() && problem.empty()) return true;
    if (!problem.empty()) say(problem);
    else if (!r_.words_.saying()) say(text("form.notSaved"));
    return false;
}


bool OrderWrites::asRead(Variant& header, Variant& lines) {
    const std::string no = r_.number();
    if (!r_.erp_.readStored(no, header, lines)) {
        r_.erp_.logFailure("LoadData " + std::to_string(r_.layout_.table));
        if (r_.erp_.failed()) return say(text("login.unavailable")), false;
        r_.drop();
        return say(text("form.noRecord", no)), false;
    }
    if (header == r_.xRec_ && lines == r_.storedLines_) return true;
    standNow(header, lines);
    return false;
}

// The change that matters most is named: a line gone, or a mark for posting set since the page.
void OrderWrites::standNow(const Variant& header, const Variant& lines) {
    const bool markedSince = markedIn(header) && !markedIn(r_.rec_);
    const std::string gone = r_.standNow(header, lines);
    if (!gone.empty()) return say(text("form.lineGone", gone));
    say(markedSince ? text("form.postedAlready", r_.number()) : text("form.changedElsewhere"));
}

bool OrderWrites::markedIn(const Variant& header) const {
    if (!r_.layout_.markField || r_.layout_.customer()) return false;
    const Variant mark = valueOf(header, r_.layout_.markField, 1);
    return !mark.isEmpty() && mark.toR8() != 0;
}

// A save writes what its user changed, and only while the ERP holds the record and lines at the
// versions its page showed: the ERP refuses it otherwise, and the page shows the record as it
// stands, his values beside.
void OrderWrites::save() {
    if (!r_.rec_.isArray()) return;
    if (!r_.refusals_.empty()) return say(r_.refusalSentence(true));
    // A write of the record as it stands would still count as a change: another page of it would be
    // refused as changed elsewhere although nothing was. A page of the record as it was before
    // another page or user changed it is told so, and shows it as it stands.
    if (!r_.unsaved()) {
        if (Variant header, lines; asRead(header, lines)) say(text("form.nothingToSave"));
        return;
    }
    if (!storable()) return;
    static const Outcome saving{"SaveData", "form.saved", "form.saveFailed", "form.saveInDoubt", "form.saveOvertaken", false};
    settle(r_.erp_.save(r_.rec_, r_.xRec_, r_.lines_), saving);
}

// What the user changed is saved with the mark, in one write: a post of the stored order would
// drop it. The ERP marks an order once: one marked already is not written again, nor what its
// user changed, which stays on the form unsaved.
void OrderWrites::post() {
    if (!r_.rec_.isArray()) return;
    if (markedIn(r_.rec_)) {
        const Learnt now = r_.erp_.marked(r_.number());
        if (now == Learnt::Unknown) {
            r_.erp_.logFailure("LoadData " + std::to_string(r_.layout_.table));
            return say(text("login.unavailable"));
        }
        if (now == Learnt::Done) return say(text("form.postedAlready", r_.number()));
        Variant header, lines;
        asRead(header, lines);
        return;
    }
    if (r_.unsaved() && !storable()) return;
    static const Outcome posting{"PostOrder", "form.posted", "form.notPosted", "form.postInDoubt", "form.postOvertaken", true};
    settle(r_.erp_.post(r_.rec_, r_.xRec_, r_.lines_), posting);
}

void OrderWrites::settle(Written written, const Outcome& words) {
    if (written != Written::Done) r_.erp_.logFailure(std::string(words.command) + " " + std::to_string(r_.layout_.table));
    // A write that certainly wrote nothing (refused by the ERP, or never sent for want of time) is
    // told so: the record stands as the page showed it, what was typed stays in its boxes.
    if (written == Written::NotDone) return say(text(words.failed));
    Variant header, lines;
    auto read = [&] {
        if (r_.erp_.readStored(r_.number(), header, lines)) return Learnt::Done;
        return r_.erp_.failed() ? Learnt::Unknown : Learnt::NotDone;
    };
    // A write that failed may have failed in its answer only: it is asked after while the request has time.
    const Learnt now = written == Written::Failed ? learn(read) : read();
    if (written == Written::Done) {
        // The page shows the record as it stands now, with the versions its next write expects.
        if (now == Learnt::Done) {
            r_.showStored(header, lines);
        } else {
            r_.xRec_ = r_.rec_;
            r_.storedLines_ = r_.lines_;
        }
        return say(text(words.done));
    }
    if (now == Learnt::NotDone) {
        const std::string no = r_.number();
        r_.drop();
        return say(text("form.noRecord", no));
    }
    if (written == Written::Changed) {
        // Nothing was written. Where the record cannot be read, the form keeps what was typed.
        if (now == Learnt::Unknown) return say(text(words.failed));
        return standNow(header, lines);
    }

    // Nothing is ever written back: the ERP's record may hold this write, another's, or both.
    if (now == Learnt::Unknown) return say(text(words.inDoubt));
    if (holdsMine(header, lines, words.marks)) {
        r_.showStored(header, lines);
        return say(text(words.done));
    }
    if (unchangedSinceRead(header, lines)) return say(text(words.failed));
    r_.standNow(header, lines);
    say(text(words.overtaken));
}

bool OrderWrites::holdsMine(const Variant& header, const Variant& lines, bool marked) const {
    if (marked && !markedIn(header)) return false;
    for (int32_t field : changedValues(r_.rec_, 1, r_.xRec_, 1))
        if (!(valueOf(header, field, 1) == valueOf(r_.rec_, field, 1))) return false;
    const int32_t last = r_.lines_.isArray() ? r_.lines_.array().ubound(1) : 0;
    for (int32_t row = 1; row <= last; ++row) {
        const Variant lineNo = valueOf(r_.lines_, FormLayout::LineNoField, row);
        const int32_t read = demorecord::rowOf(r_.storedLines_, FormLayout::LineNoField, lineNo);
        const std::vector<int32_t> mine = changedValues(r_.lines_, row, r_.storedLines_, read);
        if (mine.empty()) continue;
        const int32_t now = demorecord::rowOf(lines, FormLayout::LineNoField, lineNo);
        if (!now) return false;
        for (int32_t field : mine)
            if (!(valueOf(lines, field, now) == valueOf(r_.lines_, field, row))) return false;
    }
    return true;
}

bool OrderWrites::unchangedSinceRead(const Variant& header, const Variant& lines) const {
    const Variant version = valueOf(header, FormLayout::VersionField, 1);
    if (version.isEmpty()) return header == r_.xRec_ && lines == r_.storedLines_;
    if (!(version == valueOf(r_.rec_, FormLayout::VersionField, 1))) return false;
    const int32_t count = r_.lines_.isArray() ? r_.lines_.array().ubound(1) : 0;
    if ((lines.isArray() ? lines.array().ubound(1) : 0) != count) return false;
    for (int32_t row = 1; row <= count; ++row) {
        const int32_t now = demorecord::rowOf(lines, FormLayout::LineNoField, valueOf(r_.lines_, FormLayout::LineNoField, row));
        if (!now || !(valueOf(lines, FormLayout::VersionField, now) == valueOf(r_.lines_, FormLayout::VersionField, row)))
            return false;
    }
    return true;
}
