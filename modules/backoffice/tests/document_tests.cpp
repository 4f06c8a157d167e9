// Sales and Purchases on the document engine: the rows each key set sends,
// the partner, ledger and discount data, and the answers to bad input.
#include "modules/backoffice/tests/module_fixture.h"

namespace quellon::modules::testing {
namespace {

// Calls the two modules by name against a fake connector and compares the rows they return, the
// requests the connector recorded and the lines they logged. Most tests make a module, bind it to
// the fixture's globals, prepare a reply with answer or respond, and only then call, because the
// first command also initialises the module. The helper here reads the command list by index, so
// that a test can check positions as well as size. Requests and log lines gather in objects shared
// by a whole test, so tests that look at one later step clear them first.
std::vector<std::string> names(Object& module) {
    Variant list = module.call("GetCommandList");
    std::vector<std::string> out;
    for (int32_t i = 0, n = list.object()->call("count").toI4(); i < n; ++i)
        out.push_back(list.object()->call("getKeyByIndex", {i}).toText());
    return out;
}

// Neither module is bound here, so the list can't depend on globals. The sizes are asserted before
// any indexing, since a shorter list would be read out of bounds; index 43 is the last of 44 and
// 41 the last of 42.
TEST_F(ModuleFixture, BothSidesListTheirCommandsWithoutGlobalsAndWithoutInitialising) {
    Ref<Sales> sales = make<Sales>();
    Ref<Purchases> purchases = make<Purchases>();
    const std::vector<std::string> s = names(*sales), p = names(*purchases);
    ASSERT_EQ(s.size(), 44u);
    ASSERT_EQ(p.size(), 42u);
    EXPECT_EQ(s[9], "SalesOrderHeaderData");
    EXPECT_EQ(s[43], "CustomerItemDiscountData");
    EXPECT_EQ(p[22], "PostedReceiptLineKeySet");
    EXPECT_EQ(p[41], "VendorInvoiceDiscountData");
    EXPECT_FALSE(sales->initialized());
    EXPECT_FALSE(purchases->initialized());
    EXPECT_THAT(log->lines, IsEmpty());
    // The host binds the purchase module's members by the ids of its type library.
    EXPECT_EQ(Purchases::staticClassInfo().idOf("SelectKeySet"), 1610809348);
    EXPECT_EQ(Purchases::staticClassInfo().idOf("Globals"), 1745027073);
    EXPECT_EQ(Sales::staticClassInfo().idOf("SelectKeySet"), 3);
}

class DocumentKeySets : public ModuleFixture, public ::testing::WithParamInterface<KeySetCase> {};

// Every case gets the same two rows, so cases differ only in the request they lead to. ElementsAre
// with one text also demands that exactly one request went out.
TEST_P(DocumentKeySets, SendTheirRowsInOrderUnderTheirKey) {
    const KeySetCase& c = GetParam();
    Ref<ModuleFrame> module = moduleOf(c.cls);
    bind(*module);
    answer({matrix(0, {{"K1"}, {"K2"}})});
    EXPECT_EQ(show(module->call("SelectKeySet", {c.command, paramTable(c.params)})), "K1,K2");
    EXPECT_THAT(askedFor(), ElementsAre(c.asked));
    EXPECT_THAT(logged(), IsEmpty());
}

// Each expected text gives the table, its [field:filter] pairs, the columns and the key. A name is
// wrapped for a contains search, so "ann" becomes @*ann* and no name becomes @**. Discount codes
// are matched exactly: A(1) and RETAIL|LARGE go out in quotes, where the bar is part of the value
// and no "or", and a missing code is sent as ''. The [50000:0] pair, whose field number comes from
// the init list, appears on header key sets of tables 36 and 38 but not on lines, statistics or
// posted documents. Parameter and command names match in any case.
INSTANTIATE_TEST_SUITE_P(
    All, DocumentKeySets,
    ::testing::Values(
        KeySetCase{"Sales", "SalesQuoteHeaderKeySet", {},
                   "GetRecordsetCols 36 [1:0] [3:] [79:@**] [50000:0] cols(3) key(1,3)"},
        KeySetCase{"Sales", "SalesOrderHeaderKeySet", {{"salesordercustname", "ann"}, {"SalesOrderNo", "SO1*"}},
                   "GetRecordsetCols 36 [1:1] [2:] [3:SO1*] [79:@*ann*] [50000:0] cols(3) key(1,3)"},
        KeySetCase{"Sales", "SalesCMemoHeaderKeySet", {{"SalesCMemoNo", 1001}},
                   "GetRecordsetCols 36 [1:3] [3:1001] [79:@**] [50000:0] cols(3) key(1,3)"},
        KeySetCase{"Sales", "SalesPostedShipmentHeaderKeySet", {{"SalesPostedShipmentCustName", "x"}},
                   "GetRecordsetCols 110 [3:] [79:@*x*] cols(3) key(3)"},
        KeySetCase{"Sales", "salesquotelinekeyset", {{"NORM.3", "SQ1001"}},
                   "GetRecordsetCols 37 [1:0] [3:SQ1001] cols(4) key(1,3,4)"},
        KeySetCase{"Sales", "SalesPostedInvoiceLineKeySet", {{"norm.3", "PSI1001"}},
                   "GetRecordsetCols 113 [3:PSI1001] cols(4) key(3,4)"},
        KeySetCase{"Sales", "SalesOrderStatisticsKeySet", {{"SalesOrderNo", "SO1004"}},
                   "GetRecordsetCols 36 [1:1] [3:SO1004] cols(3) key(1,3)"},
        KeySetCase{"Sales", "SalesPostedCMemoStatisticsKeySet", {}, "GetRecordsetCols 114 [3:] cols(3) key(3)"},
        KeySetCase{"Sales", "CustomerKeySet", {{"CustDesc", "@*group*"}},
                   "GetRecordsetCols 18 [1:] [3:@*group*] cols(1) key(1)"},
        KeySetCase{"Sales", "CustomerLedgerEntryKeySet",
                   {{"CustomerLedgerEntryCustomerNo", "C10000"}, {"CustomerLedgerEntryPostingDate", "01/01/24..02/28/24"}},
                   "GetRecordsetCols 21 [3:C10000] [4:01/01/24..02/28/24] cols(1) key(3,4)"},
        KeySetCase{"Sales", "CustomerInvoiceDiscountKeySet", {}, "GetRecordsetCols 19 [1:''] cols(1) key(1,5,2)"},
        KeySetCase{"Sales", "CustomerInvoiceDiscountKeySet", {{"CustomerInvoiceDiscountCode", "A(1)"}},
                   "GetRecordsetCols 19 [1:'A(1)'] cols(1) key(1,5,2)"},
        KeySetCase{"Sales", "CustomerItemDiscountKeySet", {{"CustDiscountGroup", "RETAIL|LARGE"}},
                   "GetRecordsetCols 20 [1:'RETAIL|LARGE'] cols(2) key(1,2)"},
        KeySetCase{"Purchases", "OrderHeaderKeySet", {}, "GetRecordsetCols 38 [1:1] [3:] [79:@**] [50000:0] cols(3) key(1,3)"},
        KeySetCase{"Purchases", "OrderHeaderKeySet", {{"OrderVendorNo", "V20000"}},
                   "GetRecordsetCols 38 [1:1] [2:V20000] [3:] [79:@**] [50000:0] cols(3) key(1,3)"},
        KeySetCase{"Purchases", "QuoteHeaderKeySet", {{"QuoteNo", 1001}, {"QuoteVendorName", "abc"}},
                   "GetRecordsetCols 38 [1:0] [3:1001] [79:@*abc*] [50000:0] cols(3) key(1,3)"},
        KeySetCase{"Purchases", "QuoteStatisticsKeySet", {}, "GetRecordsetCols 38 [1:0] [3:] cols(3) key(1,3)"},
        KeySetCase{"Purchases", "PostedReceiptHeaderKeySet", {}, "GetRecordsetCols 120 [3:] [79:@**] cols(3) key(3)"},
        KeySetCase{"Purchases", "PostedCMemoLineKeySet", {{"norm.3", "PPCM1001"}},
                   "GetRecordsetCols 125 [3:PPCM1001] cols(4) key(3,4)"},
        KeySetCase{"Purchases", "VendorLedgerEntryKeySet", {{"VendorLedgerEntryVendorNo", "V10000"}},
                   "GetRecordsetCols 25 [3:V10000] [4:] cols(1) key(3,4)"},
        KeySetCase{"Purchases", "VendorInvoiceDiscountKeySet", {}, "GetRecordsetCols 24 [1:''] cols(1) key(1,5,2)"}));

// The order of checks matters here: the init value is judged before Params is touched, so a bad
// Params must not change which failure is logged.
TEST_F(ModuleFixture, TheToProcessFieldIsAWholeNumberAboveZeroReadBeforeAnyParameter) {
    Ref<Sales> sales = make<Sales>();
    bind(*sales);
    struct Case {
        const char* value;  // nullptr: not set
        const char* expected;
    };
    // A logged line has three parts split by bars: the level, the source made of module, member
    // and command, and the text.
    const std::string missing = "3|QLTellmar.Sales.SelectKeySet.SalesQuoteHeaderKeySet|You must specify parameter "
                                "'Table36ToProcessField' in ini file";
    // An empty expected text stands for the "must specify" message. The value 0.4 falls under it
    // because it rounds to 0, while "abc" fails earlier, in the conversion to a number.
    for (const Case& c : {Case{nullptr, ""}, Case{"", ""}, Case{"0", ""}, Case{"-3", ""}, Case{"0.4", ""},
                          Case{"abc", "Type mismatch"}}) {
        // Removing the key first lets every round start without a value, which is the whole set-up
        // of the nullptr case.
        initList->deleteValueByKey("Table36ToProcessField");
        if (c.value) initList->add("Table36ToProcessField", c.value);
        log->lines.clear();
        // Params is no table: the init value is still what the command names first.
        EXPECT_TRUE(sales->call("SelectKeySet", {"SalesQuoteHeaderKeySet", Variant(42)}).isEmpty());
        std::vector<std::string> lines = logged();
        ASSERT_FALSE(lines.empty()) << (c.value ? c.value : "<not set>");
        if (*c.expected) EXPECT_THAT(lines.back(), ::testing::HasSubstr(c.expected));
        else EXPECT_EQ(lines.back(), missing);
        // A null or blank value gives two lines, the warning and then the error; "0", "-3", "0.4"
        // and "abc" are found, so they give the error alone.
        EXPECT_EQ(lines.size(), c.value && *c.value ? 1u : 2u) << "GetVal warns of a missing or blank value";
    }
    initList->deleteValueByKey("Table36ToProcessField");
    // The blanks around the value are ignored and 7.5 rounds to 8, which shows up below as the
    // filter [8:0].
    initList->add("Table36ToProcessField", " 7.5 ");
    EXPECT_TRUE(sales->call("SelectKeySet", {"SalesQuoteHeaderKeySet", table({})}).isEmpty());
    // A single request in the record also proves that none of the six refused rounds reached the
    // connector.
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordsetCols 36 [1:0] [3:] [79:@**] [8:0] cols(3) key(1,3)"));
    // The statistics and line key sets need no to-process field.
    initList->deleteValueByKey("Table36ToProcessField");
    // With the key gone again, a row can only come back if the command never asks for it.
    answer({matrix(0, {{"SO1004"}})});
    EXPECT_EQ(show(sales->call("SelectKeySet", {"SalesOrderStatisticsKeySet", table({})})), "SO1004");
    answer({matrix(0, {{10000}})});
    EXPECT_EQ(show(sales->call("SelectKeySet", {"SalesOrderLineKeySet", table({{"norm.3", "SO1001"}})})), "10000");
}

// Computed columns of this command need not be known: calc.x is accepted and left empty, but keeps
// its place between the two real columns.
TEST_F(ModuleFixture, CustomerDataLeavesEveryComputedColumnEmptyInFieldsOrder) {
    Ref<Sales> sales = make<Sales>();
    bind(*sales);
    // The rows are prepared in the opposite order to the KeySet, to show that the answer follows
    // the connector's order and not the caller's.
    answer({matrix(0, {{"C10000", 2730}, {"C40000", 150}})});
    Variant got = sales->call("SelectResultSet", {"customerdata", table({{"KeySet", " C40000 , ,C10000"}}), table({}),
                                                  ids({"norm.1", "calc.x", "norm.59"})});
    EXPECT_EQ(show(got), "C10000,<empty>,2730;C40000,<empty>,150");
    // The KeySet " C40000 , ,C10000" is split at commas, trimmed and rid of its blank entry,
    // giving C40000|C10000. Only the norm fields become columns, so calc.x is not requested.
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordsetCols 18 [1:C40000|C10000] cols(1,59) key(1)"));
}

// Which calc columns a command accepts depends on the command: ledger data leaves any of them
// empty, while invoice discount data computes calc.id and refuses those it doesn't know.
TEST_F(ModuleFixture, LedgerAndInvoiceDiscountDataOnBothSides) {
    Ref<Purchases> purchases = make<Purchases>();
    bind(*purchases);
    // Two replies are queued and used up in order, the first by the ledger call and the second by
    // the discount call.
    answer({matrix(0, {{1, "V10000"}}), matrix(0, {{"D1"}, {"D1"}, {"D2"}})});
    EXPECT_EQ(show(purchases->call("SelectResultSet", {"VendorLedgerEntryData", table({{"KeySet", "1"}}), table({}),
                                                       ids({"norm.1", "calc.any", "norm.3"})})),
              "1,<empty>,V10000");
    // The computed id counts rows from 0, so the two D1 rows stay distinguishable as 0 and 1. It
    // matches in upper case too and adds no column to the request.
    EXPECT_EQ(show(purchases->call("SelectResultSet", {"VendorInvoiceDiscountData", table({{"KeySet", "D1,D2"}}),
                                                       table({}), ids({"CALC.ID", "norm.1"})})),
              "0,D1;1,D1;2,D2");
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordsetCols 25 [1:1] cols(1,3) key(1)",
                                        "GetRecordsetCols 24 [1:D1|D2] cols(1) key(1,5,2)"));
    answer({matrix(0, {{"D1"}})});
    // The field is refused here although the item discount command on the sales side computes it.
    // The whole answer is then empty, even with a row waiting.
    EXPECT_TRUE(purchases->call("SelectResultSet", {"VendorInvoiceDiscountData", table({{"KeySet", "D1"}}), table({}),
                                                    ids({"norm.1", "calc.description"})})
                    .isEmpty());
    EXPECT_THAT(logged(), ElementsAre("3|QLTellmar.Purchases.SelectResultSet.VendorInvoiceDiscountData|Unknown field "
                                      "'calc.description'"));
}

// Sets up a bound Sales module and a connector that answers by table. Members are initialised
// before the constructor body runs, so sales and rows exist by then although they are declared
// below it.
class ItemDiscounts : public ModuleFixture {
protected:
    ItemDiscounts() {
        bind(*sales);
        // Table 20 answers with rows, read at call time, so a test may replace them later. Any
        // other table answers with one value built from its first filter's text, quotes included,
        // such as 'A(1)' text. For GONE the result stays untouched while the code is still 0,
        // which plays a record that does not exist.
        connector->respond = [this](const FakeConnector::Call& call, Variant& result) {
            if (call.table == 20) result = rows;
            else if (call.filters.array().at(0).array().at(1).toText() != "GONE")
                result = makeArray({Variant(call.filters.array().at(0).array().at(1).toText() + " text")});
            return 0;
        };
    }
    Variant select(Params params, std::initializer_list<const char*> fields) {
        return sales->call("SelectResultSet", {"CustomerItemDiscountData", paramTable(params), table({}), ids(fields)});
    }
    Ref<Sales> sales = make<Sales>();
    Variant rows = matrix(0, {{"BIKES", 5}, {"", 7}, {"A(1)", 10}});
};

// The row with a blank item group gets an empty description and costs no lookup, so three rows
// lead to two description requests.
TEST_F(ItemDiscounts, FilterTheGroupExactlyAndDescribeEachItemGroupOnce) {
    EXPECT_EQ(show(select({{"CustDiscountGroup", "RETAIL"}, {"KeySet", "BIKES,,A(1)"}},
                          {"norm.2", "calc.Description", "norm.3"})),
              "BIKES,BIKES text,5;,,7;A(1),'A(1)' text,10");
    // The rows are read first and the descriptions after them, in row order. Quotes are added only
    // where the value needs them: BIKES stays bare and A(1) becomes 'A(1)'.
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordsetCols 20 [1:RETAIL] [2:BIKES|'A(1)'] cols(2,3) key(1,2)",
                                        "GetRecordCols 341 [1:BIKES] cols(2) - key(1)",
                                        "GetRecordCols 341 [1:'A(1)'] cols(2) - key(1)"));
    EXPECT_THAT(logged(), IsEmpty());
    // The group as the key set sends it: without one, the blank group.
    connector->calls.clear();
    // An empty Variant stands for a page without rows, so no description request may follow.
    rows = Variant();
    EXPECT_TRUE(select({{"KeySet", "BIKES"}}, {"norm.2"}).isEmpty());
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordsetCols 20 [1:''] [2:BIKES] cols(2) key(1,2)"));
}

// The description is looked up by the item group, so norm.2 must be among the fields whenever it
// is asked for. A group without a record fails the whole page instead of leaving one cell empty.
TEST_F(ItemDiscounts, FailWithoutTheItemGroupAColumnTheyDoNotComputeOrADescription) {
    const Params page = {{"CustDiscountGroup", "RETAIL"}, {"KeySet", "BIKES"}};
    EXPECT_TRUE(select(page, {"norm.3", "calc.description"}).isEmpty());
    EXPECT_TRUE(select(page, {"norm.2", "calc.id"}).isEmpty());
    // The row has a single column because the next call requests only norm.2 from table 20.
    rows = matrix(0, {{"GONE"}});
    EXPECT_TRUE(select(page, {"norm.2", "calc.description"}).isEmpty());
    const std::string source = "3|QLTellmar.Sales.SelectResultSet.CustomerItemDiscountData|";
    EXPECT_THAT(logged(), ElementsAre(source + "Required field 'norm.2' is missing in parameter 'Fields'",
                                      source + "Unknown field 'calc.id'",
                                      source + "No record in table 341 for the item discount group 'GONE'"));
}

// The fallback depends on the member: the select calls answer an empty value and UpdateRecordSet
// answers false. Both modules write to the same log, so the lines are compared in call order.
TEST_F(ModuleFixture, BadInputLogsOneLineAndAnswersTheFallback) {
    Ref<Sales> sales = make<Sales>();
    Ref<Purchases> purchases = make<Purchases>();
    bind(*sales);
    bind(*purchases);
    // Command names are not trimmed, unlike the entries of a KeySet: the leading blank makes this
    // one unknown and is kept in the log.
    EXPECT_TRUE(sales->call("SelectKeySet", {" CustomerKeySet", table({})}).isEmpty());
    EXPECT_TRUE(purchases->call("SelectKeySet", {"OrderLineKeySet", table({{"norm.3", "   "}})}).isEmpty());
    EXPECT_TRUE(purchases->call("SelectKeySet", {"VendorKeySet", Variant("no table")}).isEmpty());
    EXPECT_TRUE(sales->call("SelectResultSet", {"SalesOrderLineData", table({{"KeySet", "10000"}, {"norm.3", " "}}),
                                                table({}), ids({"norm.4"})})
                    .isEmpty());
    EXPECT_EQ(purchases->call("UpdateRecordSet", {"VendorData", table({}), table({})}), Variant(false));
    // All five calls so far must fail on their input alone, before anything is sent.
    EXPECT_THAT(askedFor(), IsEmpty());
    // From here on the input is valid and the connector itself fails, so the log names the request
    // and its table.
    connector->respond = [](const FakeConnector::Call&, Variant&) { return 5000; };
    EXPECT_TRUE(purchases->call("SelectKeySet", {"CMemoLineKeySet", table({{"norm.3", "PCM1001"}})}).isEmpty());
    EXPECT_THAT(logged(),
                ElementsAre("3|QLTellmar.Sales.SelectKeySet. CustomerKeySet|Unknown command ' CustomerKeySet'",
                            "3|QLTellmar.Purchases.SelectKeySet.OrderLineKeySet|Parameter 'norm.3' cannot be empty",
                            "3|QLTellmar.Purchases.SelectKeySet.VendorKeySet|Object required, got Text (calling "
                            "getValueByKey)",
                            "3|QLTellmar.Sales.SelectResultSet.SalesOrderLineData|Parameter 'norm.3' cannot be empty",
                            "3|QLTellmar.Purchases.UpdateRecordSet.VendorData|Unknown command 'VendorData'",
                            "3|QLTellmar.Purchases.SelectKeySet.CMemoLineKeySet|Error 5000 - Connection failed "
                            "(GetRecordsetCols, Table 39)"));
    // The raw connector code stays readable on the module after the command has answered its
    // fallback.
    EXPECT_EQ(purchases->lastConnectorCode(), 5000);
}

// A failed table description is only a warning of level 2, and the command still answers: the 18
// fields are computed ones, starting with calc.Address at index 0.
TEST_F(ModuleFixture, AHeaderInfoWhoseTableCannotBeDescribedListsItsComputedColumnsAlone) {
    Ref<Sales> sales = make<Sales>();
    bind(*sales);
    connector->ret = 5000;
    Variant info = sales->call("GetCommandInfo", {"salesORDERheaderdata"});
    Variant fields = info.object()->call("getValueByKey", {"Fields"});
    EXPECT_EQ(fields.object()->call("count"), Variant(18));
    EXPECT_EQ(fields.object()->call("getKeyByIndex", {0}), Variant("calc.Address"));
    EXPECT_THAT(logged(), ElementsAre("2|QLTellmar.CMLibrary.TableFields|Error 5000 - Connection failed "
                                      "(GetTableInfo, Table 36)"));
}

}  // namespace
}  // namespace quellon::modules::testing
