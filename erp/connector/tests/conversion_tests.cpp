// Values between C/FRONT field data and automation values, the argument
// shapes, and document numbers.
#include <cstring>

#include "erp/connector/call_arguments.h"
#include "erp/connector/document_number.h"
#include "erp/connector/document_writer.h"
#include "erp/connector/tests/cfgate_test_support.h"
#include "erp/connector/value_conversion.h"

namespace quellon::cfgate::test {
namespace {

// Fixture that gives a test its own loaded C/FRONT library and a log that collects what the
// conversions report. Tests go through read and write, which wrap fieldToVariant and
// variantToField, and then look at the value and at the log. The library stays loaded until the
// destructor body runs, which is before the members are destroyed.
class Conversion : public ::testing::Test {
protected:
    // The attach stands in the body because api, driver and log are built in declaration order, so
    // log exists only after driver. A failed load is recorded by EXPECT and the test runs on,
    // since ASSERT cannot be used in a constructor.
    Conversion() : log(make<TestLog>()) {
        EXPECT_EQ(api.load(CFGATE_CFRONT_LIBRARY), 0);
        driver.attach(Ref<Object>(log));
    }
    ~Conversion() override { api.unload(); }

    // The C++ type of the argument sets the field width, because sizeof value is passed as the
    // size. That is why callers spell out int16_t{1} or int32_t{0}. A refused conversion gives the
    // text "failed", so the caller's comparison fails as well and an empty optional is not
    // dereferenced.
    template <class T>
    Variant read(uint16_t type, T value) {
        auto v = fieldToVariant(api, driver, type, &value, sizeof value);
        EXPECT_TRUE(v.has_value());
        return v.value_or(Variant("failed"));
    }
    bool write(uint16_t type, const Variant& value, size_t size, std::vector<uint8_t>* out = nullptr) {
        // Filled with a non-zero byte so that whatever the conversion leaves unwritten shows up. A
        // text without its terminator, for example, would not pass as terminated by luck.
        std::vector<uint8_t> buffer(size, 0xEE);
        bool ok = variantToField(api, driver, value, buffer, type);
        if (out) *out = buffer;
        return ok;
    }

    CFrontApi api;
    ConnectorLog driver;
    Ref<TestLog> log;
};

TEST_F(Conversion, ReadsEveryFieldType) {
    // A zero date or time field stands for no value and becomes an empty Variant, not a day or
    // midnight.
    EXPECT_EQ(read(TypeDate, int32_t{0}), Variant());
    EXPECT_EQ(read(TypeDate, api.makeDate(2024, 2, 29)), Variant(*dateFromParts({2024, 2, 29})));
    EXPECT_EQ(read(TypeTime, int32_t{0}), Variant());
    // Times are fractions of a day: 13:45:10 is 49510 seconds, and 49510 / 86400 is about 0.573.
    EXPECT_EQ(read(TypeTime, api.makeTime(13, 45, 10)), Variant(Date{(13 * 3600 + 45 * 60 + 10) / 86400.0}));
    EXPECT_EQ(read(TypeBoolean, int16_t{1}), Variant(true));
    EXPECT_EQ(read(TypeBoolean, int16_t{0}), Variant(false));
    EXPECT_EQ(read(TypeOption, int16_t{3}), Variant(int16_t{3}));
    EXPECT_EQ(read(TypeInteger, int32_t{-7}), Variant(int32_t{-7}));
    EXPECT_EQ(read(TypeBigInteger, int32_t{123456}), Variant(int32_t{123456}));
    const char oem[] = "Caf\x82";  // "Café" in the OEM code page
    // sizeof oem is 5, four characters and the terminator. The terminator must not end up in the
    // text, and the one OEM byte 0x82 becomes the two UTF-8 bytes of é.
    EXPECT_EQ(fieldToVariant(api, driver, TypeText, oem, sizeof oem), Variant("Caf\xc3\xa9"));
    const uint8_t blob[] = {0, 1, 2, 255};
    // The blob starts with a zero byte, so its length has to come from the size argument and not
    // from a terminator.
    EXPECT_EQ(fieldToVariant(api, driver, TypeBlob, blob, 4), Variant(Bytes{0, 1, 2, 255}));
    // Checked before the unsupported type below, which is meant to log an error.
    EXPECT_TRUE(log->lines().empty()) << log->dump();
    // An unknown type is logged, yet it still yields a value, an empty Variant. Only a nullopt
    // would trip the check inside read.
    EXPECT_EQ(read(0x1234, int32_t{5}), Variant());
    EXPECT_TRUE(log->has(LogError, "unsupported type", "CCFGateway::FieldToVariant"));
}

TEST_F(Conversion, WritesValuesThatFitTheirType) {
    std::vector<uint8_t> out;
    // Currency counts ten-thousandths, so 12345 is 1.2345.
    ASSERT_TRUE(write(TypeDecimal, Variant(Currency{12345}), 12, &out));
    EXPECT_DOUBLE_EQ(api.decimalToDouble(out.data()), 1.2345);
    ASSERT_TRUE(write(TypeInteger, Variant(int16_t{-3}), 4, &out));
    int32_t i = 0;
    // The bytes are copied out because reading a byte vector through an int32_t pointer would
    // break the aliasing rules.
    std::memcpy(&i, out.data(), 4);
    EXPECT_EQ(i, -3);
    // The field is exactly full: four OEM bytes plus the terminator make 5. The UTF-8 text alone
    // has 5 bytes, so the fit must be judged after conversion.
    ASSERT_TRUE(write(TypeText, Variant("Caf\xc3\xa9"), 5, &out));
    EXPECT_STREQ(reinterpret_cast<const char*>(out.data()), "Caf\x82");
    ASSERT_TRUE(write(TypeBoolean, Variant(true), 2, &out));
    int16_t b = 0;
    std::memcpy(&b, out.data(), 2);
    EXPECT_EQ(b, 1);
    ASSERT_TRUE(write(TypeTime, Variant(Date{0.5}), 4, &out));
    int32_t t = 0;
    std::memcpy(&t, out.data(), 4);
    // Noon goes through write and back through read, so the test does not depend on how C/FRONT
    // encodes a time.
    EXPECT_EQ(read(TypeTime, t), Variant(Date{0.5}));
    EXPECT_TRUE(log->lines().empty()) << log->dump();
}

struct Refusal {
    const char* what;
    uint16_t type;
    Variant value;
    size_t size;
    const char* text;
};

TEST_F(Conversion, RefusesValuesThatDoNotFit) {
    // The sizes decide some rows. "abcde" needs 6 bytes with its terminator and has 5, and 70000
    // is above the int16_t limit of 32767. The euro sign gets 20 bytes, so only the code page can
    // be the reason for its refusal.
    const std::vector<Refusal> cases{
        {"text for a date", TypeDate, Variant("2024-01-01"), 4, "expected date"},
        {"number for a time", TypeTime, Variant(1), 4, "expected time"},
        {"text for a decimal", TypeDecimal, Variant("1.5"), 12, "expected decimal"},
        {"infinity for a decimal", TypeDecimal, Variant(1.0 / 0.0), 12, "expected decimal"},
        {"number for a boolean", TypeBoolean, Variant(1), 2, "expected boolean"},
        {"double for an integer", TypeInteger, Variant(1.0), 4, "expected integer"},
        {"option beyond 16 bits", TypeOption, Variant(70000), 2, "expected integer"},
        {"text longer than its field", TypeText, Variant("abcde"), 5, "expected string"},
        {"code longer than its field", TypeCode, Variant("ABCDE"), 5, "expected string"},
        {"character the code page lacks", TypeText, Variant("1 \xe2\x82\xac"), 20, "expected string"},
        {"object for a text", TypeText, Variant(Ref<Object>(log)), 20, "expected string"},
        {"any value for a BLOB", TypeBlob, Variant(Bytes{1}), 8, "setting of BLOB field is not supported"},
        {"any value for binary data", TypeBinary, Variant(Bytes{1}), 8, "setting of BLOB field is not supported"},
    };
    for (const Refusal& c : cases) {
        // Cleared for each row, or a message left by an earlier row could satisfy the check below.
        log->clear();
        EXPECT_FALSE(write(c.type, c.value, c.size)) << c.what;
        EXPECT_TRUE(log->has(LogError, c.text, "CCFGateway::VariantToField")) << c.what << "\n" << log->dump();
    }
    EXPECT_TRUE(api.usable());  // refusals never reach C/FRONT as errors
}

TEST(DecimalPrinting, UsesTheSystemsDecimalSeparator) {
    EXPECT_EQ(decimalText(1234.5, ','), "1234,500000");
    EXPECT_EQ(decimalText(-0.25, '.'), "-0.250000");
    // Large values stay in fixed notation with six decimals and no exponent.
    EXPECT_EQ(decimalText(1e15, '.'), "1000000000000000.000000");
}

TEST(ArgumentShapes, FilterExpressionsFit5119OemBytes) {
    EXPECT_TRUE(readFilters(filterArray({{1, std::string(5119, 'x')}})));
    EXPECT_FALSE(readFilters(filterArray({{1, std::string(5120, 'x')}})));
    // Two bytes of UTF-8, one OEM byte.
    std::string accented;
    for (int i = 0; i < 5119; ++i) accented += "\xc3\xa9";
    // 5119 accented letters are 10238 bytes of UTF-8 but 5119 OEM bytes, so the limit applies to
    // the converted text.
    EXPECT_TRUE(readFilters(filterArray({{1, accented}})));
    auto read = readFilters(filterArray({{5, "Caf\xc3\xa9*"}}));
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)[0].field, 5);
    EXPECT_EQ((*read)[0].oemExpression, "Caf\x82*");
}

TEST(ArgumentShapes, FieldNumbersAreAnyNumber) {
    // Whole numbers of several numeric types are accepted; Currency{50000} is 5. An empty Variant
    // means no fields, whereas a boolean, a text, a plain number instead of an array, and 1e12,
    // which exceeds int32_t, are refused.
    EXPECT_EQ(readFieldNumbers(valueVector({int16_t{1}, 2, 3.0f, 4.0, Currency{50000}})),
              (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(readFieldNumbers(Variant()), std::vector<int32_t>{});
    EXPECT_FALSE(readFieldNumbers(valueVector({true})));
    EXPECT_FALSE(readFieldNumbers(valueVector({"1"})));
    EXPECT_FALSE(readFieldNumbers(valueVector({1e12})));
    EXPECT_FALSE(readFieldNumbers(Variant(1)));
    // The first row holds field numbers and the second their values; they are paired by column,
    // here (1, "a") and (2, empty). An empty value keeps its pair.
    auto pairs = readFieldValues(valueMatrix({{1, 2}, {"a", Variant()}}));
    ASSERT_TRUE(pairs);
    EXPECT_EQ(pairs->size(), 2u);
    EXPECT_EQ((*pairs)[1].first, 2);
    EXPECT_TRUE((*pairs)[1].second.isEmpty());
}

TEST(DocumentNumbers, RaiseTheLastRunOfDigits) {
    // Only the last run of digits changes, and text after it stays: A9Z gives A10Z. Leading zeros
    // keep the width, and a carry may widen it. The result is empty when there are no digits or
    // the number would fall below zero. The row of twenty nines is beyond int64_t, so the digits
    // cannot be raised by way of a 64-bit integer.
    const std::vector<std::tuple<std::string, int64_t, std::string>> cases{
        {"SO-0099", 1, "SO-0100"},
        {"A9Z", 1, "A10Z"},
        {"ORD999", 1, "ORD1000"},
        {"X1-B07", 10, "X1-B17"},
        {"0", 5, "5"},
        {"NONE", 1, ""},
        {"", 1, ""},
        {"SO-0100", -1, "SO-0099"},
        {"A0", -1, ""},
        {"99999999999999999999", 1, "100000000000000000000"},
    };
    for (const auto& [last, increment, expected] : cases) EXPECT_EQ(nextNumber(last, increment), expected) << last;
    EXPECT_TRUE(withinEndingNumber("SO-0100", "SO-0100"));
    EXPECT_TRUE(withinEndingNumber("SO-0100", ""));
    EXPECT_FALSE(withinEndingNumber("SO-0101", "SO-0100"));
    // Plain text order would put A1000 before A999, since '1' sorts before '9'; the longer number
    // must still count as past the end.
    EXPECT_FALSE(withinEndingNumber("A1000", "A999"));
    EXPECT_EQ(filterLiteral("SO*|X"), "'SO*|X'");
    EXPECT_EQ(filterLiteral("O'K"), "'O''K'");
    EXPECT_EQ(parseNumberSource("311 11"), (std::pair<int32_t, int32_t>{311, 11}));
    EXPECT_EQ(parseNumberSource("311.11"), (std::pair<int32_t, int32_t>{311, 11}));
    EXPECT_EQ(parseNumberSource("311,11"), (std::pair<int32_t, int32_t>{311, 11}));
    // A source is exactly two numbers with one of the three separators above; 99999999999 does not
    // fit int32_t.
    for (const char* bad : {"311", "311 x", "x 11", "311 11 1", "311;11", "99999999999 1"})
        EXPECT_FALSE(parseNumberSource(bad)) << bad;
    Variant v = "Order %%DocNo%% / %%DocNo%%";
    putNumberInto(v, "SO1");
    EXPECT_EQ(v, Variant("Order SO1 / SO1"));
    // Values that are not texts pass through unchanged.
    Variant n = 5;
    putNumberInto(n, "SO1");
    EXPECT_EQ(n, Variant(5));
}

}  // namespace
}  // namespace quellon::cfgate::test
