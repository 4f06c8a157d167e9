// The date of a document's conversions, and a line's outstanding and
// shipped-not-invoiced amounts in the document's and the local currency.
#include "modules/support/calendar.h"
#include "modules/validation/sales/line_values.h"
#include "modules/validation/validate.h"

namespace quellon::modules {

using namespace sales;

// A quote converts at today's rates; other documents at their posting date.
Date Validate::GetDate(const char* name) {
    try {
        if (isZero(f(1))) return today();
        const Variant posting = f(20);
        if (!posting.isEmpty()) return posting.toDate();
        return today();
    } catch (...) {
        logRule(name, CMLibrary::currentErrorText());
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

// Field 92 or 93: field 57 or 59 in the local currency, rounded to the
// general ledger's precision. The header's currency decides whether to
// convert; the line's copy of it is what is converted.
bool Validate::localLineAmount(int32_t row, int32_t source, int32_t target, const char* label, const char* dateName) {
    readInto(98, Variant());
    if (bufferEmpty(98)) {
        SetStopLabel(label);
        return false;
    }
    const Variant setupPrecision = bufferValue(98, 73);
    const double precision = isZero(setupPrecision) ? 0.01 : num(setupPrecision);
    double amount = num(lf(row, source));
    if (notBlank(f(32))) amount = ExchangeAmtFCYToLCY(GetDate(dateName), textOf(lf(row, 91)), amount, num(f(33)));
    setl(row, target, lib().RoundNumber(amount, precision));
    return true;
}

bool Validate::Validate37_57(int32_t row) {
    return lineRule("Validate37_57", row, [&] { return localLineAmount(row, 57, 92, "Validate37_57-A"); });
}

bool Validate::Validate37_59(int32_t row) {
    return lineRule("Validate37_59", row, [&] { return localLineAmount(row, 59, 93, "Validate37_59-A"); });
}

}  // namespace quellon::modules
