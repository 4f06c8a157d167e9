// Currency factors and foreign-to-local amounts from the ERP's exchange rates
// (table 330).
#include <cmath>

#include "modules/support/calendar.h"
#include "modules/support/cmlibrary.h"
#include "modules/support/value_text.h"

namespace quellon::modules {

namespace {

// Reads exchange rate records through the connector and turns them into a currency factor (foreign
// units per local unit) or a local amount. A currency's record may name a relational currency; its
// record is then read too and both rates are combined, but the chain is followed no further. The
// conversion also takes a factor from the caller, and the records' fix values decide whether that
// factor or the stored amounts apply. Division and multiplication go through checked helpers, so a
// zero divisor or an overflow raises an error instead of spreading infinity.
constexpr int32_t RateTable = 330;

double divided(double a, double b) {
    if (b == 0) throw AutomationError(DISP_E_DIVBYZERO, "Division by zero");
    double q = a / b;
    if (!std::isfinite(q)) throw AutomationError(DISP_E_OVERFLOW, "Overflow");
    return q;
}

double times(double a, double b) {
    double p = a * b;
    if (!std::isfinite(p)) throw AutomationError(DISP_E_OVERFLOW, "Overflow");
    return p;
}

Variant fieldList(std::initializer_list<int16_t> fields) {
    std::vector<Variant> list(fields.begin(), fields.end());
    return makeArray(std::move(list));
}

}  // namespace

Variant CMLibrary::readRate(const Variant& codeFilter, const std::string& dateFilter, const Variant& columns) {
    Variant filters = makeArray({makeArray({int16_t(1), codeFilter}), makeArray({int16_t(2), dateFilter})});
    Variant result, ret;
    std::vector<Variant> args{RateTable, filters, columns, "+", Variant::byRef(result), Variant(), Variant::byRef(ret)};
    // Set before the call, so that if it throws, the code of an earlier call does not remain as if
    // it were the answer.
    lastReturnCode_ = NoAnswer;
    objectOf(Variant(connector_), "GetRecordCols").invokeByName("GetRecordCols", Method, args);
    lastReturnCode_ = ret.toI4();
    if (lastReturnCode_ != 0) failCall(lastReturnCode_, RateTable, "GetRecordCols");
    return result;
}

double CMLibrary::ExchangeRate(std::string_view currencyCode, Date date) {
    // An empty code stands for the local currency: the factor is 1 and no record is read.
    if (currencyCode.empty()) return 1;
    return guarded("ExchangeRate", 2, 0.0, [&] {
        Variant columns = fieldList({2, 3, 5, 6});
        // The open-ended range admits starting dates up to and including the given day.
        std::string dateFilter = ".." + dayText(date);
        struct Amounts {
            double exchange, relational;
            std::string relationalCode;
        };
        auto read = [&](const std::string& code) {
            Variant record = readRate(Variant(code), dateFilter, columns);
            if (record.isEmpty())
                fail("Exchange rate not found (Currency Code '" + code + "', Starting Date '" + dateFilter + "')");
            auto field = [&](int16_t no) { return record.array().at(columnOf(columns, no)); };
            std::string where = " in Currency Exchange Rate (Currency Code '" + code + "', Starting Date '" +
                                textOf(field(2)) + "')";
            Amounts a{field(3).toR8(), field(6).toR8(), textOf(field(5))};
            // Both amounts must be nonzero, since either can end up as a divisor, here or in the
            // caller's use of the factor.
            if (a.exchange == 0) fail("You must specify Exchange Rate Amount" + where);
            if (a.relational == 0) fail("You must specify Relational Exch. Rate Amount" + where);
            return a;
        };
        Amounts first = read(std::string(currencyCode));
        // With 100 foreign units for 800 local ones the factor is 100 / 800 = 0.125.
        if (first.relationalCode.empty()) return divided(first.exchange, first.relational);
        Amounts second = read(first.relationalCode);
        // Multiplies the two steps: 100 for 90, then 100 for 750, gives 10000 / 67500, about
        // 0.148.
        return divided(times(first.exchange, second.exchange), times(first.relational, second.relational));
    });
}

double CMLibrary::ExchangeAmtFCYToLCY(const Variant& date, std::string_view currencyCode, double amount,
                                      double factor) {
    // A missing result becomes 0 here, which looks like a real zero; callers that must tell them
    // apart need ConvertedFCYToLCY.
    return ConvertedFCYToLCY(date, currencyCode, amount, factor).value_or(0.0);
}

std::optional<double> CMLibrary::ConvertedFCYToLCY(const Variant& date, std::string_view currencyCode, double amount,
                                                   double factor) {
    if (currencyCode.empty()) return amount;
    return guarded("ExchangeAmtFCYToLCY", 2, std::optional<double>(), [&] {
        const Variant& given = date.deref();
        // A value that is not of the date type, including an empty one, means today.
        std::string dateFilter = ".." + dayText(given.type() == VarType::Date ? given.date() : today());
        Variant columns = fieldList({2, 3, 5, 6, 7});
        struct Amounts {
            double exchange, relational;
            std::string relationalCode;
            int32_t fix;
        };
        auto read = [&](const std::string& code, const std::string& shown) {
            // The code is turned into a filter literal, so operator characters in it are matched
            // as text.
            Variant record = readRate(Variant(AsFilter(Variant(code))), dateFilter, columns);
            if (record.isEmpty()) fail("Currency Exchange Rate not found (Currency Code " + shown + ")");
            auto field = [&](int16_t no) { return record.array().at(columnOf(columns, no)); };
            std::string where = " must not be 0 (Currency Code " + shown + ", Starting Date " + textOf(field(2)) + ")";
            Amounts a{field(3).toR8(), field(6).toR8(), textOf(field(5)), field(7).toI4()};
            if (a.exchange == 0) fail("Exchange Rate Amount" + where);
            if (a.relational == 0) fail("Relational Exch. Rate Amount" + where);
            return a;
        };
        std::string code(currencyCode);
        Amounts first = read(code, AsFilter(Variant(code)));
        // Fix 2 ignores the caller's factor: 50 at 100 for 745 gives 50 / 100 * 745 = 372.5.
        // Otherwise a factor of 0.125 gives 50 / 0.125 = 400.
        if (first.relationalCode.empty())
            return first.fix == 2 ? times(divided(amount, first.exchange), first.relational) : divided(amount, factor);
        Amounts second = read(first.relationalCode, first.relationalCode);
        double e1 = first.exchange, r1 = first.relational, e2 = second.exchange, r2 = second.relational;
        // The first four branches recompute one of the four amounts so that the final formula
        // agrees with the caller's factor. With factor 0.125, e1 = 100, e2 = 100 and r2 = 800, r1
        // becomes 1.5625, and 50 then converts to 50 / 1.5625 * 100 / 800 * 100 = 400, the same as
        // 50 / 0.125.
        if (first.fix == 0) {
            r1 = divided(times(times(factor, e1), e2), r2);
        } else if (first.fix == 1) {
            e1 = divided(times(r1, r2), times(e2, factor));
        } else if (first.fix == 2 && second.fix == 1) {
            e2 = divided(times(r1, r2), times(e1, factor));
        } else if (first.fix == 2 && second.fix == 0) {
            r2 = divided(times(times(factor, e1), e2), r1);
        } else if (first.fix == 2 && second.fix == 2) {
            // With both records at 2, the stored amounts alone count and the factor is not used:
            // 50 at 100 for 90, then 100 for 750, gives 337.5.
            return times(divided(times(divided(amount, e1), r1), e2), r2);
        }
        return times(divided(times(divided(amount, r1), e1), r2), e2);
    });
}

}  // namespace quellon::modules
