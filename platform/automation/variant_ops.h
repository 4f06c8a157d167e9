#pragma once
// Comparison and arithmetic on Variants as the run time's operators do them
// when business rules mix the values of records, parameters and literals:
// Empty is 0 beside a number and "" beside a text, a text beside a number is
// read as a number, and Null is equal to nothing.
#include "platform/automation/variant.h"

namespace quellon {

enum class ValueOrder { Less, Equal, Greater, Unknown };

// Numbers (also Bool as -1/0, Date, Currency) compare as numbers, texts by
// their bytes; a text that does not read as a number is greater than any
// number. Unknown when either side is Null; arrays and objects fail with a
// type mismatch.
ValueOrder compareValues(const Variant& a, const Variant& b);
inline bool valuesEqual(const Variant& a, const Variant& b) { return compareValues(a, b) == ValueOrder::Equal; }
inline bool valueLess(const Variant& a, const Variant& b) { return compareValues(a, b) == ValueOrder::Less; }

// The operand of an arithmetic operator: Empty is 0, a text is read as a
// number; Null fails with "Invalid use of Null", anything else that is no
// number with a type mismatch.
double numberOf(const Variant& v);
// a / b, failing with "Division by zero" when b is 0 (also 0 / 0).
double divide(double a, double b);

}  // namespace quellon
