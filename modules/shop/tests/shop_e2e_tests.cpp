// The shop through the module host: ISCNav20 and ISCNav20a created by their
// progIDs from the registry, the connector pool service with its connector
// process, and the ERP stand-in with the fixture company.
#include <cstdlib>

#include "lib/ftable.h"
#include "modules/shop/tests/shop_fixture.h"
#include "modules/support/tests/price_pool.h"
#include "platform/automation/error.h"
#include "platform/automation/factory.h"

namespace quellon::modules::testing {
namespace {

// Drives one customer's visit through the host: login, catalogue, basket, order and history. The
// suite sets up one connector service, one host and one log for all its tests, and the host
// creates the modules from the names in initList. A call names just a command, and the host finds
// the module for it. The steps build on each other, since the login decides whose data later
// commands see and the number of the new order is what the history is asked for. Where a module
// would leave an error text, the caller of the host gets an exception.
class ShopEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // This must come first: it builds the registry that the next step writes the libraries
        // into, and createObject() finds progIDs there.
        service = PricePool::service("Eshop");  // builds the company and the registry
        const std::string reg = std::string(SHOP_REGTOOL) + " " + SHOP_HOST_LIBRARIES + " > /dev/null";
        // The tool's output is thrown away, so its exit status is the one sign of a failed
        // registration; without it the objects below could not be created.
        ASSERT_EQ(std::system(reg.c_str()), 0) << reg;
        log = make<RecordingLog>();
        // The configuration is a table of texts, numbers included. The numbered ISCModule entries
        // name the modules to load.
        Ref<Object> initList = createObject("QApLib.HTable");
        const std::pair<const char*, const char*> values[] = {
            {"ISCModule.1", "ISCNav20.Login"}, {"ISCModule.2", "ISCNav20.Catalog"}, {"ISCModule.3", "ISCNav20.Orders"},
            {"ISCModule.4", "ISCNav20.Invoices"}, {"ISCModule.5", "ISCNav20.Basket"}, {"ISCModule.6", "ISCNav20a.Default"},
            {"Webusers", "50005"}, {"Keys", "use"}, {"NaviNo", "No"}, {"OrdSeries", "SHOP-ORD"}, {"InvSeries", "S-INV"},
            {"ShpSeries", "S-SHP"}, {"ShpMethod", "POST"}, {"ShpAgent", "DHL"}, {"ShpPickup", "PICKUP"},
            {"LocationCode", "BLUE"}, {"LocationFilter", "BLUE|''"}, {"Discount", "0"}, {"KeyW:1", "1"},
            {"KeyW:1-2", "1"}, {"Key18:1", "1"}, {"Key27:1-3-54", "1"}, {"Key27:1-54", "1"}, {"Key27:1", "1"},
            {"Key27:1-67", "1"}, {"Key30:1-5400-2-3", "1,5400,2"}, {"Key30:1-5400-2", "1,5400,2"},
            {"Key36:1-2-3", "1,2,3"}, {"Key36:1-3", "1,3"}, {"Key37:1-3", "1,3,4"}, {"Key37:1-3-4", "1,3,4"},
            {"Key112:2-3", "3"}, {"Key112:3", "3"}, {"Key113:3", "3,4"}, {"Key113:3-4", "3,4"},
            {"Key279:1-2-3-5-6", "1,2,3"}, {"Key279:1-2-3-7-5-6", "1,2,3"}, {"Key222:1", "1,2"},
            {"Current", "C"}, {"Day", "D"}, {"WeekDay", "WD"}, {"Week", "W"}, {"Month", "M"}, {"Quarter", "Q"},
            {"Year", "Y"}};
        for (const auto& [k, v] : values) initList->call("add", {k, v});
        Ref<Object> globals = createObject("QApLib.HTable");
        // The log, the service and the configuration must all be in globals before init(), because
        // a module takes its connector service when it starts.
        globals->call("add", {"LogManager", Variant(log)});
        globals->call("add", {"NF20Gateway", Variant(service)});
        globals->call("add", {"initList", Variant(initList)});
        host = createObject("QApISC.Connect");
        host->call("init", {Variant(globals)});
    }
    static void TearDownTestSuite() {
        // The host goes first because its modules use the service, and the pool is shut down once
        // both references are gone.
        host.reset();
        service.reset();
        PricePool::shutDown();
    }
    // The table is created through its progID, like the host itself, and not as a C++ object.
    static Variant params(std::initializer_list<std::pair<const char*, Variant>> entries) {
        Ref<Object> t = createObject("QApLib.HTable");
        for (const auto& [k, v] : entries) t->call("add", {k, v});
        return Variant(t);
    }
    static Variant keys(const char* command, std::initializer_list<std::pair<const char*, Variant>> p) {
        return host->call("makeKeySet", {command, params(p)});
    }
    static Variant data(const char* command, std::initializer_list<std::pair<const char*, Variant>> p,
                        Variant calcTable, Variant fields) {
        return host->call("makeCalcResultSet", {command, params(p), std::move(calcTable), std::move(fields)});
    }
    // Static because the set-up before the first test fills them and every test in the suite uses
    // the same ones.
    static inline Ref<Object> service, host;
    static inline Ref<RecordingLog> log;
};

TEST_F(ShopEndToEnd, ACustomerLogsInBrowsesOrdersAndReadsHisHistory) {
    const Variant loginFields = ids({"webusers.1", "webusers.2", "webusers.3", "webusers.5", "webusers.7", "18.22", "18.24"});
    // A wrong password is an empty answer here too and does not throw; the exception is kept for
    // real failures.
    EXPECT_TRUE(data("Login", {{"LoginName", "jdoe"}, {"Password", "secret"}}, Variant(), loginFields).isEmpty());
    EXPECT_EQ(figures(data("Login", {{"LoginName", "jdoe"}, {"Password", "Secret"}}, Variant(), loginFields)),
              "jdoe,,C1,BLUE,I1|I3,USD,DEU");

    // The catalogue in the customer's language, with his prices.
    EXPECT_EQ(figures(keys("CatalogKeySet", {{"GetFavorites", false}, {"ItemDesc", "rad"}})), "I1");
    // No user name is passed: jdoe's favourites come back because he logged in through this same
    // host above.
    EXPECT_EQ(figures(keys("CatalogKeySet", {{"GetFavorites", true}})), "I1,I3");
    EXPECT_EQ(figures(data("CatalogData", {{"KeySet", "I1"}, {"Location", "BLUE|''"}}, Variant(),
                           ids({"norm.1", "calc.Description", "calc.UnitPrice", "calc.UnitPriceIncVAT"}))),
              "I1,Fahrrad,100,125");

    // The basket, its totals and addresses, and the order.
    Variant lines = basket({{"I1", 1}, {"I3", 2}});
    // 1 x 100 + 2 x 20.10 = 140.20, and with 25 % VAT 175.25.
    EXPECT_EQ(figures(data("BasketTotal", {}, lines, ids({"calc.Total", "calc.TotalIncVAT"}))), "140.2,175.25");
    // The first 26 characters are exactly the label of the default address, which has to open the
    // list.
    EXPECT_EQ(figures(data("ShipToAddress", {}, Variant(), Variant())).substr(0, 26), "(Default customer address)");
    // An order is placed through the same call that reads data; its answer holds the new number in
    // the first cell. The shipment date lies far ahead so that it does not fall into the past.
    Variant answer = data("AddOrder",
                          {{"Location", "BLUE"}, {"ShipType", 1}, {"ShipToAddress", "NORTH"}, {"ShipmentDate", "2099-05-01"}},
                          lines, Variant());
    ASSERT_TRUE(answer.isArray());
    // The number is given out during the run, so the test checks its first two letters and uses
    // the rest as it comes.
    const std::string number = answer.array().at(0, 0).toText();
    ASSERT_EQ(number.substr(0, 2), "WO");

    // The history shows the new order with its lines.
    EXPECT_EQ(figures(keys("OrderHeaderKeySet", {{"ordNo", number}})), number);
    Variant header = data("OrderHeaderData", {{"KeySet", number}}, Variant(),
                          ids({"norm.3", "norm.12", "calc.DiscountAmount", "calc.VATAmount"}));
    ASSERT_TRUE(header.isArray());
    // The eight characters after the number are ",NORTH,0". The comparison stops before the VAT
    // amount, a double that is checked with a tolerance below: 175.25 - 140.20 = 35.05.
    EXPECT_EQ(figures(header).substr(0, number.size() + 8), number + ",NORTH,0");
    EXPECT_NEAR(header.array().at(0, 3).toR8(), 35.05, 1e-9);  // in double precision, unscaled
    // The two basket lines become order lines numbered in steps of 10000.
    EXPECT_EQ(figures(keys("OrderLineKeySet", {{"norm.3", number}})), "10000,20000");
    // The order has made no invoice: INV1 is still the customer's only one.
    EXPECT_EQ(figures(keys("InvoiceHeaderKeySet", {})), "INV1");
    EXPECT_TRUE(keys("InvoiceLineKeySet", {{"norm.3", "INV2"}}).isEmpty());

    // The tester reads any table, never a password.
    EXPECT_EQ(figures(data("GetPage", {{"TableNo", 50005}, {"Filter", "1:jdoe"}}, Variant(), ids({"norm.1", "norm.2"}))),
              "jdoe,");

    // A failed command reaches the caller as an error with the module's text.
    try {
        data("AddOrder", {{"Location", "BLUE"}, {"ShipType", 1}, {"ShipToAddress", "NORTH"}}, basket({}), Variant());
        // Without this the test would pass if the empty basket were accepted and nothing thrown.
        ADD_FAILURE() << "no error";
    } catch (const AutomationError& e) {
        EXPECT_EQ(e.description(), "The basket is empty");
    }
    bool initialised = false;
    // The line was written while the host started, before the first test, and other lines surround
    // it, so the whole log is searched. Clearing the log in this suite would lose it.
    for (const std::string& l : log->lines) initialised = initialised || l == "1|ISCNav20.Basket.Init|Module 'Basket' initialized";
    EXPECT_TRUE(initialised);
}

}  // namespace
}  // namespace quellon::modules::testing
