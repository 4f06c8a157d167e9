// Sales tax forwards and backwards on the tax areas of the fixture company:
// every worked example, the conditions that skip the reads, dates, groups,
// the currency factor, the order check and the failures.
#include "modules/validation/sales/tests/sales_fixture.h"

namespace quellon::modules::testing {
namespace {

class SalesTax : public SalesFixture {};

TEST_F(SalesTax, ForwardAndReverseExamples) {
    struct Case {
        const char* area;
        const char* group;
        bool liable;
        Variant date;
        double amount, quantity, factor, tax;
        double inclTax, reverse;
    };
    const Variant none;
    const Variant later = Date{73051};  // 2099-12-31
    const Case cases[] = {
        // one jurisdiction, 5 % without maximum
        {"A5", "TG", true, none, 100, 0, 0, 5, 105, 100},
        // maximum 200: 5 % below, 2 % above, both signs, exactly at the maximum
        {"AMAX", "TG", true, none, 300, 0, 0, 12, 312, 300},
        {"AMAX", "TG", true, none, -300, 0, 0, -12, -312, -300},
        {"AMAX", "TG", true, none, 200, 0, 0, 10, 210, 200},
        // 0.5 per unit beside the 5 %; a quantity alone still reads the details
        {"AQ", "TG", true, none, 100, 10, 0, 10, 110, 100},
        {"AQ", "TG", true, none, 0, 10, 0, 5, 5, 0},
        // the second jurisdiction taxes the first one's tax
        {"ATOT", "TG", true, none, 100, 0, 0, 15.5, 115.5, 100},
        // the same calculation order without tax on tax: the normal result
        {"ASAMEN", "TG", true, none, 100, 0, 0, 15, 115, 100},
        // today limits the effective date of an Empty tax date; a later date takes the later detail
        {"ADATE", "TG", true, none, 100, 0, 0, 5, 105, 100},
        {"ADATE", "TG", true, later, 100, 0, 0, 50, 150, 100},
        // blank-group details match every group; of several matches the last one counts
        {"AGRP", "TG", true, none, 100, 0, 0, 7, 107, 100},
        {"AGRP", "OTHER", true, none, 100, 0, 0, 5, 105, 100},
        // the currency factor scales the base before the maximum and the unit taxes
        {"AMAX", "TG", true, none, 150, 0, 200, 6, 156, 150},
        {"AQ", "TG", true, none, 100, 10, 200, 7.5, 107.5, 100},
        // always rounded to 0.01
        {"A5", "TG", true, none, 33.33, 0, 0, 1.67, 34.995, 33.33},
        // an area without lines: no tax; the reverse rounds the amount
        {"NOLINES", "TG", true, none, 100, 0, 0, 0, 105.456, 105.46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.area) + " " + std::to_string(c.amount));
        prepare(header(), line());
        EXPECT_DOUBLE_EQ(module->CalculateTax(c.area, c.group, c.liable, c.date, c.amount, c.quantity, c.factor), c.tax);
        EXPECT_DOUBLE_EQ(
            module->ReverseCalculateTax(c.area, c.group, c.liable, c.date, c.inclTax, c.quantity, c.factor), c.reverse);
        EXPECT_EQ(module->stopLabel, "");
    }
    EXPECT_TRUE(logged().empty());
}

TEST_F(SalesTax, NoTaxWithoutAreaGroupLiabilityOrAmount) {
    struct Case {
        const char *area, *group;
        bool liable;
        double amount, quantity;
    };
    const Case cases[] = {{"", "TG", true, 100, 1}, {"A5", "", true, 100, 1}, {"A5", "TG", false, 100.555, 1},
                          {"A5", "TG", true, 0, 0}};
    for (const Case& c : cases) {
        prepare(header(), line());
        forget();
        EXPECT_EQ(module->CalculateTax(c.area, c.group, c.liable, {}, c.amount, c.quantity, 0), 0);
        EXPECT_EQ(module->ReverseCalculateTax(c.area, c.group, c.liable, {}, c.amount, c.quantity, 0), c.amount);
        EXPECT_TRUE(calls().empty()) << c.area << c.group;
    }
}

TEST_F(SalesTax, TaxOnTaxWithBrokenOrderStops) {
    prepare(header(), line());
    EXPECT_EQ(module->CalculateTax("ASAME", "TG", true, {}, 100, 0, 0), 0);
    EXPECT_EQ(module->stopLabel, "CalculateTax-A");
    EXPECT_EQ(pendingValues(), "ASAME");
    prepare(header(), line());
    EXPECT_EQ(module->ReverseCalculateTax("ASAME", "TG", true, {}, 115.5, 0, 0), 0);
    EXPECT_EQ(module->stopLabel, "ReverseCalculateTax-A");
    EXPECT_EQ(pendingValues(), "ASAME");
    // a pending label: nothing read, 0
    forget();
    EXPECT_EQ(module->CalculateTax("A5", "TG", true, {}, 100, 0, 0), 0);
    EXPECT_EQ(module->ReverseCalculateTax("A5", "TG", true, {}, 105, 0, 0), 0);
    EXPECT_TRUE(calls().empty());
}

TEST_F(SalesTax, ReadsFiltersExactly) {
    prepare(header(), line());
    forget();
    module->CalculateTax("A5", "T*", true, {}, 100, 0, 0);
    ASSERT_EQ(calls().size(), 3u);
    EXPECT_EQ(calls()[0], "GetRecordsetCols 319 [1:A5]");
    EXPECT_TRUE(calls()[1].starts_with("GetRecordCols 322 [1:J5] [2:''|'T*'] [3:0] [7:<=")) << calls()[1];
    EXPECT_TRUE(calls()[2].starts_with("GetRecordCols 322 [1:J5] [2:''|'T*'] [3:1]")) << calls()[2];
}

TEST_F(SalesTax, FailuresTakeTheErrorPath) {
    // ten maxima need eleven segments backwards; forwards there is no limit
    prepare(header(), line());
    EXPECT_DOUBLE_EQ(module->CalculateTax("A11", "TG", true, {}, 100, 0, 0), 10);
    forget();
    EXPECT_EQ(module->ReverseCalculateTax("A11", "TG", true, {}, 1000, 0, 0), 0);
    EXPECT_EQ(module->stopLabel, "");
    EXPECT_THAT(logged(), ElementsAre("2|QLTellmarValidate.Validate.ReverseCalculateTax|A tax area needs more than 10 "
                                      "tax segments"));
    // a connector error on the tax area lines or a detail
    for (auto [operation, table, method] : {std::tuple{"GetRecordsetCols", 319, "GetRecordsetCols"},
                                            std::tuple{"GetRecordCols", 322, "GetRecordCols"}}) {
        gateway->failOperation = operation;
        gateway->failTable = table;
        gateway->failCode = 4004;
        forget();
        EXPECT_EQ(module->CalculateTax("A5", "TG", true, {}, 100, 0, 0), 0);
        EXPECT_EQ(module->ReverseCalculateTax("A5", "TG", true, {}, 105, 0, 0), 0);
        const std::string text = "Error 4004 - C/FRONT exception (" + std::string(method) + ", Table " +
                                 std::to_string(table) + ")";
        EXPECT_THAT(logged(), ElementsAre("2|QLTellmarValidate.Validate.CalculateTax|" + text,
                                          "2|QLTellmarValidate.Validate.ReverseCalculateTax|" + text));
        EXPECT_EQ(module->stopLabel, "");
    }
    gateway->failOperation.clear();
}

}  // namespace
}  // namespace quellon::modules::testing
