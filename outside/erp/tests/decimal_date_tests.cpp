// Exact decimals, their C form, and the date and time values with their texts.
#include <gtest/gtest.h>

#include "cfront/field_data.h"
#include "decimal.h"
#include "erp_date.h"
#include "errors.h"
#include "platform/text/locale.h"

namespace quellon::erp::test {
namespace {

// The canonical text has a point as decimal sign, no group separators, no plus sign and no
// trailing zeros, so every notation of a value gives the same text.
TEST(Decimal, ParsesAndFormatsExactly) {
    struct C {
        const char* text;
        char dec, group;
        const char* canonical;
    } cases[] = {
        {"0", '.', ',', "0"},
        {"1234.5", '.', ',', "1234.5"},
        {"1,234.50", '.', ',', "1234.5"},
        {"1.234,50", ',', '.', "1234.5"},
        {"-0.00000001", '.', ',', "-0.00000001"},
        {"0.000000005", '.', ',', "0.00000001"},   // rounded half away from zero
        {"-0.000000005", '.', ',', "-0.00000001"},
        {"92233720368.54775807", '.', ',', "92233720368.54775807"},
        {"+7", '.', ',', "7"},
        {"0.1", '.', ',', "0.1"},
    };
    for (const C& c : cases) {
        auto d = Decimal::parse(c.text, c.dec, c.group);
        ASSERT_TRUE(d) << c.text;
        EXPECT_EQ(d->canonical(), c.canonical) << c.text;
    }
    // The group character '\0' means no grouping, so "1,5" is refused. 92233720368.54775808 is one
    // unit of the eighth decimal above the largest value parsed in the cases before, and must fail
    // instead of wrapping.
    for (const char* bad : {"", "-", "1e5", "1.2.3", "92233720368.54775808", "abc", "1,5"})
        EXPECT_FALSE(Decimal::parse(bad, '.', '\0')) << bad;
}

TEST(Decimal, SumsWithoutBinaryRoundingError) {
    Decimal tenth = *Decimal::parseCanonical("0.1");
    int64_t units = 0;
    // The sum runs over whole units of the eighth decimal: 0.1 is 10,000,000 units, and ten of
    // them make exactly 1.
    for (int i = 0; i < 10; ++i) units += tenth.units();
    EXPECT_EQ(Decimal::fromUnits(units).canonical(), "1");
    // The last argument of format is a minimum number of decimals: 2 pads 1 to "1,00", while 0
    // does not cut .891 off.
    EXPECT_EQ(Decimal::fromUnits(units).format(',', ' ', 2), "1,00");
    EXPECT_EQ(Decimal::parseCanonical("1234567.891")->format('.', ',', 0), "1,234,567.891");
}

TEST(DecimalData, RoundTripsAndReadsForeignExponents) {
    for (const char* text : {"0", "1234.5", "-0.00000001", "-92233720368.54775807", "42"}) {
        uint8_t data[12];
        Decimal d = *Decimal::parseCanonical(text);
        cfront::encodeDecimal(d, data);
        EXPECT_EQ(cfront::decodeDecimal(data), d) << text;
    }
    // A value written with another exponent: the group-separator probe of the connector.
    uint8_t probe[12] = {0x43, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0};
    EXPECT_EQ(cfront::decodeDecimal(probe).format('.', ',', 0), "1,048,576,000");
    uint8_t zero[12] = {};
    EXPECT_TRUE(cfront::decodeDecimal(zero).isZero());
    // This value is too large for a Decimal, and decoding must throw rather than return a wrapped
    // number.
    uint8_t huge[12] = {0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_THROW(cfront::decodeDecimal(huge), ErpError);
}

TEST(Dates, TextsFollowTheSystemLocaleBothWays) {
    // The locale is a setting of the whole process, so it is saved and put back for the tests that
    // follow. The loop uses EXPECT, which lets the test go on to the restoring line after a
    // mismatch.
    auto saved = quellon::text::systemLocale();
    quellon::text::Locale l;
    for (const char* format : {"MM/dd/yyyy", "dd.MM.yyyy", "yyyy-MM-dd", "d.M.yyyy"}) {
        l.shortDate = format;
        quellon::text::setSystemLocale(l);
        // Day 9 and month 2 would also be valid the other way round, so a parser that swaps them
        // yields another date and is caught. Both are single digits, which the format d.M.yyyy
        // writes without zeros.
        int32_t d = DateValue::make(2024, 2, 9);
        std::string text = DateValue::toText(d);
        EXPECT_EQ(DateValue::fromText(text), d) << format << " " << text;
    }
    quellon::text::setSystemLocale(saved);
    EXPECT_EQ(DateValue::toText(0), "");
    EXPECT_THROW(DateValue::make(2023, 2, 29), ErpError);
    EXPECT_TRUE(DateValue::valid(DateValue::make(2024, 2, 29)));
    // The value is written as year, month and day digits, here with month 13. valid() answers
    // false where make() throws.
    EXPECT_FALSE(DateValue::valid(20241301));
}

TEST(Times, KeepZeroForNoTime) {
    int32_t t = TimeValue::make(13, 45, 10);
    // Zero is reserved for a missing time, so each real time must be stored as something else.
    EXPECT_NE(t, 0);
    EXPECT_EQ(TimeValue::hour(t), 13);
    EXPECT_EQ(TimeValue::minute(t), 45);
    EXPECT_EQ(TimeValue::second(t), 10);
    EXPECT_EQ(TimeValue::toIso(t), "13:45:10");
    EXPECT_NE(TimeValue::make(0, 0, 0), 0);  // midnight is a time, not "no time"
    EXPECT_THROW(TimeValue::make(24, 0, 0), ErpError);
}

}  // namespace
}  // namespace quellon::erp::test
