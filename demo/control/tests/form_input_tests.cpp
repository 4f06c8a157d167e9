// The order form's reading of typed values: what each kind of ERP field
// takes, what it refuses and why, under the system locale of the form.
#include <gtest/gtest.h>

#include "demo/control/form_input.h"
#include "platform/automation/convert.h"

using namespace demoform;
using quellon::Variant;
using quellon::VarType;

namespace {

// One row of the table. A row either names a refusal and leaves value Empty, or has an empty
// refusal and gives the value expected. The maxChars limit is 0 in the rows of every kind but
// Text.
struct InputCase {
    Kind kind;
    int maxChars;
    std::string typed;
    std::string refusal;  // empty: taken
    Variant value;        // what it becomes when taken
};

}  // namespace

TEST(FormInput, TypedTextBecomesTheFieldsValueOrARefusal) {
    // Built from year, month and day rather than read from text, so the expected value does not
    // rest on the date reading under test.
    const Variant may15 = Variant(*quellon::dateFromParts({2024, 5, 15}));
    // The refusal tells how far the reading got: for a Whole field "1e3" is no number at all,
    // "3.5" is a number but not whole, and "3000000000" is whole but beyond the 2147483647 an
    // int32_t holds. Empty input is no refusal: a Decimal becomes 0.0, a Date stays Empty.
    const std::vector<InputCase> cases = {
        {Kind::Decimal, 0, "abc", "form.notNumber", {}},
        {Kind::Decimal, 0, "1e400", "form.notNumber", {}},
        {Kind::Decimal, 0, "99999999999", "form.tooLarge", {}},
        {Kind::Decimal, 0, "-5", "", -5.0},
        {Kind::Decimal, 0, " 2.5 ", "", 2.5},
        {Kind::Decimal, 0, "", "", 0.0},
        // The group separator only between groups of three, no exponent, no second point.
        {Kind::Decimal, 0, "1,5", "form.notNumber", {}},
        {Kind::Decimal, 0, "1e6", "form.notNumber", {}},
        {Kind::Decimal, 0, "1,23", "form.notNumber", {}},
        {Kind::Decimal, 0, "1234,567", "form.notNumber", {}},
        {Kind::Decimal, 0, ",500", "form.notNumber", {}},
        {Kind::Decimal, 0, "1,000.", "form.notNumber", {}},
        {Kind::Decimal, 0, "1.2.3", "form.notNumber", {}},
        {Kind::Decimal, 0, "1.5,000", "form.notNumber", {}},
        {Kind::Decimal, 0, "1 000", "form.notNumber", {}},
        {Kind::Decimal, 0, "-", "form.notNumber", {}},
        {Kind::Decimal, 0, "1,234,567.25", "", 1234567.25},
        {Kind::Decimal, 0, "-1,000", "", -1000.0},
        {Kind::Decimal, 0, ".5", "", 0.5},
        {Kind::Whole, 0, "1,5", "form.notNumber", {}},
        {Kind::Whole, 0, "1e3", "form.notNumber", {}},
        {Kind::Whole, 0, "12,000", "", int32_t{12000}},
        {Kind::Whole, 0, "3.5", "form.notWhole", {}},
        {Kind::Whole, 0, "3000000000", "form.tooLarge", {}},
        {Kind::Whole, 0, "2", "", int32_t{2}},
        {Kind::Date, 0, "31/31/2024", "form.notDate", {}},
        {Kind::Date, 0, "02/30/2024", "form.notDate", {}},
        {Kind::Date, 0, "05/15/2024 10:30", "form.notDate", {}},
        {Kind::Date, 0, "05/15/2024", "", may15},
        {Kind::Date, 0, "", "", Variant()},
        {Kind::Boolean, 0, "maybe", "form.notYesNo", {}},
        {Kind::Boolean, 0, "yes", "", Variant(true)},
        {Kind::Text, 30, std::string(31, 'x'), "form.tooLong", {}},
        {Kind::Text, 30, std::string(30, 'x'), "", std::string(30, 'x')},
        {Kind::Text, 10, "čěšťůžýáíé", "", "čěšťůžýáíé"},  // ten characters, twenty bytes
        {Kind::Text, 30, "a\tb", "form.badChars", {}},
        {Kind::Text, 30, "a\xEF\xBF\xBD" "b", "form.badChars", {}},  // what a NUL or bad UTF-8 became
        {Kind::Text, 30, "日本", "form.badChars", {}},
        {Kind::Text, 40, "<script>alert(1)</script>", "", "<script>alert(1)</script>"},
    };
    for (const InputCase& c : cases) {
        Variant value;
        std::string refusal;
        const bool taken = parseTyped(c.kind, c.maxChars, c.typed, value, refusal);
        EXPECT_EQ(refusal, c.refusal) << c.typed;
        // The two results must agree: true comes with an empty refusal, false with a message key.
        EXPECT_EQ(taken, c.refusal.empty()) << c.typed;
        if (taken) {
            // The type is compared besides the text, so "2" in a Whole field must give an int32_t
            // and not a double of the same amount.
            EXPECT_EQ(value.type(), c.value.type()) << c.typed;
            EXPECT_EQ(value.toText(), c.value.toText()) << c.typed;
        }
    }
}

TEST(FormInput, TheKindIsReadOffTheStoredValue) {
    // This matches parseTyped, which turns an empty date box into an Empty value: the field is
    // still a date when read again.
    EXPECT_EQ(kindOf(Variant()), Kind::Date) << "a date field without a date comes Empty";
    EXPECT_EQ(kindOf(Variant(1.5)), Kind::Decimal);
    // A 16-bit integer is Whole too, although parseTyped gives 32-bit ones.
    EXPECT_EQ(kindOf(Variant(int16_t{2})), Kind::Whole);
    EXPECT_EQ(kindOf(Variant(false)), Kind::Boolean);
    EXPECT_EQ(kindOf(Variant("")), Kind::Text);
}

TEST(FormInput, WhatARuleWorkedOutMustFitItsFieldBeforeTheSave) {
    EXPECT_EQ(checkStorable(Kind::Decimal, 0, 1e11), "form.tooLarge");
    // Text is not converted here, even when its digits would read as a number.
    EXPECT_EQ(checkStorable(Kind::Decimal, 0, Variant("12")), "form.notNumber");
    EXPECT_EQ(checkStorable(Kind::Decimal, 0, 1744.68), "");
    EXPECT_EQ(checkStorable(Kind::Text, 30, std::string(39, 'N')), "form.tooLong");
    EXPECT_EQ(checkStorable(Kind::Date, 0, Variant("31/31/2024")), "form.notDate");
    EXPECT_EQ(checkStorable(Kind::Date, 0, Variant()), "") << "an empty date stays as it is";
    // The kind passed in decides, not the one kindOf would read off the Empty value.
    EXPECT_EQ(checkStorable(Kind::Text, 30, Variant()), "");
}

TEST(FormInput, ANumberIsReadAsTheLocaleWritesIt) {
    // The members are set by position: decimal separator first, then group separator, date and
    // time formats.
    const quellon::text::Locale czech{',', ' ', "dd.MM.yyyy", "HH:mm:ss"};
    EXPECT_EQ(readNumber("1 234,5", czech), 1234.5);
    EXPECT_EQ(readNumber("1,5", czech), 1.5);
    // In turn: a point that is neither separator, a group of two digits, an exponent, a short
    // group before the decimals, and a second decimal separator.
    for (const char* no : {"1.5", "1 23", "1e6", "12 34,5", "1,5,"}) EXPECT_EQ(readNumber(no, czech), std::nullopt) << no;
    // The example is the very text read above as 1234.5, so a user who copies its form is
    // understood.
    EXPECT_EQ(numberExample(czech), "1 234,5");
}
