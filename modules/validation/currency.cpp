// Amounts between the local currency and foreign currencies, as the ERP
// converts them: the exchange rate records of table 330 up to a date, a
// relational currency in between, and the amounts fixed on the records.
#include "modules/support/calendar.h"
#include "modules/support/value_text.h"
#include "modules/validation/validate.h"
#include "platform/automation/variant_ops.h"

namespace quellon::modules {

bool Validate::GetCurrencyCode() {
    return rule("GetCurrencyCode", [&] {
        readInto(98, Variant());
        if (bufferEmpty(98)) {
            SetStopLabel("GetCurrencyCode-A");
            return false;
        }
        return true;
    });
}

double Validate::ExchangeAmtLCYToFCY(Date date, const std::string& currencyCode, double amount, double factor) {
    return amountRule("ExchangeAmtLCYToFCY",
                      [&] { return exchange(true, date, currencyCode, amount, factor); });
}

double Validate::ExchangeAmtFCYToLCY(Date date, const std::string& currencyCode, double amount, double factor) {
    return amountRule("ExchangeAmtFCYToLCY",
                      [&] { return exchange(false, date, currencyCode, amount, factor); });
}

namespace {

struct Rate {
    double exchange = 0, relational = 0;
    std::string relationalCode;
    int32_t fixed = 0;
};

}  // namespace

double Validate::exchange(bool toForeign, Date date, const std::string& currencyCode, double a, double factor) {
    if (currencyCode.empty()) return a;
    const std::string name = toForeign ? "ExchangeAmtLCYToFCY" : "ExchangeAmtFCYToLCY";
    const Variant columns = makeArray({2, 3, 5, 6, 7});
    const std::string dateFilter = ".." + dayText(date);
    // The rate of a code up to the date; a missing rate or a zero amount stops
    // with the label and the code as the question names it.
    auto rateOf = [&](const std::string& code, const std::string& shown, Rate& out) {
        Variant r = readOwn(330, filters({{1, lib().AsFilter(code)}, {2, dateFilter}}), columns, "+");
        if (r.isEmpty()) {
            SetStopLabel(name + "-A");
            values[1] = shown;
            return false;
        }
        const SafeArray& v = r.array();
        const int32_t b = v.lbound(1);
        out.exchange = numberOf(v.at(b + 1));
        out.relationalCode = textOf(v.at(b + 2));
        out.relational = numberOf(v.at(b + 3));
        out.fixed = v.at(b + 4).toI4();
        if (out.exchange == 0 || out.relational == 0) {
            SetStopLabel(name + (out.exchange == 0 ? "-B" : "-C"));
            values[1] = shown;
            values[2] = v.at(b);
            return false;
        }
        return true;
    };
    Rate first;
    if (!rateOf(currencyCode, lib().AsFilter(currencyCode), first)) return 0;
    double e1 = first.exchange, r1 = first.relational;
    const int32_t x1 = first.fixed;
    if (first.relationalCode.empty()) {
        if (toForeign) return x1 == 2 ? divide(a, r1) * e1 : a * factor;
        return x1 == 2 ? divide(a, e1) * r1 : divide(a, factor);
    }
    Rate second;
    if (!rateOf(first.relationalCode, first.relationalCode, second)) return 0;
    double e2 = second.exchange, r2 = second.relational;
    const int32_t x2 = second.fixed;
    if (x1 == 0) {
        r1 = toForeign ? divide(e1 * e2, factor * r2) : divide(factor * e1 * e2, r2);
    } else if (x1 == 1) {
        e1 = toForeign ? divide(factor * r1 * r2, e2) : divide(r1 * r2, factor * e2);
    } else if (x1 == 2) {
        if (x2 == 1) e2 = toForeign ? divide(factor * r1 * r2, e1) : divide(r1 * r2, e1 * factor);
        else if (x2 == 0) r2 = toForeign ? divide(e1 * e2, factor * r1) : divide(factor * e1 * e2, r1);
        else if (x2 == 2 && !toForeign) {
            a = divide(a, e1) * r1;
            return divide(a, e2) * r2;
        }
    }
    a = divide(a, r1) * e1;
    return divide(a, r2) * e2;
}

}  // namespace quellon::modules
