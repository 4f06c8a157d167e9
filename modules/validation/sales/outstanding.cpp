// The date of a document's conversions, and a line's outstanding and
// shipped-not-invoiced amounts in the document's and the local currency.
#include "modules/support/calendar.h"
#include "modules/validation/sales/line_values.h"
#include "modules/validation/validate.h"

namespace quellon::modules {

using namespace sales;

// A quote converts at today's rates; other documents at their posting date.
Date Validate::GetDate() {
    try {
        if (isZero(f(1))) return today();
        const Variant posting = f(20);
        if (!posting.isEmpty()) return posting.toDate();
        return today();
    } catch (...) {
        logRule("GetDate", CMLibrary::currentErrorText());
    }
    return Date{0};
}

bool Validate::InitOutstandingAmount(int32_t row) {
    return lineRule("InitOutstandingAmount", row, [&] {
        if (isZero(lf(row, 15))) {
            for (int32_t field : {57, 92, 59, 93}) setl(row, field, zero());
            return true;
        }
        const double precision = num(bufferValue(4, 13));
        const double withVat = num(lf(row, 30)), quantity = num(lf(row, 15));
        setl(row, 57, lib().RoundNumber(withVat * num(lf(row, 16)) / quantity, precision));
        if (!Validate37_57(row)) return false;
        setl(row, 59, lib().RoundNumber(withVat * num(lf(row, 58)) / quantity, precision));
        return Validate37_59(row);
    });
}

namespace {

// Field 92 or 93: field 57 or 59 in the local currency, rounded to the
// general ledger's precision.
bool localAmount(Validate& v, int32_t row, int32_t source, int32_t target, const char* label) {
    v.readInto(98, Variant());
    if (v.bufferEmpty(98)) {
        v.SetStopLabel(label);
        return false;
    }
    const Variant setupPrecision = v.bufferValue(98, 73);
    const double precision = isZero(setupPrecision) ? 0.01 : num(setupPrecision);
    double amount = num(v.lf(row, source));
    if (notBlank(v.f(32)))
        amount = v.ExchangeAmtFCYToLCY(v.GetDate(), textOf(v.lf(row, 91)), amount, num(v.f(33)));
    v.setl(row, target, v.lib().RoundNumber(amount, precision));
    return true;
}

}  // namespace

bool Validate::Validate37_57(int32_t row) {
    return lineRule("Validate37_57", row, [&] { return localAmount(*this, row, 57, 92, "Validate37_57-A"); });
}

bool Validate::Validate37_59(int32_t row) {
    return lineRule("Validate37_59", row, [&] { return localAmount(*this, row, 59, 93, "Validate37_59-A"); });
}

}  // namespace quellon::modules
