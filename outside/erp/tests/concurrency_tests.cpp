// Several processes write the same database at once: no update is lost, no
// number is drawn twice, and a writer that cannot get the lock gives up with a
// lock time-out.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "errors.h"
#include "tests/cfront_client.h"
#include "tests/test_support.h"

namespace quellon::erp::test {
namespace {

// One child's work: increments of a counter and documents under new numbers.
int childWork(int rounds) {
    // The client is fetched after the fork, so each child opens and closes its own session. The
    // exit code tells the parent which step failed: 10 for opening, 11 for the counter update, 12
    // for the document.
    CFrontClient& c = CFrontClient::get();
    if (!c.open("race", "USER", "Secret", "Main")) return 10;
    // The entry points report failures through c.errors, so the list is emptied first and anything
    // in it afterwards belongs to this one call.
    auto call = [&](auto fn) {
        c.clearErrors();
        fn();
        return c.errors.empty();
    };
    for (int i = 0; i < rounds; ++i) {
        HTABLE t = nullptr;
        c.fn<CFrontOpenTable_t>(CF_OPEN_TABLE)(&t, 50000);
        HREC r = c.fn<CFrontAllocRecord_t>(CF_ALLOC_RECORD)(t);
        // The transaction and the table lock come before the read. If the counter were read first,
        // two processes could both see 7 and both store 8, and one increment would be lost.
        bool ok = call([&] { c.fn<CFrontBeginWriteTransaction_t>(CF_BEGIN_WRITE_TRANSACTION)(); });
        ok = ok && call([&] { c.fn<CFrontLockTable_t>(CF_LOCK_TABLE)(t, 1); });
        ok = ok && call([&] { c.fn<CFrontSetFilter_t>(CF_SET_FILTER)(t, 1, "counter", 0); });
        ok = ok && c.fn<CFrontFindRecord_t>(CF_FIND_RECORD)(t, r, "-") != 0;
        int32_t value = ok ? std::get<int32_t>(c.fieldToCell(t, r, 6)) : 0;
        ok = ok && c.cellToField(t, r, 6, value + 1);
        ok = ok && call([&] { c.fn<CFrontModifyRecord_t>(CF_MODIFY_RECORD)(t, r); });
        ok = ok && call([&] { c.fn<CFrontEndWriteTransaction_t>(CF_END_WRITE_TRANSACTION)(); });
        // Record and table are released before ok is checked, so a failed round releases them too.
        c.fn<CFrontFreeRecord_t>(CF_FREE_RECORD)(r);
        c.fn<CFrontCloseTable_t>(CF_CLOSE_TABLE)(t);
        if (!ok) return 11;
        std::string number;
        if (c.putDocument("SO", 36, {1, 3, 22}, {1, std::string("%%DocNo%%"), std::string("pid ") + std::to_string(getpid())},
                          0, {}, {}, number) != kOk)
            return 12;
    }
    c.close();
    return 0;
}

// Four children with 25 rounds each must leave the counter at 100 and 100 different document
// numbers.
TEST(Concurrency, ProcessesWritingAtOnceLoseNothing) {
    auto server = TestServer::withErpSchema("race");
    server->load(50000, "1\t6\ncounter\t0\n");
    // The series line has no last number used, so the first number drawn is the starting number
    // SO00001 itself.
    server->load(309, "1\t2\t3\t4\t7\nSO\t10000\t2020-01-01\tSO00001\t1\n");
    // The parent closes the database before forking, so the children open it themselves instead of
    // inheriting an open one.
    server->close();
    const int processes = 4, rounds = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // _exit ends the child at once, so it neither goes on with the parent's tests nor runs
        // exit handlers.
        if (pid == 0) _exit(childWork(rounds));
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "child " << pid;
    }
    CFrontClient& c = CFrontClient::get();
    ASSERT_TRUE(c.open("race", "USER", "Secret", "Main"));
    std::vector<Cell> counter;
    ASSERT_EQ(c.getRecordCols(50000, {{1, "counter"}}, {6}, "-", counter), kOk);
    EXPECT_EQ(counter, (std::vector<Cell>{processes * rounds}));
    std::vector<std::vector<Cell>> headers;
    ASSERT_EQ(c.getRecordsetCols(36, {}, {3}, headers), kOk);
    std::set<std::string> numbers;
    for (auto& h : headers) numbers.insert(std::get<std::string>(h[0]));
    // The set drops duplicates. A hundred distinct numbers running from SO00001 to SO00100 also
    // leave no gap, and the fixed width makes text order equal number order.
    EXPECT_EQ(numbers.size(), static_cast<size_t>(processes * rounds));
    EXPECT_EQ(*numbers.begin(), "SO00001");
    EXPECT_EQ(*numbers.rbegin(), "SO00100");
    c.close();
}

TEST(Concurrency, AWriterGivesUpAfterTheLockTimeOut) {
    TestServer server(kSampleSchema, "locks");
    // The variable is set only while the second handle is opened, so the first handle and
    // databases opened later do not get this time-out.
    setenv("QUELLON_ERP_LOCK_TIMEOUT", "150", 1);
    auto second = Database::open(server.dir() + "/locks.db");
    unsetenv("QUELLON_ERP_LOCK_TIMEOUT");
    server.db().begin();
    try {
        second->begin();
        FAIL() << "two write transactions at once";
    } catch (const ErpError& e) {
        EXPECT_EQ(e.code(), ErrorCode::LockTimeout);
    }
    server.db().commit();
    // The time-out must leave the second handle usable: once the first transaction is committed,
    // the same handle can begin its own.
    second->begin();
    second->commit();
}

}  // namespace
}  // namespace quellon::erp::test
