// A purchase line's unit cost after discounts with its surcharge, in the
// document's and the local currency, and its direct unit cost from the
// vendor's price rows or the item's own cost.
#include "modules/support/calendar.h"
#include "modules/validation/purchase/line_stops.h"

namespace quellon::modules {

using namespace purchase;

// Builds field 100 in the document's currency first, derives the local field 23 from it, and
// rounds both only at the end. With field 22 at 50, a quantity of 10, discounts of 15 and 5 in
// fields 28 and 69 and a surcharge of 5 percent, field 100 becomes (50 - 20 / 10) * 1.05 = 50.4.
bool Validate::UpdateUnitCost39(int32_t row) {
    return lineRule("UpdateUnitCost39", row, [&] {
        const double quantity = num(lf(row, 15)), cost = num(lf(row, 22));
        const double surcharge = 1 + num(lf(row, 54)) / 100;
        const double discounts = num(lf(row, 28)) + num(lf(row, 69));
        // The discounts are totals for the line, so they are spread over the quantity. A zero
        // quantity leaves them out, which avoids the division by zero.
        setl(row, 100, quantity != 0 ? (cost - discounts / quantity) * surcharge : cost * surcharge);
        if (!GetPurchHeader()) return false;
        const bool foreign = notBlank(f(32));
        if (foreign) {
            if (isZero(f(33))) return stopWith(*this, "UpdateUnitCost39-A", lf(row, 3));
            // Converts field 100 while it is still unrounded, so the rounding further down does
            // not carry into the local amount.
            setl(row, 23, ExchangeAmtFCYToLCY(GetDate39(), textOf(lf(row, 91)), num(lf(row, 100)), num(f(33))));
        } else {
            setl(row, 23, lf(row, 100));
        }
        if (same(lf(row, 5), 2)) {
            if (!GetItem(row)) return false;
            // For such an item the local cost comes from the line's field 5404 times the item's
            // field 22 and replaces the amount converted above. The surcharge is then cleared,
            // after field 100 has already been worked out with it.
            if (same(bufferValue(27, 21), 4)) {
                setl(row, 23, num(lf(row, 5404)) * num(bufferValue(27, 22)));
                setl(row, 54, zero());
            }
        }
        setl(row, 23, lib().RoundNumber(num(lf(row, 23)), Fine));
        // Field 14 of buffer 4 is the rounding step for field 100, so a foreign currency without
        // one stops here, before the step is used.
        if (foreign && isZero(bufferValue(4, 14))) return stopWith(*this, "UpdateUnitCost39-B", f(32));
        setl(row, 100, lib().RoundNumber(num(lf(row, 100)), num(bufferValue(4, 14))));
        return UpdateSalesCost39(row);
    });
}

bool Validate::UpdateSalesCost39(int32_t row) {
    return lineRule("UpdateSalesCost39", row,
                    [&] { return isZero(lf(row, 72)) || stopKeys(*this, row, "UpdateSalesCost39-A"); });
}

namespace {

// Positions of the price row's fields in its column list 1, 2, 3, 4, 5, 6, 7, 5400.
constexpr int32_t PriceCurrency = 2, PriceCost = 4, PriceVendorItem = 6;

}  // namespace

bool Validate::UpdateDirectUnitCost39(int32_t row) {
    return lineRule("UpdateDirectUnitCost39", row, [&] {
        if (!GetPurchHeader() || !GetItem(row)) return false;
        const Variant item = bufferValue(27, 1), baseUnit = bufferValue(27, 8);
        if (isBlank(item)) return stopKeys(*this, row, "UpdateDirectUnitCost39-A");
        std::string unit = textOf(lf(row, 5407));
        if (unit.empty()) unit = textOf(baseUnit);
        // A line without a unit counts as using the base unit. In the base unit, price rows with a
        // blank unit fit as well; in another unit, only rows of that very unit do. With base unit
        // PCS, a blank line unit accepts PCS and blank rows, while BOX accepts BOX rows only.
        const std::string unitFilter =
            textOf(baseUnit) == unit ? lib().AsFilter(baseUnit) + "|''" : lib().AsFilter(Variant(unit));
        const Variant date = same(lf(row, 1), 0) || same(lf(row, 1), 1) ? f(19) : f(20);
        // The open range accepts price rows whose field 4 lies on or before the date.
        const std::string dateFilter = date.isEmpty() ? std::string() : ".." + dayText(date.toDate());
        static const Variant columns = fieldList({1, 2, 3, 4, 5, 6, 7, 5400});
        const Variant price = readOwn(
            99,
            filters({{1, lib().AsFilter(item)}, {2, lib().AsFilter(lf(row, 2))}, {5400, unitFilter}, {4, dateFilter}}),
            columns, "+");
        // The blank currency stands for the local one and stays in force when the cost comes from
        // the item itself.
        Variant currency = "", cost, vendorItem;
        if (price.isEmpty()) {
            cost = bufferValue(27, 25);
            const Variant own = bufferValue(27, 32);
            // The item's field 32 is used only when the line's vendor is the one in the item's
            // field 31; otherwise the item number itself goes into field 70.
            vendorItem = same(lf(row, 2), bufferValue(27, 31)) && notBlank(own) ? own : item;
        } else {
            const SafeArray& p = price.array();
            currency = p.at(p.lbound(1) + PriceCurrency);
            cost = p.at(p.lbound(1) + PriceCost);
            vendorItem = p.at(p.lbound(1) + PriceVendorItem);
        }
        setl(row, 22, cost);
        // Two differing currencies are bridged through the local one: first out of the price's
        // currency at its own rate, then into the document's at the header's factor. A blank code
        // on either side skips that side's step. When both codes agree, the cost stays as it was
        // read, without rounding.
        if (differs(f(32), currency)) {
            if (notBlank(currency)) {
                const Date d = GetDate39();
                const std::string code = textOf(currency);
                setl(row, 22, ExchangeAmtFCYToLCY(d, code, num(lf(row, 22)), lib().ExchangeRate(code, d)));
            }
            if (notBlank(f(32))) {
                setl(row, 22, ExchangeAmtLCYToFCY(GetDate39(), textOf(lf(row, 91)), num(lf(row, 22)), num(f(33))));
                if (isZero(bufferValue(4, 14))) return stopWith(*this, "UpdateDirectUnitCost39-C", f(32));
            }
            setl(row, 22, lib().RoundNumber(num(lf(row, 22)), num(bufferValue(4, 14))));
        }
        setl(row, 70, vendorItem);
        return true;
    });
}

}  // namespace quellon::modules
