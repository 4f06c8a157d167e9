// Computed columns joined with the connector's columns in the order of
// Fields, and the reads they make; the web user's locations.
#include "modules/backoffice/tests/module_fixture.h"

namespace quellon::modules::testing {
namespace {

class Computed : public ModuleFixture {
protected:
    // Runs one SelectResultSet with an empty third argument. The module is made on the first call
    // and kept for the rest of the test, so M counts only then: a later call with another class
    // would still reach the first module.
    template <class M>
    Variant data(const char* command, Variant params, Variant fields) {
        if (!module) {
            module = make<M>();
            bind(*module);
        }
        return module->call("SelectResultSet", {command, std::move(params), table({}), std::move(fields)});
    }
    Ref<ModuleFrame> module;
};

// The index counts result rows from 0 and not distinct keys, so the two R0010 rows get 0 and 1 and
// FITTERS gets 2. The connector supplies only fields 3 and 5; the index is inserted between them
// because that is its place in Fields.
TEST_F(Computed, RowIndexesFollowTheConnectorsRowsInAnyCaseOfTheName) {
    answer({matrix(0, {{"R0010", 60}, {"R0010", 90}, {"FITTERS", 55}})});
    Variant got = data<Resources>("ResourcePriceData", table({{"KeySet", "R0010,FITTERS"}}),
                                  ids({"norm.3", "CALC.Id", "norm.5"}));
    EXPECT_EQ(show(got), "R0010,0,60;R0010,1,90;FITTERS,2,55");
}

// Ids the command cannot fill keep their column and hold Empty, so the result still has one column
// per entry of Fields and callers can go by position.
TEST_F(Computed, ACommandWithoutComputedColumnsLeavesThemEmpty) {
    answer({matrix(0, {{"R0010"}})});
    Variant got = data<Resources>("ResourceData", table({{"KeySet", "R0010"}}), ids({"calc.id", "norm.1", "other.2"}));
    EXPECT_EQ(show(got), "<empty>,R0010,<empty>");
}

// Field 1 of each row is the key into table 340: 10 finds Retail A and 11 finds Retail B. The
// first read asks for cols(2,1), the order of Fields without the computed id, and the description
// is then put in front.
TEST_F(Computed, TheDiscountGroupsDescriptionIsOneExactReadPerRow) {
    answer({matrix(0, {{"RETAIL(A)", "10"}, {"RETAIL(A)", "11"}}), row({"Retail A"}), row({"Retail B"})});
    Variant got = data<Inventory>("ItemCustomerDiscountData", table({{"KeySet", "RETAIL(A)"}}),
                                  ids({"calc.DESCRIPTION", "norm.2", "norm.1"}));
    EXPECT_EQ(show(got), "Retail A,RETAIL(A),10;Retail B,RETAIL(A),11");
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordsetCols 20 [2:'RETAIL(A)'] cols(2,1) key(2)",
                                        "GetRecordCols 340 [1:10] cols(2) - key(1)",
                                        "GetRecordCols 340 [1:11] cols(2) - key(1)"));
}

// The group code comes from a record, so its star and bar are plain characters. Without the quotes
// the key would act as a filter that can match other groups.
TEST_F(Computed, ADiscountGroupValueInFilterSyntaxIsReadAsItself) {
    answer({matrix(0, {{"A*|B"}}), row({"Group"})});
    data<Inventory>("ItemCustomerDiscountData", table({{"KeySet", "X"}}), ids({"norm.1", "calc.description"}));
    EXPECT_EQ(describe(connector->calls.at(1)), "GetRecordCols 340 [1:'A*|B'] cols(2) - key(1)");
}

// The description needs field 1 of the row as its key. In the first half Fields leaves it out; in
// the second it is there, but no answer is left for the read of table 340. Both end the whole
// command with Empty and one log line instead of a blank column.
TEST_F(Computed, ADescriptionWithoutItsGroupOrRecordFailsTheCommand) {
    answer({matrix(0, {{"RETAIL"}})});
    EXPECT_TRUE(data<Inventory>("ItemCustomerDiscountData", table({{"KeySet", "X"}}), ids({"norm.2", "calc.description"}))
                    .isEmpty());
    answer({matrix(0, {{"10"}})});
    EXPECT_TRUE(data<Inventory>("ItemCustomerDiscountData", table({{"KeySet", "X"}}), ids({"norm.1", "calc.description"}))
                    .isEmpty());
    EXPECT_THAT(logged(), ElementsAre("3|QLTellmar.Inventory.SelectResultSet.ItemCustomerDiscountData|Required field "
                                      "'norm.1' is missing in parameter 'Fields'",
                                      "3|QLTellmar.Inventory.SelectResultSet.ItemCustomerDiscountData|No record in "
                                      "table 340 for the discount group '10'"));
}

// Loc1 is BLUE, so each item gets one stock read: 7 is shown as 7 and 0 as a blank text. Loc2 is
// not among the parameters, so its column is blank without any read, which is why only two stock
// reads follow.
TEST_F(Computed, StockIsReadPerItemAndLocationAndAZeroOrBlankLocationShowsNothing) {
    answer({matrix(0, {{"1000"}, {"10*"}}), row({7.0}), row({0.0})});
    Variant got = data<Inventory>("ItemInventoryData", table({{"KeySet", "1000,10*"}, {"Loc1", "BLUE"}}),
                                  ids({"calc.Loc1", "norm.1", "calc.loc2"}));
    EXPECT_EQ(show(got), "7,1000,;,10*,");
    // The item is one exact number; the location is the caller's filter.
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordsetCols 27 [1:1000|'10*'] cols(1) key(1)",
                                        "GetRecordCols 27 [1:1000] [67:BLUE] cols(68) - key()",
                                        "GetRecordCols 27 [1:'10*'] [67:BLUE] cols(68) - key()"));
    EXPECT_THAT(logged(), IsEmpty());
}

// With the setup value at 1 a missing location is read with an empty filter on field 67 instead of
// being skipped. The reads follow Fields, so Loc2 comes before Loc1. The last answer is Empty and
// shows as blank, just as a zero does.
TEST_F(Computed, ABlankLocationAddsUpEveryLocationWhenTheSetupSaysSo) {
    initList->add("TotalInventoryForBlankLocationCode", "1");
    answer({matrix(0, {{"1000"}}), row({7.0}), row({7.0}), Variant()});
    Variant got = data<Inventory>("ItemInventoryData", table({{"KeySet", "1000"}, {"Loc1", "RED|BLUE"}}),
                                  ids({"norm.1", "calc.Loc2", "calc.Loc1", "calc.Loc3"}));
    EXPECT_EQ(show(got), "1000,7,7,");
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordsetCols 27 [1:1000] cols(1) key(1)",
                                        "GetRecordCols 27 [1:1000] [67:] cols(68) - key()",
                                        "GetRecordCols 27 [1:1000] [67:RED|BLUE] cols(68) - key()",
                                        "GetRecordCols 27 [1:1000] [67:] cols(68) - key()"));
}

TEST_F(Computed, AStockReadThatFailsEndsTheCommand) {
    answer({matrix(0, {{"1000"}})});
    // The callback answers by operation, so the key read succeeds and only the stock read fails.
    // The row already found is not returned: one failed computed value ends the command.
    connector->respond = [this](const FakeConnector::Call& call, Variant& result) {
        if (call.operation == "GetRecordCols") return 4001;
        result = matrix(0, {{"1000"}});
        return 0;
    };
    EXPECT_TRUE(data<Inventory>("ItemInventoryData", table({{"KeySet", "1000"}, {"Loc1", "BLUE"}}),
                                ids({"norm.1", "calc.Loc1"}))
                    .isEmpty());
    EXPECT_THAT(logged(), ElementsAre("3|QLTellmar.Inventory.SelectResultSet.ItemInventoryData|Error 4001 - Exactly "
                                      "one record not found (GetRecordCols, Table 27)"));
}

// The login name is taken from webusers.1 in the user info and quoted, so j* means that one user
// and not every name starting with j. The blank row is added in front of the connector's rows.
TEST_F(Computed, TheUsersLocationsStartWithTheBlankRow) {
    userInfo->add("webusers.1", "j*");
    answer({matrix(0, {{"BLUE", "Blue warehouse"}, {"RED", "Red warehouse"}})});
    Variant got = data<Inventory>("ItemInventoryLocations", Variant(), Variant());
    EXPECT_EQ(show(got), "<empty>,;BLUE,Blue warehouse;RED,Red warehouse");
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordsetCols 50004 [1:'j*'] [4:Yes] cols(2,10) key()"));

    // Even with no location found the blank row is returned, so this result differs from the Empty
    // of a failed command.
    answer({});
    got = data<Inventory>("ItemInventoryLocations", Variant(), Variant());
    EXPECT_EQ(show(got), "<empty>,");
    EXPECT_THAT(logged(), IsEmpty());
}

// The login name is checked before the table number, and both before any read. The first call logs
// one line; the second logs two, one from the lookup of the missing value and one from the
// command.
TEST_F(Computed, LocationsNeedALoginNameAndAWebLocationsTable) {
    EXPECT_TRUE(data<Inventory>("ItemInventoryLocations", Variant(), Variant()).isEmpty());
    userInfo->add("webusers.1", "jdoe");
    initList->deleteValueByKey("Weblocations");
    EXPECT_TRUE(data<Inventory>("ItemInventoryLocations", Variant(), Variant()).isEmpty());
    EXPECT_THAT(askedFor(), IsEmpty());
    const auto lines = logged();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "3|QLTellmar.Inventory.SelectResultSet.ItemInventoryLocations|'Login name' must not be empty "
                        "in user informations");
    EXPECT_EQ(lines[1], "2|QLTellmar.CMLibrary.GetVal|Value 'Weblocations' is not set");
    EXPECT_THAT(lines[2], ::testing::StartsWith("3|QLTellmar.Inventory.SelectResultSet.ItemInventoryLocations|"));
}

}  // namespace
}  // namespace quellon::modules::testing
