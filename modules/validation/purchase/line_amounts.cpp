// A purchase line's discount, amount, VAT base and amount including VAT: from
// quantity, direct unit cost and discounts, or worked back from a typed amount.
#include "modules/validation/purchase/line_stops.h"

namespace quellon::modules {

using namespace purchase;

namespace {

// The gross line amount, worked out afresh wherever it is used.
double gross(Validate& v, int32_t row) {
    // The rounding comes from buffer 4, so the rules below call GetPurchHeader before they get
    // here. A quantity of 10 at a cost of 100 gives 1000.
    return v.lib().RoundNumber(num(v.lf(row, 15)) * num(v.lf(row, 22)), num(v.bufferValue(4, 13)));
}

double taxOf(Validate& v, int32_t row, double amount) {
    return v.CalculateTax(textOf(v.lf(row, 85)), textOf(v.lf(row, 87)), isTrue(v.lf(row, 86)), v.f(20), amount,
                          num(v.lf(row, 15)), num(v.f(33)));
}

// Calculation type 3 on the VAT base just written: the amount including tax
// and the percentage it comes to.
void taxSteps(Validate& v, int32_t row) {
    // The caller must have written fields 99 and 29 already, since both are read back from the
    // line.
    const double base = num(v.lf(row, 99));
    // With field 88 set no tax is added: the base itself becomes the amount including tax, and the
    // percentage in field 25 stays as it was.
    if (isTrue(v.lf(row, 88))) {
        v.setl(row, 30, v.lib().RoundNumber(base, Fine));
        return;
    }
    const double withTax = num(v.lf(row, 29)) + taxOf(v, row, base);
    v.setl(row, 30, withTax);
    // With 200 in fields 29 and 99 and a tax of 15, field 30 is 215 and field 25 becomes 15 * 100
    // / 200 = 7.5. A zero base gets zero instead of a division by zero.
    if (base != 0) v.setl(row, 25, v.lib().RoundNumber((withTax - base) * 100 / base, Fine));
    else v.setl(row, 25, zero());
}

// A typed amount needs a line with a type, a quantity and a direct unit cost.
bool amountBlocked(Validate& v, int32_t row, const std::string& name) {
    // Tested in this order, so a line lacking several values stops with the first letter. True
    // means blocked, the reverse of what the rules return.
    const std::pair<int32_t, char> tests[] = {{5, 'A'}, {15, 'B'}, {22, 'C'}};
    for (auto [field, letter] : tests) {
        if (isZero(v.lf(row, field))) {
            stopKeys(v, row, name + "-" + letter);
            return true;
        }
    }
    return false;
}

// What follows a typed amount: the line discount worked back from the gross amount.
bool discountTail(Validate& v, int32_t row) {
    v.setl(row, 69, zero());
    // With a gross amount of 1000 and a typed amount of 900 the discount is 100; for quantity 10
    // and cost 100 the percentage below is 100 / 10 / 100 * 100 = 10.
    v.setl(row, 28, v.lib().RoundNumber(gross(v, row) - num(v.lf(row, 29)), num(v.bufferValue(4, 13))));
    const double quantity = num(v.lf(row, 15)), cost = num(v.lf(row, 22));
    // Guards the two divisions: without a cost or a quantity the percentage is zero.
    if (cost != 0 && quantity != 0)
        v.setl(row, 27, v.lib().RoundNumber(num(v.lf(row, 28)) / quantity / cost * 100, Fine));
    else
        v.setl(row, 27, zero());
    return v.InitOutstandingAmount39(row) && v.UpdateUnitCost39(row);
}

}  // namespace

// A new unit cost keeps the discount percentage and works the discount amount out again from it.
bool Validate::Validate39_22(int32_t row) {
    return lineRule("Validate39_22", row, [&] { return Validate39_27(row); });
}

bool Validate::Validate39_26(int32_t row) {
    return lineRule("Validate39_26", row, [&] {
        // Field 27 holds the percentage the calculation uses, so a value in field 26 replaces it
        // before the common rule runs.
        setl(row, 27, lf(row, 26));
        return Validate39_27(row);
    });
}

bool Validate::Validate39_27(int32_t row) {
    return lineRule("Validate39_27", row, [&] {
        if (!GetPurchHeader()) return false;
        // 10 percent of a gross 1000 gives 100. This and field 69 must be written before
        // UpdateAmounts39, which subtracts both.
        setl(row, 28, lib().RoundNumber(gross(*this, row) * num(lf(row, 27)) / 100, num(bufferValue(4, 13))));
        setl(row, 69, zero());
        return UpdateUnitCost39(row) && UpdateAmounts39(row);
    });
}

bool Validate::UpdateAmounts39(int32_t row) {
    return lineRule("UpdateAmounts39", row, [&] {
        if (!GetPurchHeader()) return false;
        if (isZero(lf(row, 5))) return stopKeys(*this, row, "UpdateAmounts39-A");
        const Variant type = lf(row, 77);
        const double reduction = num(f(119));
        // Reads the discounts from the line when called, so it reflects what the calling rule has
        // just written.
        auto net = [&] { return gross(*this, row) - num(lf(row, 28)) - num(lf(row, 69)); };
        if (isZero(type) || same(type, 1)) {
            const double amount = net();
            setl(row, 29, amount);
            // Header field 119 lowers only the VAT base. With an amount of 900, a reduction of 2
            // and a VAT of 20 percent, the base is 882 and field 30 becomes 900 + 176.4 = 1076.4.
            const double base = lib().RoundNumber(amount * (1 - reduction / 100), Fine);
            setl(row, 99, base);
            setl(row, 30, lib().RoundNumber(amount + base * num(lf(row, 25)) / 100, Fine));
        } else if (same(type, 2)) {
            setl(row, 29, zero());
            setl(row, 99, zero());
            // The whole gross amount counts as tax here, so amount and base are zero and the
            // discounts are not subtracted.
            setl(row, 30, gross(*this, row));
        } else if (same(type, 3)) {
            // Type 3 cannot be combined with a reduction of the base; the line is refused before
            // its amounts change.
            if (reduction != 0) return stopWith(*this, "UpdateAmounts39-B", f(3));
            const double amount = net();
            setl(row, 29, amount);
            setl(row, 99, lib().RoundNumber(amount, Fine));
            taxSteps(*this, row);
        }
        return InitOutstandingAmount39(row);
    });
}

bool Validate::Validate39_29(int32_t row) {
    return lineRule("Validate39_29", row, [&] {
        if (amountBlocked(*this, row, "Validate39_29")) return false;
        if (!GetPurchHeader()) return false;
        // The typed value is rounded first, so that base, tax and discount all start from the
        // amount that is kept.
        setl(row, 29, lib().RoundNumber(num(lf(row, 29)), num(bufferValue(4, 13))));
        const Variant type = lf(row, 77);
        const double reduction = num(f(119));
        if (isZero(type) || same(type, 1)) {
            const double base = lib().RoundNumber(num(lf(row, 29)) * (1 - reduction / 100), Fine);
            setl(row, 99, base);
            setl(row, 30, lib().RoundNumber(num(lf(row, 29)) + base * num(lf(row, 25)) / 100, Fine));
        } else if (same(type, 2)) {
            // The amount of a type 2 line has to be zero; its value is carried by field 30.
            if (notZero(lf(row, 29))) return stopKeys(*this, row, "Validate39_29-D");
        } else if (same(type, 3)) {
            if (reduction != 0) return stopWith(*this, "Validate39_29-E", f(3));
            setl(row, 99, lib().RoundNumber(num(lf(row, 29)), Fine));
            taxSteps(*this, row);
        }
        return discountTail(*this, row);
    });
}

bool Validate::Validate39_30(int32_t row) {
    return lineRule("Validate39_30", row, [&] {
        if (amountBlocked(*this, row, "Validate39_30")) return false;
        if (!GetPurchHeader()) return false;
        setl(row, 30, lib().RoundNumber(num(lf(row, 30)), num(bufferValue(4, 13))));
        const Variant type = lf(row, 77);
        const double reduction = num(f(119));
        if (isZero(type) || same(type, 1)) {
            // Inverts the forward formula: 1076.4 / (1 + 0.98 * 20 / 100) = 1076.4 / 1.196 = 900,
            // from which the base is again 882.
            const double amount =
                lib().RoundNumber(num(lf(row, 30)) / (1 + (1 - reduction / 100) * num(lf(row, 25)) / 100), Fine);
            setl(row, 29, amount);
            setl(row, 99, lib().RoundNumber(amount * (1 - reduction / 100), Fine));
        } else if (same(type, 2)) {
            setl(row, 29, zero());
            setl(row, 99, zero());
        } else if (same(type, 3)) {
            if (reduction != 0) return stopWith(*this, "Validate39_30-D", f(3));
            if (isTrue(lf(row, 88))) {
                // With field 88 set there is no tax to take out, so amount and base both follow
                // the typed total.
                setl(row, 29, lib().RoundNumber(num(lf(row, 30)), Fine));
                setl(row, 99, lib().RoundNumber(num(lf(row, 29)), Fine));
            } else {
                const double amount = ReverseCalculateTax(textOf(lf(row, 85)), textOf(lf(row, 87)),
                                                          isTrue(lf(row, 86)), f(20), num(lf(row, 30)),
                                                          num(lf(row, 15)), num(f(33)));
                setl(row, 29, amount);
                const double base = lib().RoundNumber(amount, Fine);
                setl(row, 99, base);
                // The percentage is derived from the typed total and the base found above, again
                // with zero for a zero base.
                if (base != 0) setl(row, 25, lib().RoundNumber((num(lf(row, 30)) - base) * 100 / base, Fine));
                else setl(row, 25, zero());
            }
        }
        return discountTail(*this, row);
    });
}

}  // namespace quellon::modules
