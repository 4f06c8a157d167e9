// The basket's order: the header and line fields the order writer writes,
// read back from the ERP; failed orders leave nothing behind; concurrent
// orders draw distinct numbers without a gap.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>

#include "modules/shop/add_order.h"
#include "modules/shop/tests/shop_fixture.h"
#include "modules/support/calendar.h"
#include "modules/support/value_text.h"
#include "platform/rpc/connection.h"

namespace quellon::modules::testing {
namespace {

using shop::Basket;
using shop::CMAddOrder;

class OrderTest : public ShopFixture {
protected:
    OrderTest() { loggedIn("jdoe", "C1"); }
    Variant order(Variant lines, const char* shipTo = "(Default customer address)", Variant shipType = 1,
                  Variant date = "2099-01-02", std::initializer_list<std::pair<const char*, Variant>> more = {}) {
        Ref<THTable> params = make<THTable>();
        params->add("Location", "BLUE");
        params->add("ShipType", shipType);
        params->add("ShipToAddress", shipTo);
        params->add("ShipmentDate", date);
        for (const auto& [k, v] : more) params->add(k, v);
        Variant answer = m->call("InsertRecordSet", {"AddOrder", Variant(params), std::move(lines)});
        return answer;
    }
    // One field of the order's header.
    Variant header(const std::string& no, int32_t field) {
        Variant r = readBack(36, {{1, "1"}, {3, no.c_str()}}, {field});
        return r.isEmpty() ? Variant("<no header>") : r.array().at(0, 0);
    }
    std::string lines(const std::string& no, std::initializer_list<int32_t> fields) {
        return figures(readBack(37, {{1, "1"}, {3, no.c_str()}}, fields));
    }
    std::string lastNumber() { return figures(readBack(309, {{1, "SHOP-ORD"}}, {8})); }
    int32_t count(int32_t t) { return rowCount(readBack(t, {}, {1})); }
    static int32_t rowCount(const Variant& v) { return v.isEmpty() ? 0 : static_cast<int32_t>(v.array().ubound(1) + 1); }
    Ref<Basket> m = module<Basket>();
};

std::string day(Date d) { return Variant(d).toText(); }

// The document's records as the store tool dumps them from the database file:
// the fields asked for, rows joined by ";", cells by ",".
std::string dumped(int32_t table, const std::string& no, std::initializer_list<int16_t> fields) {
    std::string command = std::string(SHOP_ERP_TOOL) + " dump " + std::getenv("QUELLON_ERP_DIR") + "/shop.db Eshop " +
                          std::to_string(table) + " 3";
    for (int16_t f : fields) command += " " + std::to_string(f);
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return "<no dump>";
    std::string rows;
    char line[4096];
    while (std::fgets(line, sizeof line, out)) {
        std::string l(line);
        if (!l.empty() && l.back() == '\n') l.pop_back();
        if (l.rfind(no + "\t", 0) != 0) continue;
        l = l.substr(no.size() + 1);
        for (char& c : l)
            if (c == '\t') c = ',';
        rows += (rows.empty() ? "" : ";") + l;
    }
    ::pclose(out);
    return rows;
}

TEST_F(OrderTest, AnOrderToTheCustomersOwnAddress) {
    Variant no = order(basket({{"I1", 2}, {"I3", 2.5}}), "(Default customer address)", 1, "2099-01-02",
                       {{"CustomerNo", "C2"}, {"webusers.3", "C2"}});
    ASSERT_EQ(no.type(), VarType::Text) << errorText();
    const std::string n = no.toText();
    EXPECT_EQ(lastNumber(), n);
    auto h = [&](int16_t f) { return figures(header(n, f)); };
    // Whatever the request held, the logged-in user's customer.
    EXPECT_EQ(h(2), "C1");
    EXPECT_EQ(h(4), "C1");
    EXPECT_EQ(h(5), "Alpha");
    EXPECT_EQ(h(22), "Order " + n);
    EXPECT_EQ(h(12), "");
    EXPECT_EQ(h(13), "Alpha");
    EXPECT_EQ(h(14), "Alpha 2");
    EXPECT_EQ(h(15), "1 Main St");
    EXPECT_EQ(h(17), "Springfield");
    EXPECT_EQ(h(78), "US");
    EXPECT_EQ(h(91), "11111");
    EXPECT_EQ(h(114), "");
    EXPECT_EQ(h(19), day(today()));
    EXPECT_EQ(h(99), day(today()));
    EXPECT_EQ(h(21), day(Variant("2099-01-02").toDate()));
    EXPECT_EQ(h(23), "14D");
    EXPECT_EQ(h(24), day(addDays(today(), 14)));
    EXPECT_EQ(h(25), "2");
    EXPECT_EQ(h(26), day(addDays(today(), 7)));
    EXPECT_EQ(h(27), "POST");
    EXPECT_EQ(h(105), "DHL");
    EXPECT_EQ(h(28), "BLUE");
    EXPECT_EQ(h(55), "BA-01");
    EXPECT_EQ(h(94), "2");
    EXPECT_EQ(h(104), "BANK");
    EXPECT_EQ(h(107), "SHOP-ORD");
    EXPECT_EQ(h(108), "S-INV");
    EXPECT_EQ(h(33), "0");  // local currency: no factor written
    EXPECT_EQ(h(60), "250.25");  // the sum of the lines' amounts
    // The same, straight from the database file.
    EXPECT_EQ(dumped(36, n, {2, 13, 22, 27, 28, 105, 107}), "C1,Alpha,Order " + n + ",POST,BLUE,DHL,SHOP-ORD");
    EXPECT_EQ(dumped(37, n, {4, 6, 15, 5418, 29}), "10000,I1,2,2,200;20000,I3,2.5,2.5,50.25");
    EXPECT_EQ(lines(n, {2, 3, 4, 6, 7, 15, 16, 17, 18, 5415, 5416, 5417, 5418, 29, 30, 99, 11}),
              "C1," + n + ",10000,I1,BLUE,2,2,2,2,2,2,2,2,200,250,200,Fahrrad;" + "C1," + n +
                  ",20000,I3,BLUE,2.5,2.5,2.5,2.5,2.5,2.5,2.5,2.5,50.25,62.81,50.25,Reifen");  // 62.8125 to the cent
    // The amount including VAT, its second copy and its local-currency twin: all to the cent.
    EXPECT_EQ(lines(n, {30, 57, 92}), "250,250,250;62.81,62.81,62.81");
}

TEST_F(OrderTest, AShipToAddressPickupAndAForeignCurrency) {
    Variant no = order(basket({{"I2", 1}}), "NORTH", 2, "2000-01-01");
    ASSERT_EQ(no.type(), VarType::Text) << errorText();
    const std::string n = no.toText();
    auto h = [&](int16_t f) { return figures(header(n, f)); };
    EXPECT_EQ(h(12), "NORTH");
    EXPECT_EQ(h(13), "Alpha North");
    EXPECT_EQ(h(14), "North 2");
    EXPECT_EQ(h(16), "Unit 1");
    EXPECT_EQ(h(78), "CA");
    EXPECT_EQ(h(92), "Hills");
    EXPECT_EQ(h(114), "TAX1");
    EXPECT_EQ(h(79), "Alpha");  // the sell-to fields stay the customer's
    EXPECT_EQ(h(27), "PICKUP");
    EXPECT_EQ(h(105), "");
    EXPECT_EQ(h(21), day(today()));  // a past date orders for today

    loggedIn("euro", "C3");
    no = order(basket({{"I1", 1}}));
    ASSERT_EQ(no.type(), VarType::Text) << errorText();
    EXPECT_EQ(figures(header(no.toText(), 32)), "EUR");
    EXPECT_EQ(figures(header(no.toText(), 33)), "0.04");
    EXPECT_EQ(figures(header(no.toText(), 55)), "");  // no payment method record
    // Another customer's ship-to code is not found.
    EXPECT_TRUE(order(basket({{"I1", 1}}), "NORTH").isEmpty());
    EXPECT_EQ(errorText(), "Ship-to address 'NORTH' not found (customer 'C3')");
    // Anna's orders are billed to C1.
    loggedIn("anna", "C2", "RED");
    no = order(basket({{"I1", 1}}));
    ASSERT_EQ(no.type(), VarType::Text) << errorText();
    EXPECT_EQ(figures(header(no.toText(), 2)), "C2");
    EXPECT_EQ(figures(header(no.toText(), 4)), "C1");
}

TEST_F(OrderTest, AFailedOrderLeavesNothingBehind) {
    const int32_t headers = count(36), lineCount = count(37);
    const std::string last = lastNumber();
    auto nothingWritten = [&](const char* what) {
        EXPECT_EQ(count(36), headers) << what;
        EXPECT_EQ(count(37), lineCount) << what;
        EXPECT_EQ(lastNumber(), last) << what;
    };
    const std::pair<Variant, const char*> refused[] = {
        {basket({{"I1", 1}, {"I2", 1}, {"NOPE", 1}}), "Item 'NOPE' not found"},
        {basket({{"I1", 1}, {"I2", 0}}), "Quantity of item 'I2' must be a positive number (line 2)"},
        {basket({{"I1", -1}}), "Quantity of item 'I1' must be a positive number (line 1)"},
        {basket({{"I1", "many"}}), "Quantity of item 'I1' must be a positive number (line 1)"},
        {basket({{"I4x", 1}}), "Item 'I4x' not found"},
    };
    for (const auto& [lines, text] : refused) {
        log->lines.clear();
        EXPECT_TRUE(order(lines).isEmpty());
        EXPECT_EQ(errorText(), text);
        // The writer logs its own failure; the basket adds none.
        EXPECT_THAT(logged(), ElementsAre(std::string("3|ISCNav20.CMAddOrder.AddOrder|") + text));
        nothingWritten(text);
    }
    loggedIn("pound", "C4");
    EXPECT_TRUE(order(basket({{"I1", 1}})).isEmpty());
    EXPECT_EQ(errorText(), "Currency 'GBP' has no currency record or exchange rate (bill-to customer 'C4')");
    nothingWritten("currency");

    loggedIn("jdoe", "C1");
    initList->add("OrdSeries", "CLOSED");
    EXPECT_TRUE(order(basket({{"I1", 1}})).isEmpty());
    EXPECT_EQ(errorText(), "Error 4005 - Document number cannot be assigned (order cannot be add)");
    nothingWritten("closed series");
    initList->add("OrdSeries", "SHOP-ORD");

    // A line the ERP refuses inside the write: the next number's first line
    // exists already.
    const std::string next = "WO" + std::to_string(std::stoi(last.empty() ? "WO1000" : last.substr(2)) + 1);
    Variant none, ret;
    service->call("PutDocument", {"", 37, makeArray({int16_t(1), int16_t(3), int16_t(4)}),
                                  makeArray({int16_t(1), next, int32_t(10000)}), 0, Variant(), Variant(),
                                  Variant::byRef(none), Variant::byRef(ret)});
    ASSERT_EQ(ret.toI4(), 0);
    EXPECT_TRUE(order(basket({{"I1", 1}})).isEmpty());
    EXPECT_THAT(errorText(), ::testing::StartsWith("Error 853270"));
    EXPECT_EQ(count(36), headers);
    EXPECT_EQ(lastNumber(), last);
    service->call("DeleteRecordset", {37, makeArray({makeArray({int16_t(3), next})}), Variant()});
    nothingWritten("refused line");
}

TEST_F(OrderTest, BadParametersAreRefusedBeforeTheWriter) {
    const std::tuple<const char*, Variant, const char*> cases[] = {
        {"ShipType", 0, "Parameter 'ShipType' cannot be empty"},
        {"ShipType", "x", "Parameter 'ShipType' cannot be empty"},
        {"ShipToAddress", " ", "Parameter 'ShipToAddress' cannot be empty"},
        {"Location", "", "Parameter 'Location' cannot be empty"},
        {"OrderKey", "K1'OR'1", "Parameter 'OrderKey' must be capitals and digits, at most 30"},
        {"OrderKey", std::string(31, 'K'), "Parameter 'OrderKey' must be capitals and digits, at most 30"},
    };
    for (const auto& [name, value, text] : cases) {
        log->lines.clear();
        EXPECT_TRUE(order(basket({{"I1", 1}}), "(Default customer address)", 1, "2099-01-02", {{name, value}}).isEmpty());
        EXPECT_EQ(errorText(), text);
        EXPECT_THAT(logged(), ElementsAre(std::string("3|ISCNav20.Basket.InsertRecordSet.AddOrder|") + text));
    }
    EXPECT_TRUE(order(basket({})).isEmpty());
    EXPECT_EQ(errorText(), "The basket is empty");
}

// An order carries the key its page made: a repeat of it (a retry after an answer that did not come)
// gets the first one's number and writes nothing, whatever basket it brings; the key is asked
// after on its own, and it is the customer's: another's order with the same key is another order.
TEST_F(OrderTest, AnOrderKeyMakesARepeatAnswerTheFirstOrder) {
    const std::string key = "K7Q2M9X4B1";
    auto keyed = [&](Variant lines) { return order(std::move(lines), "(Default customer address)", 1, "2099-01-02", {{"OrderKey", key}}); };
    auto ofKey = [&](const std::string& k) {
        return m->call("SelectResultSet", {"OrderOfKey", table({{"OrderKey", k}}), Variant(), Variant()});
    };
    EXPECT_TRUE(ofKey(key).isEmpty()) << errorText();
    Variant first = keyed(basket({{"I1", 2}}));
    ASSERT_EQ(first.type(), VarType::Text) << errorText();
    const std::string no = first.toText();
    // The key is the header's write key; Your Reference stays the clerk's.
    EXPECT_EQ(figures(header(no, CMAddOrder::KeyField)), key);
    EXPECT_EQ(figures(header(no, 11)), "");
    const int32_t headers = count(36), lineCount = count(37);
    const std::string last = lastNumber();

    EXPECT_EQ(keyed(basket({{"I1", 2}})), first);
    EXPECT_EQ(keyed(basket({{"I3", 1}})), first);
    EXPECT_EQ(count(36), headers);
    EXPECT_EQ(count(37), lineCount);
    EXPECT_EQ(lastNumber(), last);
    // The order as its key finds it: number, shipment date and ship-to code (the customer's own address).
    EXPECT_EQ(figures(ofKey(key)), no + ",01/02/2099,");
    EXPECT_TRUE(ofKey("K7Q2M9X4B2").isEmpty());

    // The key is the order's alone: another customer's order under it is not made, and his ask
    // does not learn the first one.
    loggedIn("pound", "C2");
    EXPECT_TRUE(keyed(basket({{"I1", 1}})).isEmpty());
    EXPECT_EQ(count(36), headers);
    EXPECT_TRUE(ofKey(key).isEmpty());

    // Asked for a web user by his whole name (a page of a session that ended asks for the user whose
    // basket holds the key): that user's customer's order only, whoever is logged in.
    const std::pair<const char*, std::string> users[] = {
        {"jdoe", no + ",01/02/2099,"}, {"anna", "<empty>"}, {"euro", "<empty>"}, {"nobody", "<empty>"}, {"j*", "<empty>"}, {"jdo", "<empty>"}};
    for (const auto& [user, expected] : users)
        EXPECT_EQ(figures(m->call("SelectResultSet", {"OrderOfKey", table({{"OrderKey", key}, {"User", user}}), Variant(), Variant()})),
                  expected)
            << user << ": " << errorText();
}

// Two requests of one key that both looked before either wrote (two browsers of one login pressing
// Order at once): the ERP refuses the second write inside it, and both are answered the one order.
TEST_F(OrderTest, AKeyWrittenByAnotherRequestMeanwhileAnswersItsOrder) {
    const std::string key = "K7Q2M9X4B9";
    Ref<Basket> rival = module<Basket>();
    ASSERT_TRUE(rival->call("SelectResultSet", {"OrderOfKey", table({{"OrderKey", key}}), Variant(), Variant()}).isEmpty());
    Variant rivalNumber;
    globals->add("NF20Gateway", make<UnansweredWrite>(service, "PutDocument", [&](Args args) {
                     Ref<THTable> params = make<THTable>();
                     for (const auto& [k, v] : {std::pair<const char*, Variant>{"Location", "BLUE"}, {"ShipType", 1},
                                                {"ShipToAddress", "(Default customer address)"}, {"OrderKey", key}})
                         params->add(k, v);
                     rivalNumber = rival->call("InsertRecordSet", {"AddOrder", Variant(params), basket({{"I2", 1}})});
                     service->invokeByName("PutDocument", Method, args);
                 }));
    m = module<Basket>();
    const int32_t headers = count(36);
    const std::string last = lastNumber();
    Variant mine = order(basket({{"I2", 1}}), "(Default customer address)", 1, "2099-01-02", {{"OrderKey", key}});
    ASSERT_EQ(rivalNumber.type(), VarType::Text) << errorText();
    EXPECT_EQ(mine, rivalNumber) << errorText();
    EXPECT_EQ(count(36), headers + 1);
    // The refused write drew no number.
    EXPECT_EQ(lastNumber(), rivalNumber.toText());
    EXPECT_NE(last, rivalNumber.toText());
}

// The same, but the read of the order the ERP holds fails then (no connector free, say): that order
// may well be this customer's, so the order is in doubt, not failed; once a read succeeds, the key
// finds it.
TEST_F(OrderTest, AKeyWrittenMeanwhileWhoseOrderCannotBeReadIsInDoubt) {
    const std::string key = "K7Q2M9X4B8";
    Ref<Basket> rival = module<Basket>();
    ASSERT_TRUE(rival->call("SelectResultSet", {"OrderOfKey", table({{"OrderKey", key}}), Variant(), Variant()}).isEmpty());
    bool readsFail = false;
    class Service final : public Object {
    public:
        Service(Ref<Object> inner, std::function<void(Args)> rival, bool& readsFail)
            : inner_(std::move(inner)), rival_(std::move(rival)), readsFail_(readsFail) {}
        DispId dispIdOf(std::string_view name) const override { return inner_->dispIdOf(name); }
        Variant invokeByName(std::string_view name, CallKind kind, Args args) override {
            if (name == "GetRecordCols" && readsFail_) {
                args.back().deref() = int32_t(5000);  // no connector free in time
                return Variant();
            }
            if (name != "PutDocument") return inner_->invokeByName(name, kind, args);
            rival_(args);
            Variant ret = inner_->invokeByName(name, kind, args);
            readsFail_ = true;
            return ret;
        }

    private:
        Ref<Object> inner_;
        std::function<void(Args)> rival_;
        bool& readsFail_;
    };
    globals->add("NF20Gateway", make<Service>(service, [&](Args) {
                     Ref<THTable> params = make<THTable>();
                     for (const auto& [k, v] : {std::pair<const char*, Variant>{"Location", "BLUE"}, {"ShipType", 1},
                                                {"ShipToAddress", "(Default customer address)"}, {"OrderKey", key}})
                         params->add(k, v);
                     ASSERT_EQ(rival->call("InsertRecordSet", {"AddOrder", Variant(params), basket({{"I2", 1}})}).type(), VarType::Text)
                         << errorText();
                 }, readsFail));
    m = module<Basket>();
    EXPECT_TRUE(order(basket({{"I2", 1}}), "(Default customer address)", 1, "2099-01-02", {{"OrderKey", key}}).isEmpty());
    ASSERT_TRUE(errorInfo());
    EXPECT_EQ(errorInfo()->code, XACT_E_INDOUBT) << errorText();
    readsFail = false;
    EXPECT_FALSE(m->call("SelectResultSet", {"OrderOfKey", table({{"OrderKey", key}}), Variant(), Variant()}).isEmpty());
}

// A write that may have been done although its answer did not come is told as in doubt, never as
// failed: the service's 4006, or a service whose process ended or did not answer.
TEST_F(OrderTest, AWriteWithoutAnAnswerIsInDoubt) {
    const std::pair<const char*, std::function<void(Args)>> writes[] = {
        {"4006", [](Args args) { args.back().deref() = int32_t(4006); }},
        {"ended", [](Args) { throw AutomationError(RPC_E_DISCONNECTED, "The object's process (NF20Gate) has disconnected"); }},
        {"late", [](Args) { throw AutomationError(RPC_E_TIMEOUT, "No reply from the object's process (NF20Gate) within 900 ms"); }},
    };
    for (const auto& [what, write] : writes) {
        globals->add("NF20Gateway", make<UnansweredWrite>(service, "PutDocument", write));
        m = module<Basket>();  // a module takes its connector service at its start
        EXPECT_TRUE(order(basket({{"I1", 1}})).isEmpty()) << what;
        ASSERT_TRUE(errorInfo()) << what;
        EXPECT_EQ(errorInfo()->code, XACT_E_INDOUBT) << what << ": " << errorText();
    }
    EXPECT_EQ(errorText(), "No reply from the object's process (NF20Gate) within 900 ms");
    // A write that was never sent, for want of time, was not done.
    globals->add("NF20Gateway", make<UnansweredWrite>(service, "PutDocument", [](Args) {
                     throw rpc::NotSent("No time was left to send the call to the object's process (NF20Gate)");
                 }));
    m = module<Basket>();
    EXPECT_TRUE(order(basket({{"I1", 1}})).isEmpty());
    EXPECT_EQ(errorInfo()->code, ERP_E_NOANSWER) << "not done, for want of an answer in time";
    // Nor was one whose reads got no connector in time: nothing was written, and the page may say why.
    globals->add("NF20Gateway", make<UnansweredWrite>(service, "GetRecordCols", [](Args args) { args.back().deref() = int32_t(5000); }));
    m = module<Basket>();
    EXPECT_TRUE(order(basket({{"I1", 1}})).isEmpty());
    EXPECT_EQ(errorInfo()->code, ERP_E_NOANSWER) << errorText();
    globals->add("NF20Gateway", service);
    m = module<Basket>();
    // A refusal before the write is a failure.
    EXPECT_TRUE(order(basket({{"NOPE", 1}})).isEmpty());
    EXPECT_EQ(errorInfo()->code, E_FAIL);
    EXPECT_EQ(errorText(), "Item 'NOPE' not found");
}

TEST_F(OrderTest, EightShopsOrderingAtOnceDrawEveryNumberOnce) {
    constexpr int Threads = 8, Orders = 3;
    std::vector<std::vector<std::string>> numbers(Threads);
    std::vector<std::string> failures(Threads);
    std::vector<std::thread> shops;
    for (int t = 0; t < Threads; ++t)
        shops.emplace_back([&, t] {
            Ref<THTable> own = make<THTable>(), user = make<THTable>();
            own->add("LogManager", make<RecordingLog>());
            own->add("NF20Gateway", service);
            own->add("InitList", initList);
            user->add("webusers.1", "jdoe");
            user->add("webusers.3", "C1");
            own->add("UserInfo", user);
            Ref<Basket> shop = make<Basket>();
            shop->put("Globals", Variant(own));
            for (int i = 0; i < Orders; ++i) {
                Variant no = shop->call("InsertRecordSet",
                                        {"AddOrder",
                                         table({{"Location", "BLUE"}, {"ShipType", 1},
                                                {"ShipToAddress", "(Default customer address)"}}),
                                         basket({{"I2", i + 1}})});
                if (no.type() == VarType::Text) numbers[t].push_back(no.toText());
                else failures[t] = errorText();
            }
            shop->call("Terminate");
        });
    for (std::thread& s : shops) s.join();
    std::set<int> drawn;
    for (int t = 0; t < Threads; ++t) {
        EXPECT_EQ(failures[t], "");
        for (const std::string& n : numbers[t]) drawn.insert(std::stoi(n.substr(2)));
    }
    ASSERT_EQ(drawn.size(), size_t(Threads * Orders));
    EXPECT_EQ(*drawn.rbegin() - *drawn.begin() + 1, Threads * Orders);
    EXPECT_EQ(lastNumber(), "WO" + std::to_string(*drawn.rbegin()));
}

}  // namespace
}  // namespace quellon::modules::testing
