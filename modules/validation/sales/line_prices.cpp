// A sales line's unit price, unit cost, discounts and the amounts typed by the
// user, which work back into the VAT base and the line discount.
#include "modules/support/calendar.h"
#include "modules/validation/sales/line_values.h"
#include "modules/validation/validate.h"

namespace quellon::modules {

using namespace sales;

namespace {
constexpr double Fine = 0.00001;
}

// A new price changes the gross value but not the discount percentage, so the rule for the
// percentage works out the discount amount again and, through it, the line's amounts.
bool Validate::Validate37_22(int32_t row) {
    return lineRule("Validate37_22", row, [&] { return Validate37_27(row); });
}

bool Validate::Validate37_23(int32_t row) {
    return lineRule("Validate37_23", row, [&] {
        // Compares with the same row of xLines: while field 72 is set, field 23 may be written
        // again with the value it had, but not with another one.
        if (differs(lf(row, 23), Field(xLines, 23, row)) && notZero(lf(row, 72))) {
            SetStopLabel("Validate37_23-A");
            return false;
        }
        const Variant code = f(32);
        // Without a currency code on the header, field 100 equals field 23 and buffer 4 is not
        // read here.
        if (isBlank(code)) {
            setl(row, 100, lf(row, 23));
            return true;
        }
        const std::string codeFilter = lib().AsFilter(code);
        readInto(4, filters({{1, codeFilter}}));
        // The test for an empty buffer has to stay first, as the two after it read fields of the
        // record. The first hit decides the label; fields 13 and 14 must both be nonzero because
        // they serve as rounding steps.
        const char* label = bufferEmpty(4)                   ? "Validate37_23-B"
                            : isZero(bufferValue(4, 13)) ? "Validate37_23-C"
                            : isZero(bufferValue(4, 14)) ? "Validate37_23-D"
                                                             : nullptr;
        if (label) {
            SetStopLabel(label);
            values[1] = codeFilter;
            return false;
        }
        const double converted = ExchangeAmtLCYToFCY(today(), textOf(code), num(lf(row, 23)), num(f(33)));
        setl(row, 100, lib().RoundNumber(converted, num(bufferValue(4, 14))));
        return true;
    });
}

bool Validate::Validate37_26(int32_t row) {
    return lineRule("Validate37_26", row, [&] {
        readInto(311, Variant());
        if (bufferEmpty(311)) {
            SetStopLabel("Validate37_26-A");
            return false;
        }
        const double custItem = num(lf(row, 55)), quantity = num(lf(row, 26));
        // Field 3 of the record in buffer 311 chooses how the two discounts combine. For 10 and
        // 20, zero adds them to 30; otherwise the second applies to what the first leaves, 100 -
        // 100 × 0.9 × 0.8 = 28.
        double discount = isZero(bufferValue(311, 3))
                              ? custItem + quantity
                              : lib().RoundNumber(100 - 100 * (1 - custItem / 100) * (1 - quantity / 100), Fine);
        // Only the sum can pass 100 with discounts between 0 and 100: 60 and 50 make 110, which is
        // stored as 100 so that the line's amount does not turn negative.
        if (discount > 100) setl(row, 27, int16_t{100});
        else setl(row, 27, discount);
        return Validate37_27(row);
    });
}

// Turns the percentage into an amount: an OriginalAmount of 200 at 15 puts 30 in field 28, and
// UpdateAmounts then nets it to 170. Field 69 is cleared before that call because UpdateAmounts
// subtracts it as well, and it was worked out for the old amounts.
bool Validate::Validate37_27(int32_t row) {
    return lineRule("Validate37_27", row, [&] {
        if (!CalcOriginalAmount(row)) return false;
        setl(row, 28, lib().RoundNumber(OriginalAmount * num(lf(row, 27)) / 100, num(bufferValue(4, 13))));
        setl(row, 69, zero());
        return UpdateAmounts(row);
    });
}

namespace {

// The checks both typed-amount rules make first: a line with a type, a
// quantity and a unit price.
bool amountBlocked(Validate& v, int32_t row, const std::string& name) {
    // The order decides which letter is reported when several fields are zero. The tests on 15 and
    // 22 also see to it that a typed amount has a quantity and a price behind it before a discount
    // is worked back from them.
    const std::pair<int32_t, char> tests[] = {{5, 'A'}, {15, 'B'}, {22, 'C'}};
    for (auto [field, letter] : tests) {
        if (isZero(v.lf(row, field))) {
            const Variant f3 = v.lf(row, 3), f4 = v.lf(row, 4);
            v.SetStopLabel(name + "-" + letter);
            v.values[1] = f3;
            v.values[2] = f4;
            return true;
        }
    }
    return false;
}

}  // namespace

// What follows a typed amount: the line discount worked back from the gross
// value. A gross value of 0 cannot carry a discount: the error path answers it.
static bool discountFromAmount(Validate& v, int32_t row) {
    // The caller has to put the final amount into field 29 first. With an OriginalAmount of 200
    // and 150 in field 29, the discount amount is 50 and the percentage 25. An amount above the
    // gross gives a negative discount: 220 makes -20 and -10.
    v.setl(row, 69, zero());
    if (!v.CalcOriginalAmount(row)) return false;
    const double original = v.OriginalAmount;
    const double discountAmount = original - num(v.lf(row, 29));
    v.setl(row, 28, discountAmount);
    if (notZero(v.lf(row, 22)))
        v.setl(row, 27, v.lib().RoundNumber(divide(discountAmount, original) * 100, Fine));
    else
        v.setl(row, 27, zero());
    return v.InitOutstandingAmount(row);
}

// Runs against the usual direction: field 29 is the input, the VAT base and field 30 follow from
// it by the type in field 77, and the discount comes last. UpdateAmounts is not called, as it
// derives field 29 from the discounts.
bool Validate::Validate37_29(int32_t row) {
    return lineRule("Validate37_29", row, [&] {
        if (amountBlocked(*this, row, "Validate37_29")) return false;
        if (!GetSalesHeader()) return false;
        setl(row, 29, lib().RoundNumber(num(lf(row, 29)), num(bufferValue(4, 13))));
        const Variant type = lf(row, 77);
        const double reduction = num(f(119));
        if (isZero(type) || same(type, 1)) {
            // With 100 typed, 2 in header field 119 and 20 in field 25, the base is 98 and field
            // 30 becomes 100 + 19.6 = 119.6. Field 99 has to be set first because the next line
            // reads it.
            setl(row, 99, lib().RoundNumber(num(lf(row, 29)) * (1 - reduction / 100), Fine));
            setl(row, 30, lib().RoundNumber(num(lf(row, 29)) + num(lf(row, 99)) * num(lf(row, 25)) / 100, Fine));
        } else if (same(type, 2)) {
            // With type 2 the amount without VAT is zero, so any other figure, once rounded, is
            // refused.
            if (notZero(lf(row, 29))) {
                SetStopLabel("Validate37_29-D");
                values[1] = lf(row, 3);
                values[2] = lf(row, 4);
                return false;
            }
        } else if (same(type, 3)) {
            // Type 3 takes the whole amount as its base, so a header with a reduction in field 119
            // is refused rather than ignored.
            if (reduction != 0) {
                SetStopLabel("Validate37_29-E");
                values[1] = f(3);
                return false;
            }
            const double base = lib().RoundNumber(num(lf(row, 29)), Fine);
            setl(row, 99, base);
            const double tax = CalculateTax(textOf(lf(row, 85)), textOf(lf(row, 87)), isTrue(lf(row, 86)), f(20), base,
                                            num(lf(row, 15)), num(f(33)));
            const double withTax = num(lf(row, 29)) + tax;
            setl(row, 30, withTax);
            if (base != 0) setl(row, 25, lib().RoundNumber(100 * (withTax - base) / base, Fine));
            else setl(row, 25, zero());
        }
        return discountFromAmount(*this, row);
    });
}

// The counterpart of Validate37_29 for an amount that includes VAT: field 30 is the input, and
// field 29 has to be worked out before discountFromAmount can use it.
bool Validate::Validate37_30(int32_t row) {
    return lineRule("Validate37_30", row, [&] {
        if (amountBlocked(*this, row, "Validate37_30")) return false;
        if (!GetSalesHeader()) return false;
        setl(row, 30, lib().RoundNumber(num(lf(row, 30)), num(bufferValue(4, 13))));
        const Variant type = lf(row, 77);
        const double reduction = num(f(119));
        if (isZero(type) || same(type, 1)) {
            // Undoes the sum in Validate37_29, where VAT is charged on the reduced base. With
            // 119.6 typed, a reduction of 2 and 20 in field 25, it is 119.6 / (1 + 0.98 × 0.2) =
            // 100, and the base is again 98.
            const double amount =
                lib().RoundNumber(num(lf(row, 30)) / (1 + (1 - reduction / 100) * num(lf(row, 25)) / 100), Fine);
            setl(row, 29, amount);
            setl(row, 99, lib().RoundNumber(amount * (1 - reduction / 100), Fine));
        } else if (same(type, 2)) {
            setl(row, 29, zero());
            setl(row, 99, zero());
        } else if (same(type, 3)) {
            if (reduction != 0) {
                SetStopLabel("Validate37_30-D");
                values[1] = f(3);
                return false;
            }
            // Here the tax is taken out of the typed total instead of added to an amount. The
            // percentage then follows from the difference: a total of 215 over a base of 200 gives
            // 7.5.
            const double amount = ReverseCalculateTax(textOf(lf(row, 85)), textOf(lf(row, 87)), isTrue(lf(row, 86)),
                                                      f(20), num(lf(row, 30)), num(lf(row, 15)), num(f(33)));
            setl(row, 29, amount);
            const double base = lib().RoundNumber(amount, Fine);
            setl(row, 99, base);
            if (base != 0) setl(row, 25, lib().RoundNumber(100 * (num(lf(row, 30)) - base) / base, Fine));
            else setl(row, 25, zero());
        }
        return discountFromAmount(*this, row);
    });
}

}  // namespace quellon::modules
