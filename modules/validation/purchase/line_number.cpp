// The number of a purchase line: the line is reset, takes the header's fields
// and what the text, account, item or fixed asset gives, and is costed again
// with the quantity it had.
#include "modules/validation/purchase/line_stops.h"

namespace quellon::modules {

using namespace purchase;

namespace {

// Line field := header field, in the order they are copied.
constexpr std::pair<int32_t, int32_t> HeaderCopies[] = {{2, 2},   {91, 32},  {10, 21},  {40, 29}, {41, 30}, {45, 56},
                                                        {7, 28},  {78, 76},  {79, 77},  {68, 4},  {74, 74}, {89, 116},
                                                        {81, 97}, {82, 101}, {83, 102}, {85, 114}, {86, 115}};

// The item's direct cost without the VAT its VAT setup puts on prices; a
// setup of full tax cannot be worked out of a price.
bool priceWithoutVat(Validate& v, int32_t row) {
    // Only an item whose field 87 is true has VAT in its price; for others field 31 stays as
    // copied.
    if (!isTrue(v.bufferValue(27, 87))) return true;
    v.readInto(325, Validate::filters({{1, v.lib().AsFilter(v.bufferValue(27, 90))},
                                       {2, v.lib().AsFilter(v.bufferValue(27, 99))}}));
    if (v.bufferEmpty(325)) {
        // A missing setup counts as kind 0 with a rate of zero, so the division below leaves the
        // price unchanged.
        v.blankBuffer(325);
        v.setBufferValue(325, 3, zero());
        v.setBufferValue(325, 4, zero());
    }
    const Variant kind = v.bufferValue(325, 3);
    // Kind 1 ignores whatever rate the setup holds.
    if (same(kind, 1)) v.setBufferValue(325, 4, zero());
    if (same(kind, 3)) return stopWith(v, "Validate39_6-A");
    // A price of 120 at a rate of 20 becomes 120 / 1.2 = 100. Field 31 must already hold the
    // item's price.
    v.setl(row, 31, v.lib().RoundNumber(num(v.lf(row, 31)) / (1 + num(v.bufferValue(325, 4)) / 100), Fine));
    return true;
}

}  // namespace

bool Validate::Validate39_6(int32_t row) {
    return lineRule("Validate39_6", row, [&] {
        if (lineBlocked(*this, row, "Validate39_6", 73)) return false;
        // Returns before the reset, so a line whose number is cleared keeps its other values.
        if (isBlank(lf(row, 6))) return true;
        // Field 6 is kept because the lookups below filter by it, and field 101 because the
        // account branch tests it.
        constexpr int32_t kept[] = {1, 3, 4, 5, 6, 101};
        Variant keep[6];
        for (int i = 0; i < 6; ++i) keep[i] = lf(row, kept[i]);
        if (!Init39(row)) return false;
        for (int i = 0; i < 6; ++i) setl(row, kept[i], keep[i]);
        if (!GetPurchHeader()) return false;
        // Has to follow Init39, which would wipe these copies, and precede the branches by type,
        // which may replace some of them: field 90, for one, comes from the account or the item.
        for (auto [line, header] : HeaderCopies) setl(row, line, f(header));

        const std::string number = lib().AsFilter(lf(row, 6));
        const Variant numberFilter = filters({{1, number}});
        const Variant type = lf(row, 5);
        if (isZero(type)) {
            readInto(7, numberFilter);
            if (bufferEmpty(7)) return stopWith(*this, "Validate39_6-F", number);
            setl(row, 11, bufferValue(7, 2));
        } else if (same(type, 1)) {
            readInto(15, numberFilter);
            if (bufferEmpty(15)) return stopWith(*this, "Validate39_6-G", number);
            if (notZero(bufferValue(15, 4))) return stopWith(*this, "Validate39_6-H", number);
            if (isTrue(bufferValue(15, 13))) return stopWith(*this, "Validate39_6-I", number);
            // An account whose field 14 is not true is accepted only on a line that has field 101
            // set.
            if (!isTrue(lf(row, 101)) && !isTrue(bufferValue(15, 14))) return stopWith(*this, "Validate39_6-J", number);
            for (auto [line, account] : {std::pair{11, 2}, {75, 45}, {90, 58}, {87, 56}})
                setl(row, line, bufferValue(15, account));
            setl(row, 32, false);
        } else if (same(type, 2)) {
            readInto(27, numberFilter);
            if (bufferEmpty(27)) return stopWith(*this, "Validate39_6-K", number);
            if (isTrue(bufferValue(27, 54))) return stopWith(*this, "Validate39_6-L", bufferValue(27, 1));
            if (isBlank(bufferValue(27, 11))) return stopWith(*this, "Validate39_6-M", bufferValue(27, 1));
            if (isBlank(bufferValue(27, 91))) return stopWith(*this, "Validate39_6-N", bufferValue(27, 1));
            for (auto [line, item] :
                 {std::pair{8, 11}, {11, 3}, {12, 5}, {31, 18}, {36, 43}, {54, 28}, {75, 91}, {90, 99}, {87, 98}})
                setl(row, line, bufferValue(27, item));
            const Variant reserve = bufferValue(27, 100), unit = bufferValue(27, 5426);
            // Runs after the loop above, which puts the item's price into field 31 for it to
            // correct.
            if (!priceWithoutVat(*this, row)) return false;
            if (notBlank(f(41))) {
                readInto(30, filters({{1, number}, {5400, "''"}, {2, lib().AsFilter(f(41))}}));
                // A translation for the header's language replaces both descriptions; if there is
                // none, those of the item stay.
                if (!bufferEmpty(30)) {
                    setl(row, 11, bufferValue(30, 3));
                    setl(row, 12, bufferValue(30, 4));
                }
            }
            // A value of 1 leaves the choice to the header, whose field 117 is then used; other
            // values go to the line directly.
            setl(row, 96, same(reserve, 1) ? f(117) : reserve);
            setl(row, 5407, unit);
            if (!Validate39_5407(row)) return false;
        } else if (same(type, 3)) {
            // Lines of type 3 are refused whatever their number.
            return stopWith(*this, "Validate39_6-P");
        } else if (same(type, 4)) {
            readInto(5600, numberFilter);
            if (bufferEmpty(5600)) return stopWith(*this, "Validate39_6-Q", number);
            if (isTrue(bufferValue(5600, 26))) return stopWith(*this, "Validate39_6-R", bufferValue(5600, 1));
            if (isTrue(bufferValue(5600, 21))) return stopWith(*this, "Validate39_6-S", bufferValue(5600, 1));
            if (!GetFAPostingGroup39(row)) return false;
            setl(row, 11, bufferValue(5600, 2));
            setl(row, 32, false);
        }

        // A text line is finished here, as it has no quantity or cost to work out.
        if (isZero(lf(row, 5))) return true;
        if (!Validate39_90(row)) return false;
        // Only items get their direct unit cost looked up again; Validate39_22 then carries it
        // into discount and amounts.
        if (same(lf(row, 5), 2) && !(UpdateDirectUnitCost39(row) && Validate39_22(row))) return false;
        // Init39 reset the quantity and it is not among the kept fields, so it is taken back from
        // xLines. Its rule runs last, when cost and setup fields are in place.
        setl(row, 15, Field(xLines, 15, row));
        return Validate39_15(row);
    });
}

}  // namespace quellon::modules
