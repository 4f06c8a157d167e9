// Loading C/FRONT, its field lists and its decimal texts.
#include <fstream>

#include "erp/connector/cfront_binding.h"
#include "erp/connector/return_codes.h"
#include "erp/connector/tests/cfgate_test_support.h"

namespace quellon::cfgate::test {
namespace {

TEST(Binding, RefusesWhatCannotServe) {
    TempDir dir;
    CFrontApi api;
    EXPECT_EQ(api.load((dir.path() / "missing.so").string()), 2);
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before load opens it.
    std::ofstream(dir.path() / "not-a-library.so") << "text";
    EXPECT_EQ(api.load((dir.path() / "not-a-library.so").string()), 193);
    EXPECT_FALSE(api.usable());

    CFrontApi old;
    ::setenv("QUELLON_CFRONT_VERSION", "9", 1);
    EXPECT_EQ(old.load(CFGATE_CFRONT_LIBRARY), CFrontApi::loadRefused);
    EXPECT_FALSE(old.usable());
    ::setenv("QUELLON_CFRONT_VERSION", "10", 1);
    // The same object loads again after its refusal, so a refused load must leave nothing behind
    // that blocks a later one.
    EXPECT_EQ(old.load(CFGATE_CFRONT_LIBRARY), 0);
    EXPECT_TRUE(old.usable());
    old.unload();
    EXPECT_FALSE(old.usable());
    ::unsetenv("QUELLON_CFRONT_VERSION");
}

TEST(Binding, ReportedErrorsSurfaceAtTheirCallAndStick) {
    CFrontApi api;
    ASSERT_EQ(api.load(CFGATE_CFRONT_LIBRARY), 0);
    try {
        api.openTable(18);  // no server connected
        // FAIL returns from the test, so the checks after the handler run only when the call
        // threw.
        FAIL() << "no error surfaced";
    } catch (const CCFrontException& e) {
        EXPECT_NE(e.errorCode(), 0);
        EXPECT_FALSE(e.message().empty());
        EXPECT_TRUE(e.sticky());
    }
    EXPECT_FALSE(api.usable());
    EXPECT_NO_THROW(api.makeDate(2024, 1, 1));  // later calls run; the connector just stays unusable
    EXPECT_FALSE(api.usable());
    api.unload();
}

TEST(DecimalText, DropsTheLibrarysGroupSeparator) {
    text::Locale comma{',', '.', "dd.MM.yyyy", "HH:mm:ss"};
    text::Locale dot;
    // Dropping the group separator "." leaves "1234,50", which the locale's decimal comma makes
    // 1234.5.
    EXPECT_EQ(decimalTextToDouble("1.234,50", ".", comma), 1234.5);
    EXPECT_EQ(decimalTextToDouble("-0,25", ".", comma), -0.25);
    EXPECT_EQ(decimalTextToDouble("1,048,576,000", ",", dot), 1048576000.0);
    EXPECT_EQ(decimalTextToDouble("1 234.5", " ", dot), 1234.5);
    // The same text without its "." is still "1234,50", and the default locale does not take that
    // comma as a decimal sign: it must throw rather than answer a wrong number.
    EXPECT_THROW(decimalTextToDouble("1.234,50", ".", dot), std::invalid_argument);
    EXPECT_THROW(decimalTextToDouble("", ",", dot), std::invalid_argument);
    EXPECT_EQ(groupSeparatorOf("1,048,576,000"), ",");
    EXPECT_EQ(groupSeparatorOf("1.048.576.000"), ".");
    EXPECT_EQ(groupSeparatorOf("1048576000"), "");
}

using KeyLists = GatewayTest;

TEST_F(KeyLists, PassOnlyTheirFirst511Fields) {
    ASSERT_TRUE(init());
    std::vector<int32_t> key(511, 2);
    // resize keeps the 511 entries already there and appends 600 - 511 = 89 of the bad one. A
    // single bad field passed on would make the call fail, so RetOk below shows that the list was
    // cut before them.
    key.resize(600, 99999);  // fields the table lacks: C/FRONT would refuse them
    Variant result;
    EXPECT_EQ(gateway->GetRecordsetCols(18, filterArray({{1, "C10000"}}), fieldList({1}), Out<Variant>(&result),
                                        fieldList(key)),
              RetOk)
        << log->dump();
    EXPECT_EQ(result, valueMatrix({{"C10000"}}));
}

}  // namespace
}  // namespace quellon::cfgate::test
