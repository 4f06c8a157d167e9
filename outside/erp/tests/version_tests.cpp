// The library version is a setting; the connector changes its decimal
// conversion above 24 and its document numbering at 10.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "errors.h"
#include "platform/text/locale.h"
#include "tests/cfront_client.h"
#include "tests/test_support.h"

namespace quellon::erp::test {
namespace {

// Each test starts with a new database and an open connection. The client is held by reference and
// not owned, so the destructor closes the connection explicitly, before the members and with them
// the database folder go away.
class VersionTest : public ::testing::Test {
protected:
    VersionTest() : server_(TestServer::withErpSchema("versions")), c_(CFrontClient::get()) {
        // The first line holds the field numbers 1 and 20; the rows cover a fraction, a negative
        // value and one large enough for group separators.
        server_->load(18, "1\t20\nC1\t1234.5\nC2\t-0.25\nC3\t1000000\n");
        // The data row begins with a tab, so field 1 is empty and field 11 holds ORD999, the
        // number the numbering test continues from.
        server_->load(311, "1\t11\n\tORD999\n");
        EXPECT_TRUE(c_.open("versions", "USER", "Secret", "Main"));
        // Tests check the exact content of the error list, so whatever connecting left there must
        // not count.
        c_.clearErrors();
    }
    ~VersionTest() override {
        c_.close();
        // Environment changes outlive a test; without this the next one in the process would
        // inherit the version.
        unsetenv("QUELLON_CFRONT_VERSION");
    }
    std::vector<std::vector<Cell>> creditLimits() {
        std::vector<std::vector<Cell>> rows;
        EXPECT_EQ(c_.getRecordsetCols(18, {}, {20}, rows), kOk);
        return rows;
    }
    std::unique_ptr<TestServer> server_;
    CFrontClient& c_;
};

TEST_F(VersionTest, ReportsTheConfiguredVersion) {
    unsetenv("QUELLON_CFRONT_VERSION");
    EXPECT_EQ(c_.version(), 25);
    for (int v : {9, 10, 11, 24, 25, 40}) {
        setenv("QUELLON_CFRONT_VERSION", std::to_string(v).c_str(), 1);
        // The connection stays open while the variable changes, so the version has to follow the
        // setting from call to call.
        EXPECT_EQ(c_.version(), v);
    }
}

TEST_F(VersionTest, DirectDecimalConversionOnlyAbove24) {
    const std::vector<std::vector<Cell>> expected{{1234.5}, {-0.25}, {1000000.0}};
    // 25 and 24 are the two sides of the limit: the same connection first reads decimals without
    // an error, then has to refuse the direct conversion.
    setenv("QUELLON_CFRONT_VERSION", "25", 1);
    EXPECT_EQ(creditLimits(), expected);
    EXPECT_TRUE(c_.errors.empty());

    setenv("QUELLON_CFRONT_VERSION", "24", 1);
    uint8_t decimal[12] = {0x38, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    double d = 0;
    c_.fn<CFrontDecimalToDouble_t>(CF_DECIMAL_TO_DOUBLE)(&d, decimal);
    // Exactly one error is expected, which also shows that the reads under version 25 left none
    // behind.
    ASSERT_EQ(c_.errors.size(), 1u);
    EXPECT_EQ(c_.errors[0].code, static_cast<int32_t>(ErrorCode::Unsupported));
}

// The locale is read once per process (by the library's copy too), so this
// test runs in a process of its own with a comma locale.
TEST_F(VersionTest, TextConversionUpTo24UnderACommaLocale) {
    const char* env = getenv("QUELLON_LOCALE");
    // The body runs twice. Without the variable it starts a child limited to this test and expects
    // exit status 0; the child finds the variable set, skips this branch and does the checks. That
    // condition also stops the child from starting another child.
    if (!env) {
        EXPECT_EQ(runSelf("VersionTest.TextConversionUpTo24UnderACommaLocale", "QUELLON_LOCALE",
                          "decimal=,;group=.;date=dd.MM.yyyy"),
                  0);
        return;
    }
    ASSERT_EQ(quellon::text::systemLocale().decimalSeparator, ',');
    setenv("QUELLON_CFRONT_VERSION", "20", 1);
    EXPECT_EQ(creditLimits(), (std::vector<std::vector<Cell>>{{1234.5}, {-0.25}, {1000000.0}}));
    char text[512];
    uint8_t value[12];
    // Under this locale the input has a decimal comma and no grouping, while the output gains the
    // group dot: 1234,5 comes back as 1.234,5.
    c_.fn<CFrontTextToDecimal_t>(CF_TEXT_TO_DECIMAL)(value, "1234,5");
    EXPECT_STREQ(c_.fn<CFrontDecimalToText_t>(CF_DECIMAL_TO_TEXT)(text, 512, value), "1.234,5");
    int32_t date = c_.fn<CFrontMakeDate_t>(CF_MAKE_DATE)(2024, 2, 9, 0);
    EXPECT_STREQ(c_.fn<CFrontDateToText_t>(CF_DATE_TO_TEXT)(text, 512, date), "09.02.2024");
    EXPECT_TRUE(c_.errors.empty());
}

TEST_F(VersionTest, OldVersionNumberingKeepsTheLastNumberInARecord) {
    setenv("QUELLON_CFRONT_VERSION", "10", 1);
    ASSERT_EQ(c_.version(), 10);
    std::string number;
    ASSERT_EQ(c_.putDocument("311 11", 36, {1, 3}, {1, std::string("%%DocNo%%")}, 0, {}, {}, number, true), kOk);
    // The number after ORD999 gains a digit, and the reads below check that the setup record and
    // the new document header both carry it.
    EXPECT_EQ(number, "ORD1000");
    std::vector<Cell> setup;
    ASSERT_EQ(c_.getRecordCols(311, {}, {11}, "-", setup), kOk);
    EXPECT_EQ(setup, (std::vector<Cell>{std::string("ORD1000")}));
    std::vector<Cell> header;
    ASSERT_EQ(c_.getRecordCols(36, {{3, "ORD1000"}}, {1}, "-", header), kOk);
    EXPECT_EQ(header, (std::vector<Cell>{1}));
}

}  // namespace
}  // namespace quellon::erp::test
