// The connector's call sequences (table info, records, record sets, updates,
// deletes, companies, cache flush, documents under a new number) run against
// the library through its ordinal table, on the ERP's own schema.
#include <gtest/gtest.h>

#include "errors.h"
#include "tests/cfront_client.h"
#include "tests/test_support.h"

namespace quellon::erp::test {
namespace {

// Every test gets a fresh server with the data below, because gtest builds a new fixture per test.
// The client is shared by the whole process, so the destructor must close it; its body runs before
// server_ is destroyed.
class ConnectorSequence : public ::testing::Test {
protected:
    ConnectorSequence() : server_(TestServer::withErpSchema("seq")), c_(CFrontClient::get()) {
        // In the loaded text the first row gives the field numbers and each further row is one
        // record, with tabs between the values.
        server_->load(18, "1\t2\t20\nC10000\tCannon Group\t5000\nC20000\tSelangorian\t0\nC30000\tBlocked Ltd\t0\n");
        // The entries of C10000 are deliberately not in date order: by customer and date they come
        // as 2, 4, 1. Their amounts add up to 100 + 250.75 - 50.5 = 300.25.
        server_->load(21,
                      "1\t3\t4\t16\t36\n"
                      "1\tC10000\t2024-03-01\t100\tYes\n"
                      "2\tC10000\t2024-01-15\t250.75\tYes\n"
                      "3\tC20000\t2024-02-01\t30\tNo\n"
                      "4\tC10000\t2024-02-10\t-50.5\tNo\n");
        server_->load(27, "1\t3\nI1000\tBicycle\nI1001\tTouring bike\n");
        server_->load(32,
                      "1\t2\t8\t12\n1\tI1000\tBLUE\t7\n2\tI1000\tRED\t0\n3\tI1001\tBLUE\t3\n4\tI1001\tRED\t5\n");
        server_->load(308, "1\t2\nSO\tSales orders\nEND\tAlmost used up\nOLD\tFirst series\n");
        // The lines cover the cases of number drawing: SO has a current line at SO-0099 and one
        // that starts only in 2099, END has a single number left before its ending number E003,
        // and OLD has only a line with No in field 9.
        server_->load(309,
                      "1\t2\t3\t4\t5\t7\t8\t9\n"
                      "SO\t10000\t2020-01-01\tSO-0001\t\t1\tSO-0099\tYes\n"
                      "SO\t20000\t2099-01-01\tSX-0001\t\t1\t\tYes\n"
                      "END\t10000\t2020-01-01\tE001\tE003\t1\tE002\tYes\n"
                      "OLD\t10000\t2020-01-01\tOLD1\t\t1\t\tNo\n");
        server_->load(50000, "1\t2\nadmin\tSecret\n");
        EXPECT_TRUE(c_.open("seq", "USER", "Secret", "Main"));
        // Opening may leave reports behind. They are dropped so that a test that checks for an
        // empty error list sees only its own calls.
        c_.clearErrors();
    }
    ~ConnectorSequence() override { c_.close(); }

    std::unique_ptr<TestServer> server_;
    CFrontClient& c_;
};

TEST_F(ConnectorSequence, TableInfoListsEveryField) {
    std::vector<std::vector<Cell>> info;
    ASSERT_EQ(c_.getTableInfo(27, info), kOk);
    const auto& fields = server_->db().schema().table(27)->fields;
    // The write key is the database's, not the table's.
    ASSERT_EQ(info.size(), fields.size() - 1);
    // The hidden field must be the last one; that is why exactly one field is missing from the
    // count above.
    ASSERT_TRUE(fields.back().hidden);
    EXPECT_EQ(info[0], (std::vector<Cell>{1, std::string("No."), 0, 1, 21}));
    // Looks a row up by the field number in its first cell, so the checks do not depend on the
    // order of the fields.
    auto row = [&](int32_t field) {
        for (auto& r : info)
            if (std::get<int32_t>(r[0]) == field) return r;
        return std::vector<Cell>{};
    };
    EXPECT_EQ(row(67)[2], Cell(2));  // FlowFilter
    EXPECT_EQ(row(68)[2], Cell(1));  // FlowField
    EXPECT_EQ(row(68)[4], Cell(12));
    EXPECT_EQ(row(15)[3], Cell(4));  // has an initial value
}

// The method "-" takes the first record of the filtered set and "+" the last, in the order of the
// key passed at the end. With key {3, 4} the customer's entries sort by date, so "-" gives entry 2
// of January and "+" entry 1 of March, although entry 1 has the lower number.
TEST_F(ConnectorSequence, ReadsFirstAndLastInKeyOrder) {
    std::vector<Cell> rec;
    ASSERT_EQ(c_.getRecordCols(21, {{3, "C10000"}}, {1, 4, 16}, "-", rec, {3, 4}), kOk);
    EXPECT_EQ(rec, (std::vector<Cell>{2, Ymd{2024, 1, 15}, 250.75}));
    ASSERT_EQ(c_.getRecordCols(21, {{3, "C10000"}}, {1, 4, 16}, "+", rec, {3, 4}), kOk);
    EXPECT_EQ(rec, (std::vector<Cell>{1, Ymd{2024, 3, 1}, 100.0}));
    ASSERT_EQ(c_.getRecordCols(21, {{3, "C99999"}}, {1}, "-", rec), kOk);
    EXPECT_TRUE(rec.empty());  // nothing found: empty result, code 0
    EXPECT_TRUE(c_.errors.empty());
    // Neither field was loaded, and the two types show that differently: a text comes back as an
    // empty string, a date as monostate.
    ASSERT_EQ(c_.getRecordCols(18, {{1, "C20000"}}, {4, 54}, "-", rec), kOk);
    EXPECT_EQ(rec, (std::vector<Cell>{std::string(), std::monostate{}}));  // blank text, no date
}

TEST_F(ConnectorSequence, ReadsRecordSetsWithFlowFields) {
    std::vector<std::vector<Cell>> rows;
    // Field 59 is calculated from the entries in table 21. Entry 4 and entry 3 count although
    // their field 36 is No: C10000 gets 300.25 and C20000 gets 30.
    ASSERT_EQ(c_.getRecordsetCols(18, {{1, "C10000|C20000"}}, {1, 59}, rows), kOk);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<Cell>{std::string("C10000"), 300.25}));
    EXPECT_EQ(rows[1], (std::vector<Cell>{std::string("C20000"), 30.0}));
    // A filter on the FlowFilter field 67 does not choose items, it limits which entries field 68
    // adds up: BLUE gives 7 for I1000 and 3 for I1001.
    ASSERT_EQ(c_.getRecordsetCols(27, {{67, "BLUE"}}, {1, 68}, rows), kOk);
    EXPECT_EQ(rows, (std::vector<std::vector<Cell>>{{std::string("I1000"), 7.0}, {std::string("I1001"), 3.0}}));
    // An empty expression sets no limit, so I1001 adds up both locations: 3 + 5 = 8.
    ASSERT_EQ(c_.getRecordsetCols(27, {{67, ""}, {1, "I1001"}}, {68}, rows), kOk);
    EXPECT_EQ(rows, (std::vector<std::vector<Cell>>{{8.0}}));
    // Entries 1 and 2 pass the filter, and key {3, 4} puts the January entry 2 before the March
    // entry 1.
    ASSERT_EQ(c_.getRecordsetCols(21, {{36, "Yes"}}, {1}, rows, {3, 4}), kOk);
    EXPECT_EQ(rows, (std::vector<std::vector<Cell>>{{2}, {1}}));
}

TEST_F(ConnectorSequence, UpdatesExactlyOneRecord) {
    // The filter matches two customers, and an update must hit exactly one record, so the call is
    // refused.
    EXPECT_EQ(c_.putRecordCols(18, {{1, "C10000|C20000"}}, {{2, std::string("x")}}), kNotOne);
    EXPECT_EQ(c_.putRecordCols(18, {{1, "C10000"}}, {{54, std::string("not a date")}}), kMismatch);
    // A monostate value leaves its field alone, so the name stays Cannon Group while the other two
    // fields change.
    ASSERT_EQ(c_.putRecordCols(18, {{1, "C10000"}}, {{2, std::monostate{}}, {20, 7500.5}, {54, Ymd{2024, 5, 6}}}), kOk);
    std::vector<Cell> rec;
    ASSERT_EQ(c_.getRecordCols(18, {{1, "C10000"}}, {2, 20, 54}, "-", rec), kOk);
    EXPECT_EQ(rec, (std::vector<Cell>{std::string("Cannon Group"), 7500.5, Ymd{2024, 5, 6}}));
    // An assignment to a FlowField is accepted and not stored.
    ASSERT_EQ(c_.putRecordCols(18, {{1, "C10000"}}, {{59, 1.0}}), kOk);
    ASSERT_EQ(c_.getRecordCols(18, {{1, "C10000"}}, {59}, "-", rec), kOk);
    EXPECT_EQ(rec, (std::vector<Cell>{300.25}));
}

TEST_F(ConnectorSequence, DeletesTheFilteredSet) {
    // Entries 1, 2 and 4 belong to C10000, so only entry 3 may remain. The last call shows that
    // deleting an empty set counts as success.
    ASSERT_EQ(c_.deleteRecordset(21, {{3, "C10000"}}), kOk);
    std::vector<std::vector<Cell>> rows;
    ASSERT_EQ(c_.getRecordsetCols(21, {}, {1}, rows), kOk);
    EXPECT_EQ(rows, (std::vector<std::vector<Cell>>{{3}}));
    ASSERT_EQ(c_.deleteRecordset(21, {{3, "nobody"}}), kOk);
}

TEST_F(ConnectorSequence, ListsCompaniesAndFlushes) {
    server_->db().addCompany("CRONUS");
    server_->db().addCompany("Zeta");
    std::vector<std::string> companies;
    ASSERT_EQ(c_.getCompanies(companies), kOk);
    // Main existed before the other two were added, so the expected list is in order of name, not
    // of creation.
    EXPECT_EQ(companies, (std::vector<std::string>{"CRONUS", "Main", "Zeta"}));
    // The fixture loads one row into table 50000 and none into table 50005.
    EXPECT_EQ(c_.flushCache(50000), kOk);
    EXPECT_EQ(c_.flushCache(50005), kFailed);  // no record to flush
}

TEST_F(ConnectorSequence, WritesADocumentUnderTheNextNumber) {
    std::string number;
    std::vector<int32_t> headerCols{1, 3, 2, 22, 20};
    std::vector<int32_t> lineCols{1, 3, 4, 5, 6, 15, 29, 30};
    // Columns and values are paired by position. Each %%DocNo%% is replaced by the drawn number,
    // in header and lines alike and also inside a longer text, as the field 22 check shows.
    ASSERT_EQ(c_.putDocument("SO", 36, headerCols,
                             {1, std::string("%%DocNo%%"), std::string("C10000"), std::string("Order %%DocNo%%"), Ymd{2024, 6, 1}},
                             37, lineCols,
                             {{1, std::string("%%DocNo%%"), 10000, 2, std::string("I1000"), 2.0, 100.0, 125.0},
                              {1, std::string("%%DocNo%%"), 20000, 2, std::string("I1001"), 1.0, 49.99, 62.49}},
                             number),
              kOk);
    // The line starting in 2099 is passed over, and SO-0099 is followed by SO-0100 in the same
    // width.
    EXPECT_EQ(number, "SO-0100");
    std::vector<Cell> header;
    ASSERT_EQ(c_.getRecordCols(36, {{1, "1"}, {3, number}}, {22, 20, 60, 61}, "-", header), kOk);
    // The last two values are totals of the lines: 100 + 49.99 = 149.99 from field 29 and 125 +
    // 62.49 = 187.49 from field 30.
    EXPECT_EQ(header, (std::vector<Cell>{std::string("Order SO-0100"), Ymd{2024, 6, 1}, 149.99, 187.49}));
    std::vector<Cell> series;
    ASSERT_EQ(c_.getRecordCols(309, {{1, "SO"}, {2, "10000"}}, {8, 9, 10}, "-", series), kOk);
    EXPECT_EQ(series[0], Cell(std::string("SO-0100")));
    EXPECT_EQ(series[1], Cell(true));
    EXPECT_FALSE(std::holds_alternative<std::monostate>(series[2]));  // last date used: today
    // A header without lines is allowed. Getting SO-0101 shows that the first draw was stored in
    // the series.
    ASSERT_EQ(c_.putDocument("SO", 36, {1, 3}, {1, std::string("%%DocNo%%")}, 0, {}, {}, number), kOk);
    EXPECT_EQ(number, "SO-0101");
}

TEST_F(ConnectorSequence, ClosesASeriesAtItsEndingNumber) {
    std::string number;
    // The last number used is E002, so E003 can still be drawn, the ending number included. After
    // that the series is used up.
    ASSERT_EQ(c_.putDocument("END", 36, {1, 3}, {0, std::string("%%DocNo%%")}, 0, {}, {}, number), kOk);
    EXPECT_EQ(number, "E003");
    EXPECT_EQ(c_.putDocument("END", 36, {1, 3}, {0, std::string("%%DocNo%%")}, 0, {}, {}, number), kNoNumber);
    EXPECT_EQ(c_.putDocument("OLD", 36, {1, 3}, {0, std::string("%%DocNo%%")}, 0, {}, {}, number), kNoNumber);
    // A series code that does not exist gives the general failure, not the code for a series
    // without a usable number.
    EXPECT_EQ(c_.putDocument("NONE", 36, {1, 3}, {0, std::string("%%DocNo%%")}, 0, {}, {}, number), kFailed);
}

TEST_F(ConnectorSequence, AFailedDocumentLeavesNoTrace) {
    std::string number;
    std::string tooLong(31, 'x');  // field 11 of a sales line holds 30 characters
    // The header and the first line are valid and the second line fails by one character. Header,
    // first line and the advance of the series must all be undone together.
    EXPECT_EQ(c_.putDocument("SO", 36, {1, 3}, {1, std::string("%%DocNo%%")}, 37, {1, 3, 4, 11},
                             {{1, std::string("%%DocNo%%"), 10000, std::string("fine")},
                              {1, std::string("%%DocNo%%"), 20000, tooLong}},
                             number),
              kFailed);
    std::vector<std::vector<Cell>> rows;
    ASSERT_EQ(c_.getRecordsetCols(36, {}, {3}, rows), kOk);
    EXPECT_TRUE(rows.empty());
    ASSERT_EQ(c_.getRecordsetCols(37, {}, {3}, rows), kOk);
    EXPECT_TRUE(rows.empty());
    std::vector<Cell> series;
    ASSERT_EQ(c_.getRecordCols(309, {{1, "SO"}, {2, "10000"}}, {8}, "-", series), kOk);
    EXPECT_EQ(series[0], Cell(std::string("SO-0099")));  // the number was not taken
    // A document under an existing number fails with the library's duplicate code.
    ASSERT_EQ(c_.putDocument("", 36, {1, 3}, {1, std::string("X1")}, 0, {}, {}, number), kOk);
    EXPECT_EQ(number, "");
    EXPECT_EQ(c_.putDocument("", 36, {1, 3}, {1, std::string("X1")}, 0, {}, {}, number),
              static_cast<int>(ErrorCode::DuplicateRecord));
}

TEST_F(ConnectorSequence, KeepsTimesAndDatesApart) {
    std::string number;
    ASSERT_EQ(c_.putDocument("", 5008, {1, 2, 9, 10}, {1, std::string("CT1"), Ymd{2024, 2, 29}, Hms{13, 45, 10}}, 0, {}, {},
                             number),
              kOk);
    std::vector<Cell> rec;
    // No filter is needed, because the fixture loads nothing into table 5008 and the new record is
    // the only one.
    ASSERT_EQ(c_.getRecordCols(5008, {}, {9, 10}, "-", rec), kOk);
    EXPECT_EQ(rec, (std::vector<Cell>{Ymd{2024, 2, 29}, Hms{13, 45, 10}}));
}

}  // namespace
}  // namespace quellon::erp::test
