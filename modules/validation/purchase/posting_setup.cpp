// A purchase line's VAT product posting group from its general product
// posting group, the VAT setup of its pair of groups, and the FA posting
// group of a fixed-asset line with the account that gives both groups.
#include "modules/validation/purchase/line_stops.h"

namespace quellon::modules {

using namespace purchase;

// Carries a new product posting group over to the VAT group in 90 and on to the VAT setup and
// amounts through Validate39_90.
bool Validate::Validate39_75(int32_t row) {
    return lineRule("Validate39_75", row, [&] {
        const Variant code = lf(row, 75);
        // Both comparisons with the line before the change must agree for the code to count as
        // unchanged; field 90 and the amounts are then left alone.
        if (same(code, Field(xLines, 75, row)) && textOf(code) == textOf(Field(xLines, 75, row))) return true;
        // These defaults serve a blank code: no record is read, 90 is cleared and Validate39_90
        // still runs.
        Variant vatGroup = "", copies = true;
        if (notBlank(code)) {
            const Variant found = readOwn(251, filters({{1, lib().AsFilter(code)}}), makeArray({3, 4}));
            if (found.isEmpty()) return stopWith(*this, "Validate39_75-A", lib().AsFilter(code));
            const SafeArray& r = found.array();
            vatGroup = r.at(r.lbound(1));
            copies = r.at(r.lbound(1) + 1);
        }
        // A group whose second value read is not true leaves the line's VAT group and amounts as
        // they were.
        if (!isTrue(copies)) return true;
        setl(row, 90, vatGroup);
        return Validate39_90(row);
    });
}

// The amounts are updated only once the VAT setup for the pair of groups has been found.
bool Validate::Validate39_90(int32_t row) {
    return lineRule("Validate39_90", row,
                    [&] { return vatPostingSetup(row, 9, "Validate39_90") && UpdateAmounts39(row); });
}

// Goes from the asset to its depreciation book, from there to the posting group, and on to the G/L
// account that supplies 75 and 90. A line that is not an asset or has no number passes unchanged.
bool Validate::GetFAPostingGroup39(int32_t row) {
    return lineRule("GetFAPostingGroup39", row, [&] {
        if (differs(lf(row, 5), 4) || isBlank(lf(row, 6))) return true;
        // Reads 5602 at the moment of the call, so a second call after 5602 changes finds the new
        // book.
        auto readBook = [&] {
            readInto(5612, filters({{1, lib().AsFilter(lf(row, 6))}, {2, lib().AsFilter(lf(row, 5602))}}));
        };
        if (isBlank(lf(row, 5602))) {
            readInto(5603, Variant());
            if (bufferEmpty(5603)) return stopWith(*this, "GetFAPostingGroup39-A");
            setl(row, 5602, bufferValue(5603, 4));
            readBook();
            // The default book is only a proposal. If the asset has no record for it, 5602 goes
            // back to blank and the rule passes without posting groups, whereas a book already on
            // the line must exist or stops under label B.
            if (bufferEmpty(5612)) setl(row, 5602, "");
            if (isBlank(lf(row, 5602))) return true;
        }
        if (isZero(lf(row, 5601))) setl(row, 5601, int16_t{1});
        readBook();
        if (bufferEmpty(5612))
            return stopWith(*this, "GetFAPostingGroup39-B", lib().AsFilter(lf(row, 6)), lib().AsFilter(lf(row, 5602)));
        const Variant group = bufferValue(5612, 13);
        if (isBlank(group))
            return stopWith(*this, "GetFAPostingGroup39-C", lib().AsFilter(lf(row, 6)), lib().AsFilter(lf(row, 5602)));
        const Variant posting = readOwn(5606, filters({{1, lib().AsFilter(group)}}), makeArray({1, 2, 22}));
        if (posting.isEmpty()) return stopWith(*this, "GetFAPostingGroup39-D", lib().AsFilter(group));
        const SafeArray& p = posting.array();
        const bool acquisition = same(lf(row, 5601), 1);
        // The array holds fields 1, 2 and 22 in that order: a 5601 of 1 takes field 2, and other
        // values take field 22.
        const Variant account = p.at(p.lbound(1) + (acquisition ? 1 : 2));
        if (isBlank(account))
            return stopWith(*this, acquisition ? "GetFAPostingGroup39-E" : "GetFAPostingGroup39-G",
                            lib().AsFilter(p.at(p.lbound(1))));
        const Variant gl = readOwn(15, filters({{1, lib().AsFilter(account)}}), makeArray({1, 4, 13, 45, 58}));
        if (gl.isEmpty())
            return stopWith(*this, acquisition ? "GetFAPostingGroup39-F" : "GetFAPostingGroup39-H",
                            lib().AsFilter(account));
        const SafeArray& g = gl.array();
        const int32_t b = g.lbound(1);
        const std::string number = lib().AsFilter(g.at(b));
        // The offsets follow the field list of the read, 1, 4, 13, 45 and 58, so b + 2 is field
        // 13. An account that fails several tests stops under the first label.
        if (isTrue(g.at(b + 2))) return stopWith(*this, "GetFAPostingGroup39-I", number);
        if (notZero(g.at(b + 1))) return stopWith(*this, "GetFAPostingGroup39-J", number);
        if (isBlank(g.at(b + 3))) return stopWith(*this, "GetFAPostingGroup39-K", number);
        // Written only after every account check has passed, so the stops above leave 8, 75 and 90
        // untouched, though 5601 and 5602 may already be filled.
        setl(row, 8, group);
        setl(row, 75, g.at(b + 3));
        if (!Validate39_75(row)) return false;
        // Must follow Validate39_75, which can put the product group's default into 90. The
        // account's own VAT group wins, and Validate39_90 runs on that final value even when 75
        // was unchanged.
        setl(row, 90, g.at(b + 4));
        return Validate39_90(row);
    });
}

}  // namespace quellon::modules
