// Rules of item fields: units of measure, prices with tax, the costing
// method, unit cost and the average cost in the additional currency.
#include "modules/support/calendar.h"
#include "modules/support/value_text.h"
#include "modules/validation/validate.h"
#include "platform/automation/variant_ops.h"

namespace quellon::modules {

namespace {
// Five decimals, used for both the price and the percentage that Validate27_19 works out.
constexpr double PricePrecision = 0.00001;
}

// Whether the item has entries in the item ledger (table 32 by item number).
bool Validate::hasLedgerEntries() {
    // The answer is taken from buffer 32, so the call replaces whatever an earlier rule had read
    // into it.
    readInto(32, filters({{2, lib().AsFilter(f(1))}}), lib().GetKey("Key32:2"));
    return !bufferEmpty(32);
}

// Field 8 is refused once the item has ledger entries with field 29 set to yes. Otherwise fields
// 5425 and 5426 follow it. An empty field 8 skips the unit checks.
bool Validate::Validate27_8() {
    return rule("Validate27_8", [&] {
        readInto(32, filters({{2, lib().AsFilter(f(1))}, {29, lib().GetVal("NaviYes")}}), lib().GetKey("Key32:2-29"));
        if (!bufferEmpty(32)) {
            SetStopLabel("Validate27_8-A");
            return false;
        }
        set(5425, f(8));
        set(5426, f(8));
        if (!valuesEqual(f(8), "")) {
            readInto(5404, filters({{1, lib().AsFilter(f(1))}, {2, lib().AsFilter(f(8))}}));
            if (bufferEmpty(5404)) {
                SetStopLabel("Validate27_8-B");
                // pendingResult returns these values along with the stop label, so the refusal can
                // name the unit.
                values[1] = lib().AsFilter(f(8));
                return false;
            }
            // The unit must have 1 in field 3; one with 12 there is refused.
            if (!valuesEqual(bufferValue(5404, 3), 1)) {
                SetStopLabel("Validate27_8-C");
                values[1] = lib().AsFilter(f(8));
                return false;
            }
        }
        set(62, today());
        return true;
    });
}

// Field 19 chooses what is derived: 0 works out the percentage in field 20 from price and cost, 1
// works out the price in field 18 from cost and percentage, and other values change neither.
bool Validate::Validate27_19() {
    return rule("Validate27_19", [&] {
        if (isSet(f(87)) && valueLess(f(19), 2)) {
            readInto(325, filters({{1, lib().AsFilter(f(90))}, {2, lib().AsFilter(f(99))}}));
            // No record for this pair of groups means a rate of 0, not a refusal. Field 3 then
            // decides: 1 forces the rate to 0, 3 refuses, and other values keep the rate that was
            // read.
            if (bufferEmpty(325)) {
                blankBuffer(325);
                setBufferValue(325, 3, 0);
                setBufferValue(325, 4, 0);
            } else if (valuesEqual(bufferValue(325, 3), 1)) {
                setBufferValue(325, 4, 0);
            } else if (valuesEqual(bufferValue(325, 3), 3)) {
                SetStopLabel("Validate27_19-A");
                return false;
            }
        } else {
            // The buffer is reset so that the rate read below is 0 and not one left by an earlier
            // lookup.
            blankBuffer(325);
            setBufferValue(325, 3, 0);
            setBufferValue(325, 4, 0);
        }
        const double rate = numberOf(bufferValue(325, 4));
        const Variant calculation = f(19);
        if (valuesEqual(calculation, 0)) {
            if (!valuesEqual(f(18), 0)) {
                // With price 125, rate 25 and cost 60, net is 125 / 1.25 = 100 and field 20
                // becomes 100 * (1 - 0.6) = 40.
                double net = divide(numberOf(f(18)), 1 + rate / 100);
                set(20, lib().RoundNumber(100 * (1 - divide(numberOf(f(22)), net)), PricePrecision));
            } else {
                set(20, int16_t{0});
            }
        } else if (valuesEqual(calculation, 1)) {
            // At 100 the divisor would be 0 and above it negative, so the price is left alone.
            // Cost 60 with 40 percent and rate 25 gives 60 / 0.6 * 1.25 = 125.
            if (valueLess(f(20), 100))
                set(18, lib().RoundNumber(divide(numberOf(f(22)), 1 - numberOf(f(20)) / 100) * (1 + rate / 100),
                                          PricePrecision));
        }
        return true;
    });
}

bool Validate::Validate27_21() {
    return rule("Validate27_21", [&] {
        // An unchanged value returns before the ledger and purchase line checks, so saving an item
        // that has entries is not refused.
        if (valuesEqual(f(21), xf(21))) return true;
        if (hasLedgerEntries()) {
            SetStopLabel("Validate27_21-A");
            return false;
        }
        readInto(39, filters({{1, "1"}, {5, "2"}, {6, lib().AsFilter(f(1))}}), lib().GetKey("Key39:1-5-6"));
        if (!bufferEmpty(39)) {
            SetStopLabel("Validate27_21-B");
            return false;
        }
        return UpdateUnitCost();
    });
}

bool Validate::Validate27_26() {
    return rule("Validate27_26", [&] {
        // The ledger is read last, and just when field 21 is 3 and the cost really changed.
        if (valuesEqual(f(21), 3) && !valuesEqual(f(26), xf(26)) && hasLedgerEntries()) {
            SetStopLabel("Validate27_26-A");
            return false;
        }
        if (!UpdateAddCurAverageCost()) return false;
        // Needed even though Validate27_104 also ends here: UpdateAddCurAverageCost returns early
        // when there is no additional currency or the cost is unchanged.
        return UpdateUnitCost();
    });
}

bool Validate::Validate27_104() {
    return rule("Validate27_104", [&] {
        if (valuesEqual(f(21), 3) && !valuesEqual(f(104), xf(104)) && hasLedgerEntries()) {
            SetStopLabel("Validate27_104-A");
            return false;
        }
        return UpdateUnitCost();
    });
}

bool Validate::Validate27_91() {
    return rule("Validate27_91", [&] {
        const Variant group = f(91);
        if (valuesEqual(group, xf(91))) return Validate27_19();
        Variant found;
        if (valuesEqual(group, "")) {
            // Has the same shape as the fields 3 and 4 read below, so an empty group takes the
            // common path and clears field 99.
            found = makeArray({"", true});
        } else {
            found = readOwn(251, filters({{1, lib().AsFilter(group)}}), makeArray({3, 4}));
            if (found.isEmpty()) {
                SetStopLabel("Validate27_91-A");
                values[1] = lib().AsFilter(group);
                return false;
            }
        }
        // Field 99 is part of the key Validate27_19 uses to find the rate, so it is set before
        // that rule runs.
        if (isSet(found.array().at(1))) {
            set(99, found.array().at(0));
            if (!Validate27_19()) return false;
        }
        return Validate27_19();
    });
}

bool Validate::UpdateUnitCost() {
    return rule("UpdateUnitCost", [&] {
        // Field 22 takes its value from field 24 when field 21 is 4, and from field 26 otherwise.
        if (valuesEqual(f(21), 4)) {
            set(22, f(24));
            set(28, int16_t{0});
        } else {
            set(22, f(26));
        }
        // Field 22 feeds both calculations in Validate27_19, so price or percentage must be worked
        // out again.
        return Validate27_19();
    });
}

bool Validate::UpdateAddCurAverageCost() {
    return rule("UpdateAddCurAverageCost", [&] {
        // Comes first because buffer 98 is used right after it without being read here.
        if (!GetCurrencyCode()) return false;
        const Variant additional = bufferValue(98, 68);
        if (valuesEqual(f(26), xf(26)) || valuesEqual(additional, "")) return true;
        readInto(4, filters({{1, lib().AsFilter(additional)}}));
        if (bufferEmpty(4)) {
            SetStopLabel("UpdateAddCurAverageCost-A");
            values[1] = lib().AsFilter(additional);
            return false;
        }
        const std::string code = textOf(additional);
        // One date serves both the rate and the conversion, so they cannot fall on different days.
        const Date day = today();
        const double factor = lib().ExchangeRate(code, day);
        // The amount is rounded by the currency's own field 13, not by PricePrecision.
        const double amount = ExchangeAmtLCYToFCY(day, code, numberOf(f(26)), factor);
        set(104, lib().RoundNumber(amount, numberOf(bufferValue(4, 13))));
        return Validate27_104();
    });
}

}  // namespace quellon::modules
