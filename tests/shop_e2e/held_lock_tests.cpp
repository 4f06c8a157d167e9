// A back-office connector stopped (SIGSTOP) at a moment it holds the ERP's write lock, as a hung one
// would be, over real HTTP with both applications, their pools and connectors: the writes of both
// applications wait behind that lock only until the back office's pool finds the stopped connector
// by its question and ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "tests/e2e/demo_servers.h"
#include "tests/orderform_e2e/order_form.h"
#include "tests/shop_e2e/shop_browser.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The process that holds the write lock of the database whose WAL index is shm (SQLite locks byte
// 120 of it for its writer), or 0.
pid_t writeLockHolder(const fs::path& shm) {
    struct stat st {};
    if (::stat(shm.c_str(), &st) != 0) return 0;
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream in(line);
        std::string number, kind, mode, type, at, start;
        pid_t pid = 0;
        in >> number >> kind >> mode >> type >> pid >> at >> start;
        if (kind == "POSIX" && type == "WRITE" && at == file && start == "120") return pid;
    }
    return 0;
}

bool isStopped(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'T';
}

// Stops a connector of the run at a moment it holds the ERP's write lock: its pid, or 0 when none
// was caught within the bound. One that let the lock go before it stopped goes on.
pid_t stopTheLockHolder(const DemoServers& demo, std::chrono::seconds bound) {
    const fs::path shm = demo.runDir() / "erp" / "demo.db-shm";
    const std::set<pid_t> connectors = demo.connectorProcesses();
    for (const auto until = Clock::now() + bound; Clock::now() < until;) {
        const pid_t holder = writeLockHolder(shm);
        if (holder == 0 || connectors.count(holder) == 0) continue;
        ::kill(holder, SIGSTOP);
        while (!isStopped(holder) && Clock::now() < until) std::this_thread::yield();
        if (writeLockHolder(shm) == holder) return holder;
        ::kill(holder, SIGCONT);
    }
    return 0;
}

}  // namespace

// Only the back office writes while its connector is caught, so the one stopped is a back-office
// connector, stopped inside a clerk's save or the flush after it. Its pool's question ends it within
// about 11 s, and its lock goes with it: a shop order and another clerk's save, sent right after the
// stop, are done then, well before the 30 s of their pages would run out, and no other connector
// of either application is ended.
TEST(ErpLockHeld, ABackOfficeConnectorStoppedHoldingTheErpLockStopsNoWriteLongerThanItsPoolsQuestion) {
    DemoServers demo("held-lock", false, 0, orderform::reachingTheErp());
    const std::string db = (demo.runDir() / "erp" / "demo.db").string();
    ShopBrowser bob(demo.port());
    bob.open();
    ASSERT_TRUE(has(bob.login("bob", "Secret").body, "Bob Teal")) << bob.page;
    ASSERT_TRUE(has(bob.post("addItem=1003&addQty=1&bAdd=Add").body, "The item is in the basket.")) << bob.page;
    bob.post("bToBasket=Basket");
    orderform::Session writer(demo.port()), saver(demo.port());
    for (orderform::Session* s : {&writer, &saver}) ASSERT_TRUE(has(s->login("admin", "Secret"), "Ada Admin")) << s->page;
    writer.openSalesOrder("SO1006");
    saver.openSalesOrder("SO1001");
    const std::set<pid_t> before = demo.connectorProcesses();

    std::atomic<bool> writing{true};
    std::thread saves([&] {
        for (int i = 0; writing; ++i)
            writer.post(orderform::boxesOf(writer.page, "soForm.h11=W" + std::to_string(i % 100) + "&bSalesOrdersSave=Save"));
    });
    const pid_t stuck = stopTheLockHolder(demo, std::chrono::seconds(60));
    const auto stopped = Clock::now();
    writing = false;
    struct Resume {
        pid_t pid;
        ~Resume() {
            if (pid > 0) ::kill(pid, SIGCONT);
        }
    } resume{stuck};
    if (stuck == 0) saves.join();
    ASSERT_NE(stuck, 0) << "no connector was caught holding the lock";

    auto order = std::async(std::launch::async, [&] {
        std::string number = orderNumberOf(bob.post("shipType=1&shipDate=&bOrder=Order").body);
        return std::make_pair(number, Clock::now() - stopped);
    });
    auto save = std::async(std::launch::async, [&] {
        std::string said = orderform::message(saver.post(orderform::boxesOf(saver.page, "soForm.h11=HELD&bSalesOrdersSave=Save")));
        return std::make_pair(said, Clock::now() - stopped);
    });
    const auto [number, ordered] = order.get();
    const auto [said, saved] = save.get();
    saves.join();

    EXPECT_FALSE(number.empty()) << bob.page;
    EXPECT_TRUE(has(dumpTable(db, 36, "3"), number));
    EXPECT_EQ(said, "Saved.") << saver.page;
    EXPECT_TRUE(has(dumpTable(db, 36, "3 11"), "SO1001\tHELD\n"));
    EXPECT_LT(ordered, std::chrono::seconds(22)) << "the order waited for more than the pool's question";
    EXPECT_LT(saved, std::chrono::seconds(22)) << "the save waited for more than the pool's question";

    const std::string logged = logsOf(demo.runDir());
    EXPECT_TRUE(has(logged, "The connector (process " + std::to_string(stuck) +
                                ") did not answer in time: it was ended and is replaced"))
        << logged;
    const std::set<pid_t> after = demo.connectorProcesses();
    EXPECT_EQ(after.count(stuck), 0u);
    for (pid_t pid : before) {
        if (pid == stuck) continue;
        EXPECT_EQ(after.count(pid), 1u) << "the sound connector " << pid << " was ended\n" << logged;
    }
}
