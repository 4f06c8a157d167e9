// Document statistics: the figures of each page from at most two reads, the
// line quantity each page counts, the document context kept between calls,
// the partner's figures and every failure path.
#include "modules/backoffice/tests/module_fixture.h"
#include "modules/support/value_text.h"

namespace quellon::modules::testing {
namespace {

// The order fixes the order of the numbers in the expected texts: the fourteen figures follow the
// page selector, so an entry moved here moves a number there.
const char* const SalesFigures[] = {"amount",    "invDiscountAmount", "total",      "VAT",      "totalInclVAT",
                                    "amountLCY", "costLCY",           "profitLCY",  "profitPerc", "quantity",
                                    "parcels",   "netWeight",         "grossWeight", "volume"};

// Fields 5, 23, 34, 35 and 37 are the same on each line: type 2, unit cost 4, weights 2 and 1.5,
// volume 0.25. What varies are the three quantities, the amounts, the units per parcel and the
// discount, which is enough to tell the pages apart.
Record salesLine(const char* doc, int no, double quantity, double toInvoice, double toShip, double amount,
                 double inclVAT, double perParcel, double discount) {
    return {{1, 1},       {3, doc},       {4, no},      {5, 2},         {15, quantity}, {17, toInvoice},
            {18, toShip}, {23, 4.0},      {29, amount}, {30, inclVAT},  {34, 2.0},      {35, 1.5},
            {36, perParcel}, {37, 0.25},  {69, discount}};
}

class Statistics : public StoreFixture {
protected:
    // The headers cover the cases by their fields: SO1006 is in local currency, SO1007 has a
    // currency and a customer without a record, SO1005 has no customer, and the quote SQ1 has
    // document type 0 and a different date in field 19. The posted shipment in table 111 has
    // neither a header nor a document type.
    Statistics() {
        bind(*sales);
        bind(*purchases);
        store[36] = {{{1, 1}, {3, "SO1006"}, {4, "C10000"}, {19, "2024-02-01"}, {20, "2024-03-01"}, {32, ""}, {33, 0.0}},
                     {{1, 1}, {3, "SO1007"}, {4, "C20000"}, {20, "2024-03-01"}, {32, "XXX"}, {33, 1.0}},
                     {{1, 1}, {3, "SO1005"}, {4, ""}, {20, "2024-03-01"}, {32, ""}, {33, 0.0}},
                     {{1, 0}, {3, "SQ1"}, {4, "C10000"}, {19, "2024-01-15"}, {20, "2024-03-01"}, {32, "USD"}, {33, 2.0}}};
        store[37] = {salesLine("SO1006", 10000, 10, 5, 8, 100, 120, 2.5, 10),
                     salesLine("SO1006", 20000, 10, 5, 0, 100, 120, 3.5, 10),
                     salesLine("SO1006", 30000, 0, 0, 0, 30, 37.5, 0, 0),
                     salesLine("SO1007", 10000, 1, 1, 1, 50, 62.5, 1, 0)};
        store[18] = {{{1, "C10000"}, {20, 5000.0}, {59, 2730.0}}};
        store[111] = {{{3, "PSS1"}, {5, 2}, {15, 3.0}, {34, 1.0}, {35, 1.0}, {36, 1.0}, {37, 0.5}},
                      {{3, "PSS1"}, {5, 2}, {15, 10.0}, {34, 1.0}, {35, 1.0}, {36, 1.0}, {37, 0.5}}};
        store[38] = {{{1, 1}, {3, "PO1002"}, {4, "V10000"}, {20, "2024-03-01"}, {32, ""}, {33, 0.0}}};
        store[39] = {{{1, 1}, {3, "PO1002"}, {5, 2}, {15, 10.0}, {17, 3.0}, {18, 6.0}, {29, 200.0}, {30, 250.0},
                      {34, 2.0}, {35, 1.5}, {36, 2.5}, {37, 0.5}, {69, 8.0}},
                     {{1, 1}, {3, "PO1002"}, {5, 2}, {15, 4.0}, {17, 0.0}, {18, 4.0}, {29, 40.0}, {30, 50.0},
                      {34, 1.0}, {35, 0.5}, {36, 0.4}, {37, 0.25}, {69, 2.0}}};
        store[23] = {{{1, "V10000"}, {59, -800.0}}};
    }
    // Sends the number as KeySet and the names as the field list. The answer has one value for
    // each calc. name, in the order asked.
    Variant stats(ModuleFrame& module, const char* command, const char* number, std::vector<std::string> names) {
        std::vector<Variant> fields;
        for (const std::string& n : names) fields.emplace_back(n);
        return module.call("SelectResultSet",
                           {command, paramTable({{"KeySet", number}}), table({}), makeArray(std::move(fields))});
    }
    // The selector of the page goes first. It picks the calculation and has no value of its own,
    // hence the "<empty>" at the front of the expected texts.
    std::vector<std::string> salesPage(const char* page) {
        std::vector<std::string> names = {std::string("calc.") + page};
        for (const char* f : SalesFigures) names.push_back(std::string("calc.") + f);
        return names;
    }
    Ref<Sales> sales = make<Sales>();
    Ref<Purchases> purchases = make<Purchases>();
};

// The amounts of a line are shared out by the counted quantity over the full quantity. Invoicing
// counts 5 of 10 on two lines, so the total is 50 + 50 = 100; shipping counts 8 of 10 and 0 of 10,
// so it is 80. The third line has quantity 0 and adds nothing, although its amount is 30.
TEST_F(Statistics, EachOrderPageCountsItsLineQuantityFromTwoReads) {
    EXPECT_EQ(show(stats(*sales, "SalesOrderStatisticsData", "SO1006", salesPage("page_general"))),
              "<empty>,220,20,200,40,240,200,80,120,60,20,7.5,30,40,5");
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordCols 36 [1:1] [3:SO1006] cols(20,32,33) - key()",
                                        "GetRecordsetCols 37 [1:1] [3:SO1006] cols(5,15,15,23,29,30,34,35,36,37,69) "
                                        "key(1,3,4)"));
    connector->calls.clear();
    // Units per parcel are rounded to a whole number, halves to the even one: 2.5 becomes 2 and
    // 3.5 becomes 4. Five units of each line then give 2.5 + 1.25 = 3.75 parcels.
    EXPECT_EQ(show(stats(*sales, "SalesOrderStatisticsData", "SO1006", salesPage("page_invoicing"))),
              "<empty>,110,10,100,20,120,100,40,60,60,10,3.75,15,20,2.5");
    EXPECT_EQ(describe(connector->calls.at(1)),
              "GetRecordsetCols 37 [1:1] [3:SO1006] cols(5,15,17,23,29,30,34,35,36,37,69) key(1,3,4)");
    connector->calls.clear();
    // The pages differ in the third column read: field 15 again for the general page, 17 for
    // invoicing and 18 for shipping. The cost is 8 times 4 = 32, which leaves a profit of 48 on
    // 80, or 60 percent.
    EXPECT_EQ(show(stats(*sales, "SalesOrderStatisticsData", "SO1006", salesPage("page_shipping"))),
              "<empty>,88,8,80,16,96,80,32,48,60,8,4,12,16,2");
    EXPECT_EQ(describe(connector->calls.at(1)),
              "GetRecordsetCols 37 [1:1] [3:SO1006] cols(5,15,18,23,29,30,34,35,36,37,69) key(1,3,4)");
    EXPECT_THAT(logged(), IsEmpty());
}

// The context is held by reference, so each check sees the module's present state. SQ1 has both
// dates, and taking field 19 instead of 20 is what gives January and not March.
TEST_F(Statistics, TheDocumentContextIsTheLastHeaderFoundAndAQuoteDatesByField19) {
    DocumentContext& kept = sales->documentContext;
    stats(*sales, "SalesQuoteStatisticsData", "SQ1", {"calc.page_general", "calc.quantity"});
    EXPECT_EQ(textOf(kept.DocDate), "2024-01-15");
    EXPECT_EQ(kept.CurrencyCode, "USD");
    EXPECT_EQ(kept.CurrencyFactor, 2.0);
    // Neither the customer page, the shipment, nor a document not found touch it.
    stats(*sales, "SalesQuoteStatisticsData", "SQ1", {"calc.page_customer", "calc.balanceLCY"});
    stats(*sales, "SalesPostedShipmentStatisticsData", "PSS1", {"calc.page_general", "calc.quantity"});
    stats(*sales, "SalesOrderStatisticsData", "SO9", {"calc.page_general", "calc.quantity"});
    EXPECT_EQ(kept.CurrencyCode, "USD");
    stats(*sales, "SalesOrderStatisticsData", "SO1006", {"calc.page_general", "calc.quantity"});
    EXPECT_EQ(textOf(kept.DocDate), "2024-03-01");
    EXPECT_EQ(kept.CurrencyCode, "");
    EXPECT_EQ(kept.CurrencyFactor, 0.0);
    // The six commands make 2, 2, 1, 1 and 2 reads for the quote's general page, its customer
    // page, the shipment, the unknown SO9 and SO1006, if the five are added up in that order. SO9
    // stops at its header, since there is no document whose lines could be read.
    EXPECT_EQ(connector->calls.size(), 8u) << "at most two reads per command";
}

// The amount in local currency, the profit and its share are unknown without
// an exchange rate: Empty, not a loss; the conversion's log line stays.
TEST_F(Statistics, WithoutAnExchangeRateTheAmountInLocalCurrencyAndTheProfitAreUnknown) {
    // A purchase order in the currency XXX is added for this test, and SO1007 already uses it. The
    // store holds no exchange rates, so the conversion of either one fails.
    store[38].push_back({{1, 1}, {3, "PO1003"}, {4, "V10000"}, {20, "2024-03-01"}, {32, "XXX"}, {33, 1.0}});
    store[39].push_back({{1, 1}, {3, "PO1003"}, {5, 2}, {15, 2.0}, {17, 2.0}, {18, 2.0}, {29, 30.0}, {30, 36.0},
                         {34, 0.0}, {35, 0.0}, {36, 1.0}, {37, 0.0}, {69, 0.0}});
    EXPECT_EQ(show(stats(*sales, "SalesOrderStatisticsData", "SO1007",
                         {"calc.page_general", "calc.total", "calc.amountLCY", "calc.costLCY", "calc.profitLCY",
                          "calc.profitPerc"})),
              "<empty>,50,<empty>,4,<empty>,<empty>");
    // Only the figure that depends on the rate is Empty; the total of 30 in the document's
    // currency and the quantity of 2 are still known. Each of the two commands logs its failed
    // conversion once.
    EXPECT_EQ(show(stats(*purchases, "OrderStatisticsData", "PO1003",
                         {"calc.page_general", "calc.total", "calc.amountLCY", "calc.quantity"})),
              "<empty>,30,<empty>,2");
    EXPECT_THAT(logged(), ElementsAre("2|QLTellmar.CMLibrary.ExchangeAmtFCYToLCY|Currency Exchange Rate not found "
                                      "(Currency Code XXX)",
                                      "2|QLTellmar.CMLibrary.ExchangeAmtFCYToLCY|Currency Exchange Rate not found "
                                      "(Currency Code XXX)"));
    // A document in local currency whose lines have no amount still answers 0.
    EXPECT_EQ(show(stats(*sales, "SalesOrderStatisticsData", "SO1006",
                         {"calc.page_general", "calc.total", "calc.amountLCY", "calc.profitPerc"})),
              "<empty>,200,200,0");
}

// The customer's number is read from the header first and his figures second. "norm.3" is no
// calculated field and has no place in the answer, and a figure's name matches here in another
// case.
TEST_F(Statistics, TheCustomerPageAndAnEmptyCustomerOfAnyNumberOfFigures) {
    EXPECT_EQ(show(stats(*sales, "SalesOrderStatisticsData", "SO1006",
                         {"norm.3", "calc.page_customer", "calc.creditLimitLCY", "calc.BALANCELCY"})),
              "<empty>,5000,2730");
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordsetCols 36 [1:1] [3:SO1006] cols(4) key(1,3)",
                                        "GetRecordsetCols 18 [1:C10000] cols(20,59) key(1)"));
    // A header without a customer gives 0 for each figure asked for, a repeated one included,
    // instead of Empty or a failure.
    EXPECT_EQ(show(stats(*sales, "SalesOrderStatisticsData", "SO1005",
                         {"calc.page_customer", "calc.creditLimitLCY", "calc.balanceLCY", "calc.balanceLCY"})),
              "<empty>,0,0,0");
    EXPECT_EQ(show(stats(*purchases, "OrderStatisticsData", "PO1002", {"calc.page_vendor", "calc.balanceLCY"})),
              "<empty>,-800");
}

// Page names are compared by their exact case, and a quote has no invoicing or vendor page. Each
// such request is answered with Empties, one per name, before the connector is asked.
TEST_F(Statistics, PagesAKindDoesNotOfferAndSelectorsInAnotherCaseAnswerEmptyWithoutReads) {
    for (const char* page : {"Page_General", "page_invoicing", "page_vendor", "nothing"})
        EXPECT_EQ(show(stats(*sales, "SalesQuoteStatisticsData", "SQ1", {std::string("calc.") + page, "calc.total"})),
                  "<empty>,<empty>")
            << page;
    EXPECT_THAT(askedFor(), IsEmpty());
    // The shipment looks at no page: its lines alone, however the page is named.
    EXPECT_EQ(show(stats(*sales, "SalesPostedShipmentStatisticsData", "PSS1",
                         {"calc.whatever", "calc.quantity", "calc.parcels", "calc.volume"})),
              "<empty>,13,13,6.5");
    // One read is enough, as there is no header to look at. The quantity is 3 + 10 = 13, and with
    // one unit per parcel and a volume of 0.5 each this gives 13 parcels and 6.5.
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordsetCols 111 [3:PSS1] cols(5,15,15,34,35,36,37) key(3,4)"));
}

// The quotes make the number one literal value. Unquoted, SO1006|SO1007 would be two alternatives
// and the store would find a header. A header not found is no failure on this page: the figures
// are Empty, and no lines are read.
TEST_F(Statistics, TheDocumentNumberIsOneValueAPatternOrAListSelectsNoDocument) {
    for (const char* number : {"SO100*", "SO1006|SO1007"})
        EXPECT_EQ(show(stats(*sales, "SalesOrderStatisticsData", number, {"calc.page_general", "calc.total"})),
                  "<empty>,<empty>");
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordCols 36 [1:1] [3:'SO100*'] cols(20,32,33) - key()",
                                        "GetRecordCols 36 [1:1] [3:'SO1006|SO1007'] cols(20,32,33) - key()"));
}

// Only the first line has something to invoice, 3 of 10: the total is 200 times 0.3 = 60, the
// discount 2.4 and the VAT 15. The 2.5 units per parcel count as 2, which gives 1.5 parcels. Field
// 23 is not read, so costLCY stays Empty.
TEST_F(Statistics, PurchaseOrdersCountTheirLinesWithoutCostAndReceiptsTheirLinesAlone) {
    EXPECT_EQ(show(stats(*purchases, "OrderStatisticsData", "PO1002",
                         {"calc.page_invoicing", "calc.amount", "calc.invDiscountAmount", "calc.total", "calc.VAT",
                          "calc.totalInclVAT", "calc.amountLCY", "calc.quantity", "calc.parcels", "calc.costLCY"})),
              "<empty>,62.4,2.4,60,15,75,60,3,1.5,<empty>");
    EXPECT_EQ(describe(connector->calls.at(1)),
              "GetRecordsetCols 39 [1:1] [3:PO1002] cols(5,15,17,29,30,34,35,36,37,69) key(1,3,4)");
}

TEST_F(Statistics, FailuresAnswerTheirOwnTextOrTheCommandsOnly) {
    // One command that must fail with exactly one log line. An empty failing text means that the
    // connector works and the fault lies in the request or the data.
    struct Case {
        const char* command;
        const char* number;
        std::vector<std::string> names;
        const char* failing;  // "<operation> <table>" answering 5000
        const char* text;
    };
    // Figures can depend on others asked for beside them: calc.amount alone is a type mismatch,
    // though the full page answers it. SO1007 names the customer C20000, who has no record, and
    // that fails too, unlike an empty customer. SO9 fails on the customer page, while the general
    // page would answer Empties for it.
    const Case cases[] = {
        {"SalesOrderStatisticsData", " ", {"calc.page_general"}, "", "Parameter 'KeySet' cannot be empty"},
        {"SalesOrderStatisticsData", "SO1006", {"norm.3"}, "", "No field 'calc.' selected"},
        {"SalesOrderStatisticsData", "SO1006", {"calc.page_general", "calc.amount"}, "", "Type mismatch"},
        {"SalesOrderStatisticsData", "SO1006", {"calc.page_general", "calc.Total", "calc.VAT", "calc.totalInclVAT"}, "",
         "Type mismatch"},
        {"SalesOrderStatisticsData", "SO1007", {"calc.page_customer", "calc.balanceLCY"}, "", "Type mismatch"},
        {"SalesOrderStatisticsData", "SO9", {"calc.page_customer", "calc.balanceLCY"}, "",
         "Calculate sales order statistics"},
        {"SalesOrderStatisticsData", "SO1006", {"calc.page_general", "calc.total"}, "GetRecordsetCols 37",
         "Calculate sales order statistics"},
        {"SalesPostedShipmentStatisticsData", "PSS1", {"calc.page_general"}, "GetRecordsetCols 111",
         "Calculate sales posted shipment statistics"},
        {"PostedReceiptStatisticsData", "PPR1", {"calc.page_general"}, "GetRecordsetCols 121",
         "Calculate purchases posted receipt statistics"},
    };
    for (const Case& c : cases) {
        // The fixture is shared by all cases, so the log and the scripted failures are cleared
        // each time; otherwise the exact match on one line would also see those of earlier cases.
        log->lines.clear();
        failing.clear();
        if (*c.failing) failing[c.failing] = 5000;
        Ref<ModuleFrame> module = std::string(c.command).starts_with("Sales") ? Ref<ModuleFrame>(sales)
                                                                              : Ref<ModuleFrame>(purchases);
        EXPECT_TRUE(stats(*module, c.command, c.number, c.names).isEmpty()) << c.text;
        const std::string cls = std::string(c.command).starts_with("Sales") ? "Sales" : "Purchases";
        EXPECT_THAT(logged(), ElementsAre("3|QLTellmar." + cls + ".SelectResultSet." + c.command + "|" + c.text));
        // After the calculation the last connector code is its outcome, not a connector's code: a read the
        // ERP gave no answer to, which the caller is told (its totals are not known), or a failure of its own.
        if (std::string(c.text).starts_with("Calculate")) {
            // SO9 is the calculating case without a scripted failure, so it ends with 1. The
            // others met Ret 5000 on a read and end with NoAnswer.
            EXPECT_EQ(module->lastConnectorCode(), *c.failing ? ModuleFrame::NoAnswer : 1) << c.command;
        }
        // The error object must be set again or cleared by each command, as the cases follow one
        // another on the same modules.
        const HRESULT told = errorInfo() ? errorInfo()->code : S_OK;
        EXPECT_EQ(told, *c.failing ? ERP_E_NOANSWER : S_OK) << c.command << " " << c.number;
    }
    EXPECT_TRUE(sales->call("SelectResultSet", {"SalesOrderStatisticsData", paramTable({{"KeySet", "SO1"}}), table({}),
                                                Variant()})
                    .isEmpty());
    // The log was last cleared for the final case, so only its last line belongs to this call
    // without fields.
    EXPECT_THAT(logged().back(), ::testing::EndsWith("|Parameter 'Fields' cannot be empty"));
}

}  // namespace
}  // namespace quellon::modules::testing
