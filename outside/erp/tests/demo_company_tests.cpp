// The demo company builds with the tool and answers the reads the modules make.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/cfront_client.h"
#include "tests/test_support.h"

namespace quellon::erp::test {
namespace {

class DemoCompany : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        std::string cmd = std::string(ERP_TOOL) + " build " + ERP_DEMO_MANIFEST + " " + dir_->path() + "/demo.db";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    static void TearDownTestSuite() { delete dir_; }
    DemoCompany() : c_(CFrontClient::get()) {
        setenv("QUELLON_ERP_DIR", dir_->path().c_str(), 1);
        EXPECT_TRUE(c_.open("demo", "QUELLON", "demo", "Demo Company"));
    }
    ~DemoCompany() override { c_.close(); }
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
    for (auto [filter, expected] : {std::pair{"BLUE", 7.0}, {"RED", 0.0}, {"", 7.0}}) {
        ASSERT_EQ(c_.getRecordCols(27, {{1, "1000"}, {67, filter}}, {68}, "-", stock), kOk);
        EXPECT_EQ(stock, std::vector<Cell>{expected}) << filter;
    }
    ASSERT_EQ(c_.getRecordCols(27, {{1, "1001"}, {67, "BLUE|RED"}}, {68}, "-", stock), kOk);
    EXPECT_EQ(stock, std::vector<Cell>{8.0});
    std::vector<std::vector<Cell>> lines;
    ASSERT_EQ(c_.getRecordsetCols(37, {{1, "1"}, {3, "SO1001"}}, {29}, lines), kOk);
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
    EXPECT_EQ(rows(36, {{79, "@*cannon*"}}), 5u);
    EXPECT_EQ(rows(3, {{1, "'7D(X)'"}}), 1u);
    EXPECT_EQ(rows(50004, {{1, "jdoe"}, {4, "Yes"}}), 2u);
    EXPECT_EQ(rows(27, {{1, "*"}, {3, "@*bicycle*"}, {54, "No"}}), 2u);
    EXPECT_EQ(rows(309, {{1, "S-ORD"}, {3, "..12/31/2099"}, {9, "Yes"}}), 1u);
    EXPECT_EQ(rows(28, {{1, "1000"}, {2, "RETAIL|''"}, {5400, "''"}, {3, "''"}}), 2u);
    EXPECT_EQ(rows(37, {{1, "1"}, {3, "SO1002"}, {58, "<>0"}}), 1u);
}

TEST_F(DemoCompany, TakesDocumentNumbersFromItsSeries) {
    std::string number;
    ASSERT_EQ(c_.putDocument("SHOP-ORD", 36, {1, 3, 2, 22}, {1, std::string("%%DocNo%%"), std::string("C10000"), std::string("Order %%DocNo%%")},
                             37, {1, 3, 4, 5, 6, 15}, {{1, std::string("%%DocNo%%"), 10000, 2, std::string("1000"), 1.0}}, number),
              kOk);
    EXPECT_EQ(number, "WO1001");
    EXPECT_EQ(c_.putDocument("CLOSED", 36, {1, 3}, {1, std::string("%%DocNo%%")}, 0, {}, {}, number), kNoNumber);
}

}  // namespace
}  // namespace quellon::erp::test
