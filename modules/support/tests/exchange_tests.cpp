// Currency factors and local amounts from the exchange rates of table 330.
#include "modules/support/tests/support_doubles.h"

namespace quellon::modules::testing {
namespace {

class RateTest : public DayFixedTest {
protected:
    // A rate of `exchange` units of the code worth `relational` units of the
    // relational currency (the local one when relationalCode is empty).
    void rate(const std::string& filter, double exchange, double relational, const std::string& relationalCode = "",
              int fix = 0) {
        // Records are stored under the filter text the library sends, not under the bare code. A
        // code that gets quoted therefore needs its quotes in the key, and a second call with the
        // same filter replaces the first rate.
        connector->records[filter] = {
            {2, ymd(2000, 3, 1)}, {3, exchange}, {5, relationalCode}, {6, relational}, {7, fix}};
    }
    std::string lastFilters() const { return show(connector->calls.back().filters); }

    const Date day = ymd(2000, 3, 15);
};

TEST_F(RateTest, ExchangeRateReadsTheLatestRateUpToTheDate) {
    // An empty code means the local currency, whose factor is 1 without asking the connector.
    EXPECT_EQ(lib.ExchangeRate("", day), 1);
    EXPECT_THAT(connector->calls, IsEmpty());

    rate("EUR", 100, 2500);
    // 100 EUR are worth 2500 local units, so the factor is 100 / 2500 = 0.04. The 10:00 in the
    // date does not reach the filter.
    EXPECT_DOUBLE_EQ(lib.ExchangeRate("EUR", ymd(2000, 3, 15, 10)), 0.04);
    const FakeConnector::Call& call = connector->calls.at(0);
    EXPECT_EQ(call.table, 330);
    EXPECT_EQ(show(call.filters), "(1,EUR),(2,..03/15/2000)");
    // The field number has to travel as a two-byte integer; comparing the shown text alone would
    // not notice another type.
    EXPECT_EQ(call.filters.array().at(0).array().at(0).type(), VarType::I2);
    EXPECT_EQ(show(call.columns), "2,3,5,6");
    EXPECT_EQ(call.searchMethod, "+");
    EXPECT_TRUE(call.keysEmpty);

    rate("X", 100, 50, "Y");
    rate("Y", 1, 30);
    // 100 X are worth 50 Y and each Y is worth 30 local units, so 100 X make 1500 and the factor
    // is 100 / 1500. The second read, for Y, uses the same date.
    EXPECT_DOUBLE_EQ(lib.ExchangeRate("X", day), 100.0 / 1500.0);
    EXPECT_EQ(lastFilters(), "(1,Y),(2,..03/15/2000)");
    EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(RateTest, ExchangeRateExplainsAMissingOrEmptyRate) {
    rate("ZE", 0, 10);
    rate("ZR", 10, 0);
    rate("REL", 10, 5, "NONE");
    rate("A(1)", 100, 2500);
    struct Case {
        const char* code;
        const char* message;
    };
    // When no rate is found, the message shows the date filter that was searched; when an amount
    // is 0, it shows the starting date of the rate that was read. For REL it names NONE, the
    // relational currency whose own rate is missing.
    const Case cases[] = {
        {"USD", "Exchange rate not found (Currency Code 'USD', Starting Date '..03/15/2000')"},
        {"ZE", "You must specify Exchange Rate Amount in Currency Exchange Rate (Currency Code 'ZE', Starting Date "
               "'03/01/2000')"},
        {"ZR", "You must specify Relational Exch. Rate Amount in Currency Exchange Rate (Currency Code 'ZR', "
               "Starting Date '03/01/2000')"},
        {"REL", "Exchange rate not found (Currency Code 'NONE', Starting Date '..03/15/2000')"},
    };
    for (const Case& c : cases) {
        log->lines.clear();
        EXPECT_EQ(lib.ExchangeRate(c.code, day), 0) << c.code;
        EXPECT_THAT(lines(), ElementsAre(std::string("2|QLTellmar.CMLibrary.ExchangeRate|") + c.message));
    }
    // The code goes to the filter as it is.
    EXPECT_DOUBLE_EQ(lib.ExchangeRate("A(1)", day), 0.04);

    // A connector error also gives 0, so callers can tell it from a missing rate only by
    // lastReturnCode or the log.
    connector->ret = 5000;
    log->lines.clear();
    EXPECT_EQ(lib.ExchangeRate("EUR", day), 0);
    EXPECT_EQ(lib.lastReturnCode(), 5000);
    EXPECT_THAT(lines(), ElementsAre("2|QLTellmar.CMLibrary.ExchangeRate|Error 5000 - Connection failed "
                                     "(GetRecordCols, Table 330)"));
}

TEST_F(RateTest, AmountsInTheLocalCurrency) {
    // An empty code returns the amount as it is, and the factor of 0.04 plays no part.
    EXPECT_EQ(lib.ExchangeAmtFCYToLCY(day, "", 200, 0.04), 200);
    rate("EUR", 100, 2500, "", 2);
    // With 2 in field 7 the stored rate is used and the factor passed in is ignored: 200 / 100 *
    // 2500 = 5000.
    EXPECT_DOUBLE_EQ(lib.ExchangeAmtFCYToLCY(day, "EUR", 200, 0.05), 5000);
    EXPECT_EQ(show(connector->calls.back().columns), "2,3,5,6,7");
    rate("EUR", 100, 2500, "", 1);
    // With 1 in field 7 the caller's factor counts instead: 200 / 0.05 = 4000.
    EXPECT_DOUBLE_EQ(lib.ExchangeAmtFCYToLCY(day, "EUR", 200, 0.05), 4000);

    // A date given as text is no date: today's rate is read.
    lib.ExchangeAmtFCYToLCY("03/15/2000", "EUR", 200, 0.05);
    EXPECT_EQ(lastFilters(), "(1,EUR),(2,..12/14/2026)");
    lib.ExchangeAmtFCYToLCY(ymd(1999, 1, 2, 18), "EUR", 200, 0.05);
    EXPECT_EQ(lastFilters(), "(1,EUR),(2,..01/02/1999)");
    EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(RateTest, RelationalRatesFollowTheFixedAmounts) {
    struct Case {
        int fix1, fix2;
        double expected;
    };
    // 10 X at a factor of 2, X rated 100 X to 50 Y and Y rated 1 Y to 30 local units.
    const Case cases[] = {{0, 0, 5}, {1, 0, 5}, {2, 1, 5}, {2, 0, 5}, {2, 2, 150}, {3, 0, 20.0 / 30.0}};
    for (const Case& c : cases) {
        rate("X", 100, 50, "Y(2)", c.fix1);
        // The relational code is stored bare in the first rate but is quoted when it becomes a
        // filter, hence the quotes in this key.
        rate("'Y(2)'", 1, 30, "", c.fix2);
        EXPECT_NEAR(lib.ExchangeAmtFCYToLCY(day, "X", 10, 2), c.expected, 1e-9) << c.fix1 << "/" << c.fix2;
    }
    EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(RateTest, AmountConversionExplainsItsFailures) {
    // ExchangeAmtFCYToLCY quotes the code in its filter, so the key has quotes here, while the
    // ExchangeRate test stores the same code without them.
    rate("'A(1)'", 0, 10);
    rate("Z", 10, 0);
    rate("REL", 10, 5, "N(1)");
    rate("F", 100, 2500, "", 1);
    struct Case {
        const char* code;
        double factor;
        const char* message;
    };
    // The stored amounts are checked for 0 even when the factor is usable. F has 1 in field 7 and
    // so divides by the factor, which makes a factor of 0 fail.
    const Case cases[] = {
        {"USD", 1, "Currency Exchange Rate not found (Currency Code USD)"},
        {"O'B", 1, "Currency Exchange Rate not found (Currency Code O'B)"},
        {"A(1)", 1, "Exchange Rate Amount must not be 0 (Currency Code 'A(1)', Starting Date 03/01/2000)"},
        {"Z", 1, "Relational Exch. Rate Amount must not be 0 (Currency Code Z, Starting Date 03/01/2000)"},
        {"REL", 1, "Currency Exchange Rate not found (Currency Code N(1))"},
        {"F", 0, "Division by zero"},
    };
    for (const Case& c : cases) {
        log->lines.clear();
        EXPECT_EQ(lib.ExchangeAmtFCYToLCY(day, c.code, 200, c.factor), 0) << c.code;
        EXPECT_THAT(lines(), ElementsAre(std::string("2|QLTellmar.CMLibrary.ExchangeAmtFCYToLCY|") + c.message));
    }
    EXPECT_EQ(lastFilters(), "(1,F),(2,..03/15/2000)");
}

}  // namespace
}  // namespace quellon::modules::testing
