// The unit price of an item or resource line: the best price record, or the
// item's or resource's own price, in the document's currency and unit of
// measure, with or without VAT as the header asks, rounded.
#include "modules/support/calendar.h"
#include "modules/validation/sales/line_values.h"
#include "modules/validation/validate.h"

namespace quellon::modules {

using namespace sales;

namespace {

// Tells UpdateUnitPrice what the price left in line field 22 already contains, so that it neither
// converts nor adds VAT twice. A resource price never sets includesVat, and both flags stay false
// for a line that is neither item nor resource.
struct PriceFlags {
    bool inCurrency = false, includesVat = false;
};

}  // namespace

// Item lines: the last matching record of table 28 in the key's order.
static bool itemPrice(Validate& v, int32_t row, PriceFlags& flags) {
    CMLibrary& lib = v.lib();
    const Variant date = same(v.lf(row, 1), 0) || same(v.lf(row, 1), 1) ? v.f(19) : v.f(20);
    const std::string dateText = isBlank(date) ? std::string() : dayText(date.toDate());
    // A blank date gives an empty filter rather than a bare "..", and a date gives an open range
    // up to and including that day.
    const std::string dateFilter = dateText.empty() ? std::string() : ".." + dateText;
    v.readBuffer(28,
                 v.filters({{1, lib.AsFilter(v.lf(row, 6))},
                            {2, v.blankOr(v.lf(row, 42))},
                            {5400, v.blankOr(v.lf(row, 5407))},
                            {3, v.blankOr(v.f(32))},
                            {4, dateFilter}}),
                 "+", lib.GetKey("Key28:1-2-5400-3-4"));
    if (v.bufferEmpty(28)) {
        v.readInto(27, v.filters({{1, lib.AsFilter(v.lf(row, 6))}}));
        if (v.bufferEmpty(27)) {
            v.SetStopLabel("UpdateUnitPrice-B");
            v.values[1] = v.lf(row, 6);
            return false;
        }
        // With no price record, the item's own price is laid out as a record of table 28, so the
        // code below serves both cases. The blank field 3 makes UpdateUnitPrice treat the price as
        // local currency, and the blank 5400 makes it multiply by the quantity per unit.
        v.blankBuffer(28);
        for (int32_t field : {2, 3, 5400}) v.setBufferValue(28, field, "");
        v.setBufferValue(28, 5, v.bufferValue(27, 18));
        v.setBufferValue(28, 7, v.bufferValue(27, 87));
        v.setBufferValue(28, 11, v.bufferValue(27, 90));
        v.setBufferValue(28, 8, true);
        v.setBufferValue(28, 9, true);
        v.setBufferValue(28, 10, v.bufferValue(27, 15));
    }
    v.setl(row, 22, v.bufferValue(28, 5));
    // vatOfPrice looks up the price's VAT group in the item buffer, so the group of the chosen
    // price has to be put there first.
    v.setBufferValue(27, 90, v.bufferValue(28, 11));
    v.setl(row, 43, v.bufferValue(28, 8));
    v.setl(row, 32, v.bufferValue(28, 10));
    // Field 9 of the price decides whether a discount is looked up at all. If it is and table 20
    // has no match, line field 55 keeps its value; if it is not, the field becomes zero.
    if (isTrue(v.bufferValue(28, 9))) {
        v.readInto(20, v.filters({{1, lib.AsFilter(v.f(40))}, {2, lib.AsFilter(v.bufferValue(27, 14))}}));
        if (!v.bufferEmpty(20)) v.setl(row, 55, v.bufferValue(20, 3));
    } else {
        v.setl(row, 55, zero());
    }
    flags.inCurrency = notBlank(v.bufferValue(28, 3));
    flags.includesVat = isTrue(v.bufferValue(28, 7));
    return true;
}

// Resource lines: the first of twelve searches of table 201 that finds one.
static bool resourcePrice(Validate& v, int32_t row, PriceFlags& flags) {
    CMLibrary& lib = v.lib();
    v.readInto(156, v.filters({{1, lib.AsFilter(v.lf(row, 6))}}));
    if (v.bufferEmpty(156)) {
        v.SetStopLabel("UpdateUnitPrice-C");
        v.values[1] = v.lf(row, 6);
        return false;
    }
    const std::string job = lib.AsFilter(v.lf(row, 45)), number = lib.AsFilter(v.lf(row, 6)),
                      currency = lib.AsFilter(v.lf(row, 91)), group = lib.AsFilter(v.bufferValue(156, 14)),
                      workType = lib.AsFilter(v.lf(row, 52));
    const std::pair<const char*, std::string> codes[] = {{"0", number}, {"1", group}, {"2", "''"}};
    bool found = false;
    // Currency varies fastest, then the kind of code, then the job. A price for the line's job
    // with no code and no currency (sixth search) therefore wins over one without a job for this
    // very resource (seventh).
    for (const std::string& jobFilter : {job, std::string("''")}) {
        for (const auto& [kind, code] : codes) {
            for (const std::string& currencyFilter : {currency, std::string("''")}) {
                v.readInto(201, v.filters({{1, jobFilter}, {2, kind}, {3, code}, {4, workType}, {6, currencyFilter}}));
                // The assignment is intended: the first hit must end all three loops, or the next
                // read would replace the buffer that holds it.
                if ((found = !v.bufferEmpty(201))) break;
            }
            if (found) break;
        }
        if (found) break;
    }
    if (!found) {
        v.blankBuffer(201);
        v.setBufferValue(201, 3, v.bufferValue(156, 1));
        v.setBufferValue(201, 6, "");
        v.setBufferValue(201, 5, v.bufferValue(156, 24));
    }
    v.setl(row, 22, v.bufferValue(201, 5));
    flags.inCurrency = notBlank(v.bufferValue(201, 6));
    return true;
}

// A price that includes VAT, brought to what the header's prices include.
static bool vatOfPrice(Validate& v, int32_t row) {
    v.readInto(325, v.filters({{1, v.lib().AsFilter(v.bufferValue(27, 90))}, {2, v.lib().AsFilter(v.bufferValue(27, 99))}}));
    // A missing VAT setup counts as a rate of zero, so the divisions below leave the price as it
    // is.
    if (v.bufferEmpty(325)) {
        v.blankBuffer(325);
        v.setBufferValue(325, 3, zero());
        v.setBufferValue(325, 4, zero());
        v.setBufferValue(325, 7, "");
    }
    if (same(v.bufferValue(325, 3), 1)) {
        v.setBufferValue(325, 4, zero());
    } else if (same(v.bufferValue(325, 3), 3)) {
        v.SetStopLabel("UpdateUnitPrice-E");
        return false;
    }
    const double rate = num(v.bufferValue(325, 4));
    const Variant type = v.lf(row, 77);
    const double price = num(v.lf(row, 22));
    if (isZero(type) || same(type, 2) || same(type, 3)) {
        if (isTrue(v.f(35))) {
            // Only a differing VAT group needs work when the header's prices include VAT: 121 with
            // 21 % inside becomes 121 * 110 / 121 = 110 for a line at 10 %.
            if (differs(v.bufferValue(27, 90), v.lf(row, 89)))
                v.setl(row, 22, price * (100 + num(v.lf(row, 25))) / (100 + rate));
        } else {
            // The header wants prices without VAT, so 121 at 21 % becomes 100.
            v.setl(row, 22, price / (1 + rate / 100));
        }
    } else if (same(type, 1)) {
        v.setl(row, 22, price / (1 + rate / 100));
    }
    return true;
}

// Finds the price first, then applies currency, unit of measure, VAT and rounding in that order,
// each step reading and rewriting line field 22. Each check that fails sets its own stop label and
// ends the rule with false.
bool Validate::UpdateUnitPrice(int32_t row) {
    return lineRule("UpdateUnitPrice", row, [&] {
        if (isZero(lf(row, 5404))) {
            SetStopLabel("UpdateUnitPrice-A");
            values[1] = lf(row, 3);
            values[2] = lf(row, 4);
            return false;
        }
        PriceFlags flags;
        const bool item = same(lf(row, 5), 2);
        if (item && !itemPrice(*this, row, flags)) return false;
        if (same(lf(row, 5), 3) && !resourcePrice(*this, row, flags)) return false;
        if (notBlank(f(32)) && !flags.inCurrency) {
            if (isZero(f(33))) {
                SetStopLabel("UpdateUnitPrice-D");
                return false;
            }
            setl(row, 22, ExchangeAmtLCYToFCY(GetDate(), textOf(lf(row, 91)), num(lf(row, 22)), num(f(33))));
        }
        // A price record without a unit is per base unit: 2.5 with 12 per unit gives 30. Resource
        // lines are excluded because their search does not fill buffer 28.
        if (item && isBlank(bufferValue(28, 5400))) setl(row, 22, num(lf(row, 22)) * num(lf(row, 5404)));
        if (flags.includesVat) {
            if (!vatOfPrice(*this, row)) return false;
        } else if (isTrue(f(35))) {
            setl(row, 22, num(lf(row, 22)) * (1 + num(lf(row, 25)) / 100));
        }
        // The rounding precision comes from buffer 4, which must be filled before this point; zero
        // stops the rule instead of reaching RoundNumber.
        if (isZero(bufferValue(4, 14))) {
            SetStopLabel("UpdateUnitPrice-F");
            values[1] = bufferValue(4, 1);
            return false;
        }
        setl(row, 22, lib().RoundNumber(num(lf(row, 22)), num(bufferValue(4, 14))));
        return true;
    });
}

}  // namespace quellon::modules
