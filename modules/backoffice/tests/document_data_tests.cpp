// Document headers and lines with their computed columns: the reads each row
// makes, in order, the values, and every failure in the order it is checked.
#include "modules/backoffice/tests/module_fixture.h"

namespace quellon::modules::testing {
namespace {

// Runs the commands against an in-memory store: table number, then records, each a map from field
// number to value. In the document tables field 3 is the document number, field 4 the line number,
// and field 1, where present, the document type. Numbers and codes with parentheses, such as
// SO(7), appear quoted in the reads, while SO1006 does not.
class DocumentData : public StoreFixture {
protected:
    DocumentData() {
        store[79] = {{{2, "Demo Co"}, {4, "1 Harbour St"}, {5, "Suite 4"}, {6, "Westport"}, {7, "555-0100"},
                      {10, "555-0101"}, {11, "GIRO"}, {12, "Bank"}, {14, "000-1"}, {19, "GB1"}, {30, "WP1"}}};
        // This currency is shown for a header whose own field 32 is blank.
        store[98] = {{{71, "LCY"}}};
        store[3] = {{{1, "14D"}, {5, "14 days"}}, {{1, "7D(X)"}, {5, "7 days (express)"}}};
        store[9] = {{{1, "GB"}, {2, "United Kingdom"}}, {{1, "DE"}, {2, "Germany"}}};
        store[10] = {{{1, "POST"}, {2, "Postal service"}}};
        store[13] = {{{1, "SP"}, {2, "Sam Parker"}}, {{1, "PU"}, {2, "Paula Urban"}}};
        store[27] = {{{1, "1001"}, {32, "V-78"}}};
        // SO1006 has a blank currency and a record behind each of its codes. SO(7) has its own
        // currency, no salesperson or country, and a shipment code, SHIP, that table 10 does not
        // hold. SQ1 has document type 0, a quote.
        store[36] = {
            {{1, 1}, {3, "SO1006"}, {23, "14D"}, {27, "POST"}, {32, ""}, {43, "SP"}, {60, 230.0}, {61, 277.5}, {87, "GB"}},
            {{1, 1}, {3, "SO(7)"}, {23, "7D(X)"}, {27, "SHIP"}, {32, "USD"}, {43, ""}, {60, 80.0}, {61, 100.0}, {87, ""}},
            {{1, 0}, {3, "SQ1"}, {23, ""}, {27, ""}, {32, ""}, {43, ""}, {60, 0.0}, {61, 0.0}, {87, ""}}};
        // The two lines of SO1006 carry a field 69 of 10 each, which gives the header's discount
        // of -20 and raises each line's amount from 100 to 110.
        store[37] = {{{1, 1}, {3, "SO1006"}, {4, 10000}, {29, 100.0}, {69, 10.0}},
                     {{1, 1}, {3, "SO1006"}, {4, 20000}, {29, 100.0}, {69, 10.0}},
                     {{1, 1}, {3, "SO(7)"}, {4, 10000}, {29, 80.0}, {69, 0.0}},
                     {{1, 0}, {3, "SQ1"}, {4, 10000}, {29, 5.0}, {69, 0.0}}};
        // Neither XX nor FR has a record in the code tables, so only the country in field 93 can
        // be resolved.
        store[38] = {{{1, 1}, {3, "PO(8)"}, {23, ""}, {27, ""}, {32, ""}, {43, "XX"}, {60, 0.0}, {61, 0.0}, {87, "FR"},
                      {93, "DE"}}};
        // Field 5 is 2 for an item line. The three lines are an item with a record in table 27, a
        // line that is no item, and an item without a record.
        store[39] = {{{1, 0}, {3, "PQ1002"}, {4, 10000}, {5, 2}, {6, "1001"}},
                     {{1, 0}, {3, "PQ1002"}, {4, 20000}, {5, 1}, {6, "6110"}},
                     {{1, 0}, {3, "PQ1002"}, {4, 30000}, {5, 2}, {6, "9999"}}};
        // Fields 87 and 93 differ here, so the country shown tells which of the two was read.
        store[110] = {{{3, "PSS1"}, {23, ""}, {27, ""}, {32, ""}, {43, ""}, {87, "DE"}, {93, "GB"}}};
        store[113] = {{{3, "PSI1"}, {4, 10000}, {29, 1.5}, {69, 0.25}}};
        store[124] = {{{3, "PPCM1002"}, {23, ""}, {27, ""}, {32, ""}, {43, ""}, {60, 100.0}, {61, 121.0}, {87, ""},
                       {93, ""}}};
        store[125] = {{{3, "PPCM1002"}, {4, 10000}, {69, 5.0}}, {{3, "PPCM1002"}, {4, 20000}, {69, 7.0}}};
    }
    Variant data(const char* cls, const char* command, Params params, std::initializer_list<const char*> fields) {
        // Any class name other than Sales ends up in the purchases slot. Each module is kept for
        // the test, so later calls reuse it and the connector's list of calls keeps growing until
        // a test clears it.
        Ref<ModuleFrame>& module = std::string(cls) == "Sales" ? sales : purchases;
        if (!module) {
            module = moduleOf(cls);
            bind(*module);
        }
        return module->call("SelectResultSet", {command, paramTable(params), table({}), ids(fields)});
    }
    Ref<ModuleFrame> sales, purchases;
};

// VATAmount is field 61 less field 60: 277.5 - 230 = 47.5 for SO1006 and 100 - 80 = 20 for SO(7).
// DiscountAmount is the negated sum of field 69 over the document's lines, so 10 + 10 gives -20.
TEST_F(DocumentData, AnOrderHeaderReadsCompanyAndSetupOnceThenEachRowAndOnlyTheCodesItHolds) {
    Variant got = data("Sales", "SalesOrderHeaderData", {{"KeySet", "SO1006,SO(7)"}},
                       {"norm.3", "calc.Name", "calc.Currency", "calc.PaymentTerms", "calc.salesperson",
                        "calc.ShipmentMethod", "calc.Country", "calc.VATAmount", "CALC.DISCOUNTAMOUNT"});
    EXPECT_EQ(show(got),
              "SO1006,Demo Co,LCY,14 days,Sam Parker,Postal service,United Kingdom,47.5,-20;"
              "SO(7),Demo Co,USD,7 days (express),,,,20,0");
    // Company and setup are read once, after the key read and before the rows. Each row then reads
    // its header again by exact number, and only non-blank codes cause a lookup: SO(7) has neither
    // salesperson nor country, so tables 13 and 9 are skipped. SHIP is looked up, finds nothing
    // and shows as blank.
    EXPECT_THAT(askedFor(),
                ElementsAre("GetRecordsetCols 36 [1:1] [3:SO1006|'SO(7)'] cols(3) key(1,3)",
                            "GetRecordCols 79 cols(2,4,5,6,7,10,11,12,14,19,30) - key()",
                            "GetRecordCols 98 cols(71) - key()",
                            "GetRecordCols 36 [1:1] [3:SO1006] cols(23,27,32,43,60,61,87) - key()",
                            "GetRecordCols 3 [1:14D] cols(5) - key()", "GetRecordCols 13 [1:SP] cols(2) - key()",
                            "GetRecordCols 10 [1:POST] cols(2) - key()", "GetRecordCols 9 [1:GB] cols(2) - key()",
                            "GetRecordsetCols 37 [1:1] [3:SO1006] cols(69) key()",
                            "GetRecordCols 36 [1:1] [3:'SO(7)'] cols(23,27,32,43,60,61,87) - key()",
                            "GetRecordCols 3 [1:'7D(X)'] cols(5) - key()", "GetRecordCols 10 [1:SHIP] cols(2) - key()",
                            "GetRecordsetCols 37 [1:1] [3:'SO(7)'] cols(69) key()"));
    EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(DocumentData, PurchaseHeadersLookUpBothCountriesAndPostedOnesFilterByNumberAlone) {
    EXPECT_EQ(show(data("Purchases", "OrderHeaderData", {{"KeySet", "PO(8)"}},
                        {"calc.Country", "calc.ShipToCountry", "calc.Purchaser", "norm.3"})),
              ",Germany,,PO(8)");
    // Calls 0 to 2 are the key read, the company and the setup, so the first header is call 3. An
    // order is found by type and number.
    EXPECT_EQ(describe(connector->calls.at(3)), "GetRecordCols 38 [1:1] [3:'PO(8)'] cols(23,27,32,43,60,61,87,93) - key()");
    connector->calls.clear();
    EXPECT_EQ(show(data("Purchases", "PostedCMemoHeaderData", {{"KeySet", "PPCM1002"}},
                        {"norm.3", "calc.VATAmount", "calc.DiscountAmount", "calc.Currency"})),
              "PPCM1002,21,-12,LCY");
    // Posted documents have no document type, so the number alone selects the header and its
    // lines. The sums are 121 - 100 = 21 and -(5 + 7) = -12.
    EXPECT_EQ(describe(connector->calls.at(3)), "GetRecordCols 124 [3:PPCM1002] cols(23,27,32,43,60,61,87,93) - key()");
    EXPECT_EQ(describe(connector->calls.at(4)), "GetRecordsetCols 125 [3:PPCM1002] cols(69) key()");
    // A sales shipment's country is its field 93.
    EXPECT_EQ(show(data("Sales", "SalesPostedShipmentHeaderData", {{"KeySet", "PSS1"}}, {"norm.3", "calc.Country"})),
              "PSS1,United Kingdom");
    // The list was not cleared after the credit memo, whose five calls are 0 to 4. This command
    // starts at 5, and its header is again the fourth read, at 8. Fields 60, 61 and 87 are not
    // asked for in this table.
    EXPECT_EQ(describe(connector->calls.at(8)), "GetRecordCols 110 [3:PSS1] cols(23,27,32,43,93) - key()");
}

// This command has no computed columns, so calc.Name is as empty as the unknown calc.x, and
// neither company nor setup is read. The ids still keep their place in the result.
TEST_F(DocumentData, CreditMemoHeadersJoinTheirComputedColumnsEmptyWithoutReads) {
    store[36].push_back({{1, 3}, {3, "SCM1"}});
    EXPECT_EQ(show(data("Sales", "SalesCMemoHeaderData", {{"KeySet", "SCM1"}}, {"calc.Name", "norm.3", "calc.x"})),
              "<empty>,SCM1,<empty>");
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordsetCols 36 [1:3] [3:SCM1] cols(3) key(1,3)"));
}

// Each failure of a header call, in the order the checks come.
struct HeaderFailure {
    const char* cls;
    const char* command;
    const char* keySet;
    std::vector<const char*> fields;
    // Operation and table number, as in "GetRecordCols 79", mapped to the error code that read
    // returns.
    std::map<std::string, int32_t> failing;
    std::vector<int32_t> emptied;  // tables without records
    // Table whose record is found by the key read but is gone when read singly; 0 for none.
    int32_t vanishing;
    // The log text after the prefix with the class and command name.
    const char* text;
    // Connector calls made when the command ends, including the one that failed. It shows how far
    // the command got.
    size_t reads;
};

// Each parameter gets a new fixture, so records emptied for one case are back for the next.
class HeaderFailures : public DocumentData, public ::testing::WithParamInterface<HeaderFailure> {};

TEST_P(HeaderFailures, EndTheCommandWithOneLineAndNoRows) {
    const HeaderFailure& c = GetParam();
    failing = c.failing;
    for (int32_t t : c.emptied) store[t].clear();
    vanishing = c.vanishing;
    // The module is called directly because the data helper takes an initializer list, and the
    // fields here are a vector.
    Ref<ModuleFrame> module = moduleOf(c.cls);
    bind(*module);
    Variant fields = makeArray(std::vector<Variant>(c.fields.begin(), c.fields.end()));
    EXPECT_TRUE(module->call("SelectResultSet", {c.command, paramTable({{"KeySet", c.keySet}}), table({}), fields})
                    .isEmpty());
    EXPECT_THAT(logged(), ElementsAre(std::string("3|QLTellmar.") + c.cls + ".SelectResultSet." + c.command + "|" + c.text));
    EXPECT_EQ(connector->calls.size(), c.reads);
}

const std::map<std::string, int32_t> Ok;

// The read counts follow the steps: 1 key read, 2 company, 3 setup, 4 the row's header, 5 the
// first code or line read. Several cases carry two faults to fix which is reported first. The
// first lacks norm.3 and has no company record, yet stops after one read, so the field check comes
// before the company. In the last, the line read for DiscountAmount fails before the unknown
// calc.No is reached. An unknown field is noticed only after the header has been read.
INSTANTIATE_TEST_SUITE_P(
    InOrder, HeaderFailures,
    ::testing::Values(
        HeaderFailure{"Sales", "SalesOrderHeaderData", "SO1006", {"calc.Name", "norm.2"}, Ok, {79}, 0,
                      "Required field 'norm.3' is missing in parameter 'Fields'", 1},
        HeaderFailure{"Sales", "SalesOrderHeaderData", "SO1006", {"norm.3", "calc.VATAmount"}, Ok, {79, 98}, 0,
                      "Company Information not found", 2},
        HeaderFailure{"Sales", "SalesOrderHeaderData", "SO1006", {"norm.3", "calc.x"}, {{"GetRecordCols 79", 5000}},
                      {}, 0, "Error 5000 - Connection failed (GetRecordCols, Table 79)", 2},
        HeaderFailure{"Purchases", "OrderHeaderData", "PO(8)", {"norm.3", "calc.x"}, Ok, {98}, 0,
                      "General Ledger Setup informations not found", 3},
        HeaderFailure{"Sales", "SalesOrderHeaderData", "SO(7)", {"norm.3", "calc.Name"}, Ok, {}, 36,
                      "Sales Header Document Type=1, No.='SO(7)' not found", 4},
        HeaderFailure{"Purchases", "PostedCMemoHeaderData", "PPCM1002", {"norm.3", "calc.Name"}, Ok, {}, 124,
                      "Purch. Cr. Memo Hdr. No.=PPCM1002 not found", 4},
        HeaderFailure{"Sales", "SalesPostedShipmentHeaderData", "PSS1", {"norm.3", "calc.Name"},
                      {{"GetRecordCols 110", 5000}}, {}, 0, "Error 5000 - Connection failed (GetRecordCols, Table 110)",
                      4},
        HeaderFailure{"Sales", "SalesPostedShipmentHeaderData", "PSS1", {"norm.3", "calc.Name", "calc.vatamount"}, Ok,
                      {}, 0, "Unknown field 'calc.vatamount'", 4},
        HeaderFailure{"Sales", "SalesQuoteHeaderData", "SQ1", {"norm.3", "calc.DiscountAmount"}, Ok, {}, 0,
                      "Unknown field 'calc.DiscountAmount'", 4},
        HeaderFailure{"Sales", "SalesOrderHeaderData", "SO1006", {"norm.3", "calc.PaymentTerms"},
                      {{"GetRecordCols 3", 5000}}, {}, 0, "Error 5000 - Connection failed (GetRecordCols, Table 3)", 5},
        HeaderFailure{"Sales", "SalesOrderHeaderData", "SO1006", {"norm.3", "calc.Name", "calc.DiscountAmount", "calc.No"},
                      {{"GetRecordsetCols 37", 5000}}, {}, 0,
                      "Error 5000 - Connection failed (GetRecordsetCols, Table 37)", 5}));

// A key set that finds nothing answers Empty without a line, whatever Fields lacks.
TEST_F(DocumentData, NoHeaderFoundIsNoFailure) {
    EXPECT_TRUE(data("Sales", "SalesOrderHeaderData", {{"KeySet", "SO9"}}, {"norm.2", "calc.Nothing"}).isEmpty());
    EXPECT_THAT(logged(), IsEmpty());
    // The single call is the key read. Without rows neither company nor setup is read and Fields
    // is not checked.
    EXPECT_EQ(connector->calls.size(), 1u);
}

// Amount is field 29 plus field 69, so 100 + 10 = 110, and 80 + 0 = 80 for SO(7). Both values come
// from a second read of each line, keyed by the norm.4 of its row, so norm.4 has to be among the
// fields. The commas of KeySet become bars in the filter.
TEST_F(DocumentData, OrderLinesAddTheInvoiceDiscountToTheAmountOfEachLineReadAgain) {
    Variant got = data("Sales", "SalesOrderLineData", {{"KeySet", "10000,20000"}, {"norm.3", "SO1006"}},
                       {"calc.AMOUNT", "norm.4"});
    EXPECT_EQ(show(got), "110,10000;110,20000");
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordsetCols 37 [1:1] [3:SO1006] [4:10000|20000] cols(4) key(1,3,4)",
                                        "GetRecordCols 37 [1:1] [3:SO1006] [4:10000] cols(29,69) - key()",
                                        "GetRecordCols 37 [1:1] [3:SO1006] [4:20000] cols(29,69) - key()"));
    // The document number is one exact value in every read: SO(7) lists its own lines.
    connector->calls.clear();
    EXPECT_EQ(show(data("Sales", "SalesOrderLineData", {{"KeySet", "10000"}, {"norm.3", "SO(7)"}}, {"norm.4", "calc.Amount"})),
              "10000,80");
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordsetCols 37 [1:1] [3:'SO(7)'] [4:10000] cols(4) key(1,3,4)",
                                        "GetRecordCols 37 [1:1] [3:'SO(7)'] [4:10000] cols(29,69) - key()"));
    // Uses the module that the data calls above have created; before the first of them sales is
    // null.
    EXPECT_EQ(show(sales->call("SelectKeySet", {"SalesOrderLineKeySet", table({{"norm.3", "SO(7)"}})})), "10000");
    // A bar in norm.3 does not join two documents. The whole text is quoted as one number, which
    // no document has.
    EXPECT_EQ(show(sales->call("SelectKeySet", {"SalesOrderLineKeySet", table({{"norm.3", "SO1006|SO(7)"}})})),
              "<empty>");
    EXPECT_EQ(describe(connector->calls.back()), "GetRecordsetCols 37 [1:1] [3:'SO1006|SO(7)'] cols(4) key(1,3,4)");
    EXPECT_THAT(logged(), IsEmpty());
}

// For these line commands a computed id is dropped along with its column, so three fields give two
// values. The header commands without computed columns keep such a column and leave it empty.
TEST_F(DocumentData, LinesWithoutComputedColumnsComeBackAsRead) {
    // The calc. id between two fields gets no column.
    EXPECT_EQ(show(data("Sales", "SalesQuoteLineData", {{"KeySet", "10000"}, {"norm.3", "SQ1"}},
                        {"norm.4", "calc.Amount", "norm.29"})),
              "10000,5");
    store[121] = {{{3, "R1"}, {4, 10000}}};
    EXPECT_EQ(show(data("Purchases", "PostedReceiptLineData", {{"KeySet", "10000"}, {"norm.3", "R1"}},
                        {"calc.Amount", "norm.4"})),
              "10000");
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordsetCols 37 [1:0] [3:SQ1] [4:10000] cols(4,29) key(1,3,4)",
                                        "GetRecordsetCols 121 [3:R1] [4:10000] cols(4) key(3,4)"));
    // Only a computed id was given, and once it is dropped no field is left, so the command
    // reports Fields itself as empty.
    EXPECT_TRUE(data("Sales", "SalesCMemoLineData", {{"KeySet", "10000"}, {"norm.3", "X"}}, {"calc.Amount"}).isEmpty());
    EXPECT_THAT(logged(), ElementsAre("3|QLTellmar.Sales.SelectResultSet.SalesCMemoLineData|Parameter 'Fields' cannot "
                                      "be empty"));
}

TEST_F(DocumentData, QuoteLinesTakeTheVendorItemNumberOfItemLinesOnly) {
    EXPECT_EQ(show(data("Purchases", "QuoteLineData", {{"KeySet", "10000,20000,30000"}, {"norm.3", "PQ1002"}},
                        {"norm.4", "norm.6", "calc.VendItemNo"})),
              "10000,1001,V-78;20000,6110,;30000,9999,");
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordsetCols 39 [1:0] [3:PQ1002] [4:10000|20000|30000] cols(4,6) key(1,3,4)",
                                        "GetRecordCols 39 [1:0] [3:PQ1002] [4:10000] cols(5,6) - key()",
                                        "GetRecordCols 27 [1:1001] cols(32) - key()",
                                        "GetRecordCols 39 [1:0] [3:PQ1002] [4:20000] cols(5,6) - key()",
                                        "GetRecordCols 39 [1:0] [3:PQ1002] [4:30000] cols(5,6) - key()",
                                        "GetRecordCols 27 [1:9999] cols(32) - key()"));
}

TEST_F(DocumentData, LineFailuresComeInTheirOrder) {
    struct Case {
        const char* cls;
        const char* command;
        Params params;
        std::vector<const char*> fields;
        // Expected log text after the prefix; an empty text means that nothing may be logged.
        const char* text;
    };
    // The order is KeySet, norm.3, at least one norm. field, norm.4, then unknown computed ids.
    // The first case has blanks in both parameters and reports only KeySet, which also shows that
    // a space counts as empty. The order PO(8) has no lines, so that case returns Empty without a
    // log line.
    const Case cases[] = {
        {"Sales", "SalesOrderLineData", {{"KeySet", " "}, {"norm.3", " "}}, {"norm.4"}, "Parameter 'KeySet' cannot be empty"},
        {"Sales", "SalesOrderLineData", {{"KeySet", "10000"}}, {"norm.4"}, "Parameter 'norm.3' cannot be empty"},
        {"Sales", "SalesOrderLineData", {{"KeySet", "10000"}, {"norm.3", "SO1006"}}, {"calc.Amount"},
         "No field 'norm.' selected"},
        {"Sales", "SalesOrderLineData", {{"KeySet", "10000"}, {"norm.3", "SO1006"}}, {"norm.29", "calc.Amount"},
         "Required field 'norm.4' is missing in parameter 'Fields'"},
        {"Sales", "SalesPostedInvoiceLineData", {{"KeySet", "10000"}, {"norm.3", "PSI1"}}, {"norm.4", "calc.Amount", "calc.amt"},
         "Unknown field 'calc.amt'"},
        {"Purchases", "OrderLineData", {{"KeySet", "10000"}, {"norm.3", "PO(8)"}}, {"norm.4", "calc.VendItemNo"}, ""},
        {"Purchases", "QuoteLineData", {{"KeySet", "10000"}, {"norm.3", "PQ1002"}}, {"norm.4", "calc.Amount"},
         "Unknown field 'calc.Amount'"},
    };
    for (const Case& c : cases) {
        // The log is shared by all cases while the module is new for each, so the lines of the
        // case before must go first.
        log->lines.clear();
        Ref<ModuleFrame> module = moduleOf(c.cls);
        bind(*module);
        Variant fields = makeArray(std::vector<Variant>(c.fields.begin(), c.fields.end()));
        EXPECT_TRUE(module->call("SelectResultSet", {c.command, paramTable(c.params), table({}), fields}).isEmpty());
        if (*c.text)
            EXPECT_THAT(logged(), ElementsAre(std::string("3|QLTellmar.") + c.cls + ".SelectResultSet." + c.command +
                                              "|" + c.text));
        else EXPECT_THAT(logged(), IsEmpty()) << c.command;
    }
}

TEST_F(DocumentData, ALineGoneBeforeItsSecondReadNamesItsDocumentQuoted) {
    // The key read still finds the line and the second read does not, as when another user deletes
    // it in between. The message gives the number quoted, as it stands in the filter.
    vanishing = 37;
    EXPECT_TRUE(data("Sales", "SalesOrderLineData", {{"KeySet", "10000"}, {"norm.3", "SO(7)"}}, {"norm.4", "calc.Amount"})
                    .isEmpty());
    // The posted line is read again without a document type.
    vanishing = 113;
    // Replaces the fixture's records with a number that needs quoting. Its message has no Type,
    // since a posted line is identified by document and line number only.
    store[113] = {{{3, "PSI(1)"}, {4, 10000}}};
    EXPECT_TRUE(data("Sales", "SalesPostedInvoiceLineData", {{"KeySet", "10000"}, {"norm.3", "PSI(1)"}},
                     {"norm.4", "calc.Amount"})
                    .isEmpty());
    EXPECT_THAT(logged(), ElementsAre("3|QLTellmar.Sales.SelectResultSet.SalesOrderLineData|Sales Line (Type=1, "
                                      "No.='SO(7)', Line No.=10000) not found",
                                      "3|QLTellmar.Sales.SelectResultSet.SalesPostedInvoiceLineData|Sales Invoice Line "
                                      "(No.='PSI(1)', Line No.=10000) not found"));
}

}  // namespace
}  // namespace quellon::modules::testing
