#pragma once
// How the sales-line rules test and compute the values of records and lines:
// Empty is 0, the empty text and False; a Null passes no test.
#include <string>

#include "modules/support/value_text.h"
#include "platform/automation/variant_ops.h"

namespace quellon::modules {
class Validate;
}

namespace quellon::modules::sales {

inline bool same(const Variant& a, const Variant& b) { return valuesEqual(a, b); }
// Differs in a way a comparison can tell (a Null differs from nothing).
inline bool differs(const Variant& a, const Variant& b) {
    const ValueOrder o = compareValues(a, b);
    return o == ValueOrder::Less || o == ValueOrder::Greater;
}
inline bool isZero(const Variant& v) { return same(v, 0); }
inline bool notZero(const Variant& v) { return differs(v, 0); }
inline bool isBlank(const Variant& v) { return same(v, ""); }
inline bool notBlank(const Variant& v) { return differs(v, ""); }
// A Boolean test of a field: set when it is neither False/0/Empty nor Null.
inline bool isTrue(const Variant& v) { return differs(v, false); }
// An operand of arithmetic: text that is no number fails with a type mismatch.
inline double num(const Variant& v) { return numberOf(v); }
inline Variant zero() { return Variant(int16_t{0}); }

// The tests that block a change of a line's type or number (fields 58, 60,
// 5495, 63, and last the flag field: 72 on sales lines, 73 on purchase lines):
// sets the rule's label and answers true when one holds.
bool lineBlocked(Validate& v, int32_t row, const std::string& name, int32_t flagField = 72);

}  // namespace quellon::modules::sales
