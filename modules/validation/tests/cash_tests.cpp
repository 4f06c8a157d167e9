// Cash on the insertion company: its stop labels, the 41 fields of the line
// it writes read back from the store, the numbering of the cash batch, a
// conversion that cannot be made, and failures that leave the store as it was.
#include <chrono>
#include <cstdio>

#include "modules/support/calendar.h"
#include "modules/support/value_text.h"
#include "modules/validation/tests/validation_fixture.h"

namespace quellon::modules::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The order of these numbers sets the order of the tab-separated values that storeRows gives back,
// so the expected row in TheLinesItWrites has to follow it column by column.
const char* const LineFields =
    "1 2 3 4 5 6 7 8 11 12 13 15 16 18 23 24 25 26 29 38 47 51 52 62 63 64 65 66 71 72 76 78 79 80 86 87 88 92 93 105 "
    "107";

class Cash : public JournalTest {
protected:
    // Runs the Cash insert through InsertRecordSet. The tests tell two results apart: an array of
    // a label and the pending values when the line is written (empty label) or a question stops
    // it, and an empty Variant when the call fails.
    Variant cash(std::initializer_list<std::pair<const char*, Variant>> params) {
        Ref<THTable> p = make<THTable>();
        for (const auto& [k, v] : params) p->add(k, v);
        return module->call("InsertRecordSet", {"Cash", Variant(p), Variant::nothing()});
    }

    // The journal lines, the series and the web users without their cache flag.
    std::string store() const {
        std::string all;
        // Table 50000 is read by field 1 alone because a call can clear field 11 and still fail;
        // the tests compare that field on its own. The first pair is spelled out so that the
        // list's type can be deduced from it.
        for (const auto& [t, f] : {std::pair{81, ""}, {309, ""}, {50000, "1"}})
            for (const std::string& r : storeRows(t, f)) all += std::to_string(t) + ":" + r + "\n";
        return all;
    }

    // Today as the store tool writes dates.
    const std::string day = storeDay(today());
};

// These parameters are checked before the gateway is asked for anything, so a stop makes no call
// and leaves no log entry.
TEST_F(Cash, StopLabelsReadNothing) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, Variant>> params;
        const char* label;
    };
    // The second row lacks both a customer and a usable amount and must give Cash-A, which fixes
    // the order of the two checks. An amount that is absent, zero or negative, also as the text
    // "-5", gives Cash-B.
    const Case cases[] = {
        {"no customer", {{"Currency", "EUR"}, {"Amount", 5}}, "Cash-A"},
        {"empty customer, no amount: the customer first", {{"CustNo", ""}, {"Amount", -1}}, "Cash-A"},
        {"amount 0", {{"CustNo", "C10000"}, {"Amount", 0}}, "Cash-B"},
        {"negative amount", {{"CustNo", "C10000"}, {"Amount", "-5"}}, "Cash-B"},
        {"no amount", {{"CustNo", "C10000"}, {"Currency", "EUR"}}, "Cash-B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        // cash() takes an initializer list, which a row's vector cannot become, so the table is
        // built by hand. The command is in lower case here and capitalised in the helper; both
        // have to reach the same insert.
        Ref<THTable> p = make<THTable>();
        for (const auto& [k, v] : c.params) p->add(k, v);
        Variant r = module->call("InsertRecordSet", {"cash", Variant(p), Variant::nothing()});
        ASSERT_TRUE(r.isArray());
        EXPECT_EQ(r.array().at(0).toText(), c.label);
        EXPECT_EQ(pendingOf(r.array().at(1)), "||||||||");
        EXPECT_THAT(calls(), IsEmpty());
        EXPECT_THAT(logged(), IsEmpty());
    }
}

// One row after another in the batch SERIES: the first line takes the
// series' next number, every later one the last line's number plus one.
TEST_F(Cash, TheLinesItWrites) {
    struct Case {
        const char* what;
        const char* currency;
        Variant amount;
        Variant setupPrecision;  // general ledger setup field 73
        // lines, document, amount (13, 71), credit (15, 72), LCY (16, 105), -LCY (107), factor;
        // the store writes a zero number or option as nothing
        const char *line, *doc, *a, *credit, *lcy, *negLcy, *factor;
    };
    // The amount is rounded first and converted afterwards. In the EUR row 10.006 becomes 10.01,
    // and 10.01 / 0.142857 gives 70.07; converting the unrounded amount would give 70.04. In the
    // ONE row 10.006 becomes 10, and 10 / 0.3 gives 33.33 at the setup's 0.01. The rows build on
    // one another: line numbers grow by 10000 and document numbers by one, so a row put in between
    // shifts the numbers expected after it.
    const Case cases[] = {
        {"100 in local currency, no setup precision", "", 100, 0, "10000", "CR0010", "-100", "100", "-100", "100", ""},
        {"local currency rounded to the setup's 1", "", 10.4, 1, "20000", "CR0011", "-10", "10", "-10", "10", ""},
        {"EUR rounded to 0.01", "EUR", 10.006, 0.01, "30000", "CR0012", "-10.01", "10.01", "-70.07", "70.07",
         "0.142857"},
        {"a currency rounded to 1, local amount to 0.01", "ONE", "10.006", 0.01, "40000", "CR0013", "-10", "10",
         "-33.33", "33.33", "0.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setField(98, 73, c.setupPrecision);
        // Set again for each row, because a successful insert clears it; without this the check
        // for an empty field 11 would hold from the second row on whatever the insert did.
        setField(50000, 11, 1);
        forget();
        Variant r = cash({{"CustNo", "C10000"}, {"Currency", c.currency}, {"Amount", c.amount}});
        ASSERT_TRUE(r.isArray()) << description();
        EXPECT_EQ(r.array().at(0).toText(), "");
        EXPECT_THAT(logged(), IsEmpty());
        EXPECT_THAT(storeRows(50000, "1 11"), ElementsAre("jdoe\t"));
        const std::string a = c.a, credit = c.credit;
        // Lines written by earlier rows stay in table 81, so the new one is looked for among them.
        // The two blank columns between Yes and DOM are fields 63 and 64.
        EXPECT_THAT(storeRows(81, LineFields),
                    Contains("CASH\t" + std::string(c.line) + "\t1\tC10000\t" + day + "\t1\t" + c.doc +
                             "\tNorth Shop\t2910\t" + c.currency + "\t" + a + "\t" + credit + "\t" + c.lcy + "\t" +
                             c.factor + "\tDOMESTIC\tSALES\tP1\tJR\tCASHRCPT\t" + day +
                             "\t14D\tSERIES\tPAYMENT\tYes\t\t\tDOM\tSERV\t" + a + "\t" + credit + "\t" + day +
                             "\t1\tC10000\tGJNL-PMT\tAREA\tYes\tTAXG\tVATB\tVATP\t" + c.lcy + "\t" + c.negLcy));
    }
    setField(98, 73, 0.01);
}

TEST_F(Cash, LinesNumberedFromSeriesOrLastLine) {
    struct Case {
        const char* batch;
        const char* stored;  // batch, line number, document number
    };
    const Case cases[] = {
        {"NOSERIES", "NOSERIES\t10000\t"},
        {"NOSERIES", "NOSERIES\t20000\t"},  // no digits: the next number stays empty
        {"TWOLINES", "TWOLINES\t30000\tCR0102"},
    };
    // Compared again after the loop: none of the three inserts may change table 309, although
    // TWOLINES receives a new document number.
    const auto series = storeRows(309, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        setField(50003, 19, c.batch);
        ASSERT_TRUE(cash({{"CustNo", "C10000"}, {"Amount", 1}}).isArray()) << description();
        EXPECT_THAT(storeRows(81, "51 2 7"), Contains(std::string(c.stored)));
    }
    EXPECT_EQ(storeRows(309, ""), series);
    setField(50003, 19, "SERIES");
}

// A currency without an exchange rate: the conversion's question comes
// back and nothing is written, the web user's flag included.
TEST_F(Cash, ConversionThatStopsWritesNothing) {
    setField(50000, 11, 1);
    const std::string before = store();
    forget();
    Variant r = cash({{"CustNo", "C10000"}, {"Currency", "NORATE"}, {"Amount", 10}});
    ASSERT_TRUE(r.isArray()) << description();
    // The label names the conversion rather than Cash, and the currency in question stands in the
    // first of the nine pending values.
    EXPECT_EQ(r.array().at(0).toText(), "ExchangeAmtFCYToLCY-A");
    EXPECT_EQ(pendingOf(r.array().at(1)), "NORATE||||||||");
    EXPECT_EQ(store(), before);
    // The flag still stands because the conversion runs before the numbering step, which is the
    // one that clears it.
    EXPECT_THAT(storeRows(50000, "1 11"), ElementsAre("jdoe\t1"));
    EXPECT_THAT(logged(), Contains(HasSubstr("Exchange rate not found (Currency Code 'NORATE'")));
    EXPECT_THAT(logged(), Not(Contains(HasSubstr("3|"))));
    EXPECT_THAT(calls(), Not(Contains(HasSubstr("Put"))));
}

TEST_F(Cash, FailuresWriteNothing) {
    struct Case {
        const char* what;
        int32_t setupField;  // of the web setup, set for the row
        const char* setupValue;
        const char* customer;
        Variant currency, amount;
        const char* text;
        bool clearsFlag;  // the numbering step ran: the web user's flag was cleared first
        const char* failOperation = "";
        int32_t failTable = 0;
    };
    // The CBLOCK row has two faults and must name the customer, which fixes the order of those
    // checks. "C1*|C10000" and "EU*" would find records if they were taken as filters, so they
    // have to be looked up as plain text. The flag is cleared in the last two rows alone, where
    // the failure comes in the numbering step or after it.
    const Case cases[] = {
        {"amount not a number", 0, "", "C10000", "", "abc", "Parameter 'Amount' must be a number", false},
        {"huge amount", 0, "", "C10000", "", 1e300, "Parameter 'Amount' is out of range", false},
        {"no template name", 18, "", "C10000", "", 5, "You must specify Cash Journal Template Name in Quellon Setup Primary Key = ''", false},
        {"no batch name", 19, "", "C10000", "", 5, "You must specify Cash Journal Batch Name in Quellon Setup Primary Key = ''", false},
        {"no template", 18, "OTHER", "C10000", "", 5, "Gen. Journal Template Name 'OTHER' does not exist", false},
        {"no batch", 19, "NONE", "C10000", "", 5,
         "Gen. Journal Batch (Journal Template Name = 'CASH', Name = 'NONE') does not exist", false},
        {"balancing account type", 19, "BALTYPE", "C10000", "", 5,
         "Bal. Account Type must be G/L Account in Gen. Journal Batch (Journal Template Name = 'CASH', Name = 'BALTYPE')",
         false},
        {"no balancing account", 19, "NOBAL", "C10000", "", 5,
         "You must specify Bal. Account No. in Gen. Journal Batch (Journal Template Name = 'CASH', Name = 'NOBAL')", false},
        {"unknown account", 19, "NOACC", "C10000", "", 5, "G/L Account '9999' not found", false},
        {"heading account", 19, "HEADING", "C10000", "", 5, "Account Type must be Posting in G/L Account No. 2900", false},
        {"blocked account", 19, "BLOCKED", "C10000", "", 5, "Blocked must be No in G/L Account No. 2920", false},
        {"no direct posting", 19, "NODIRECT", "C10000", "", 5, "Direct Posting must be Yes in G/L Account No. 2930", false},
        {"general posting type", 19, "GENPOST", "C10000", "", 5,
         "You must not specify Gen. Posting Type in G/L Account No. 2940", false},
        {"unknown customer", 0, "", "C99999", "", 5, "Customer 'C99999' not found", false},
        {"customer with filter characters", 0, "", "C1*|C10000", "", 5, "Customer 'C1*|C10000' not found", false},
        {"blocked customer before an unknown currency", 0, "", "CBLOCK", "XXX", 5,
         "Blocked must be No in Customer No. CBLOCK", false},
        {"unknown currency", 0, "", "C10000", "XXX", 5, "Currency XXX does not exist", false},
        {"currency with filter characters", 0, "", "C10000", "EU*", 5, "Currency EU* does not exist", false},
        {"currency without precision", 0, "", "C10000", "ZRO", 5,
         "You must specify Amount Rounding Precision in Currency ZRO", false},
        {"general ledger setup unreadable", 0, "", "C10000", "", 5, "Error 4000 - Unknown error (GetRecordCols, Table 98)",
         false, "GetRecordCols", 98},
        {"series beyond its ending number", 19, "FULL", "C10000", "", 5,
         "You cannot assign numbers greater than A-015 from the number series FULL", true},
        {"the write fails", 0, "", "C10000", "EUR", 5, "Error 4002 - Values type mismatch (PutDocument, Table 81)", true,
         "PutDocument", 81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old setup value is read before it is overwritten and put back at the end of the row.
        // The checks in between are EXPECT and not ASSERT, so a failed one does not leave the loop
        // with the changed setup still in the store.
        const std::string old = c.setupField ? storeRows(50003, std::to_string(c.setupField)).at(0) : "";
        if (c.setupField) setField(50003, c.setupField, c.setupValue);
        gateway->failOperation = c.failOperation;
        gateway->failTable = c.failTable;
        gateway->failCode = std::string(c.failOperation) == "PutDocument" ? 4002 : 4000;
        setField(50000, 11, 1);
        const std::string before = store();
        forget();
        EXPECT_TRUE(cash({{"CustNo", c.customer}, {"Currency", c.currency}, {"Amount", c.amount}}).isEmpty());
        EXPECT_EQ(description(), c.text);
        // Exactly one entry, with the same text as the description: a failure must not be logged a
        // second time on its way out.
        EXPECT_THAT(logged(), ElementsAre(std::string("3|QLTellmarValidate.Validate.InsertRecordSet.Cash.0|") + c.text));
        EXPECT_EQ(store(), before);
        EXPECT_THAT(storeRows(50000, "1 11"), ElementsAre(c.clearsFlag ? "jdoe\t" : "jdoe\t1"));
        // Needed after the last row too, whose PutDocument failure would otherwise still be set
        // for the insert that follows the loop.
        gateway->failOperation.clear();
        if (c.setupField) setField(50003, c.setupField, old);
    }
    // A batch whose balancing account type is wrong fails before the account is read.
    setField(50003, 19, "BALTYPE");
    forget();
    cash({{"CustNo", "C10000"}, {"Amount", 5}});
    // The blank after 15 keeps calls on tables whose number merely begins with 15 from matching.
    EXPECT_THAT(calls(), Not(Contains(HasSubstr("GetRecordCols 15 "))));
    setField(50003, 19, "SERIES");
}

}  // namespace
}  // namespace quellon::modules::testing
