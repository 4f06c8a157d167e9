// Orders and Invoices: only the user's own customer's documents, found by
// exact numbers, with the computed columns.
#include "modules/shop/tests/shop_fixture.h"

namespace quellon::modules::testing {
namespace {

using shop::Invoices;
using shop::Orders;

// Reads order and invoice documents as customer C1 and checks that another customer's documents
// stay hidden. A key set command gives document or line numbers, and a data command turns numbers
// into rows; the line commands find their document through the parameter norm.3. Both modules are
// made once per test and are asked through the same two helpers, so a later loggedIn() changes the
// customer for both. A document that is hidden or does not exist gives an empty answer and no log
// line, whereas a wrong call gives an empty answer with an error text and one log line.
class HistoryTest : public ShopFixture {
protected:
    HistoryTest() { loggedIn("jdoe", "C1"); }
    // The module comes in as a plain Object and is called by member name, so one helper serves
    // both orders and invoices.
    Variant keys(Object& m, const char* command, std::initializer_list<std::pair<const char*, Variant>> params) {
        return m.call("SelectKeySet", {command, table(params)});
    }
    Variant data(Object& m, const char* command, std::initializer_list<std::pair<const char*, Variant>> params,
                 Variant fields) {
        return m.call("SelectResultSet", {command, table(params), Variant(), std::move(fields)});
    }
    Ref<Orders> orders = module<Orders>();
    Ref<Invoices> invoices = module<Invoices>();
};

// norm.3 is required in header data, and norm.23 is there because calc.PaymentTermsDesc is worked
// out from it; leaving either out is an error, tested below. The list is built before main() runs,
// when no fixture exists yet.
const Variant HeaderFields = ids({"norm.3", "norm.32", "norm.23", "norm.27", "calc.DiscountAmount", "calc.grossweight",
                                  "calc.PaymentTermsDesc", "calc.ShipmentMethodDesc", "calc.VATAmount"});

TEST_F(HistoryTest, OrdersOfTheUsersCustomerWithTheirComputedColumns) {
    // Part of a number is enough: "SO" finds both orders of C1. SO2001 fits as well but belongs to
    // C2 and is left out.
    EXPECT_EQ(figures(keys(*orders, "OrderHeaderKeySet", {{"ordNo", "SO"}})), "SO1001,SO1002");
    EXPECT_EQ(figures(keys(*orders, "OrderHeaderKeySet", {{"ordNo", "SO1001"}})), "SO1001");
    // The rows come in number order, not in that of the key set, and the foreign SO2001 is dropped
    // without an error. The payment code X(1) still finds its text, so its parentheses have to be
    // taken as part of the code.
    EXPECT_EQ(figures(data(*orders, "OrderHeaderData", {{"KeySet", "SO1002, SO2001,SO1001"}}, HeaderFields)),
              "SO1001,USD,14D,POST,12.5,3,14 days,Postal service,21;SO1002,EUR,X(1),NONE,0,0,Odd code,NONE,0");
    EXPECT_EQ(figures(keys(*orders, "OrderLineKeySet", {{"norm.3", "SO1001"}})), "10000,20000");
    // The KeySet "x" names no line, yet both lines come back: norm.3 alone chooses them here, but
    // KeySet may not be left empty.
    EXPECT_EQ(figures(data(*orders, "OrderLineData", {{"KeySet", "x"}, {"norm.3", "SO1001"}}, ids({"norm.4", "norm.6"}))),
              "10000,I1;20000,I2");
    EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(HistoryTest, AnotherCustomersOrFilterSyntaxNumbersAnswerNothing) {
    // Read as a filter, "SO2001|SO1001" and "SO*" would both reach C1's own SO1001. The empty
    // answers show that each is taken as one literal number.
    for (const char* number : {"SO2001", "SO2001|SO1001", "SO*", "UNKNOWN", "SQ1001"}) {
        EXPECT_TRUE(data(*orders, "OrderHeaderData", {{"KeySet", number}}, ids({"norm.3"})).isEmpty()) << number;
        EXPECT_TRUE(keys(*orders, "OrderLineKeySet", {{"norm.3", number}}).isEmpty()) << number;
        EXPECT_TRUE(data(*orders, "OrderLineData", {{"KeySet", "1"}, {"norm.3", number}}, ids({"norm.4"})).isEmpty())
            << number;
        EXPECT_TRUE(keys(*invoices, "InvoiceLineKeySet", {{"norm.3", number}}).isEmpty()) << number;
    }
    // The search by part of a number is literal too: as a filter, "SO1*" would find SO1001 and
    // SO1002.
    EXPECT_TRUE(keys(*orders, "OrderHeaderKeySet", {{"ordNo", "SO1*"}}).isEmpty());
    EXPECT_TRUE(keys(*orders, "OrderHeaderKeySet", {{"ordNo", "SO2|S"}}).isEmpty());
    EXPECT_TRUE(data(*invoices, "InvoiceHeaderData", {{"KeySet", "INV2"}}, ids({"norm.3"})).isEmpty());
    // The other customer sees his own.
    loggedIn("anna", "C2");
    // Without ordNo the key set holds all orders of the customer. INV2 below is the invoice C1 was
    // refused above, so it was hidden for its owner and not for want of data.
    EXPECT_EQ(figures(keys(*orders, "OrderHeaderKeySet", {})), "SO2001");
    EXPECT_EQ(figures(keys(*invoices, "InvoiceLineKeySet", {{"norm.3", "INV2"}})), "10000");
    EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(HistoryTest, HeaderDataListsTheTablesFieldsThenTheComputedColumns) {
    // The command is found whatever the case of its name.
    Variant info = orders->call("GetCommandInfo", {"orderheaderdata"});
    Variant fields = info.object()->call("getValueByKey", {"Fields"});
    EXPECT_EQ(fields.object()->call("getValueByKey", {"norm.3"}), Variant("No."));
    const int32_t n = fields.object()->call("count").toI4();
    // The five computed columns close the list, and DiscountAmount is the first of them. A new
    // computed column moves this index.
    EXPECT_EQ(fields.object()->call("getKeyByIndex", {n - 5}), Variant("calc.DiscountAmount"));
    EXPECT_EQ(fields.object()->call("getValueByKey", {"calc.VATAmount"}), Variant("VAT Amount (calculated)"));
    // A command that takes no basket still has a calcTable entry, an empty table, so a caller can
    // count it without testing for its presence first.
    EXPECT_EQ(info.object()->call("getValueByKey", {"calcTable"}).object()->call("count"), Variant(0));
}

TEST_F(HistoryTest, InvoicesOfTheUsersCustomer) {
    EXPECT_EQ(figures(keys(*invoices, "InvoiceHeaderKeySet", {})), "INV1");
    // INV2 is asked for as well but belongs to C2, so a single row comes back.
    EXPECT_EQ(figures(data(*invoices, "InvoiceHeaderData", {{"KeySet", "INV1,INV2"}}, HeaderFields)),
              "INV1,USD,14D,POST,7.5,9,14 days,Postal service,105");
    EXPECT_EQ(figures(data(*invoices, "InvoiceLineData", {{"KeySet", "x"}, {"norm.3", "INV1"}}, ids({"norm.6", "norm.15"}))),
              "I1,4;I3,1");
}

TEST_F(HistoryTest, FailuresGiveTheirTextsAndLogUnderTheCommand) {
    struct Case {
        // Borrowed from the fixture's Refs, which outlive the array of cases.
        Object* module;
        const char* member;
        const char* command;
        Variant params, fields;
        const char* text;
    };
    // The first three cases fix the order of the checks: Fields, then KeySet, then the command's
    // name. An unknown command is therefore reported as such only when both parameters are filled.
    // A field list without a norm. field, like calc.x alone, counts as empty.
    const Case cases[] = {
        {orders.get(), "SelectResultSet", "Nothing", table({}), Variant(), "Parameter 'Fields' cannot be empty"},
        {orders.get(), "SelectResultSet", "Nothing", table({}), ids({"norm.3"}), "Parameter 'KeySet' cannot be empty"},
        {orders.get(), "SelectResultSet", "Nothing", table({{"KeySet", "1"}}), ids({"norm.3"}), "Unknown command 'Nothing'"},
        {orders.get(), "SelectResultSet", "OrderHeaderData", table({{"KeySet", "SO1001"}}), ids({"norm.2"}),
         "Required field 'norm.3' is missing in parameter 'Fields'"},
        {orders.get(), "SelectResultSet", "OrderHeaderData", table({{"KeySet", "SO1001"}}),
         ids({"norm.3", "calc.PaymentTermsDesc"}),
         "Required field 'norm.23' is missing in parameter 'Fields' (calculating 'calc.PaymentTermsDesc')"},
        {orders.get(), "SelectResultSet", "OrderHeaderData", table({{"KeySet", "SO1001"}}), ids({"norm.3", "calc.Foo"}),
         "Unknown field 'calc.Foo'"},
        {orders.get(), "SelectResultSet", "OrderLineData", table({{"KeySet", "1"}}), ids({"norm.4"}),
         "Parameter 'norm.3' cannot be empty"},
        {invoices.get(), "SelectResultSet", "InvoiceLineData", table({{"KeySet", "1"}, {"norm.3", "INV1"}}), ids({"calc.x"}),
         "Parameter 'Fields' cannot be empty"},
        {invoices.get(), "SelectKeySet", "InvoiceLineKeySet", table({}), Variant(), "Parameter 'norm.3' cannot be empty"},
        {orders.get(), "SelectResultSet", "OrderHeaderData", table({{"KeySet", "SO1001"}}), ids({"norm.3"}),
         "Parameter 'Fields' is not array"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        log->lines.clear();
        // The last case sends a bare string instead of its field list, to get "is not array". It
        // has to stay last: a case added behind it would get the string in its place.
        Variant fields = i + 1 == std::size(cases) ? Variant("norm.3") : c.fields;
        // SelectKeySet takes no basket and no fields, so it is called with two arguments.
        Variant answer = std::string(c.member) == "SelectKeySet" ? c.module->call(c.member, {c.command, c.params})
                                                                 : c.module->call(c.member, {c.command, c.params, Variant(), fields});
        EXPECT_TRUE(answer.isEmpty()) << c.text;
        EXPECT_EQ(errorText(), c.text);
        const std::string cls = c.module == orders.get() ? "Orders" : "Invoices";
        // Exactly one line per failure, whose source is made of class, member and command; the log
        // was cleared above for this.
        EXPECT_THAT(logged(), ElementsAre("3|ISCNav20." + cls + "." + c.member + "." + c.command + "|" + c.text));
    }
    // A customer number of blanks counts as empty. The log keeps the command as the caller typed
    // it, here in lower case.
    loggedIn("jdoe", " ");
    EXPECT_TRUE(keys(*orders, "orderheaderkeyset", {}).isEmpty());
    EXPECT_EQ(errorText(), "Customer number cannot be empty (user login name 'jdoe')");
    EXPECT_THAT(logged().back(), HasSubstr("3|ISCNav20.Orders.SelectKeySet.orderheaderkeyset|Customer number"));
    // A refused update answers false, where the select members answer empty.
    EXPECT_EQ(orders->call("UpdateRecordSet", {"OrderLineData", table({}), Variant()}), Variant(false));
}

}  // namespace
}  // namespace quellon::modules::testing
