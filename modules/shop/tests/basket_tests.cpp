// Basket: priced lines, totals in four-decimal arithmetic, the ship-to list
// and the checks of a basket.
#include "lib/ftable.h"
#include "modules/shop/tests/shop_fixture.h"

namespace quellon::modules::testing {
namespace {

using shop::Basket;

// Sends basket commands to the module by name and compares the answered rows, flattened to text by
// figures(), with worked amounts. Every test starts as jdoe of customer C1. The module object is a
// member and so is made before the constructor body logs in. A test that logs in again keeps that
// same object, so an answer has to follow the user of the moment. A failed command shows in three
// places the tests compare: an empty answer, the error text and a log line.
class BasketTest : public ShopFixture {
protected:
    BasketTest() { loggedIn("jdoe", "C1"); }
    // The third argument is the basket and the fourth the field list. ShipToAddress needs neither
    // and gets two empty Variants.
    Variant data(const char* command, Variant params, Variant lines, Variant fields) {
        return m->call("SelectResultSet", {command, std::move(params), std::move(lines), std::move(fields)});
    }
    Ref<Basket> m = module<Basket>();
};

TEST_F(BasketTest, LinesArePricedForTheirQuantities) {
    // The quantity "1.5 pieces" counts as 1.5 despite the word behind it: 1.5 x 20.10 = 30.15, and
    // 25 % VAT on that is 7.5375, shown as 7.54. Columns come back in the order the fields were
    // asked for.
    Variant rows = data("BasketData", table({{"Location", "BLUE"}}), basket({{"I1", 2}, {"I3", "1.5 pieces"}}),
                        ids({"norm.1", "calc.Quantity", "calc.Amount", "calc.VATAmount", "calc.AmountIncVAT", "norm.3"}));
    // Amounts in the local currency are rounded to its cents: 7.5375 and 37.6875 are not stored so.
    EXPECT_EQ(figures(rows), "I1,2,200,50,250,Bicycle;I3,1.5,30.15,7.54,37.69,Tyre");
    // A list without any calc. field is accepted here, while one without a norm. field is refused,
    // as the failure cases below show.
    EXPECT_EQ(figures(data("BasketData", table({{"Location", "BLUE"}}), basket({{"I2", 1}}), ids({"norm.1", "norm.3"}))),
              "I2,Pump");
}

TEST_F(BasketTest, TheOrderCommandNamesItsBasketColumns) {
    Variant info = m->call("GetCommandInfo", {"AddOrder"});
    Variant columns = info.object()->call("getValueByKey", {"calcTable"});
    EXPECT_EQ(columns.object()->call("getValueByKey", {"Item"}), Variant("Item Code"));
    EXPECT_EQ(columns.object()->call("getValueByKey", {"Quantity"}), Variant("Item Quantity"));
    Variant params = info.object()->call("getValueByKey", {"Params"});
    EXPECT_EQ(params.object()->call("count"), Variant(5));
    // The key is the parameter's name together with its "#ftString" ending, so a lookup has to
    // spell both.
    EXPECT_EQ(params.object()->call("getValueByKey", {"OrderKey#ftString"}),
              Variant("Order Key (an order that carries it is not made again)"));
}

TEST_F(BasketTest, TotalsAddUpInFourDecimals) {
    // 0.1 + 0.2 is 0.30000000000000004 in binary floating point.
    Variant totals = data("BasketTotal", table({}), basket({{"T1", 1}, {"T2", 1}}),
                          ids({"calc.Total", "norm.1", "calc.VATTotal", "calc.TotalIncVAT", "calc.InvDiscAllowed",
                               "calc.InvDisc"}));
    // The checks below index into the array, so the test has to stop here if the command failed.
    ASSERT_TRUE(totals.isArray()) << errorText();
    // norm.1 stands second in the field list but gets no column in the totals, so VATTotal is at
    // index 1 and TotalIncVAT at index 2.
    EXPECT_EQ(totals.array().at(0, 0), Variant(0.3));
    // The lines' VAT 0.025 and 0.05 are rounded to cents before they are added.
    EXPECT_EQ(totals.array().at(0, 1), Variant(0.08));
    // 0.30 plus the VAT already rounded, 0.03 + 0.05 = 0.08, gives 0.38; the unrounded VAT of
    // 0.075 would give 0.375.
    EXPECT_EQ(totals.array().at(0, 2), Variant(0.38));
    EXPECT_EQ(figures(totals), "0.3,0.08,0.38,false,<empty>");
}

TEST_F(BasketTest, ShipToAddressesBeginWithTheCustomersOwn) {
    // Parts an address lacks are left out along with their comma: SOUTH has just a name and a
    // town.
    EXPECT_EQ(figures(data("ShipToAddress", table({}), Variant(), Variant())),
              "(Default customer address),Alpha, 1 Main St, Springfield, Ann;"
              "NORTH,01, 5 Hill Rd, Northtown, Ian;SOUTH,02, Southtown");
    // C3 has no further addresses, so the default row stands alone; none of C1's may be left from
    // the call before.
    loggedIn("euro", "C3");
    EXPECT_EQ(figures(data("ShipToAddress", table({}), Variant(), Variant())),
              "(Default customer address),Gamma, 3 Euro Way, Paris");
}

TEST_F(BasketTest, BadBasketsAndFieldsFailWithTheirTexts) {
    // This table is filled by hand because its second column must be called Qty, which is not
    // accepted in place of Quantity.
    Ref<TFTable> noQuantity = make<TFTable>();
    noQuantity->defineColumns(ids({"Item", "Qty"}));
    noQuantity->add(makeArray({"I1", 1}));
    const std::tuple<const char*, Variant, Variant, const char*> cases[] = {
        {"BasketData", basket({}), ids({"norm.1"}), "The basket is empty"},
        {"BasketData", Variant(), ids({"norm.1"}), "The basket is empty"},
        {"BasketData", Variant(noQuantity), ids({"norm.1"}), "Parameter 'calcTable' has no column 'Quantity'"},
        {"BasketData", basket({{"I1", 1}}), ids({"calc.Amount"}), "No field 'norm.' selected"},
        {"BasketData", basket({{"NOPE", 1}}), ids({"norm.1"}), "Item data cannot be found (item 'NOPE')"},
        {"BasketData", basket({{"I1", 1}}), ids({"norm.1", "calc.Total"}), "Unknown field 'Total'"},
        // Not among the names its command information lists: the catalogue's rows name the currency.
        {"BasketData", basket({{"I1", 1}}), ids({"norm.1", "calc.CurrencyCode"}), "Unknown field 'CurrencyCode'"},
        {"BasketTotal", basket({{"I1", 1}}), ids({"norm.1"}), "No field 'calc.' selected"},
        {"BasketTotal", basket({{"I1", 1}}), ids({"calc.Amount"}), "Unknown field 'Amount'"},
        {"BasketTotal", basket({{"I4x", 1}}), ids({"calc.Total"}), "Item price cannot be calculated (item 'I4x')"},
    };
    for (const auto& [command, lines, fields, text] : cases) {
        // The first two cases expect the same log line, so without this the second would pass on
        // the line the first one left.
        log->lines.clear();
        EXPECT_TRUE(data(command, table({{"Location", "BLUE"}}), lines, fields).isEmpty()) << text;
        EXPECT_EQ(errorText(), text);
        EXPECT_THAT(logged().back(), std::string("3|ISCNav20.Basket.SelectResultSet.") + command + "|" + text);
    }
    // The customer is checked before the basket and the fields: both are missing here too, yet the
    // error names the customer.
    loggedIn("jdoe", "");
    EXPECT_TRUE(data("BasketTotal", table({}), Variant(), Variant()).isEmpty());
    EXPECT_EQ(errorText(), "Customer number cannot be empty (user login name 'jdoe')");
}

}  // namespace
}  // namespace quellon::modules::testing
