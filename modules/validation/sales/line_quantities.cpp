// A sales line's quantity and its twins in the base unit, the outstanding
// quantities, the quantities to ship and invoice, and the quantity discount.
#include <cmath>

#include "modules/validation/sales/line_values.h"
#include "modules/validation/validate.h"

namespace quellon::modules {

using namespace sales;

namespace {

// Step to which a quantity in the base unit is rounded after the multiplication by field 5404, so
// that 3 × 0.3333333 is stored as 1 and not as 0.9999999.
constexpr double QtyPrecision = 0.00001;

// a × b < 0, or |a| beyond |b| in the way the test asks.
bool oppositeSigns(double a, double b) { return a * b < 0; }

}  // namespace

bool Validate::Validate37_10(int32_t row) {
    return lineRule("Validate37_10", row, [&] {
        if (notZero(lf(row, 5495))) {
            SetStopLabel("Validate37_10-A");
            values[1] = lf(row, 3);
            values[2] = lf(row, 4);
            return false;
        }
        return true;
    });
}

bool Validate::Validate37_11(int32_t) { return rule("Validate37_11", [] { return true; }); }
bool Validate::Validate37_12(int32_t) { return rule("Validate37_12", [] { return true; }); }
bool Validate::CheckItemAvailable(int32_t) { return rule("CheckItemAvailable", [] { return true; }); }

// The hub for a changed quantity. It sets the base quantity, checks both against what is shipped,
// renews the outstanding quantities and those to ship and invoice, then finds the quantity
// discount and passes it to Validate37_26, which leads on to the amounts. Each step reads fields
// the earlier ones wrote, so their order matters.
bool Validate::Validate37_15(int32_t row) {
    return lineRule("Validate37_15", row, [&] {
        auto stop = [&](const char* label) {
            SetStopLabel(label);
            values[1] = lf(row, 3);
            values[2] = lf(row, 4);
            return false;
        };
        if (notZero(lf(row, 72))) {
            SetStopLabel("Validate37_15-A");
            return false;
        }
        // A zero here would turn the base quantity into zero whatever the quantity is.
        if (isZero(lf(row, 5404))) return stop("Validate37_15-B");
        setl(row, 5415, lib().RoundNumber(num(lf(row, 15)) * num(lf(row, 5404)), QtyPrecision));
        const double q = num(lf(row, 15)), shipped = num(lf(row, 60));
        // With 3 shipped, -5 is refused for its sign and 2 for being less than 3. A quantity of 0
        // makes a product of 0, which passes the sign test, and is caught by the comparison of
        // sizes.
        if (oppositeSigns(q, shipped) || std::fabs(q) < std::fabs(shipped)) return stop("Validate37_15-C");
        const double qBase = num(lf(row, 5415)), shippedBase = num(lf(row, 5460));
        if (oppositeSigns(qBase, shippedBase) || std::fabs(qBase) < std::fabs(shippedBase))
            return stop("Validate37_15-D");
        // InitOutstanding has to run first, since InitQtyToShip copies the outstanding quantities
        // it sets.
        if (!InitOutstanding(row) || !InitQtyToShip(row)) return false;
        if (std::fabs(num(lf(row, 5416))) < std::fabs(num(lf(row, 5495)))) return stop("Validate37_15-E");
        // A 2 in field 96 skips the availability check.
        if (differs(lf(row, 96), 2) && !CheckItemAvailable(row)) return false;
        // Cleared before the search, so that a discount found for an earlier quantity does not
        // stay when no record matches the new one.
        setl(row, 26, zero());
        if (same(lf(row, 5), 2) && isTrue(f(36)) && isTrue(lf(row, 43))) {
            // The size of the base quantity is used, so a line of -12 looks in 0..12 just as a
            // line of 12 does.
            const std::string upTo = "0.." + Variant(std::fabs(num(lf(row, 5415)))).toText();
            readBuffer(29, filters({{1, lib().AsFilter(lf(row, 9))}, {3, upTo}}), "+");
            if (!bufferEmpty(29)) setl(row, 26, bufferValue(29, 4));
        }
        // Has to follow the search, because it combines field 26 with field 55 into the line
        // discount and renews the amounts.
        if (!Validate37_26(row)) return false;
        if (notZero(lf(row, 5495))) return stop("Validate37_15-F");
        return true;
    });
}

bool Validate::Validate37_17(int32_t row) {
    return lineRule("Validate37_17", row, [&] {
        // The most that can be invoiced is what is shipped or about to be shipped, less what is
        // invoiced already: 4 shipped, 3 to ship and 2 invoiced leave 5.
        const double most = num(lf(row, 60)) + num(lf(row, 18)) - num(lf(row, 61));
        const double mostBase = num(lf(row, 5460)) + num(lf(row, 5418)) - num(lf(row, 5461));
        // When the full quantity is invoiced, the base quantity is taken from the other base
        // fields and not by multiplying, so no rounding difference is left over.
        if (same(lf(row, 17), most)) {
            if (!InitQtyToInvoice(row)) return false;
        } else if (isZero(lf(row, 5404))) {
            SetStopLabel("Validate37_17-A");
            values[1] = lf(row, 3);
            values[2] = lf(row, 4);
            return false;
        } else {
            setl(row, 5417, lib().RoundNumber(num(lf(row, 17)) * num(lf(row, 5404)), QtyPrecision));
        }
        const double toInvoice = num(lf(row, 17)), q = num(lf(row, 15));
        // Runs after the base quantity is set, and on both paths. Against a limit of 5, 6 is
        // refused, and so is -1 on a line with a positive quantity; the limit goes into values[1].
        if (oppositeSigns(toInvoice, q) || std::fabs(toInvoice) > std::fabs(most)) {
            SetStopLabel("Validate37_17-B");
            values[1] = most;
            return false;
        }
        // The base quantities are tested apart from the others, as field 5417 may have been
        // multiplied and rounded and can pass its limit when field 17 does not.
        const double toInvoiceBase = num(lf(row, 5417)), qBase = num(lf(row, 5415));
        if (oppositeSigns(toInvoiceBase, qBase) || std::fabs(toInvoiceBase) > std::fabs(mostBase)) {
            SetStopLabel("Validate37_17-C");
            values[1] = mostBase;
            return false;
        }
        return true;
    });
}

bool Validate::Validate37_18(int32_t row) {
    return lineRule("Validate37_18", row, [&] {
        // Shipping all that is outstanding copies the outstanding base quantity exactly. A partial
        // quantity is multiplied out, and the quantity to invoice is then worked out again because
        // it depends on what is shipped.
        if (same(lf(row, 18), lf(row, 16))) {
            if (!InitQtyToShip(row)) return false;
        } else if (isZero(lf(row, 5404))) {
            SetStopLabel("Validate37_18-A");
            values[1] = lf(row, 3);
            values[2] = lf(row, 4);
            return false;
        } else {
            setl(row, 5418, lib().RoundNumber(num(lf(row, 18)) * num(lf(row, 5404)), QtyPrecision));
            if (!InitQtyToInvoice(row)) return false;
        }
        const double toShip = num(lf(row, 18)), q = num(lf(row, 15)), outstanding = num(lf(row, 16));
        // The last test also refuses a line whose quantity and outstanding quantity have opposite
        // signs, which the first two would let through when nothing is to be shipped.
        if (oppositeSigns(toShip, q) || std::fabs(toShip) > std::fabs(outstanding) || oppositeSigns(q, outstanding)) {
            SetStopLabel("Validate37_18-B");
            values[1] = lf(row, 16);
            return false;
        }
        const double toShipBase = num(lf(row, 5418)), qBase = num(lf(row, 5415)), outBase = num(lf(row, 5416));
        if (oppositeSigns(toShipBase, qBase) || std::fabs(toShipBase) > std::fabs(outBase) ||
            oppositeSigns(qBase, outBase)) {
            SetStopLabel("Validate37_18-C");
            values[1] = lf(row, 5416);
            return false;
        }
        return true;
    });
}

// With 10 in field 15, 4 in field 60 and 1 in field 61, field 16 becomes 6 and field 58 becomes 3.
// The base fields follow the same way from 5415, so that field has to be up to date before the
// call.
bool Validate::InitOutstanding(int32_t row) {
    return lineRule("InitOutstanding", row, [&] {
        setl(row, 16, num(lf(row, 15)) - num(lf(row, 60)));
        setl(row, 5416, num(lf(row, 5415)) - num(lf(row, 5460)));
        setl(row, 58, num(lf(row, 60)) - num(lf(row, 61)));
        setl(row, 5458, num(lf(row, 5460)) - num(lf(row, 5461)));
        const Variant f95 = lf(row, 95), f16 = lf(row, 16);
        // If either side is null the answer is null too, not false: an unknown quantity is neither
        // equal nor unequal.
        setl(row, 5405, f95.isNull() || f16.isNull() ? Variant::null() : Variant(same(f95, f16)));
        return InitOutstandingAmount(row);
    });
}

bool Validate::InitQtyToShip(int32_t row) {
    return lineRule("InitQtyToShip", row, [&] {
        // Proposes shipping everything outstanding. The quantity to invoice is built on field 18,
        // so it comes after both copies.
        setl(row, 18, lf(row, 16));
        setl(row, 5418, lf(row, 5416));
        return InitQtyToInvoice(row);
    });
}

bool Validate::InitQtyToInvoice(int32_t row) {
    return lineRule("InitQtyToInvoice", row, [&] {
        // Continuing with 4 shipped, 6 to ship and 1 invoiced, this proposes 4 + 6 - 1 = 9. The
        // same sum is the upper limit in Validate37_17.
        setl(row, 17, num(lf(row, 60)) + num(lf(row, 18)) - num(lf(row, 61)));
        setl(row, 5417, num(lf(row, 5460)) + num(lf(row, 5418)) - num(lf(row, 5461)));
        return true;
    });
}

}  // namespace quellon::modules
