// A purchase line's unit of measure with its text and factor into base units,
// the item values and unit cost per unit, and the fixed-asset fields.
#include "modules/validation/purchase/line_stops.h"

namespace quellon::modules {

using namespace purchase;

// The unit can change only while nothing is received and 73 is not set, because the received base
// quantities were computed with the old factor. After the text and the factor are settled, the
// quantity rules run again on the new factor.
bool Validate::Validate39_5407(int32_t row) {
    return lineRule("Validate39_5407", row, [&] {
        if (notZero(lf(row, 60))) return stopKeys(*this, row, "Validate39_5407-A");
        if (notZero(lf(row, 5460))) return stopKeys(*this, row, "Validate39_5407-B");
        if (notZero(lf(row, 58))) return stopKeys(*this, row, "Validate39_5407-C");
        if (isTrue(lf(row, 73))) return stopWith(*this, "Validate39_5407-D");
        const Variant unit = lf(row, 5407);
        if (isBlank(unit)) {
            setl(row, 13, "");
        } else {
            readInto(204, filters({{1, lib().AsFilter(unit)}}));
            if (bufferEmpty(204)) return stopWith(*this, "Validate39_5407-E", lib().AsFilter(unit));
            setl(row, 13, bufferValue(204, 2));
            if (!GetPurchHeader()) return false;
            // The unit's own text is already in 13. A translation for the header's language
            // replaces it, and a missing one leaves it in place without a stop.
            if (notBlank(f(41))) {
                const Variant translation =
                    readOwn(5402, filters({{1, lib().AsFilter(unit)}, {2, lib().AsFilter(f(41))}}), makeArray({3}));
                if (!translation.isEmpty()) setl(row, 13, translation.array().at(translation.array().lbound(1)));
            }
        }
        if (same(lf(row, 5), 2) && notBlank(lf(row, 6))) {
            if (!GetItem(row)) return false;
            // GetItem must come first: the factor, the three item values below and the unit cost
            // are all worked out from buffer 27.
            const double perUnit = GetQtyPerUnitOfMeasure(textOf(bufferValue(27, 1)), textOf(lf(row, 5407)));
            setl(row, 5404, perUnit);
            // Each pair is a line field and the item field it comes from, scaled from one base
            // unit to one line unit: 0.5 on the item with a factor of 12 gives 6.
            for (auto [line, item] : {std::pair{34, 41}, {35, 42}, {37, 44}})
                setl(row, line, num(bufferValue(27, item)) * perUnit);
            // Reads the factor back from 5404, so it has to follow the line that sets it.
            if (!UpdateUOMQtyPerStockQty39(row)) return false;
        } else {
            // Without an item there is nothing to convert by; a factor of 1 makes the base
            // quantity equal to the quantity and keeps Validate39_15 from stopping on zero.
            setl(row, 5404, int16_t{1});
        }
        // Validate39_15 recomputes 5415 with the new factor; if it stops, 95 is left as it was.
        return Validate39_15(row) && Validate39_5495(row);
    });
}

// Turns the base quantity in 5495 into the line's unit: 24 with a factor of 12 gives 2. A zero
// factor cannot divide, so the base quantity is copied as it is.
bool Validate::Validate39_5495(int32_t row) {
    return lineRule("Validate39_5495", row, [&] {
        const Variant perUnit = lf(row, 5404);
        if (notZero(perUnit)) setl(row, 95, lib().RoundNumber(num(lf(row, 5495)) / num(perUnit), Fine));
        else setl(row, 95, lf(row, 5495));
        return true;
    });
}

// Fills 23 with the cost of one line unit and 100 with the same cost in the header's currency. An
// item cost of 2.5 and a factor of 12 give 30 in field 23.
bool Validate::UpdateUOMQtyPerStockQty39(int32_t row) {
    return lineRule("UpdateUOMQtyPerStockQty39", row, [&] {
        if (!GetItem(row)) return false;
        setl(row, 23, num(bufferValue(27, 22)) * num(lf(row, 5404)));
        if (!GetPurchHeader()) return false;
        // A blank currency means the document is in local currency, so the cost is copied;
        // otherwise it is converted at the date from GetDate39 and the header's factor in 33.
        if (notBlank(f(32)))
            setl(row, 100, ExchangeAmtLCYToFCY(GetDate39(), textOf(f(32)), num(lf(row, 23)), num(f(33))));
        else
            setl(row, 100, lf(row, 23));
        return UpdateDirectUnitCost39(row);
    });
}

bool Validate::Validate39_5601(int32_t row) {
    return lineRule("Validate39_5601", row, [&] {
        if (same(lf(row, 5), 4)) {
            if (notBlank(lf(row, 45))) return stopKeys(*this, row, "Validate39_5601-A");
            // Set before the call because GetFAPostingGroup39 picks the account by this value, and
            // a 1 selects the acquisition account.
            if (isZero(lf(row, 5601))) setl(row, 5601, int16_t{1});
            return GetFAPostingGroup39(row);
        }
        // A line whose field 5 is not 4 drops its asset fields, so nothing from an earlier choice
        // stays behind, and no posting group is looked up.
        setl(row, 5602, "");
        setl(row, 5600, Variant());
        setl(row, 5603, zero());
        setl(row, 5605, false);
        setl(row, 5606, false);
        for (int32_t field : {5609, 5610, 5611, 5612}) setl(row, field, "");
        setl(row, 5613, false);
        return true;
    });
}

}  // namespace quellon::modules
