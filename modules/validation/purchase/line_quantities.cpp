// A purchase line's quantity and its twins in the base unit, the outstanding
// quantities, the quantities to receive and invoice, and the vendor's
// quantity discount.
#include <cmath>

#include "modules/validation/purchase/line_stops.h"

namespace quellon::modules {

using namespace purchase;

namespace {

// Zero goes with either sign: 5 and -3 give -15 and count as opposite, while 0 and -3 do not, so a
// line with nothing received accepts a quantity of either sign.
bool oppositeSigns(double a, double b) { return a * b < 0; }

}  // namespace

// Rebuilds all that hangs on field 15: the base twin in 5415, then the outstanding quantities, the
// quantities to receive and invoice, and the discount in 26. Quantities entered earlier in 17 and
// 18 are replaced by the full remainder. Validate39_5407 runs it again after a change of factor.
bool Validate::Validate39_15(int32_t row) {
    return lineRule("Validate39_15", row, [&] {
        if (isTrue(lf(row, 73))) return stopWith(*this, "Validate39_15-A");
        // A zero factor would turn every quantity into a base quantity of zero, so it stops the
        // rule before 5415 is written.
        if (isZero(lf(row, 5404))) return stopKeys(*this, row, "Validate39_15-B");
        setl(row, 5415, lib().RoundNumber(num(lf(row, 15)) * num(lf(row, 5404)), Fine));
        const double q = num(lf(row, 15)), received = num(lf(row, 60));
        // The quantity may not fall below what is already received nor change its sign. With 4
        // received, 4 passes, while 3 and -10 stop.
        if (oppositeSigns(q, received) || std::fabs(q) < std::fabs(received))
            return stopKeys(*this, row, "Validate39_15-C");
        // The base pair is tested on its own because 5415 is a rounded product and 5460 is a
        // stored sum, so the first test does not settle this one.
        const double qBase = num(lf(row, 5415)), receivedBase = num(lf(row, 5460));
        if (oppositeSigns(qBase, receivedBase) || std::fabs(qBase) < std::fabs(receivedBase))
            return stopKeys(*this, row, "Validate39_15-D");
        // The order matters: InitQtyToReceive39 copies the outstanding quantities that
        // InitOutstanding39 has just written, and the next test reads 5416.
        if (!InitOutstanding39(row) || !InitQtyToReceive39(row)) return false;
        if (std::fabs(num(lf(row, 5416))) < std::fabs(num(lf(row, 5495))))
            return stopKeys(*this, row, "Validate39_15-E");
        // Cleared first, so a line without a matching discount row, or one whose field 5 is not 2,
        // does not keep the percentage of its former quantity.
        setl(row, 26, zero());
        if (same(lf(row, 5), 2)) {
            // The filter takes minimum quantities up to the line's base quantity. The absolute
            // value lets a negative line find the same rows: -12 gives a range of 0 to 12.
            const std::string upTo = "0.." + lib().AsFilter(Variant(std::fabs(num(lf(row, 5415)))));
            readBuffer(100,
                       filters({{1, lib().AsFilter(lf(row, 6))}, {2, lib().AsFilter(lf(row, 2))}, {3, upTo}}), "+");
            if (!bufferEmpty(100)) setl(row, 26, bufferValue(100, 4));
        }
        if (!Validate39_26(row)) return false;
        // A nonzero 5495 stops the line here even when it fits within the outstanding base
        // quantity; one that exceeds it has already stopped under label E.
        if (notZero(lf(row, 5495))) return stopKeys(*this, row, "Validate39_15-F");
        return true;
    });
}

// Accepts a quantity to invoice up to what is received, plus what is about to be received, less
// what is invoiced. With 6 received, 4 to receive and 3 invoiced, the most is 7.
bool Validate::Validate39_17(int32_t row) {
    return lineRule("Validate39_17", row, [&] {
        const double most = num(lf(row, 60)) + num(lf(row, 18)) - num(lf(row, 61));
        const double mostBase = num(lf(row, 5460)) + num(lf(row, 5418)) - num(lf(row, 5461));
        // At exactly the most, both quantities are taken from the totals rather than through the
        // factor. The base quantity then equals mostBase with no rounding difference and needs no
        // factor.
        if (same(lf(row, 17), most)) {
            if (!InitQtyToInvoice39(row)) return false;
        } else if (isZero(lf(row, 5404))) {
            return stopKeys(*this, row, "Validate39_17-A");
        } else {
            setl(row, 5417, lib().RoundNumber(num(lf(row, 17)) * num(lf(row, 5404)), Fine));
        }
        const double toInvoice = num(lf(row, 17)), q = num(lf(row, 15));
        // Sizes are compared without sign, so negative lines follow the same limit. On a line of
        // 10 with a most of 7, 7 and 0 pass, 8 and -1 stop, and the question shows the 7.
        if (oppositeSigns(toInvoice, q) || std::fabs(toInvoice) > std::fabs(most))
            return stopWith(*this, "Validate39_17-B", most);
        const double toInvoiceBase = num(lf(row, 5417)), qBase = num(lf(row, 5415));
        if (oppositeSigns(toInvoiceBase, qBase) || std::fabs(toInvoiceBase) > std::fabs(mostBase))
            return stopWith(*this, "Validate39_17-C", mostBase);
        return true;
    });
}

// A change here also resets the quantity to invoice, since both branches end in
// InitQtyToInvoice39; an amount typed into 17 before is lost.
bool Validate::Validate39_18(int32_t row) {
    return lineRule("Validate39_18", row, [&] {
        // Receiving the whole remainder copies 16 and 5416 as they stand, so InitOutstanding39
        // must have run for the current quantity. A part is converted through the factor instead.
        if (same(lf(row, 18), num(lf(row, 15)) - num(lf(row, 60)))) {
            if (!InitQtyToReceive39(row)) return false;
        } else if (isZero(lf(row, 5404))) {
            return stopKeys(*this, row, "Validate39_18-A");
        } else {
            setl(row, 5418, lib().RoundNumber(num(lf(row, 18)) * num(lf(row, 5404)), Fine));
            if (!InitQtyToInvoice39(row)) return false;
        }
        // With 10 ordered and 4 received, 16 holds 6: receiving 3 passes and 7 stops. The line's
        // quantity and its outstanding part must agree in sign too.
        const double toReceive = num(lf(row, 18)), q = num(lf(row, 15)), outstanding = num(lf(row, 16));
        if (oppositeSigns(toReceive, q) || std::fabs(toReceive) > std::fabs(outstanding) ||
            oppositeSigns(q, outstanding))
            return stopWith(*this, "Validate39_18-B", lf(row, 16));
        const double toReceiveBase = num(lf(row, 5418)), qBase = num(lf(row, 5415)), outBase = num(lf(row, 5416));
        if (oppositeSigns(toReceiveBase, qBase) || std::fabs(toReceiveBase) > std::fabs(outBase) ||
            oppositeSigns(qBase, outBase))
            return stopWith(*this, "Validate39_18-C", lf(row, 5416));
        return true;
    });
}

// Plain differences that keep the line's sign. With 10 ordered, 6 received and 4 invoiced, 16
// becomes 4 and 58 becomes 2. The amounts come last because they are shares computed from these
// two fields.
bool Validate::InitOutstanding39(int32_t row) {
    return lineRule("InitOutstanding39", row, [&] {
        setl(row, 16, num(lf(row, 15)) - num(lf(row, 60)));
        setl(row, 5416, num(lf(row, 5415)) - num(lf(row, 5460)));
        setl(row, 58, num(lf(row, 60)) - num(lf(row, 61)));
        setl(row, 5458, num(lf(row, 5460)) - num(lf(row, 5461)));
        return InitOutstandingAmount39(row);
    });
}

// Proposes to receive all that is outstanding, then has the quantity to invoice follow, as that
// sum reads the 18 and 5418 set here.
bool Validate::InitQtyToReceive39(int32_t row) {
    return lineRule("InitQtyToReceive39", row, [&] {
        setl(row, 18, lf(row, 16));
        setl(row, 5418, lf(row, 5416));
        return InitQtyToInvoice39(row);
    });
}

// Reads the receipt quantities already on the line and checks no limits. With 6 received, 4 to
// receive and 4 invoiced, 17 becomes 6.
bool Validate::InitQtyToInvoice39(int32_t row) {
    return lineRule("InitQtyToInvoice39", row, [&] {
        setl(row, 17, num(lf(row, 60)) + num(lf(row, 18)) - num(lf(row, 61)));
        setl(row, 5417, num(lf(row, 5460)) + num(lf(row, 5418)) - num(lf(row, 5461)));
        return true;
    });
}

}  // namespace quellon::modules
