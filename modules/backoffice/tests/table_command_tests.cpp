// The table-driven key-set and data commands of Resources and Inventory: what
// each asks the connector for, what it answers, and its failure texts.
#include <functional>

#include "modules/backoffice/tests/module_fixture.h"

namespace quellon::modules::testing {
namespace {

// Joins the module fixture with a table of cases, so one test body runs once for each KeySetCase:
// a class, a command, its parameters and the connector call expected from them.
class KeySets : public ModuleFixture, public ::testing::WithParamInterface<KeySetCase> {};

// The connector's answer is canned, so the test pins two things apart: the request the command
// builds, and how the answered column becomes the key list. A second call with nothing to answer
// covers the case of no records.
TEST_P(KeySets, SendTheirFilterRowsInOrderAndAnswerTheFirstColumnWithDuplicates) {
    const KeySetCase& c = GetParam();
    Ref<ModuleFrame> module = moduleOf(c.cls);
    bind(*module);
    // K1 comes twice on purpose: a command that removed duplicates or sorted would answer
    // something other than K1,K2,K1.
    answer({matrix(0, {{"K1"}, {"K2"}, {"K1"}})});
    Variant keys = module->call("SelectKeySet", {c.command, paramTable(c.params)});
    EXPECT_EQ(show(keys), "K1,K2,K1");
    EXPECT_THAT(askedFor(), ElementsAre(c.asked));
    EXPECT_THAT(logged(), IsEmpty());
    // Every column and filter field goes as a 16-bit integer.
    const auto& call = connector->calls.back();
    // The expected text shows a field number as plain digits, so its integer type needs a check of
    // its own.
    EXPECT_EQ(call.columns.array().at(0).type(), VarType::I2);
    for (const Variant& row : call.filters.array().elements()) EXPECT_EQ(row.array().at(0).type(), VarType::I2);

    // With no records the answer must be Empty, not an array without elements.
    answer({});
    EXPECT_TRUE(module->call("SelectKeySet", {c.command, paramTable(c.params)}).isEmpty());
}

// The expected text reads as table, [field:filter] rows, columns and sort key. Row order belongs
// to the command: the ledger case passes the posting date first, yet [5:R0010] goes before
// [4:01/01/24..]. A parameter that is not given leaves a blank filter, as in [1:], and its row is
// still sent. Some commands add fixed rows, such as [2:0] for the price keys or [1:1] [5:2] for
// order lines. The lowercase "resourcekeyset" shows that case does not matter in a command name,
// and the numeric ItemNo 1000 is sent as the text 1000.
INSTANTIATE_TEST_SUITE_P(
    All, KeySets,
    ::testing::Values(
        KeySetCase{"Resources", "ResourceKeySet", {{"ResourceNo", "R0010..R0020"}, {"ResourceDesc", "@*mary*"}},
                   "GetRecordsetCols 156 [1:R0010..R0020] [4:@*mary*] cols(1) key(1)"},
        KeySetCase{"Resources", "resourcekeyset", {}, "GetRecordsetCols 156 [1:] [4:] cols(1) key(1)"},
        KeySetCase{"Resources", "ResourceLedgerEntryKeySet",
                   {{"ResourceLedgerEntryPostingDate", "01/01/24.."}, {"ResourceLedgerEntryResourceNo", "R0010"}},
                   "GetRecordsetCols 203 [5:R0010] [4:01/01/24..] cols(1) key(5,4)"},
        KeySetCase{"Resources", "ResourcePriceKeySet", {}, "GetRecordsetCols 201 [2:0] [3:] cols(3) key(1,2,3,4,6)"},
        KeySetCase{"Resources", "ResourcePriceKeySet", {{"ResourcePriceCode", "R*"}},
                   "GetRecordsetCols 201 [2:0] [3:R*] cols(3) key(1,2,3,4,6)"},
        KeySetCase{"Inventory", "ItemKeySet", {{"ItemNo", "1000|1001"}, {"ItemDesc", "BIC*"}},
                   "GetRecordsetCols 27 [1:1000|1001] [4:BIC*] cols(1) key(1)"},
        KeySetCase{"Inventory", "ItemInventoryKeySet", {{"ItemNo", 1000}},
                   "GetRecordsetCols 27 [1:1000] [4:] cols(1) key(1)"},
        KeySetCase{"Inventory", "ItemLedgerEntryKeySet", {{"ItemLedgerEntryItemNo", "1000"}},
                   "GetRecordsetCols 32 [2:1000] [3:] cols(1) key(2)"},
        KeySetCase{"Inventory", "ItemCustomerDiscountKeySet", {{"ItemDiscountGroup", "A*"}},
                   "GetRecordsetCols 20 [2:A*] cols(2) key(2)"},
        KeySetCase{"Inventory", "ItemQuantityDiscountKeySet", {{"ItemQuantityDiscountCode", "Q1"}},
                   "GetRecordsetCols 29 [1:Q1] cols(1) key(1,3)"},
        KeySetCase{"Inventory", "ItemPriceKeySet", {{"ItemNo", "1000"}}, "GetRecordsetCols 28 [1:1000] cols(1) key(1,2)"},
        KeySetCase{"Inventory", "ItemSalesOrderLineKeySet", {},
                   "GetRecordsetCols 37 [1:1] [5:2] [6:] cols(6) key(1,5,6)"},
        KeySetCase{"Inventory", "ItemPurchaseOrderLineKeySet", {{"OrderLineNo", "1000"}},
                   "GetRecordsetCols 39 [1:1] [5:2] [6:1000] cols(6) key(1,5,6)"}));

// One data command with the read it must cause. The page of keys and the selected fields are the
// same for all cases, so they are written in the test and not here.
struct DataCase {
    const char* cls;
    const char* command;
    const char* asked;  // for the page " A , B(1),,C'D "
};

// Runs the one test body below once for each DataCase.
class DataCommands : public ModuleFixture, public ::testing::WithParamInterface<DataCase> {};

// The page " A , B(1),,C'D " must become A|'B(1)'|C'D: blanks around a key are trimmed, the empty
// entry is dropped, and B(1) is quoted so that its parentheses count as part of the key. The
// apostrophe inside C'D stays as it is. The fields "norm.1" and "NORM.3" become cols(1,3), so the
// prefix is matched in either case.
TEST_P(DataCommands, FilterTheirKeyFieldWithThePagesKeysAsExactValues) {
    const DataCase& c = GetParam();
    Ref<ModuleFrame> module = moduleOf(c.cls);
    bind(*module);
    Variant rows = matrix(0, {{"A", 1}, {"B(1)", 2}});
    answer({rows});
    Variant got = module->call("SelectResultSet", {c.command, table({{"KeySet", " A , B(1),,C'D "}}), table({}),
                                                   ids({"norm.1", "NORM.3"})});
    // The rows must come back as the connector gave them, since no computed field is asked for.
    EXPECT_EQ(got, rows);
    EXPECT_THAT(askedFor(), ElementsAre(c.asked));
    EXPECT_THAT(logged(), IsEmpty());
}

// The keys go to the field that identifies a record for the command, which need not be field 1:
// the resource price uses 3 and the customer discount 2. The order line commands put their fixed
// rows [1:1] [5:2] before the keys. The item ledger data is sorted by 2,5402,47,8, while its
// key-set command sorts by 2 alone.
INSTANTIATE_TEST_SUITE_P(
    All, DataCommands,
    ::testing::Values(
        DataCase{"Resources", "ResourceData", "GetRecordsetCols 156 [1:A|'B(1)'|C'D] cols(1,3) key(1)"},
        DataCase{"Resources", "ResourceLedgerEntryData", "GetRecordsetCols 203 [1:A|'B(1)'|C'D] cols(1,3) key(5,4)"},
        DataCase{"Resources", "ResourcePriceData", "GetRecordsetCols 201 [3:A|'B(1)'|C'D] cols(1,3) key(1,2,3,4,6)"},
        DataCase{"Inventory", "ItemData", "GetRecordsetCols 27 [1:A|'B(1)'|C'D] cols(1,3) key(1)"},
        DataCase{"Inventory", "ItemLedgerEntryData", "GetRecordsetCols 32 [1:A|'B(1)'|C'D] cols(1,3) key(2,5402,47,8)"},
        DataCase{"Inventory", "ItemCustomerDiscountData", "GetRecordsetCols 20 [2:A|'B(1)'|C'D] cols(1,3) key(2)"},
        DataCase{"Inventory", "ItemQuantityDiscountData", "GetRecordsetCols 29 [1:A|'B(1)'|C'D] cols(1,3) key(1,3)"},
        DataCase{"Inventory", "ItemPriceData", "GetRecordsetCols 28 [1:A|'B(1)'|C'D] cols(1,3) key(1,2)"},
        DataCase{"Inventory", "ItemSalesOrderLineData",
                 "GetRecordsetCols 37 [1:1] [5:2] [6:A|'B(1)'|C'D] cols(1,3) key(1,5,6)"},
        DataCase{"Inventory", "ItemPurchaseOrderLineData",
                 "GetRecordsetCols 39 [1:1] [5:2] [6:A|'B(1)'|C'D] cols(1,3) key(1,5,6)"},
        DataCase{"Inventory", "ItemInventoryData", "GetRecordsetCols 27 [1:A|'B(1)'|C'D] cols(1,3) key(1)"}));

// A command that fails: its fallback, and the one line it logs.
struct FailureCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters and digits.
    const char* name;
    const char* cls;
    // Also decides how many arguments the test passes and which fallback it expects.
    const char* member;
    const char* command;
    // A function, so the value is built when the test body runs and not when the table of cases is
    // set up.
    std::function<Variant()> params;
    // Called for SelectResultSet alone; in the rows of other members it is a filler.
    std::function<Variant()> fields;
    // Empty both for a command that fails before it reads and for a read that finds no record.
    std::vector<Variant> answers;
    const char* line;  // the level-3 line, or "" for none
};

// Runs the one failure test below once for each FailureCase.
class Failures : public ModuleFixture, public ::testing::WithParamInterface<FailureCase> {};

// A single key of 40000 characters with no comma, long enough to make the decoding of the page
// overflow.
const std::string Huge(40000, 'K');

// Each case must answer the fallback, log its one error line or none, and leave no error
// description behind.
TEST_P(Failures, LogOneLineAndAnswerTheFallback) {
    const FailureCase& c = GetParam();
    Ref<ModuleFrame> module = moduleOf(c.cls);
    bind(*module);
    answer(c.answers);
    Variant got;
    const std::string member = c.member;
    // The members differ in their arguments: SelectResultSet takes a second table and the fields,
    // SelectKeySet just the command and parameters, and the update and insert members a second
    // table without fields.
    if (member == "SelectResultSet") got = module->call(member, {c.command, c.params(), table({}), c.fields()});
    else if (member == "SelectKeySet") got = module->call(member, {c.command, c.params()});
    else got = module->call(member, {c.command, c.params(), table({})});
    // UpdateRecordSet answers false when it fails; the other members answer Empty.
    EXPECT_EQ(got, member == "UpdateRecordSet" ? Variant(false) : Variant());
    // Only level 3 is collected, so the over-long page, which logs a level 2 warning, still counts
    // as a case without an error line.
    std::vector<std::string> errors;
    for (const auto& l : logged())
        if (l.starts_with("3|")) errors.push_back(l);
    if (std::string(c.line).empty()) EXPECT_THAT(errors, IsEmpty());
    else EXPECT_THAT(errors, ElementsAre(c.line));
    EXPECT_FALSE(errorInfo().has_value()) << "no description reaches the caller";
}

Variant noParams() { return table({}); }
Variant page() { return table({{"KeySet", "1000"}}); }
Variant norm1() { return ids({"norm.1"}); }

// Near-equal cases mark the order of the checks. An unknown computed field is reported once a
// record came, so the same mistake on no record logs nothing. Selecting only "calc.id" gives "No
// field 'norm.' selected" for item prices but "cannot be empty" for order lines. A command name is
// not trimmed, so " ItemKeySet" is unknown.
INSTANTIATE_TEST_SUITE_P(
    All, Failures,
    ::testing::Values(
        FailureCase{"NoFields", "Resources", "SelectResultSet", "ResourceData", page, [] { return Variant(); }, {},
                    "3|QLTellmar.Resources.SelectResultSet.ResourceData|Parameter 'Fields' cannot be empty"},
        FailureCase{"BlankKeySet", "Inventory", "SelectResultSet", "ItemData",
                    [] { return table({{"KeySet", "   "}}); }, norm1, {},
                    "3|QLTellmar.Inventory.SelectResultSet.ItemData|Parameter 'KeySet' cannot be empty"},
        FailureCase{"OnlyComputed", "Inventory", "SelectResultSet", "ItemPriceData", page,
                    [] { return ids({"calc.id"}); }, {},
                    "3|QLTellmar.Inventory.SelectResultSet.ItemPriceData|No field 'norm.' selected"},
        FailureCase{"OrderLinesOnlyComputed", "Inventory", "SelectResultSet", "ItemSalesOrderLineData", page,
                    [] { return ids({"calc.id"}); }, {},
                    "3|QLTellmar.Inventory.SelectResultSet.ItemSalesOrderLineData|Parameter 'Fields' cannot be empty"},
        FailureCase{"FieldsAText", "Inventory", "SelectResultSet", "ItemData", page, [] { return Variant("norm.1"); },
                    {}, "3|QLTellmar.Inventory.SelectResultSet.ItemData|No field 'norm.' selected"},
        FailureCase{"UnknownComputed", "Resources", "SelectResultSet", "ResourcePriceData", page,
                    [] { return ids({"norm.3", "calc.Price"}); }, {matrix(0, {{"R0010"}})},
                    "3|QLTellmar.Resources.SelectResultSet.ResourcePriceData|Unknown field 'calc.Price'"},
        FailureCase{"UnknownComputedOnNoRecord", "Inventory", "SelectResultSet", "ItemQuantityDiscountData", page,
                    [] { return ids({"norm.1", "calc.description"}); }, {}, ""},
        FailureCase{"StockWithoutItemNumber", "Inventory", "SelectResultSet", "ItemInventoryData", page,
                    [] { return ids({"norm.3", "calc.Loc1"}); }, {matrix(0, {{"Bicycle"}})},
                    "3|QLTellmar.Inventory.SelectResultSet.ItemInventoryData|Required field 'norm.1' is missing in "
                    "parameter 'Fields'"},
        FailureCase{"StockOfASixthLocation", "Inventory", "SelectResultSet", "ItemInventoryData", page,
                    [] { return ids({"norm.1", "calc.Loc6"}); }, {matrix(0, {{"1000"}})},
                    "3|QLTellmar.Inventory.SelectResultSet.ItemInventoryData|Unknown field 'calc.Loc6'"},
        FailureCase{"KeySetCommandAsData", "Resources", "SelectResultSet", "ResourceKeySet", page, norm1, {},
                    "3|QLTellmar.Resources.SelectResultSet.ResourceKeySet|Unknown command 'ResourceKeySet'"},
        FailureCase{"DataCommandAsKeySet", "Inventory", "SelectKeySet", "ItemData", page, norm1, {},
                    "3|QLTellmar.Inventory.SelectKeySet.ItemData|Unknown command 'ItemData'"},
        FailureCase{"BlankPaddedCommand", "Inventory", "SelectKeySet", " ItemKeySet", noParams, norm1, {},
                    "3|QLTellmar.Inventory.SelectKeySet. ItemKeySet|Unknown command ' ItemKeySet'"},
        FailureCase{"NoUpdateCommands", "Inventory", "UpdateRecordSet", "ItemData", page, norm1, {},
                    "3|QLTellmar.Inventory.UpdateRecordSet.ItemData|Unknown command 'ItemData'"},
        FailureCase{"NoInsertCommands", "Resources", "InsertRecordSet", "ResourceData", page, norm1, {},
                    "3|QLTellmar.Resources.InsertRecordSet.ResourceData|Unknown command 'ResourceData'"},
        FailureCase{"ParamsNoTable", "Inventory", "SelectKeySet", "ItemKeySet", [] { return Variant(42); }, norm1, {},
                    "3|QLTellmar.Inventory.SelectKeySet.ItemKeySet|Object required, got I4 (calling getValueByKey)"},
        FailureCase{"ParamValueAnArray", "Inventory", "SelectKeySet", "ItemKeySet",
                    [] { return table({{"ItemNo", ids({"1000"})}}); }, norm1, {},
                    "3|QLTellmar.Inventory.SelectKeySet.ItemKeySet|Type mismatch: cannot convert Array to Text"},
        FailureCase{"OnlyCommasInThePage", "Inventory", "SelectResultSet", "ItemData",
                    [] { return table({{"KeySet", " , ,, "}}); }, norm1, {}, ""},
        FailureCase{"APageOverTheTextLimit", "Inventory", "SelectResultSet", "ItemData",
                    [] { return table({{"KeySet", Huge}}); }, norm1, {}, ""}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Without a usable key the command must not reach the connector at all, as a read with a blank
// filter could match every record.
TEST_F(ModuleFixture, APageWithoutKeysReadsNothing) {
    Ref<Inventory> module = make<Inventory>();
    bind(*module);
    for (const Variant& keys : {Variant(" , ,, "), Variant(Huge)})
        EXPECT_TRUE(module->call("SelectResultSet", {"ItemData", table({{"KeySet", keys}}), table({}), norm1()}).isEmpty());
    // Checked after both pages, so neither of them may have caused a read.
    EXPECT_THAT(askedFor(), IsEmpty());
    // The over-long list is the support library's overflow, logged as its warning.
    ASSERT_EQ(logged().size(), 1u);
    // Only the start of the line is compared, which leaves the wording of the warning free to
    // change. The page of commas logs nothing.
    EXPECT_THAT(logged()[0], ::testing::StartsWith("2|QLTellmar.CMLibrary.DecodeKeySet|"));
}

// A connector error must reach the log with its code, call and table, while the caller just gets
// Empty and can ask for the code afterwards.
TEST_F(ModuleFixture, AConnectorFailureIsLoggedWithItsTextAndTheLastCodeKept) {
    Ref<Inventory> module = make<Inventory>();
    bind(*module);
    // Answers code 5000 to every call and leaves the result untouched.
    connector->respond = [](const FakeConnector::Call&, Variant&) { return 5000; };
    EXPECT_TRUE(module->call("SelectKeySet", {"ItemKeySet", table({})}).isEmpty());
    EXPECT_THAT(logged(), ElementsAre("3|QLTellmar.Inventory.SelectKeySet.ItemKeySet|Error 5000 - Connection failed "
                                      "(GetRecordsetCols, Table 27)"));
    EXPECT_EQ(module->lastConnectorCode(), 5000);
}

}  // namespace
}  // namespace quellon::modules::testing
