// A purchase line's outstanding and received-not-invoiced amounts in the
// document's and the local currency, and the date of its conversions.
#include "modules/validation/purchase/line_stops.h"

namespace quellon::modules {

using namespace purchase;

Date Validate::GetDate39() { return GetDate("GetDate39"); }

// Splits the line's amount in 30 by quantity. For 1250 on a quantity of 10, 4 outstanding give 500
// in 57, and 2 received but not invoiced give 250 in 59. Fields 16 and 58 must be current, which
// InitOutstanding39 sees to.
bool Validate::InitOutstandingAmount39(int32_t row) {
    return lineRule("InitOutstandingAmount39", row, [&] {
        // The quantity is the divisor below, so a zero one clears both amounts and their local
        // twins instead.
        if (isZero(lf(row, 15))) {
            for (int32_t field : {57, 92, 59, 93}) setl(row, field, zero());
            return true;
        }
        if (!GetPurchHeader()) return false;
        const double precision = num(bufferValue(4, 13));
        const double withVat = num(lf(row, 30)), quantity = num(lf(row, 15));
        setl(row, 57, lib().RoundNumber(withVat * num(lf(row, 16)) / quantity, precision));
        // Brings 92 in line with the new 57 before 59 is touched; a stop here leaves 59 and 93
        // unwritten.
        if (!Validate39_57(row)) return false;
        setl(row, 59, lib().RoundNumber(withVat * num(lf(row, 58)) / quantity, precision));
        return Validate39_59(row);
    });
}

// The header has to be read before the conversion; if that fails, the amount is not converted.
// Validate39_59 does the same for 59 and 93.
bool Validate::Validate39_57(int32_t row) {
    return lineRule("Validate39_57", row,
                    [&] { return GetPurchHeader() && localLineAmount(row, 57, 92, "Validate39_57-A", "GetDate39"); });
}

bool Validate::Validate39_59(int32_t row) {
    return lineRule("Validate39_59", row,
                    [&] { return GetPurchHeader() && localLineAmount(row, 59, 93, "Validate39_59-A", "GetDate39"); });
}

}  // namespace quellon::modules
