// Rules of resource fields: the price chain of fields 19 to 24 and the
// lookups behind fields 51 and 53.
#include "modules/validation/validate.h"
#include "platform/automation/variant_ops.h"

namespace quellon::modules {

// Fields 19, 20 and 21 form a chain in which each rule runs the next, ending in Validate156_23. A
// change to field 19 therefore also renews 21 and then 22 or 24.
bool Validate::Validate156_19() {
    return rule("Validate156_19", [&] { return Validate156_20(); });
}

// Field 20 is a percentage on top of field 19: 80 with 25 percent gives 100 in field 21.
bool Validate::Validate156_20() {
    return rule("Validate156_20", [&] {
        set(21, lib().RoundNumber(numberOf(f(19)) * (1 + numberOf(f(20)) / 100), 0.01));
        return Validate156_21();
    });
}

bool Validate::Validate156_21() {
    return rule("Validate156_21", [&] { return Validate156_23(); });
}

bool Validate::Validate156_22() {
    return rule("Validate156_22", [&] { return Validate156_23(); });
}

bool Validate::Validate156_24() {
    return rule("Validate156_24", [&] { return Validate156_23(); });
}

// Field 23 chooses which value is derived. At 0, field 22 follows from 21 and 24: 100 * (1 - 100 /
// 125) = 20. At 1, field 24 follows from 21 and 22: 100 / (1 - 20 / 100) = 125. Other options
// leave both as they are.
bool Validate::Validate156_23() {
    return rule("Validate156_23", [&] {
        const Variant option = f(23);
        if (valuesEqual(option, 0)) {
            if (!valuesEqual(f(24), 0))
                set(22, lib().RoundNumber(100 * (1 - divide(numberOf(f(21)), numberOf(f(24)))), 0.00001));
            else
                set(22, int16_t{0});
        } else if (valuesEqual(option, 1)) {
            // At exactly 100 percent the divisor would be zero and above it negative, so field 24
            // then keeps its value.
            if (valueLess(f(22), 100))
                set(24, lib().RoundNumber(divide(numberOf(f(21)), 1 - numberOf(f(22)) / 100), 0.00001));
        }
        return true;
    });
}

bool Validate::Validate156_51() {
    return rule("Validate156_51", [&] {
        const Variant code = f(51);
        if (valuesEqual(code, xf(51))) return true;
        Variant found;
        if (valuesEqual(code, "")) {
            // A made-up row with the flag set lets a blank code take the same path as a found one,
            // which clears field 58.
            found = makeArray({"", true});
        } else {
            found = readOwn(251, filters({{1, lib().AsFilter(code)}}), makeArray({3, 4}));
            if (found.isEmpty()) {
                SetStopLabel("Validate156_51-A");
                values[1] = lib().AsFilter(code);
                return false;
            }
        }
        if (isSet(found.array().at(1))) set(58, found.array().at(0));
        return true;
    });
}

// A code that is not found is no error here: field 8 keeps its value and the rule succeeds.
bool Validate::Validate156_53() {
    return rule("Validate156_53", [&] {
        Variant found = readOwn(225, filters({{1, lib().AsFilter(f(53))}}), makeArray({2}));
        if (!found.isEmpty()) set(8, found.array().at(0));
        return true;
    });
}

}  // namespace quellon::modules
