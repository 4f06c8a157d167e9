// The order form while the ERP side fails, over real HTTP with the real pool and connectors:
// stopped (SIGSTOP) or killed (kill -9) by their process ids.
#include <signal.h>

#include "tests/orderform_e2e/order_form.h"

using namespace orderform;

// New while the connectors are stopped past the call's time-out: no new order is made, and the
// form shows no order either, so that a clerk who types on does not change the one shown before.
TEST(OrderFormErpFailures, AFailedNewLeavesTheFormWithoutAnOrder) {
    DemoServers demo("newfails", false, 0, [](const std::filesystem::path& run) {
        reachingTheErp()(run);
        setIniValue(run / "webhost.conf", "Server", "CallTimeout", "4s");
    });
    Session admin(demo.port());
    ASSERT_TRUE(has(admin.login("admin", "Secret"), "Ada Admin"));
    std::string page = admin.openSalesOrder("SO1001");
    ASSERT_NE(edit(page, "soForm.h2"), "<none>") << page;
    const std::string headers = dump(demo, 36, "1 3");
    {
        HeldConnectors held(demo);
        ASSERT_FALSE(held.pids().empty());
        page = admin.post("bSalesOrdersNew=New");
    }
    EXPECT_EQ(message(page), "No new document could be made.") << page;
    EXPECT_EQ(edit(page, "soForm.h2"), "<none>") << page;
    EXPECT_FALSE(has(page, "value=\"SO1001\"")) << page;
    EXPECT_EQ(dump(demo, 36, "1 3"), headers);
}

// Both pools killed (kill -9): within seconds the back office makes and saves orders again,
// without a restart of the application server.
TEST(OrderFormErpFailures, AfterBothPoolsAreKilledSavesAreServedAgainWithinSeconds) {
    DemoServers demo("poolkill", false, 0, reachingTheErp());
    Session admin(demo.port());
    ASSERT_TRUE(has(admin.login("admin", "Secret"), "Ada Admin"));
    admin.post("bToSoForm=x");
    const std::set<pid_t> pools = demo.poolProcesses();
    ASSERT_GE(pools.size(), 2u);
    for (pid_t pid : pools) ::kill(pid, SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    std::string no;
    std::string page;
    while (no.empty() && std::chrono::steady_clock::now() - killed < std::chrono::seconds(10)) {
        page = admin.post("bSalesOrdersNew=New");
        std::smatch m;
        const std::string said = message(page);
        if (std::regex_search(said, m, std::regex("New document (SO[0-9]+)\\."))) no = m[1];
        else std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_FALSE(no.empty()) << "no new order within 10 s of the kill\n" << page;
    admin.post("soForm.h2=C10000");
    page = admin.post("bSalesOrdersSave=Save");
    EXPECT_EQ(message(page), "Saved.") << page;
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(10));
    EXPECT_TRUE(has(dump(demo, 36, "1 3 2"), "1\t" + no + "\tC10000\n")) << dump(demo, 36, "1 3 2");
}

// A list first read after both pools were killed is never shown as one without records: the page
// says that the ERP cannot be reached, or shows the orders as a pool started again reads them. Nor
// is an order that cannot be read called missing.
TEST(OrderFormErpFailures, AListReadWhileThePoolsAreDeadIsNeverShownEmpty) {
    DemoServers demo("poollist", false, 0, reachingTheErp());
    Session admin(demo.port());
    ASSERT_TRUE(has(admin.login("admin", "Secret"), "Ada Admin"));
    const std::set<pid_t> pools = demo.poolProcesses();
    ASSERT_GE(pools.size(), 2u);
    for (pid_t pid : pools) ::kill(pid, SIGKILL);
    const std::string page = admin.post("bSalesOrders=x");
    ASSERT_TRUE(has(page, "<h2>Sales orders</h2>")) << page;
    EXPECT_TRUE(has(page, "The back office cannot reach its ERP server now.") || has(page, "SO1006")) << page;

    // The pool started in their place cannot open the ERP's data either: the next list says so.
    const std::set<pid_t> again = demo.poolProcesses();
    std::filesystem::rename(demo.runDir() / "erp", demo.runDir() / "erp-away");
    for (pid_t pid : again) ::kill(pid, SIGKILL);
    const std::string orders = admin.post("bPurchasesOrders=x");
    ASSERT_TRUE(has(orders, "<h2>Purchase orders</h2>")) << orders;
    EXPECT_TRUE(has(orders, "The back office cannot reach its ERP server now.")) << orders;
    admin.post("bToSoForm=x");
    const std::string opened = admin.post("soFormNo=SO1001&bSoFormOpen=Open");
    EXPECT_EQ(message(opened), "The back office cannot reach its ERP server now. Please try again later.") << opened;
    EXPECT_EQ(edit(opened, "soForm.h2"), "<none>") << opened;
}
