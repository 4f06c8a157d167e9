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

// A new line is made only on the order as its page showed it (its header and lines at their
// versions, in the write itself); one refused is told as a stale page is.
void OrderWrites::insertLine() {
    if (!r_.rec_.isArray() || !r_.layout_.lineTable) return;
    const Written written = r_.erp_.insertLine(r_.xRec_, r_.storedLines_);
    if (written == Written::Done) return r_.takeLines(r_.erp_.loadLines(r_.number()));
    r_.erp_.logFailure("InsertData " + std::to_string(r_.layout_.lineTable));
    Variant header, lines;
    if (!readAfter(written, header, lines, "form.noNewLine", "form.newLineInDoubt")) return;
    // The answer failed, which need not be the write: what the ERP holds tells what became of it.
    if (unchangedSinceRead(header, lines)) return say(text("form.noNewLine"));
    if (asShownWith(header, lines, 1)) return r_.takeLines(lines);
    r_.standNow(header, lines);
    say(text("form.newLineOvertaken"));
}

// The line is deleted only while the ERP holds the order as its page showed it, as a new line is made.
void OrderWrites::deleteLine() {
    if (!r_.lines_.isArray() || r_.selectedRow_ < 1) return say(text("form.chooseLine"));
    const Variant lineNo = valueOf(r_.lines_, FormLayout::LineNoField, r_.selectedRow_);
    const int32_t row = demorecord::rowOf(r_.storedLines_, FormLayout::LineNoField, lineNo);
    if (!row) return say(text("form.chooseLine"));
    std::string refusal;
    const Written written = r_.erp_.deleteLine(r_.xRec_, r_.storedLines_, row, refusal);
    if (!refusal.empty()) return say(r_.stopText(refusal, {}, Variant()));
    if (written == Written::Done) {
        // Said after the lines are read again: a read that fails says so, but the line is deleted all the same.
        r_.takeLines(r_.erp_.loadLines(r_.number()));
        return say(text("form.lineDeleted"));
    }
    r_.erp_.logFailure("DeleteData " + std::to_string(r_.layout_.lineTable));
    Variant header, lines;
    if (!readAfter(written, header, lines, "form.notDeleted", "form.deleteInDoubt")) return;
    // Whether the line is still there tells what became of the delete.
    if (!demorecord::rowOf(lines, FormLayout::LineNoField, lineNo)) {
        if (valueOf(header, FormLayout::VersionField, 1) == valueOf(r_.rec_, FormLayout::VersionField, 1)) r_.takeLines(lines);
        else r_.standNow(header, lines);
        return say(text("form.lineDeleted"));
    }
    if (unchangedSinceRead(header, lines)) return say(text("form.notDeleted"));
    standNow(header, lines);
}

bool OrderWrites::readAfter(Written written, Variant& header, Variant& lines, const char* notDone, const char* inDoubt) {
    if (written == Written::NotDone) return say(text(notDone)), false;
    const Learnt now = readNow(written, header, lines);
    // Nothing was written where the write was refused: where the record cannot be read, nothing more is known.
    if (now == Learnt::Unknown) return say(text(written == Written::Changed ? notDone : inDoubt)), false;
    if (gone(now)) return false;
    if (written == Written::Changed) return standNow(header, lines), false;
    return true;
}

Learnt OrderWrites::readNow(Written written, Variant& header, Variant& lines) {
    auto read = [&] {
        if (r_.erp_.readStored(r_.number(), header, lines)) return Learnt::Done;
        return r_.erp_.failed() ? Learnt::Unknown : Learnt::NotDone;
    };
    // A write that failed may have failed in its answer only: it is asked after while the request has time.
    return written == Written::Failed ? learn(read) : read();
}

bool OrderWrites::gone(Learnt now) {
    if (now != Learnt::NotDone) return false;
    const std::string no = r_.number();
    r_.drop();
    say(text("form.noRecord", no));
    return true;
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
    Variant header, lines;
    if (written == Written::Done) {
        // The page shows the record as it stands now, with the versions its next write expects.
        if (readNow(written, header, lines) == Learnt::Done) {
            r_.showStored(header, lines);
        } else {
            r_.xRec_ = r_.rec_;
            r_.storedLines_ = r_.lines_;
        }
        return say(text(words.done));
    }
    r_.erp_.logFailure(std::string(words.command) + " " + std::to_string(r_.layout_.table));
    // A write that certainly wrote nothing (refused by the ERP, or never sent for want of time) is
    // told so: the record stands as the page showed it, what was typed stays in its boxes.
    if (!readAfter(written, header, lines, words.failed, words.inDoubt)) return;
    // Nothing is ever written back: the ERP's record may hold this write, another's, or neither, as
    // the values of the fields it changed tell (its versions cannot: the write itself changes them).
    if (holds(header, lines, words.marks, true)) {
        r_.showStored(header, lines);
        return say(text(words.done));
    }
    if (holds(header, lines, words.marks, false)) {
        if (unchangedSinceRead(header, lines)) return say(text(words.failed));
        // Not written, and another write changed the order since the page: as a stale page is told.
        return standNow(header, lines);
    }
    r_.standNow(header, lines);
    say(text(words.overtaken));
}

bool OrderWrites::holds(const Variant& header, const Variant& lines, bool marks, bool mine) const {
    if (marks && markedIn(header) != mine) return false;
    auto same = [mine](const Variant& held, const Variant& written, const Variant& before) {
        // An Empty value writes nothing: it leaves the field as it is.
        return written.isEmpty() || demorecord::storedAs(held, mine ? written : before);
    };
    for (int32_t field : changedValues(r_.rec_, 1, r_.xRec_, 1))
        if (!same(valueOf(header, field, 1), valueOf(r_.rec_, field, 1), valueOf(r_.xRec_, field, 1))) return false;
    const int32_t last = r_.lines_.isArray() ? r_.lines_.array().ubound(1) : 0;
    for (int32_t row = 1; row <= last; ++row) {
        const Variant lineNo = valueOf(r_.lines_, FormLayout::LineNoField, row);
        const int32_t read = demorecord::rowOf(r_.storedLines_, FormLayout::LineNoField, lineNo);
        const std::vector<int32_t> changed = changedValues(r_.lines_, row, r_.storedLines_, read);
        if (changed.empty()) continue;
        const int32_t now = demorecord::rowOf(lines, FormLayout::LineNoField, lineNo);
        if (!now) return false;
        for (int32_t field : changed)
            if (!same(valueOf(lines, field, now), valueOf(r_.lines_, field, row), valueOf(r_.storedLines_, field, read)))
                return false;
    }
    return true;
}

bool OrderWrites::unchangedSinceRead(const Variant& header, const Variant& lines) const {
    const Variant version = valueOf(header, FormLayout::VersionField, 1);
    if (version.isEmpty()) return header == r_.xRec_ && lines == r_.storedLines_;
    return asShownWith(header, lines, 0);
}

bool OrderWrites::asShownWith(const Variant& header, const Variant& lines, int32_t more) const {
    const Variant version = valueOf(header, FormLayout::VersionField, 1);
    if (version.isEmpty() || !(version == valueOf(r_.rec_, FormLayout::VersionField, 1))) return false;
    const int32_t count = r_.lines_.isArray() ? r_.lines_.array().ubound(1) : 0;
    if ((lines.isArray() ? lines.array().ubound(1) : 0) != count + more) return false;
    for (int32_t row = 1; row <= count; ++row) {
        const int32_t now = demorecord::rowOf(lines, FormLayout::LineNoField, valueOf(r_.lines_, FormLayout::LineNoField, row));
        if (!now || !(valueOf(lines, FormLayout::VersionField, now) == valueOf(r_.lines_, FormLayout::VersionField, row)))
            return false;
    }
    return true;
}
