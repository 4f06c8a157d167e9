// A header change carried into the lines: one header field copied into every
// line through its line rule, every line entered again through the line rules,
// and the amounts of the lines after a new payment discount. The purchase
// header runs the same routines with its own side.
#include "modules/validation/sales/header_side.h"
#include "modules/validation/sales/line_values.h"

namespace quellon::modules {

using namespace sales;

// The entries are matched to the members of HeaderSide by position alone. Many neighbours share
// one type, so two swapped entries would still compile and run the wrong rule. The object is built
// once, on the first call.
const HeaderSide& salesSide() {
    static const HeaderSide side = {36,
                                    18,
                                    37,
                                    "GetCust",
                                    "Key18:1",
                                    "UpdateSalesLines",
                                    "RecreateSalesLines",
                                    &Validate::Validate36_23,
                                    &Validate::Validate36_25,
                                    &Validate::Validate36_119,
                                    &Validate::ConfirmUpdateCurrencyFactor,
                                    &Validate::Validate36_33,
                                    &Validate::Modify37,
                                    &Validate::Validate37_5,
                                    &Validate::Validate37_6,
                                    &Validate::Validate37_15,
                                    &Validate::Validate37_11,
                                    &Validate::Validate37_12,
                                    &Validate::Validate37_22,
                                    &Validate::Validate37_10,
                                    &Validate::Validate37_40,
                                    &Validate::Validate37_41,
                                    &Validate::Validate37_78,
                                    &Validate::Validate37_79,
                                    &Validate::Validate37_81,
                                    &Validate::Validate37_82,
                                    &Validate::Validate37_83,
                                    &Validate::UpdateAmounts};
    return side;
}

// rowsOf and anyLineWith read the array without testing for it, so this check has to come before
// them.
bool Validate::hasLines() { return !lines.deref().isEmpty(); }

namespace {

// The line rows of Lines: from the row after the field numbers to the last.
struct Rows {
    int32_t first, last;
};
// The first array row holds the field numbers. With bounds 0 to 3 the lines are rows 1 to 3; with
// the heading row alone, first exceeds last and the loops do not run.
Rows rowsOf(const Variant& lines) {
    const SafeArray& a = lines.deref().array();
    return {a.lbound(1) + 1, a.ubound(1)};
}

}  // namespace

// Takes the header field through each line in turn: set the value, run the field's own line rule,
// then the modify rule. A refusal ends the loop at once, and rows handled before it keep their
// changes.
bool Validate::updateLines(const HeaderSide& s, int32_t fieldNo) {
    return rule(s.updateName, [&] {
        if (!hasLines()) return true;
        struct Copy {
            int32_t header, line;
            // Points to a member of HeaderSide rather than to a method, so one static table serves
            // both headers and the side supplies the actual rule.
            HeaderSide::LineRule HeaderSide::*rule;
        };
        static const Copy copies[] = {{21, 10, &HeaderSide::field10}, {29, 40, &HeaderSide::field40},
                                      {30, 41, &HeaderSide::field41}, {76, 78, &HeaderSide::field78},
                                      {77, 79, &HeaderSide::field79}, {97, 81, &HeaderSide::field81},
                                      {101, 82, &HeaderSide::field82}, {102, 83, &HeaderSide::field83}};
        // Stays null for a field without a line counterpart, such as 33. Such a change copies
        // nothing, but the modify rule still runs for each row.
        const Copy* copy = nullptr;
        for (const Copy& c : copies)
            if (c.header == fieldNo) copy = &c;
        const Rows rows = rowsOf(lines);
        for (int32_t row = rows.first; row <= rows.last; ++row) {
            if (copy) {
                setl(row, copy->line, f(copy->header));
                if (!(this->*(s.*(copy->rule)))(row)) return false;
            } else if (fieldNo == 33 && notZero(lf(row, 5))) {
                // A new currency factor has no line field of its own; it reaches the lines by
                // working out the price again, and only where field 5 is set.
                if (!(this->*s.unitPrice)(row)) return false;
            }
            if (!(this->*s.modify)(row)) return false;
        }
        return true;
    });
}

// Works in three passes: refuse if a line is already tied to something, empty the lines, then
// enter them again from the old values through the line rules. What those rules derive is thus
// worked out anew from the changed header.
bool Validate::recreateLines(const HeaderSide& s) {
    return rule(s.recreateName, [&] {
        if (!hasLines()) return true;
        const Rows rows = rowsOf(lines);
        const std::string name = s.recreateName;
        // Checks all rows before the first one is changed, so a refusal here leaves the lines
        // whole.
        for (int32_t row = rows.first; row <= rows.last; ++row) {
            // The first field that is set decides the label: a row with both 60 and 63 filled
            // stops with -A, not -D.
            const char* label = notZero(lf(row, 60))     ? "-A"
                                : notZero(lf(row, 61))   ? "-B"
                                : notZero(lf(row, 5495)) ? "-C"
                                : notBlank(lf(row, 63))  ? "-D"
                                : notBlank(lf(row, 71))  ? "-E"
                                : notBlank(lf(row, 97))  ? "-F"
                                                         : nullptr;
            if (label) {
                SetStopLabel(name + label);
                return false;
            }
        }
        // Has to be taken before the cells are emptied, since the last pass reads the earlier
        // values from it.
        const Variant old = lines.deref();
        {
            // Only the line rows are emptied; the row of field numbers stays, as the columns are
            // identified by it. A field that is neither copied back nor set by a rule ends up
            // empty.
            SafeArray& a = lines.deref().mutableArray();
            for (int32_t row = rows.first; row <= rows.last; ++row)
                for (int32_t c = a.lbound(2); c <= a.ubound(2); ++c) a.at(row, c) = Variant();
        }
        auto was = [&](int32_t row, int32_t field) { return Field(old, field, row); };
        auto copy = [&](int32_t row, std::initializer_list<int32_t> fields) {
            for (int32_t field : fields) setl(row, field, was(row, field));
        };
        for (int32_t row = rows.first; row <= rows.last; ++row) {
            // A row with field 80 set gets its six fields back as they were, and no line rule runs
            // for it.
            if (!isZero(was(row, 80))) {
                copy(row, {1, 3, 4, 5, 11, 80});
                continue;
            }
            // The order follows manual entry: type first, then number, then quantity, each with
            // its rule run before the next value is put in.
            copy(row, {1, 3, 4, 5});
            if (!(this->*s.type)(row)) return false;
            // A row without a number keeps only its two descriptions; its quantity is not carried
            // over.
            if (isBlank(was(row, 6))) {
                copy(row, {11});
                if (!(this->*s.description)(row)) return false;
                copy(row, {12});
                if (!(this->*s.description2)(row)) return false;
            } else {
                copy(row, {6});
                if (!(this->*s.number)(row)) return false;
                if (notZero(was(row, 15))) {
                    copy(row, {15});
                    if (!(this->*s.quantity)(row)) return false;
                }
            }
        }
        return true;
    });
}

// Steps from the unchanged-discount test on, which both headers run.
bool Validate::linesToDiscountCap(const HeaderSide& s) {
    // An unchanged value is skipped only while some field is being entered. With currentFieldNo at
    // 0 the lines are worked out even if field 119 is the same.
    if (same(f(119), xf(119)) && currentFieldNo != 0) return true;
    if (!hasLines()) return true;
    const Rows rows = rowsOf(lines);
    // Rows without a type or with a zero quantity are passed over.
    for (int32_t row = rows.first; row <= rows.last; ++row)
        if (notZero(lf(row, 5)) && notZero(lf(row, 15)) && !(this->*s.updateAmounts)(row)) return false;
    return true;
}

bool Validate::UpdateSalesLines(int32_t fieldNo) { return updateLines(salesSide(), fieldNo); }
bool Validate::RecreateSalesLines() { return recreateLines(salesSide()); }

bool Validate::Validate36_119() {
    return rule("Validate36_119", [&] {
        readInto(98, Variant());
        if (bufferEmpty(98)) {
            SetStopLabel("Validate36_119-A");
            return false;
        }
        // The value may equal the limit in field 69 but not exceed it: with a limit of 5, 5 passes
        // and 5.01 stops.
        if (compareValues(f(119), bufferValue(98, 69)) == ValueOrder::Greater) {
            SetStopLabel("Validate36_119-B");
            return false;
        }
        return linesToDiscountCap(salesSide());
    });
}

}  // namespace quellon::modules
