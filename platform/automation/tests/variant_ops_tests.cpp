/*
 * Checks the operators that work on values of mixed kinds: ordering, equality, conversion to a
 * number and division. Null is the special case throughout, as it has no order and cannot be used
 * as a number.
 */
#include <gtest/gtest.h>

#include "platform/automation/variant_ops.h"

using namespace quellon;

TEST(VariantOps, ComparesAcrossKinds) {
    struct Case {
        Variant a, b;
        ValueOrder expected;
    };
    // A text that reads as a number is compared as one: 100 is greater than "99", though as texts
    // "100" would come first. A text that does not, such as "abc", sorts after a number. True
    // counts as -1.
    const Case cases[] = {
        {Variant(), Variant(), ValueOrder::Equal},
        {Variant(), 0, ValueOrder::Equal},
        {Variant(), 0.0, ValueOrder::Equal},
        {Variant(), "", ValueOrder::Equal},
        {Variant(), "0", ValueOrder::Less},  // beside a text Empty is the empty text
        {Variant(), false, ValueOrder::Equal},
        {Variant(), 1, ValueOrder::Less},
        {int16_t{3}, 3.0, ValueOrder::Equal},
        {true, -1, ValueOrder::Equal},
        {"12.5", 12.5, ValueOrder::Equal},
        {100, "99", ValueOrder::Greater},
        {"abc", 5, ValueOrder::Greater},
        {5, "abc", ValueOrder::Less},
        {"a", "B", ValueOrder::Greater},  // texts by their bytes
        {"North", "North", ValueOrder::Equal},
        {Variant::null(), Variant::null(), ValueOrder::Unknown},
        {Variant::null(), 0, ValueOrder::Unknown},
        {"", Variant::null(), ValueOrder::Unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareValues(c.a, c.b), c.expected) << c.a.toText() << " ? " << c.b.toText();
    // Null is not even equal to itself here, whereas operator== on two Null variants gives true.
    EXPECT_FALSE(valuesEqual(Variant::null(), Variant::null()));
    // As numbers 2 is below 10; as texts "2" would come after "10".
    EXPECT_TRUE(valueLess(2, "10"));
    EXPECT_THROW(compareValues(makeArray({1}), 1), AutomationError);
}

TEST(VariantOps, ArithmeticOperands) {
    // Empty counts as 0, but Null must fail rather than do the same.
    EXPECT_EQ(numberOf(Variant()), 0);
    EXPECT_EQ(numberOf("37.5"), 37.5);
    EXPECT_EQ(numberOf(int16_t{4}), 4);
    EXPECT_THROW(numberOf("x"), AutomationError);
    try {
        numberOf(Variant::null());
        FAIL();
    } catch (const AutomationError& e) {
        EXPECT_EQ(e.description(), "Invalid use of Null");
    }
    // Two whole numbers still give a fraction.
    EXPECT_EQ(divide(1, 4), 0.25);
    try {
        // Plain floating-point division would give NaN for 0 / 0 without any error, so the zero
        // divisor has to be caught.
        divide(0, 0);
        FAIL();
    } catch (const AutomationError& e) {
        EXPECT_EQ(e.description(), "Division by zero");
    }
}
