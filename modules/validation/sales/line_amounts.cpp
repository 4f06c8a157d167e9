// A sales line's gross value and its amount, VAT base and amount including
// VAT by the VAT calculation type.
#include "modules/validation/sales/line_values.h"
#include "modules/validation/validate.h"

namespace quellon::modules {

using namespace sales;

namespace {
// Step for the intermediate roundings below: the amount and VAT base keep five decimals so that a
// percentage taken of them later loses little.
constexpr double Fine = 0.00001;
}

// Leaves its result in the member OriginalAmount, not in the line, so callers read it after a true
// return. The gross is field 15 times field 22. With header field 35 true and field 77 at 0, 1 or
// 3, the percentage in field 25 is divided out: 2 × 60 at 25 gives 120 / 1.25 = 96.
bool Validate::CalcOriginalAmount(int32_t row) {
    return lineRule("CalcOriginalAmount", row, [&] {
        if (!GetSalesHeader()) return false;
        const double gross = num(lf(row, 15)) * num(lf(row, 22));
        double original = gross;
        if (isTrue(f(35))) {
            const Variant type = lf(row, 77);
            if (isZero(type) || same(type, 1) || same(type, 3)) original = gross / (1 + num(lf(row, 25)) / 100);
        }
        OriginalAmount = lib().RoundNumber(original, num(bufferValue(4, 13)));
        return true;
    });
}

bool Validate::UpdateAmounts(int32_t row) {
    return lineRule("UpdateAmounts", row, [&] {
        // A line whose field 5 is zero is refused here, except while field 32 is the current one.
        if (currentFieldNo != 32 && isZero(lf(row, 5))) {
            SetStopLabel("UpdateAmounts-A");
            values[1] = lf(row, 3);
            values[2] = lf(row, 4);
            return false;
        }
        if (!GetSalesHeader() || !CalcOriginalAmount(row)) return false;
        const Variant type = lf(row, 77);
        auto net = [&] { return lib().RoundNumber(OriginalAmount - num(lf(row, 28)) - num(lf(row, 69)), Fine); };
        // With OriginalAmount 100, 10 in field 28, 0 in field 69, 2 in header field 119 and 20 in
        // field 25, the amount is 90, the base 90 × 0.98 = 88.2 and field 30 becomes 90 + 17.64 =
        // 107.64.
        if (isZero(type) || same(type, 1)) {
            const double amount = net();
            setl(row, 29, amount);
            const double base = lib().RoundNumber(amount * (1 - num(f(119)) / 100), Fine);
            setl(row, 99, base);
            setl(row, 30, lib().RoundNumber(amount + base * num(lf(row, 25)) / 100, Fine));
        } else if (same(type, 2)) {
            setl(row, 29, zero());
            setl(row, 99, zero());
            setl(row, 30, lib().RoundNumber(OriginalAmount, 0.01));
        } else if (same(type, 3)) {
            const double amount = net();
            setl(row, 29, amount);
            const double base = lib().RoundNumber(amount, Fine);
            setl(row, 99, base);
            const double tax = CalculateTax(textOf(lf(row, 85)), textOf(lf(row, 87)), isTrue(lf(row, 86)), f(20), base,
                                            num(lf(row, 15)), num(f(33)));
            const double withTax = amount + tax;
            setl(row, 30, withTax);
            // The percentage is worked back from the tax: a base of 200 with tax of 15 gives 7.5.
            // A base of zero has no percentage to work back and would divide by zero, so it gets
            // 0.
            if (base != 0) setl(row, 25, lib().RoundNumber((withTax - base) * 100 / base, Fine));
            else setl(row, 25, zero());
        }
        return InitOutstandingAmount(row);
    });
}

}  // namespace quellon::modules
