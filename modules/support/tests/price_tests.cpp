// The price calculator on the fixture companies, through the real connector
// pool: prices, discounts, currencies, VAT, texts, discount tables, failures.
#include <charconv>
#include <chrono>
#include <map>

#include "erp/pool/qap_service.h"
#include "modules/support/price.h"
#include "modules/support/tests/price_pool.h"
#include "modules/support/tests/shop_doubles.h"
#include "platform/automation/convert.h"
#include "platform/os/clock.h"

namespace quellon::modules::testing {
namespace {

// Ends the pool services after the last test. They outlive the single tests because starting a
// process per test would cost far more.
class PoolEnvironment : public ::testing::Environment {
public:
    void TearDown() override { PricePool::shutDown(); }
};
// Registration happens while statics are initialised, before the tests run. GoogleTest takes
// ownership of the object, so nothing here deletes it; the variable exists just to make the call
// happen.
[[maybe_unused]] ::testing::Environment* const poolEnvironment =
    ::testing::AddGlobalTestEnvironment(new PoolEnvironment);

// to_chars gives the shortest text that reads back as the same double, without regard to the
// locale. The tables can therefore hold plain texts such as 85.5 and compare them exactly. That
// shortest form fits well within 64 characters.
std::string number(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, end);
}
std::string shown(Currency c) { return number(currencyToDouble(c)); }
std::string shown(bool b) { return b ? "true" : "false"; }
// Empty is shown as <empty> to keep it apart from an empty text: the tables expect QtyDiscCode to
// be "" for item I4 but <empty> for customer C4.
std::string shown(const Variant& v) { return v.isArray() ? show(v) : v.isEmpty() ? "<empty>" : v.toText(); }

// Every result property by name, as text.
std::map<std::string, std::string> results(const shop::CMPrice& p) {
    // The names let a test list just the properties it cares about. CurrencyFactor is a plain
    // double and goes through number() directly, while the money values are converted from
    // Currency first.
    return {
        {"LineAmount", shown(p.LineAmount())},
        {"LineAmountIncVAT", shown(p.LineAmountIncVAT())},
        {"LineAmountIncVATLCY", shown(p.LineAmountIncVATLCY())},
        {"CustItemDiscAllowed", shown(p.CustItemDiscAllowed())},
        {"CustItemDiscPct", shown(p.CustItemDiscPct())},
        {"CurrencyFactor", number(p.CurrencyFactor())},
        {"ExtendedText", shown(p.ExtendedText())},
        {"InvDisc", shown(p.InvDisc())},
        {"InvDiscAllowed", shown(p.InvDiscAllowed())},
        {"ItemDescription", shown(p.ItemDescription())},
        {"ItemDescription2", shown(p.ItemDescription2())},
        {"LineDiscAmount", shown(p.LineDiscAmount())},
        {"LineDiscPct", shown(p.LineDiscPct())},
        {"QtyDiscCode", shown(p.QtyDiscCode())},
        {"QtyDiscPct", shown(p.QtyDiscPct())},
        {"QtyDisc", shown(p.QtyDisc())},
        {"QtyDiscAllowed", shown(p.QtyDiscAllowed())},
        {"UnitCostLCY", shown(p.UnitCostLCY())},
        {"UnitCost", shown(p.UnitCost())},
        {"UnitOfMeasure", shown(p.UnitOfMeasure())},
        {"UnitPrice", shown(p.UnitPrice())},
        {"UnitVAT", shown(p.UnitVAT())},
        {"UnitPriceIncVAT", shown(p.UnitPriceIncVAT())},
        {"BaseUnitPrice", shown(p.BaseUnitPrice())},
        {"LineVATAmount", shown(p.LineVATAmount())},
        {"VATCalcType", shown(p.VATCalcType())},
        {"VATPct", shown(p.VATPct())},
    };
}

class PriceTest : public ShopTest {
protected:
    void SetUp() override {
        using namespace std::chrono;
        // The date filters and exchange rates depend on today, so the clock stands at 15 January
        // 2003, 9:00. TearDown takes it away again, or it would carry over into later tests.
        os::setClock([] { return sys_days{year{2003} / January / 15} + hours{9}; });
        // Starting values for the tests: no extra discount, and no key definitions read. The price
        // table overrides Discount for each of its cases.
        setInitValue("Discount", "0");
        setInitValue("NaviYes", "Yes");
        setInitValue("Keys", "no");
    }
    void TearDown() override { os::setClock({}); }

    // A library of its own on the company's pool, bound to the module.
    shop::CMPrice& priceOn(const std::string& company) {
        // The proxy sits between the library and the real service. It records the calls, and a
        // test can answer some of them itself through its answer hook.
        pool = make<ConnectorProxy>(PricePool::service(company));
        globals->add("NF20Gateway", pool);
        library = std::make_unique<shop::CMLibrary>(shop::Deliverable::ISCNav20);
        EXPECT_TRUE(library->SetParent(module));
        // Lines logged while binding are dropped, so a test sees only what the calculation logs.
        log->lines.clear();
        return *library->PriceObject();
    }
    // Needs a priceOn() before it, which sets pool. The recorded calls are cleared after the
    // inputs are set, so pool->calls holds those of this calculation alone. The log is not
    // cleared; tests that calculate again after a failure do that themselves.
    bool calculate(shop::CMPrice& p, const char* customer, const char* item, const Variant& quantity) {
        p.PriceCustomerNo(customer);
        p.PriceItemNo(item);
        p.PriceQuantity(quantity);
        pool->calls.clear();
        return p.Calculate();
    }

    Ref<ConnectorProxy> pool;
    std::unique_ptr<shop::CMLibrary> library;
};

// One calculation and the results that matter for it. The quantity is a Variant because it may
// come as a text, and expected may name only a few properties, the rest going unchecked.
struct PriceCase {
    const char* name;
    const char* company;
    const char* customer;
    const char* item;
    Variant quantity;
    const char* discount;  // the init value "Discount"
    std::vector<std::pair<const char*, const char*>> expected;
};

TEST_F(PriceTest, PricesOfTheFixtureCompanies) {
    // In Added the discounts are summed: 10% and 5% make 15%, so 100 becomes 85. In Compound they
    // follow one another: 100 x 0.9 x 0.95 = 85.5, or 14.5%. A CurrencyFactor of 2500 means 25
    // local units to one of the currency, so 50 becomes 2 and 2.5 becomes 62.5 in local currency.
    // Totals build on rounded parts: in the last case 3 x 2.5 = 7.5 becomes 8, and 2.5 + 1 = 3.5
    // becomes 4.
    const PriceCase cases[] = {
        {"discounts added, item's own price",
         "Added", "C1", "I1", 10, "0",
         {{"BaseUnitPrice", "100"}, {"QtyDiscPct", "10"}, {"CustItemDiscPct", "5"}, {"UnitPrice", "85"},
          {"LineDiscPct", "15"}, {"LineDiscAmount", "150"}, {"VATPct", "25"}, {"VATCalcType", "0"},
          {"UnitVAT", "21.25"}, {"UnitPriceIncVAT", "106.25"}, {"LineAmount", "850"}, {"LineVATAmount", "212.5"},
          {"LineAmountIncVAT", "1062.5"}, {"LineAmountIncVATLCY", "1062.5"}, {"UnitCostLCY", "60"}, {"UnitCost", "60"},
          {"CurrencyFactor", "0"}, {"CustItemDiscAllowed", "true"}, {"QtyDiscAllowed", "true"},
          {"QtyDiscCode", "QD1"}, {"QtyDisc", "5,Piece,4;10,Piece,10"}, {"InvDiscAllowed", "true"},
          {"InvDisc", ",0,2,0;,1000,3,0"}, {"UnitOfMeasure", "Piece"}, {"ItemDescription", "Bicycle"},
          {"ItemDescription2", "City model"}, {"ExtendedText", "A<br>B<br>C"}}},
        {"the init value Discount adds to the others",
         "Added", "C1", "I1", 10, "5",
         {{"UnitPrice", "80"}, {"LineDiscPct", "20"}, {"LineDiscAmount", "200"}, {"LineAmount", "800"}}},
        {"a quantity below every discount step, given as text",
         "Added", "C1", "I1", "3", "0",
         {{"QtyDiscPct", "0"}, {"UnitPrice", "95"}, {"LineDiscPct", "5"}, {"LineAmount", "285"}}},
        {"the bill-to customer's fields",
         "Added", "C2", "I1", 10, "0",
         {{"UnitPrice", "85"}, {"VATPct", "25"}, {"QtyDiscAllowed", "true"}, {"InvDisc", ",0,1,0"}}},
        {"VAT type 2, no quantity-discount table, an expired text",
         "Added", "C1", "I4", 2, "0",
         {{"VATCalcType", "2"}, {"VATPct", "0"}, {"UnitVAT", "0"}, {"LineVATAmount", "0"}, {"UnitPrice", "40"},
          {"UnitPriceIncVAT", "40"}, {"LineAmount", "80"}, {"LineAmountIncVAT", "80"}, {"QtyDiscAllowed", "false"},
          {"QtyDisc", "<empty>"}, {"QtyDiscCode", ""}, {"InvDiscAllowed", "false"}, {"InvDisc", "<empty>"},
          {"ExtendedText", ""}}},
        {"texts in the customer's translation",
         "Added", "C4", "I1", 1, "0",
         {{"ItemDescription", "Fahrrad"}, {"ItemDescription2", "Stadtrad"}, {"UnitOfMeasure", "Stück"},
          {"ExtendedText", "Deutsch"}, {"QtyDiscAllowed", "false"}, {"QtyDiscCode", "<empty>"}}},
        {"no text in the customer's language: the one for all languages",
         "Added", "C4", "I2", 1, "0",
         {{"ExtendedText", "All languages"}, {"UnitOfMeasure", ""}, {"ItemDescription", "Bell"}}},
        {"no text in the customer's language and none for all languages",
         "Added", "C4", "I3", 1, "0", {{"ExtendedText", ""}, {"UnitOfMeasure", "BOX"}}},
        {"no language: any blank-language text",
         "Added", "C1", "I3", 1, "0", {{"ExtendedText", "Blank only"}, {"InvDiscAllowed", "false"}}},
        {"four decimals, and a total discount below 0 that changes nothing",
         "Added", "C4", "I8", 1, "-3",
         {{"UnitPrice", "1.2346"}, {"BaseUnitPrice", "1.2346"}, {"LineDiscPct", "-3"}, {"LineDiscAmount", "0"}}},
        {"an item without unit: the quantity-discount table carries an empty unit",
         "Added", "C1", "I2", 1, "0", {{"QtyDisc", "1,,2"}, {"QtyDiscPct", "2"}, {"UnitOfMeasure", ""}}},

        // A company without general ledger setup: the local currency's amounts to 0.01 (21.375 is 21.38), unit prices not.
        {"discounts one after the other",
         "Compound", "D0", "I1", 10, "0",
         {{"BaseUnitPrice", "100"}, {"UnitPrice", "85.5"}, {"LineDiscPct", "14.5"}, {"LineDiscAmount", "145"},
          {"LineAmount", "855"}, {"UnitVAT", "21.38"}, {"LineVATAmount", "213.75"}, {"UnitPriceIncVAT", "106.88"},
          {"LineAmountIncVAT", "1068.75"}}},
        {"local currency: amounts to the setup's 0.05, the unit price to the default unit-amount precision",
         "Added", "C1", "I1", 1, "0.33",
         {{"UnitPrice", "94.67"}, {"LineAmount", "94.65"}, {"UnitVAT", "23.65"}, {"LineVATAmount", "23.65"},
          {"UnitPriceIncVAT", "118.3"}, {"LineAmountIncVAT", "118.3"}, {"LineAmountIncVATLCY", "118.3"}}},
        {"a local price record converted at the rate up to today",
         "Compound", "E1", "I6", 1, "0",
         {{"CurrencyFactor", "2500"}, {"UnitPrice", "2"}, {"BaseUnitPrice", "2"}, {"UnitVAT", "0.5"},
          {"UnitPriceIncVAT", "2.5"}, {"LineAmountIncVAT", "2.5"}, {"LineAmountIncVATLCY", "62.5"},
          {"UnitCostLCY", "25"}, {"UnitCost", "1"}, {"CustItemDiscAllowed", "false"}}},
        {"the item's own price converted",
         "Compound", "E1", "I7", 1, "0",
         {{"UnitPrice", "2"}, {"CustItemDiscAllowed", "true"}, {"CustItemDiscPct", "0"}}},
        {"no price at all: nothing to convert or discount",
         "Compound", "E1", "I9", 1, "0",
         {{"UnitPrice", "0"}, {"CustItemDiscAllowed", "true"}, {"LineDiscPct", "0"}, {"UnitCost", "0"}}},
        {"a price in the customer's currency",
         "Compound", "E1", "I5", 1, "0", {{"UnitPrice", "7.5"}, {"CurrencyFactor", "2500"}}},
        {"a currency without rate: local prices, its precisions",
         "Compound", "G1", "I6", 3, "0",
         {{"CurrencyFactor", "0"}, {"UnitPrice", "50"}, {"LineAmount", "150"}, {"UnitVAT", "12.5"},
          {"UnitCost", "25"}, {"LineAmountIncVATLCY", "187.5"}}},
        {"a relational currency",
         "Compound", "X1", "I6", 1, "0", {{"CurrencyFactor", "1250"}, {"UnitPrice", "4"}, {"UnitCost", "2"}}},
        {"rounding to the currency's precisions",
         "Compound", "R1", "I5", 3, "0",
         {{"UnitPrice", "2.5"}, {"LineAmount", "8"}, {"UnitVAT", "1"}, {"LineVATAmount", "2"},
          {"UnitPriceIncVAT", "4"}, {"LineAmountIncVAT", "10"}, {"LineDiscPct", "0"}, {"UnitCost", "1.2"}}},
    };
    for (const PriceCase& c : cases) {
        setInitValue("Discount", c.discount);
        // Each case gets a new library and price object, so no result can be left over from the
        // case before.
        shop::CMPrice& price = priceOn(c.company);
        // A failed calculation ends the test here, with the log lines printed, since the results
        // would mean nothing.
        ASSERT_TRUE(calculate(price, c.customer, c.item, c.quantity)) << c.name << "\n" << ::testing::PrintToString(lines());
        std::map<std::string, std::string> got = results(price);
        // at() throws on a name that results() does not have, so a misspelt property cannot pass
        // unnoticed.
        for (const auto& [property, value] : c.expected) EXPECT_EQ(got.at(property), value) << c.name << ": " << property;
        EXPECT_THAT(lines(), IsEmpty()) << c.name;
    }
}

TEST_F(PriceTest, TheDiscountTablesHaveTheirShapes) {
    shop::CMPrice& price = priceOn("Added");
    ASSERT_TRUE(calculate(price, "C1", "I1", 10));
    const SafeArray& qty = price.QtyDisc().array();
    // Rows come first, then columns, each as lower bound and count: two discount steps of three
    // values here, and two rows of four for the invoice discount below.
    EXPECT_EQ(qty.bounds(), (std::vector<SafeArray::Bound>{{0, 2}, {0, 3}}));
    const SafeArray& inv = price.InvDisc().array();
    EXPECT_EQ(inv.bounds(), (std::vector<SafeArray::Bound>{{0, 2}, {0, 4}}));
    // A percentage from a discount record is a double; compare the 16-bit 0 further down, where
    // none was read.
    EXPECT_EQ(price.QtyDiscPct().type(), VarType::R8);

    // What the reset puts in: a 16-bit 0 where no discount record was read.
    ASSERT_TRUE(calculate(price, "C4", "I3", 1));
    EXPECT_EQ(price.QtyDiscPct(), Variant(int16_t(0)));
    EXPECT_EQ(price.CustItemDiscPct(), Variant(int16_t(0)));
    // VAT values are typed as read even here, since this calculation found its VAT setup.
    EXPECT_EQ(price.VATCalcType().type(), VarType::I4);
    EXPECT_EQ(price.VATPct().type(), VarType::R8);
}

TEST_F(PriceTest, ResultsBeforeAnyAndAfterTwoCalculations) {
    // This object belongs to no library and has never calculated, yet reading its results must
    // work and give zeros and blanks.
    shop::CMPrice fresh;
    for (const auto& [property, value] : results(fresh))
        EXPECT_TRUE(value == "0" || value == "" || value == "<empty>" || value == "false") << property << "=" << value;

    shop::CMPrice& price = priceOn("Added");
    ASSERT_TRUE(calculate(price, "C1", "I1", 10));
    std::map<std::string, std::string> first = results(price);
    ASSERT_TRUE(calculate(price, "C1", "I1", 10));
    // The second run must not add to the discounts, texts or tables of the first.
    EXPECT_EQ(results(price), first);
}

TEST_F(PriceTest, TheReadsFilterAsTheyShould) {
    shop::CMPrice& price = priceOn("Compound");
    std::map<int32_t, std::string> filters;
    // Here args[0] is the table number and args[1] the filter. Returning true tells the proxy that
    // the call has been answered, so the hook forwards it itself to get real data. A later read of
    // the same table overwrites the earlier filter, so the map ends up with the last one.
    pool->answer = [&](std::string_view member, Args args) {
        filters[args[0].toI4()] = show(args[1]);
        pool->forward(member, args);
        return true;
    };
    ASSERT_TRUE(calculate(price, "D0", "I1", 15));
    // The fixed clock's date, month first.
    const std::string today = "01/15/2003";
    // A customer without price group sends the empty filter text for it.
    EXPECT_EQ(filters[28], "(1,I1),(2,),(5400,PCS),(3,''),(4,.." + today + ")");
    // The start date must be today or earlier, and the end date today or later or blank, which is
    // what the part after the bar lets in.
    EXPECT_EQ(filters[279], "(1,2),(2,I1),(3,''),(5,.." + today + "),(6," + today + "..|'')");
    EXPECT_EQ(filters[325], "(1,DOM),(2,STD)");

    filters.clear();
    pool->answer = [&](std::string_view member, Args args) {
        // Table 29 is also read with GetRecordsetCols for the whole discount table. Checking the
        // method keeps that later filter from replacing the one wanted here.
        if (args[0].toI4() == 29 && member == "GetRecordCols") filters[29] = show(args[1]);
        pool->forward(member, args);
        return true;
    };
    ASSERT_TRUE(calculate(price, "D0", "I1", 15));
    // The one read of a quantity-discount step, up to the quantity.
    EXPECT_EQ(filters[29], "(1,QD1),(3,..15)");
}

// The calculation stops at the first step that fails, returns false and logs a single line with
// the reason.
TEST_F(PriceTest, AFailedCalculationLogsOneLineAndKeepsWhatItDidNotReset) {
    struct Case {
        const char* company;
        const char* customer;
        const char* item;
        Variant quantity;
        const char* message;
    };
    // The message names the record that was looked up, not always the one passed in: customer C5
    // fails on 'GONE'. A null quantity is shown as 'Null'.
    const Case cases[] = {
        {"Added", "C1", "NOPE", 1, "Item 'NOPE' not found"},
        {"Added", "NOPE", "I1", 1, "Customer 'NOPE' not found"},
        {"Added", "C5", "I1", 1, "Customer 'GONE' not found"},
        {"Added", "C6", "I1", 1, "VAT Setup not found"},
        {"Bare", "B1", "I1", 1, "Sales Setup not found"},
        {"Added", "C1", "I1", "abc", "Quantity 'abc' is not a number"},
        {"Added", "C1", "I1", Variant::null(), "Quantity 'Null' is not a number"},
        // An item number is that one number, never a pattern.
        {"Added", "C1", "I*", 1, "Item 'I*' not found"},
    };
    for (const Case& c : cases) {
        shop::CMPrice& price = priceOn(c.company);
        // A good calculation first gives the price object values that the failed one can keep or
        // clear. Bare has no sales setup and so cannot supply one.
        if (std::string(c.company) == "Added") {
            ASSERT_TRUE(calculate(price, "C1", "I1", 10));
            log->lines.clear();
        }
        EXPECT_FALSE(calculate(price, c.customer, c.item, c.quantity)) << c.message;
        EXPECT_THAT(lines(), ElementsAre(std::string("2|ISCNav20.CMPrice.Calculate|") + c.message));
        if (std::string(c.company) == "Added") {
            // The reset ran; what no step reached keeps the last calculation's value.
            EXPECT_FALSE(price.QtyDiscAllowed()) << c.message;
            EXPECT_TRUE(price.QtyDisc().isEmpty()) << c.message;
            EXPECT_EQ(shown(price.UnitPrice()), "85") << c.message;
            EXPECT_EQ(price.ExtendedText(), Variant("A<br>B<br>C")) << c.message;
        }
    }
}

TEST_F(PriceTest, ConnectorErrorsAndOddFieldsTakeTheFailurePath) {
    // A service that was never started answers every record call with 4003.
    globals->add("NF20Gateway", make<nf20gate::CQApService>());
    shop::CMLibrary idle{shop::Deliverable::ISCNav20};
    ASSERT_TRUE(idle.SetParent(module));
    log->lines.clear();
    // No connector proxy is used here: the library talks directly to the idle service.
    shop::CMPrice& cold = *idle.PriceObject();
    cold.PriceCustomerNo("C1");
    cold.PriceItemNo("I1");
    EXPECT_FALSE(cold.Calculate());
    EXPECT_EQ(cold.lastReturnCode(), 4003);
    // A read the ERP gave no answer to is no price missing: the command says so.
    EXPECT_TRUE(cold.unanswered());
    // The item, table 27, is read first, so the message names that table and the method used.
    EXPECT_THAT(lines(), ElementsAre("2|ISCNav20.CMPrice.Calculate|Error 4003 - Unknown error (GetRecordCols, Table 27)"));

    // A read of several records that fails names its own method.
    shop::CMPrice& price = priceOn("Added");
    // Returning false leaves a call to the real service. For the set read of table 280 the hook
    // writes 4000 into the return code, passed by reference as args[5], and returns true, so that
    // read never reaches the ERP.
    pool->answer = [](std::string_view member, Args args) {
        if (member != "GetRecordsetCols" || args[0].toI4() != 280) return false;
        args[5].deref() = 4000;
        return true;
    };
    EXPECT_FALSE(calculate(price, "C1", "I1", 1));
    EXPECT_THAT(lines(),
                ElementsAre("2|ISCNav20.CMPrice.Calculate|Error 4000 - Unknown error (GetRecordsetCols, Table 280)"));
    EXPECT_TRUE(price.unanswered());
    // The command that needed the price raises with the reason: ERP_E_NOANSWER, or E_FAIL for any other.
    auto raised = [&] {
        try {
            shop::calculatePrice(price, "I1");
        } catch (const AutomationError& e) {
            EXPECT_EQ(e.description(), "Item price cannot be calculated (item 'I1')");
            return e.code();
        }
        return S_OK;
    };
    EXPECT_EQ(raised(), ERP_E_NOANSWER);
    // A call into a service whose process ended got no answer either.
    pool->answer = [](std::string_view member, Args args) -> bool {
        if (member == "GetRecordCols" && args[0].toI4() == 18) throw AutomationError(RPC_E_DISCONNECTED, "gone");
        return false;
    };
    EXPECT_FALSE(calculate(price, "C1", "I1", 1));
    EXPECT_TRUE(price.unanswered());

    // An item whose invoice-discount flag is no truth value.
    log->lines.clear();
    // The call is forwarded first, so the item record is real, and then one element of the
    // returned array, args[4], is overwritten with a text that cannot become a Boolean.
    pool->answer = [this](std::string_view member, Args args) {
        if (member != "GetRecordCols" || args[0].toI4() != 27) return false;
        pool->forward(member, args);
        args[4].deref().mutableArray().at(5) = "maybe";
        return true;
    };
    EXPECT_FALSE(calculate(price, "C1", "I1", 1));
    EXPECT_THAT(lines(), ElementsAre(MatchesRegex("2\\|ISCNav20\\.CMPrice\\.Calculate\\|.*[Tt]ype mismatch.*")));
    // The ERP did answer and just the value was unusable, so this failure counts as an ordinary
    // one and raises E_FAIL.
    EXPECT_FALSE(price.unanswered());
    EXPECT_EQ(raised(), E_FAIL);
}

// The number of calls matters because each is a round trip to another process. A read added to the
// calculation makes this test fail and must be entered in the list on purpose.
TEST_F(PriceTest, OneCalculationMakesAtMostNineteenConnectorCalls) {
    // A bill-to customer in a relational currency and a language without its
    // own texts, an item with a unit, discounts and no price record: every read there is.
    shop::CMPrice& price = priceOn("Compound");
    ASSERT_TRUE(calculate(price, "Z1", "I1", 10)) << ::testing::PrintToString(lines());
    // 27, 18, 18, 311, 325, 4, 330, 330, 28, 20, 29, 279, 279; 280; 204, 5402, 30; 29, 19.
    std::vector<std::string> expected(13, "GetRecordCols");
    expected.push_back("GetRecordsetCols");
    expected.insert(expected.end(), 3, "GetRecordCols");
    expected.insert(expected.end(), 2, "GetRecordsetCols");
    EXPECT_EQ(pool->calls, expected);
    EXPECT_EQ(pool->calls.size(), 19u);
    EXPECT_EQ(results(price).at("ExtendedText"), "Any");
    EXPECT_EQ(results(price).at("CurrencyFactor"), "1250");

    // The item is read first and the customer second, so an unknown item stops after one call and
    // an unknown customer after two. Both calculations fail, and the returned false is ignored
    // because only the calls count here.
    calculate(price, "Z1", "NOPE", 1);
    EXPECT_EQ(pool->calls.size(), 1u);
    calculate(price, "NOPE", "I1", 1);
    EXPECT_EQ(pool->calls.size(), 2u);
}

}  // namespace
}  // namespace quellon::modules::testing
