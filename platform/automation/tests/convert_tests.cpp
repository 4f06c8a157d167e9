/*
 * Pins down how variants convert to integers, text, dates, currency and booleans, and which error
 * code a refused conversion raises. The expected texts depend on a process-wide locale, so the
 * fixture puts the default back after each test. Failures are checked through codeOf, which turns
 * a thrown automation error into its code.
 */
#include <gtest/gtest.h>

#include "platform/automation/convert.h"
#include "platform/automation/tests/code_of.h"
#include "platform/automation/variant.h"

using namespace quellon;

namespace {
// Each test runs in the default locale unless it switches; this restores it.
class Conversions : public ::testing::Test {
protected:
    void TearDown() override { text::setSystemLocale(text::Locale{}); }
    // The parse result is dereferenced unchecked, so this text has to stay valid. The group
    // separator is a blank.
    static void czech() { text::setSystemLocale(*text::parseLocale("decimal=,;group= ;date=d.M.yyyy;time=H:mm:ss")); }
};

}  // namespace

TEST_F(Conversions, ToIntegerRoundsHalfToEvenAndChecksRange) {
    struct Case {
        Variant in;
        int32_t out;
    };
    // Ties go to the even neighbour: 2.5 gives 2 but 3.5 gives 4. True is -1 in automation, and
    // Currency counts ten-thousandths, so 25000 stands for 2.5.
    for (const Case& c : {Case{2.5, 2}, Case{3.5, 4}, Case{-2.5, -2}, Case{-3.5, -4}, Case{2.4999, 2}, Case{Variant(), 0},
                          Case{true, -1}, Case{false, 0}, Case{" 12 ", 12}, Case{"1,234", 1234}, Case{"2.5", 2},
                          Case{Currency{25000}, 2}, Case{Currency{35000}, 4}}) {
        EXPECT_EQ(c.in.toI4(), c.out) << c.in.toText();
    }
    // 3e9 is above the 32-bit limit of 2147483647, and 40000 above the 16-bit limit of 32767.
    EXPECT_EQ(codeOf([] { Variant(3e9).toI4(); }), DISP_E_OVERFLOW);
    EXPECT_EQ(codeOf([] { Variant(40000).toI2(); }), DISP_E_OVERFLOW);
    EXPECT_EQ(codeOf([] { Variant("abc").toI4(); }), DISP_E_TYPEMISMATCH);
    // Null is refused, whereas the Empty variant in the table above converts to 0.
    EXPECT_EQ(codeOf([] { Variant::null().toI4(); }), DISP_E_TYPEMISMATCH);
}

// A temporary may give its own string away, but a temporary reference must copy, since the string
// belongs to the target.
TEST_F(Conversions, TextOfATemporaryLeavesWhatItRefersToAlone) {
    Variant target = std::string("kept");
    EXPECT_EQ(Variant::byRef(target).toText(), "kept");
    EXPECT_EQ(target.text(), "kept");
    Variant own = std::string("given");
    EXPECT_EQ(std::move(own).toText(), "given");
    EXPECT_EQ(Variant(int32_t(7)).toText(), "7");
}

TEST_F(Conversions, ToTextFollowsTheLocale) {
    EXPECT_EQ(Variant(1.5).toText(), "1.5");
    EXPECT_EQ(Variant(0.1 + 0.2).toText(), "0.3");  // fifteen significant digits
    EXPECT_EQ(Variant(1e20).toText(), "1E+20");
    EXPECT_EQ(Variant(Currency{12345000}).toText(), "1234.5");
    EXPECT_EQ(Variant(Currency{-5}).toText(), "-0.0005");
    EXPECT_EQ(Variant(true).toText(), "True");
    EXPECT_EQ(Variant().toText(), "");
    EXPECT_EQ(codeOf([] { Variant::null().toText(); }), DISP_E_TYPEMISMATCH);

    auto d = dateFromParts({2000, 3, 15, 0, 0, 0});
    auto dt = dateFromParts({2000, 3, 15, 13, 5, 9});
    // A time of midnight is left out of the text.
    EXPECT_EQ(Variant(*d).toText(), "03/15/2000");
    EXPECT_EQ(Variant(*dt).toText(), "03/15/2000 13:05:09");
    EXPECT_EQ(Variant(Date{0.5}).toText(), "12:00:00");  // a time alone

    // The variants made earlier now print differently, as the locale is read at conversion time.
    czech();
    EXPECT_EQ(Variant(1.5).toText(), "1,5");
    EXPECT_EQ(Variant(*dt).toText(), "15.3.2000 13:05:09");
    EXPECT_EQ(Variant("1 234,5").toR8(), 1234.5);
    EXPECT_EQ(Variant("15.3.2000").toDate(), *d);
}

TEST_F(Conversions, DatesRoundTripAcrossTheEpoch) {
    struct Case {
        text::DateParts parts;
        double ole;
    };
    // The whole part counts days from 30 December 1899 and the fraction is the time of day, added
    // forward even for negative values: -1.25 is day -1, the 29th, at 06:00.
    for (const Case& c : {Case{{1899, 12, 30}, 0.0}, Case{{1900, 1, 1}, 2.0}, Case{{1899, 12, 29, 6, 0, 0}, -1.25},
                          Case{{2000, 3, 15, 12, 0, 0}, 36600.5}, Case{{9999, 12, 31}, 2958465.0}}) {
        auto d = dateFromParts(c.parts);
        ASSERT_TRUE(d);
        EXPECT_DOUBLE_EQ(d->value, c.ole);
        text::DateParts back = partsFromDate(*d);
        EXPECT_EQ(back.year, c.parts.year);
        EXPECT_EQ(back.month, c.parts.month);
        EXPECT_EQ(back.day, c.parts.day);
        EXPECT_EQ(back.hour, c.parts.hour);
    }
    // 2001 is not a leap year, so no date comes back.
    EXPECT_FALSE(dateFromParts({2001, 2, 29}));
    EXPECT_EQ(Variant("2000-03-15").toDate().value, 36600.0);
    EXPECT_EQ(Variant("03/15/2000 12:00:00").toDate().value, 36600.5);
    EXPECT_EQ(codeOf([] { Variant("13/45/2000").toDate(); }), DISP_E_TYPEMISMATCH);
}

TEST_F(Conversions, CurrencyIsExact) {
    EXPECT_EQ(Variant("0.1").toCurrency().scaled, 1000);
    // Scaled by 10000 this is 12345.5, a tie that goes to the even 12346; the next, 12344.5, goes
    // down to 12344, and 12344.51 is past the tie and goes up.
    EXPECT_EQ(Variant("1.23455").toCurrency().scaled, 12346);  // half to even at the fourth place
    EXPECT_EQ(Variant("1.23445").toCurrency().scaled, 12344);
    EXPECT_EQ(Variant("1.234451").toCurrency().scaled, 12345);
    // This is one above the lowest 64-bit value, and a double could not hold all its digits.
    EXPECT_EQ(Variant("-922337203685477.5807").toCurrency().scaled, -9223372036854775807LL);
    EXPECT_EQ(Variant(2.5).toCurrency().scaled, 25000);
    EXPECT_EQ(codeOf([] { Variant("1e30").toCurrency(); }), DISP_E_OVERFLOW);
    EXPECT_EQ(codeOf([] { Variant(1e30).toCurrency(); }), DISP_E_OVERFLOW);
}

// Text may be a word, in any case and with blanks around it, or a number, where nonzero is true.
TEST_F(Conversions, ToBool) {
    EXPECT_TRUE(Variant("true").toBool());
    EXPECT_FALSE(Variant(" False ").toBool());
    EXPECT_TRUE(Variant("-1").toBool());
    EXPECT_FALSE(Variant(0.0).toBool());
    EXPECT_FALSE(Variant().toBool());
    EXPECT_EQ(codeOf([] { Variant("maybe").toBool(); }), DISP_E_TYPEMISMATCH);
}
