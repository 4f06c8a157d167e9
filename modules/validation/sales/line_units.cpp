// A sales line's unit of measure and quantity per unit, its VAT posting
// setup, and the line fields that follow header fields.
#include "modules/validation/sales/line_values.h"
#include "modules/validation/validate.h"

namespace quellon::modules {

using namespace sales;

bool Validate::Validate37_40(int32_t row) {
    return lineRule("Validate37_40", row, [&] {
        // Other line types have nothing to work out again. For an item the chain stops at the
        // first rule that fails, and Validate37_15 comes last so that the amounts are built on the
        // new unit price.
        if (same(lf(row, 5), 2)) return GetItem(row) && UpdateUnitPrice(row) && Validate37_15(row);
        return true;
    });
}

bool Validate::Validate37_41(int32_t) { return rule("Validate37_41", [] { return true; }); }
bool Validate::Validate37_78(int32_t) { return rule("Validate37_78", [] { return true; }); }
bool Validate::Validate37_79(int32_t) { return rule("Validate37_79", [] { return true; }); }
bool Validate::Validate37_81(int32_t) { return rule("Validate37_81", [] { return true; }); }
bool Validate::Validate37_82(int32_t) { return rule("Validate37_82", [] { return true; }); }
bool Validate::Validate37_83(int32_t) { return rule("Validate37_83", [] { return true; }); }

bool Validate::Validate37_90(int32_t row) {
    // The setup has to come first, since UpdateAmounts picks its formula by field 77 and its rate
    // from field 25. Field 7 is the setup's account for sales.
    return lineRule("Validate37_90", row,
                    [&] { return vatPostingSetup(row, 7, "Validate37_90") && UpdateAmounts(row); });
}

// The VAT setup of the line's pair of groups into its fields 25 and 77 (none:
// 0 and 0); full VAT only on a G/L account line, and only the setup's own
// account (field 7 for sales, 9 for purchases).
bool Validate::vatPostingSetup(int32_t row, int32_t accountField, const std::string& name) {
    readInto(325, filters({{1, lib().AsFilter(lf(row, 89))}, {2, lib().AsFilter(lf(row, 90))}}));
    if (bufferEmpty(325)) {
        // A missing setup is not an error: a blank record with zeros stands in, so the code below
        // reads it like a real one and the line gets type 0 at 0 percent.
        blankBuffer(325);
        setBufferValue(325, 3, zero());
        setBufferValue(325, 4, zero());
        setBufferValue(325, 9, "");
    }
    setl(row, 25, bufferValue(325, 4));
    setl(row, 77, bufferValue(325, 3));
    const Variant type = lf(row, 77);
    // Type 1 shares the formula of type 0 in UpdateAmounts, and the zero rate makes its VAT zero.
    // For type 3 the rate is only a starting point: UpdateAmounts works it back from the
    // calculated tax.
    if (same(type, 1) || same(type, 3)) {
        setl(row, 25, zero());
    } else if (same(type, 2)) {
        const Variant account = bufferValue(325, accountField);
        auto stop = [&](char letter, const Variant& v1, const Variant& v2) {
            SetStopLabel(name + "-" + letter);
            values[1] = v1;
            values[2] = v2;
            return false;
        };
        // The line type is tested before the account: A reports a line that is not on a G/L
        // account, B a setup without an account, and C a number other than the setup's. B names
        // the pair of groups, the others the line.
        if (differs(lf(row, 5), 1)) return stop('A', lf(row, 3), lf(row, 4));
        if (isBlank(account)) return stop('B', lib().AsFilter(lf(row, 89)), lib().AsFilter(lf(row, 90)));
        if (textOf(lf(row, 6)) != textOf(account)) return stop('C', lf(row, 3), lf(row, 4));
    }
    return true;
}

// Checks that the unit may still change, finds its description, sets the quantity per unit in
// field 5404 and then has the quantities, prices and amounts worked out again from it.
bool Validate::Validate37_5407(int32_t row) {
    return lineRule("Validate37_5407", row, [&] {
        // Once something has been shipped, in either unit, the unit is fixed, as the shipped
        // quantities were counted with the old factor.
        const char* blockedBy = notZero(lf(row, 60))     ? "Validate37_5407-A"
                                : notZero(lf(row, 5460)) ? "Validate37_5407-B"
                                                         : nullptr;
        if (blockedBy) {
            SetStopLabel(blockedBy);
            values[1] = lf(row, 3);
            values[2] = lf(row, 4);
            return false;
        }
        if (notZero(lf(row, 72))) {
            SetStopLabel("Validate37_5407-C");
            return false;
        }
        const Variant unit = lf(row, 5407);
        if (isBlank(unit)) {
            setl(row, 13, "");
        } else {
            readInto(204, filters({{1, lib().AsFilter(unit)}}));
            // An unknown unit code is not refused here: it gives a blank description, like a blank
            // code does.
            if (bufferEmpty(204)) {
                blankBuffer(204);
                setBufferValue(204, 2, "");
            }
            setl(row, 13, bufferValue(204, 2));
            if (notBlank(f(41))) {
                // Reads field 3 alone and leaves buffer 204 as it is. A translation for header
                // field 41 replaces the description set above, and without one that description
                // stays.
                const Variant translation =
                    readOwn(5402, filters({{1, lib().AsFilter(unit)}, {2, lib().AsFilter(f(41))}}), makeArray({3}));
                if (!translation.isEmpty()) setl(row, 13, translation.array().at(translation.array().lbound(1)));
            }
        }
        if (differs(lf(row, 5), 2)) {
            // For a line that is not an item, the base quantity therefore equals the quantity.
            setl(row, 5404, int16_t{1});
        } else {
            // Loads the item before GetQtyPerUnitOfMeasure is called, which compares the unit with
            // field 8 of buffer 27.
            if (!GetItem(row)) return false;
            if (isBlank(bufferValue(27, 1))) {
                SetStopLabel("Validate37_5407-D");
                values[1] = bufferValue(27, 1);
                return false;
            }
            const double perUnit = GetQtyPerUnitOfMeasure(textOf(bufferValue(27, 1)), textOf(lf(row, 5407)));
            setl(row, 5404, perUnit);
            // The item's figures are per base unit and the line's per chosen unit: with 12 to the
            // unit, an item cost of 2.5 in field 22 puts 30 in field 23. Validate37_23 then has to
            // renew field 100 from it.
            for (auto [line, item] : {std::pair{34, 41}, {35, 42}, {37, 44}, {23, 22}})
                setl(row, line, perUnit * num(bufferValue(27, item)));
            if (!Validate37_23(row) || !UpdateUnitPrice(row)) return false;
        }
        // Both depend on the new field 5404: the first multiplies the quantity by it, the second
        // divides field 5495 by it.
        return Validate37_15(row) && Validate37_5495(row);
    });
}

bool Validate::Validate37_5495(int32_t row) {
    return lineRule("Validate37_5495", row, [&] {
        // Guards the division below, as field 5404 is its divisor.
        if (isZero(lf(row, 5404))) {
            SetStopLabel("Validate37_5495-A");
            values[1] = lf(row, 3);
            values[2] = lf(row, 4);
            return false;
        }
        // Turns the base quantity in field 5495 into the line's unit: 24 with 12 to the unit gives
        // 2. Field 5405 then becomes true if the outstanding quantity in field 16 is 2 as well.
        setl(row, 95, lib().RoundNumber(divide(num(lf(row, 5495)), num(lf(row, 5404))), 0.00001));
        const Variant f95 = lf(row, 95), f16 = lf(row, 16);
        setl(row, 5405, f95.isNull() || f16.isNull() ? Variant::null() : Variant(same(f95, f16)));
        return true;
    });
}

// Reads the item's unit of measure; the purchase lines call it too, so it
// takes what it needs as arguments. ItemRec is the item GetItem read last.
double Validate::GetQtyPerUnitOfMeasure(const std::string& itemNo, const std::string& unitOfMeasureCode) {
    return amountRule("GetQtyPerUnitOfMeasure", [&]() -> double {
        // A blank code, or the unit in the item's own field 8, counts as 1 without a read. This
        // relies on buffer 27 holding the item that itemNo names.
        if (unitOfMeasureCode.empty() || textOf(bufferValue(27, 8)) == unitOfMeasureCode) return 1;
        readInto(5404, filters({{1, lib().AsFilter(itemNo)}, {2, lib().AsFilter(unitOfMeasureCode)}}));
        // The emptiness test comes first because the next one reads the record. A factor of zero
        // is refused like a missing record, since quantities are divided by it later; both return
        // 0 with the label set.
        const char* label = bufferEmpty(5404)              ? "GetQtyPerUnitOfMeasure-A"
                            : isZero(bufferValue(5404, 3)) ? "GetQtyPerUnitOfMeasure-B"
                                                           : nullptr;
        if (label) {
            SetStopLabel(label);
            values[1] = unitOfMeasureCode;
            return 0;
        }
        return num(bufferValue(5404, 3));
    });
}

}  // namespace quellon::modules
