// Catalog: item key sets by code, description (also in the customer's
// language), posting group and favourites; item pages with the customer's
// prices; locations, posting groups and favourites.
#include <functional>
#include <tuple>

#include "modules/shop/tests/shop_fixture.h"
#include "platform/automation/error.h"
#include "platform/rpc/connection.h"

namespace quellon::modules::testing {
namespace {

using shop::Catalog;

class CatalogTest : public ShopFixture {
protected:
    CatalogTest() { loggedIn("jdoe", "C1", "BLUE", ""); }
    Variant keys(std::initializer_list<std::pair<const char*, Variant>> params) {
        return catalog->call("SelectKeySet", {"CatalogKeySet", table(params)});
    }
    Variant search(const char* code, const char* description, const char* group = "") {
        return keys({{"GetFavorites", false}, {"ItemCode", code}, {"ItemDesc", description}, {"ItemPostGrp", group}});
    }
    Ref<Catalog> catalog = module<Catalog>();
};

TEST_F(CatalogTest, ItemsByCodeDescriptionAndGroupEachAsTyped) {
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        {"", "", "", "I(5),I1,I2,I3,T1,T2"},  // not the blocked I4
        {"I1", "", "", "I1"},
        {"I(", "", "", "I(5)"},                 // a parenthesis is part of the code
        {"I*", "", "", "<empty>"},              // so is a star
        {"", "CYCLE", "", "I1"},                // any case, anywhere
        {"", "Bell|Horn", "", "I(5)"},          // the bar is no alternative
        {"", "Bell|Pump", "", "<empty>"},
        {"", "", "PARTS", "I(5),I2,I3,T1,T2"},
        {"", "", "PARTS|RESALE", "<empty>"},
    };
    for (const auto& [code, description, group, expected] : cases)
        EXPECT_EQ(figures(search(code, description, group)), expected) << code << "/" << description << "/" << group;
}

TEST_F(CatalogTest, TheDescriptionIsSearchedInTheCustomersLanguage) {
    loggedIn("jdoe", "C1", "BLUE", "DEU");
    // I1 matches only through its translation, the blocked I4 never; I2 has none.
    EXPECT_EQ(figures(search("", "rad")), "I1");
    EXPECT_EQ(figures(search("", "cycle")), "<empty>");
    EXPECT_EQ(figures(search("", "pump")), "I2");
    EXPECT_EQ(figures(search("", "e", "PARTS")), "I(5),I3,T1,T2");
}

TEST_F(CatalogTest, FavouritesAreTheListsItems) {
    EXPECT_EQ(figures(keys({{"GetFavorites", " true "}})), "I1,I3");
    EXPECT_EQ(catalog->call("UpdateRecordSet", {"Favorites", table({{"ItemCode", "I2"}, {"AddItem", "1"}}), Variant()}),
              Variant(true));
    EXPECT_EQ(figures(readBack(50005, {{1, "jdoe"}}, {7})), "I1|I3|I2");
    EXPECT_EQ(figures(keys({{"GetFavorites", -1}})), "I1,I2,I3");
    EXPECT_EQ(catalog->call("UpdateRecordSet", {"Favorites", table({{"ItemCode", "I2"}, {"AddItem", false}}), Variant()}),
              Variant(true));
    EXPECT_EQ(figures(readBack(50005, {{1, "jdoe"}}, {7})), "I1|I3");
    loggedIn("anna", "C2", "RED");
    EXPECT_TRUE(keys({{"GetFavorites", "TRUE"}}).isEmpty());  // an empty list
    EXPECT_THAT(logged(), IsEmpty());
    EXPECT_TRUE(keys({{"GetFavorites", "yes"}}).isEmpty());
    EXPECT_EQ(errorText(), "Parameter 'GetFavorites' is not valid (value 'YES')");
    EXPECT_TRUE(keys({}).isEmpty());
    EXPECT_EQ(errorText(), "Parameter 'GetFavorites' is not valid (value '')");
    EXPECT_THAT(logged().back(), HasSubstr("3|ISCNav20.Catalog.SelectKeySet.CatalogKeySet|"));
}

// A favourites write whose answer did not come may have been done: it is told as in doubt, never as
// failed; one the service certainly did not do (4000: never sent) is a failure.
TEST_F(CatalogTest, AFavouritesWriteWithoutAnAnswerIsInDoubt) {
    const std::tuple<const char*, std::function<void(Args)>, HRESULT> writes[] = {
        {"4006", [](Args args) { args.back().deref() = int32_t(4006); }, XACT_E_INDOUBT},
        {"ended", [](Args) { throw AutomationError(RPC_E_DISCONNECTED, "The object's process (NF20Gate) has disconnected"); },
         XACT_E_INDOUBT},
        {"late", [](Args) { throw AutomationError(RPC_E_TIMEOUT, "No reply from the object's process (NF20Gate) within 900 ms"); },
         XACT_E_INDOUBT},
        {"4000", [](Args args) { args.back().deref() = int32_t(4000); }, E_FAIL},
        {"never sent", [](Args) { throw rpc::NotSent("No time was left to send the call to the object's process (NF20Gate)"); },
         E_FAIL},
    };
    for (const auto& [what, write, code] : writes)
        for (const bool add : {true, false}) {
            globals->add("NF20Gateway", make<UnansweredWrite>(service, "PutRecordCols", write));
            catalog = module<Catalog>();  // a module takes its connector service at its start
            EXPECT_EQ(catalog->call("UpdateRecordSet", {"Favorites", table({{"ItemCode", add ? "I2" : "I1"}, {"AddItem", add}}), Variant()}),
                      Variant(false))
                << what;
            ASSERT_TRUE(errorInfo()) << what;
            EXPECT_EQ(errorInfo()->code, code) << what << ": " << errorText();
            EXPECT_EQ(errorText(), std::string("Item '") + (add ? "I2' cannot be add to" : "I1' cannot be remove from") +
                                       " favorite items (user login name 'jdoe')")
                << what;
        }
    // A refusal before any write is a failure, whatever the write before it met.
    globals->add("NF20Gateway", make<UnansweredWrite>(service, "PutRecordCols", std::get<1>(writes[0])));
    catalog = module<Catalog>();
    catalog->call("UpdateRecordSet", {"Favorites", table({{"ItemCode", "I2"}, {"AddItem", true}}), Variant()});
    ASSERT_EQ(errorInfo()->code, XACT_E_INDOUBT);
    EXPECT_EQ(catalog->call("UpdateRecordSet", {"Favorites", table({{"ItemCode", "I|9"}, {"AddItem", true}}), Variant()}),
              Variant(false));
    EXPECT_EQ(errorInfo()->code, E_FAIL);
}

TEST_F(CatalogTest, ItemPagesCarryTheCustomersPricesAndTexts) {
    loggedIn("jdoe", "C1", "BLUE", "DEU");
    Variant page = catalog->call(
        "SelectResultSet",
        {"CatalogData", table({{"KeySet", "I2, I1"}, {"Location", "BLUE|''"}}), Variant(),
         ids({"calc.Description", "norm.1", "calc.Description2", "calc.ExtendedText", "calc.QtyDisc",
              "calc.QtyDiscAllowed", "calc.Unit", "calc.UnitPrice", "calc.UnitPriceIncVAT", "calc.UnitVAT",
              "calc.VATGroup"})});
    // The texts of the customer's translation, where the item has one.
    EXPECT_EQ(figures(page),
              "Fahrrad,I1,,,<empty>,false,PCS,100,125,25,25;"
              "Pump,I2,,,<empty>,false,PCS,10,12.5,2.5,25");
    Variant plain = catalog->call("SelectResultSet", {"CatalogData", table({{"KeySet", "I1|I2,I3"}, {"Location", "BLUE"}}),
                                                      Variant(), ids({"norm.1", "norm.3"})});
    EXPECT_EQ(figures(plain), "I3,Tyre");
    EXPECT_EQ(figures(catalog->call("SelectKeySet", {"PostingGroups", table({})})), "PARTS,RESALE");
    EXPECT_EQ(figures(catalog->call("SelectResultSet", {"Locations", table({}), Variant(), Variant()})),
              "BLUE,BLUE|'',Blue warehouse;BLUE,BLUE,Blue warehouse");
    EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(CatalogTest, ItemRowsNameTheCurrencyOfTheirPrices) {
    auto rows = [&] {
        return figures(catalog->call("SelectResultSet", {"CatalogData", table({{"KeySet", "I1,I2"}, {"Location", "BLUE"}}),
                                                         Variant(), ids({"norm.1", "calc.CurrencyCode"})}));
    };
    // The local currency is named by the general ledger setup's code for it.
    EXPECT_EQ(rows(), "I1,USD;I2,USD");
    loggedIn("euro", "C3", "BLUE", "");
    EXPECT_EQ(rows(), "I1,EUR;I2,EUR");
    EXPECT_THAT(logged(), IsEmpty());
}

// The item table's fields, then the ten price columns in their order, then the currency.
TEST_F(CatalogTest, TheDataCommandListsThePriceColumnsInTheirOrderAndTheCurrencyLast) {
    Variant fields = catalog->call("GetCommandInfo", {"CatalogData"}).object()->call("getValueByKey", {"Fields"});
    Object& f = *fields.object();
    const int32_t n = f.call("count").toI4();
    const char* computed[] = {"Description", "Description2", "ExtendedText", "QtyDisc", "QtyDiscAllowed", "Unit",
                              "UnitPrice",   "UnitPriceIncVAT", "UnitVAT",   "VATGroup", "CurrencyCode"};
    const int32_t first = n - static_cast<int32_t>(std::size(computed));
    ASSERT_GT(first, 0);
    EXPECT_EQ(f.call("getKeyByIndex", {first - 1}).toText().rfind("norm.", 0), 0u);
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(computed)); ++i)
        EXPECT_EQ(f.call("getKeyByIndex", {first + i}), Variant(std::string("calc.") + computed[i]));
    EXPECT_EQ(f.call("getValueByKey", {"calc.VATGroup"}), Variant("VAT Group (calculated)"));
}

TEST_F(CatalogTest, CatalogDataFailures) {
    const std::tuple<Variant, const char*, const char*> cases[] = {
        {table({{"KeySet", "I1"}}), "calc.Price", "Parameter 'Location' cannot be empty"},
        {table({{"Location", "BLUE"}}), "calc.Price", "Parameter 'KeySet' cannot be empty"},
        {table({{"KeySet", "I1"}, {"Location", "BLUE"}, {"Fields", "x"}}), "calc.Price", "Unknown field 'calc.Price'"},
        // Whether an item is a favourite is for the page to tell, from the favourites' key set.
        {table({{"KeySet", "I1"}, {"Location", "BLUE"}}), "calc.Favorite", "Unknown field 'calc.Favorite'"},
    };
    for (const auto& [params, column, text] : cases) {
        log->lines.clear();
        EXPECT_TRUE(catalog->call("SelectResultSet", {"CatalogData", params, Variant(), ids({"norm.1", column})}).isEmpty());
        EXPECT_EQ(errorText(), text);
        EXPECT_THAT(logged(), ElementsAre(std::string("3|ISCNav20.Catalog.SelectResultSet.CatalogData|") + text));
    }
    loggedIn("jdoe", "C1", "GREEN");
    EXPECT_TRUE(catalog->call("SelectResultSet", {"Locations", table({}), Variant(), Variant()}).isEmpty());
    EXPECT_EQ(errorText(), "User location 'GREEN' not found");
}

}  // namespace
}  // namespace quellon::modules::testing
