// The demo company builds with the tool and answers the reads the modules make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "tests/cfront_client.h"
#include "tests/test_support.h"

namespace quellon::erp::test {
namespace {

// The demo database is built once for the whole suite, and each test opens and closes its own
// session on it. What one test writes therefore stays there for the tests that run after it.
class DemoCompany : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        std::string cmd = std::string(ERP_TOOL) + " build " + ERP_DEMO_MANIFEST + " " + dir_->path() + "/demo.db";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    static void TearDownTestSuite() { delete dir_; }
    DemoCompany() : c_(CFrontClient::get()) {
        // The directory must be set before open, which finds the database built as demo.db there
        // under the name "demo".
        setenv("QUELLON_ERP_DIR", dir_->path().c_str(), 1);
        EXPECT_TRUE(c_.open("demo", "QUELLON", "demo", "Demo Company"));
    }
    ~DemoCompany() override { c_.close(); }
    // Counts the records that pass the filters. It asks for no columns, since only the number of
    // rows matters.
    size_t rows(int32_t table, const std::vector<Filter>& filters = {}) {
        std::vector<std::vector<Cell>> r;
        EXPECT_EQ(c_.getRecordsetCols(table, filters, {}, r), kOk) << table;
        return r.size();
    }
    static TempDir* dir_;
    CFrontClient& c_;
};
TempDir* DemoCompany::dir_ = nullptr;

TEST_F(DemoCompany, HoldsTheRecordsTheCommandsRead) {
    for (int32_t table : {3, 4, 7, 8, 9, 10, 13, 14, 15, 18, 19, 20, 21, 23, 24, 25, 27, 28, 29, 30, 32, 36, 37, 38, 39, 50, 79, 80,
                          82, 94, 98, 99, 100, 110, 111, 112, 113, 114, 115, 120, 121, 122, 123, 124, 125, 156, 201, 202, 203, 204,
                          222, 224, 225, 232, 233, 250, 251, 279, 280, 289, 291, 308, 309, 311, 312, 325, 330, 340, 341, 5000,
                          5001, 5007, 5402, 5404, 50000, 50001, 50002, 50003, 50004, 50005})
        EXPECT_GT(rows(table), 0u) << "table " << table;
    EXPECT_EQ(rows(50002), 138u);
    std::vector<std::string> companies;
    ASSERT_EQ(c_.getCompanies(companies), kOk);
    EXPECT_EQ(companies, std::vector<std::string>{"Demo Company"});
}

TEST_F(DemoCompany, CalculatesStockPerLocationAndDocumentTotals) {
    std::vector<Cell> stock;
    // Field 67 limits the entries that field 68 adds up. BLUE holds 7 and RED nothing, so the
    // empty filter, which sets no limit, must give 7 as well.
    for (auto [filter, expected] : {std::pair{"BLUE", 7.0}, {"RED", 0.0}, {"", 7.0}}) {
        ASSERT_EQ(c_.getRecordCols(27, {{1, "1000"}, {67, filter}}, {68}, "-", stock), kOk);
        EXPECT_EQ(stock, std::vector<Cell>{expected}) << filter;
    }
    ASSERT_EQ(c_.getRecordCols(27, {{1, "1001"}, {67, "BLUE|RED"}}, {68}, "-", stock), kOk);
    EXPECT_EQ(stock, std::vector<Cell>{8.0});
    std::vector<std::vector<Cell>> lines;
    ASSERT_EQ(c_.getRecordsetCols(37, {{1, "1"}, {3, "SO1001"}}, {29}, lines), kOk);
    // The header's field 60 is calculated by the library, and here the same total is added up from
    // the lines. EXPECT_DOUBLE_EQ allows for the tiny rounding differences of adding doubles.
    double sum = 0;
    for (auto& l : lines) sum += std::get<double>(l[0]);
    std::vector<Cell> header;
    ASSERT_EQ(c_.getRecordCols(36, {{1, "1"}, {3, "SO1001"}}, {60}, "-", header), kOk);
    EXPECT_DOUBLE_EQ(std::get<double>(header[0]), sum);
    ASSERT_EQ(c_.getRecordCols(18, {{1, "C10000"}}, {59}, "-", header), kOk);
    EXPECT_GT(std::get<double>(header[0]), 0.0);
}

TEST_F(DemoCompany, AnswersTheModulesFilterForms) {
    EXPECT_EQ(rows(36, {{1, "0"}, {3, ""}, {79, "@**"},
                        {50000, "0"}}),
              1u);  // the marked quote is hidden
    // The @ makes the comparison ignore case and each * stands for any text, so this finds every
    // header with "cannon" somewhere in field 79.
    EXPECT_EQ(rows(36, {{79, "@*cannon*"}}), 7u);
    // The quotes make the parentheses part of the text instead of filter syntax.
    EXPECT_EQ(rows(3, {{1, "'7D(X)'"}}), 1u);
    EXPECT_EQ(rows(50004, {{1, "jdoe"}, {4, "Yes"}}), 2u);
    EXPECT_EQ(rows(27, {{1, "*"}, {3, "@*bicycle*"}, {54, "No"}}), 2u);
    // The range is open at the lower end, and its date is written as month, day and year.
    EXPECT_EQ(rows(309, {{1, "S-ORD"}, {3, "..12/31/2099"}, {9, "Yes"}}), 1u);
    // '' matches only records whose field is blank, unlike an empty expression, which does not
    // filter at all. RETAIL|'' takes records with RETAIL or with a blank value.
    EXPECT_EQ(rows(28, {{1, "1000"}, {2, "RETAIL|''"}, {5400, "''"}, {3, "''"}}), 2u);
    EXPECT_EQ(rows(37, {{1, "1"}, {3, "SO1002"}, {58, "<>0"}}), 1u);
}

TEST_F(DemoCompany, TakesDocumentNumbersFromItsSeries) {
    std::string number;
    ASSERT_EQ(c_.putDocument("SHOP-ORD", 36, {1, 3, 2, 22}, {1, std::string("%%DocNo%%"), std::string("C10000"), std::string("Order %%DocNo%%")},
                             37, {1, 3, 4, 5, 6, 15}, {{1, std::string("%%DocNo%%"), 10000, 2, std::string("1000"), 1.0}}, number),
              kOk);
    // The result depends on the last number used in the demo data, so a change of this series
    // there must be followed here.
    EXPECT_EQ(number, "WO1001");
    // The series CLOSED exists but has no line to draw from, so the code is kNoNumber and not
    // kFailed.
    EXPECT_EQ(c_.putDocument("CLOSED", 36, {1, 3}, {1, std::string("%%DocNo%%")}, 0, {}, {}, number), kNoNumber);
}

// Where the numbers of a series end up, by the kind of number that a setup field
// names the series for: the document itself, its lines and comments, the
// documents and entries that copy its number.
using Holders = std::vector<std::pair<int32_t, int32_t>>;  // table, field

// Takes the first list by value and extends the copy, so shared lists such as salesDocuments stay
// unchanged when they are combined.
Holders operator+(Holders a, const Holders& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// These constants are initialized in the order they are written, so a list must stand above the
// lists and the table that are built from it.
const Holders salesDocuments{{36, 3}, {37, 3}, {44, 2}};
const Holders salesOrders = salesDocuments + Holders{{110, 44}, {111, 65}, {112, 44}, {203, 6}};
const Holders postedSalesInvoices{{112, 3}, {113, 3}, {21, 6},   {32, 6},   {203, 6},  {36, 63},
                                  {36, 65}, {110, 63}, {110, 65}, {112, 63}, {112, 65}};
const Holders postedSalesCrMemos{{114, 3}, {115, 3}, {21, 6}, {32, 6}, {36, 63}, {36, 65}, {114, 63}, {114, 65}};
const Holders postedShipments{{110, 3},  {111, 3},  {32, 6},   {36, 62},  {36, 64},  {110, 62},
                              {110, 64}, {112, 62}, {112, 64}, {37, 63}, {113, 63}, {115, 63}};
const Holders purchaseDocuments{{38, 3}, {39, 3}, {43, 2}};
const Holders purchaseOrders = purchaseDocuments + Holders{{121, 65}};
const Holders postedPurchInvoices{{122, 3}, {123, 3}, {25, 6}, {32, 6}, {38, 63}, {38, 65}, {122, 63}, {122, 65}};
const Holders postedPurchCrMemos{{124, 3}, {125, 3}, {25, 6}, {32, 6}, {38, 63}, {38, 65}, {124, 63}, {124, 65}};
const Holders receipts{{120, 3},  {121, 3},  {32, 6},   {38, 62},  {38, 64},  {120, 62},
                       {120, 64}, {122, 62}, {122, 64}, {39, 63}, {123, 63}, {125, 63}};

struct SeriesUse {
    const char* what;
    int32_t setupTable, setupField;  // every record of the setup table names its series here
    Holders holders;
};

// Each row ties a setup field to the places that can hold its numbers. A new setup field for a
// series needs a row here: if its series is open and named by no other row, the last check of the
// test below fails.
const SeriesUse seriesUses[] = {
    {"customers", 50003, 10, {{18, 1}}},
    {"sales quotes", 50003, 11, salesDocuments},
    {"sales orders", 50003, 12, salesOrders},
    {"sales invoices", 50003, 13, salesDocuments},
    {"posted sales invoices", 50003, 14, postedSalesInvoices},
    {"sales credit memos", 50003, 15, salesDocuments},
    {"posted sales credit memos", 50003, 16, postedSalesCrMemos},
    {"posted sales shipments", 50003, 17, postedShipments},
    {"prospects", 50003, 20, {{5000, 1}, {5008, 2}}},
    {"vendors", 50003, 30, {{23, 1}}},
    {"purchase quotes", 50003, 31, purchaseDocuments},
    {"purchase orders", 50003, 32, purchaseOrders},
    {"purchase invoices", 50003, 33, purchaseDocuments},
    {"posted purchase invoices", 50003, 34, postedPurchInvoices},
    {"purchase credit memos", 50003, 35, purchaseDocuments},
    {"posted purchase credit memos", 50003, 36, postedPurchCrMemos},
    {"posted purchase receipts", 50003, 37, receipts},
    {"items", 50003, 40, {{27, 1}}},
    {"resources", 50003, 50, {{156, 1}}},
    {"shop orders", 311, 11, salesOrders},
    {"shop posted invoices", 311, 13, postedSalesInvoices},
    {"shop posted shipments", 311, 16, postedShipments},
    {"cash journal", 232, 7, {{81, 7}, {21, 6}, {25, 6}}},
    {"item journal", 233, 5, {{83, 7}, {32, 6}}},
};

// A series counts up the last run of digits of its numbers, so a value can
// only ever be drawn when it has the same text around such a run.
struct NumberShape {
    // The text before and after the last digit run. For "S24-001X" head is "S24-" and tail is "X";
    // the earlier digits 24 belong to the head because they do not count up.
    std::string head, tail;
    explicit NumberShape(const std::string& sample) {
        size_t end = sample.find_last_of("0123456789");
        // If the sample begins with its digit run, find_last_not_of returns npos, and adding 1
        // wraps it to 0, which gives an empty head.
        size_t begin = end == std::string::npos ? 0 : sample.find_last_not_of("0123456789", end) + 1;
        head = sample.substr(0, begin);
        tail = end == std::string::npos ? sample : sample.substr(end + 1);
    }
    // The digit run of a value of this shape, without leading zeros; nullopt for another shape.
    std::optional<std::string> digits(const std::string& value) const {
        // The length check demands at least one character between head and tail, and keeps the two
        // from overlapping in a short value.
        if (value.size() <= head.size() + tail.size() || !value.starts_with(head) || !value.ends_with(tail))
            return std::nullopt;
        std::string run = value.substr(head.size(), value.size() - head.size() - tail.size());
        if (run.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        // Leading zeros go, but one digit always stays: "0099" becomes "99" and "000" becomes "0",
        // because the count is capped at the size less one.
        run.erase(0, std::min(run.find_first_not_of('0'), run.size() - 1));
        return run;
    }
};

// Compares digit runs as text, so no length can overflow an integer. The longer run is the larger
// number, as with 99 and 100; this holds only for runs without leading zeros, as digits() returns
// them.
bool numericallyLess(const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The test reads all series lines, follows each setup field to its series, and compares every
// number held in the listed fields with what the open lines of that series can still draw.
TEST_F(DemoCompany, EverySeriesDrawsNumbersThatNoRecordHolds) {
    struct Line {
        std::string start, last;
        bool open;
    };
    std::map<std::string, std::vector<Line>> lines;
    std::vector<std::vector<Cell>> r;
    ASSERT_EQ(c_.getRecordsetCols(309, {}, {1, 4, 8, 9}, r), kOk);
    for (auto& row : r)
        lines[std::get<std::string>(row[0])].push_back(
            {std::get<std::string>(row[1]), std::get<std::string>(row[2]), std::get<bool>(row[3])});
    ASSERT_EQ(c_.getRecordsetCols(308, {}, {1}, r), kOk);
    // Each series must have at least one line, open or not.
    for (auto& row : r) EXPECT_TRUE(lines.count(std::get<std::string>(row[0]))) << std::get<std::string>(row[0]);

    // Collects the codes that some setup record names, for the closing check on open series.
    std::set<std::string> named;
    for (const SeriesUse& use : seriesUses) {
        SCOPED_TRACE(use.what);
        ASSERT_EQ(c_.getRecordsetCols(use.setupTable, {}, {use.setupField}, r), kOk);
        ASSERT_FALSE(r.empty());
        for (auto& setup : r) {
            const std::string code = std::get<std::string>(setup[0]);
            ASSERT_FALSE(code.empty()) << use.setupTable << "." << use.setupField << " names no series";
            named.insert(code);
            // The check also guards the loop below, where lines[code] would quietly add an empty
            // entry for an unknown code and then check nothing.
            ASSERT_TRUE(lines.count(code)) << code << " has no series line";
            for (const Line& line : lines[code]) {
                // A line that is not open draws no numbers, so values that fit it cannot collide.
                if (!line.open) continue;
                NumberShape shape(line.start);
                // The series draws numbers above its last number used, or from its starting number on.
                const std::optional<std::string> mark = shape.digits(line.last.empty() ? line.start : line.last);
                ASSERT_TRUE(mark) << code << ": the last number used " << line.last << " is not shaped like "
                                  << line.start;
                for (auto [table, field] : use.holders) {
                    std::vector<std::vector<Cell>> held;
                    ASSERT_EQ(c_.getRecordsetCols(table, {}, {field}, held), kOk) << table << "." << field;
                    for (auto& h : held) {
                        const std::string value = std::get<std::string>(h[0]);
                        auto d = shape.digits(value);
                        // A value with other text around its digits can never be drawn from this
                        // line.
                        if (!d) continue;
                        // The last number used is already taken, so only values above it collide:
                        // after WO1000 a held WO1001 is an error and a held WO1000 is not. On an
                        // unused line the starting number itself comes next, so it counts as
                        // drawable too.
                        bool drawable = line.last.empty() ? !numericallyLess(*d, *mark) : numericallyLess(*mark, *d);
                        EXPECT_FALSE(drawable) << code << " (last used '" << line.last << "', starting " << line.start
                                               << ") can still draw " << value << ", which " << table << "." << field
                                               << " holds";
                    }
                }
            }
        }
    }
    // A series that no setup names could not be checked against the records it numbers.
    for (const auto& [code, ls] : lines) {
        // One open line is enough to require a setup that names the series; a series whose lines
        // are all closed may go unnamed.
        bool open = std::ranges::any_of(ls, [](const Line& l) { return l.open; });
        EXPECT_TRUE(!open || named.count(code)) << code << " is open, but no setup names it";
    }
}

}  // namespace
}  // namespace quellon::erp::test
