// Calls into an application server that stops answering. The server is this
// test program started again as a child process: its holder, application and
// session each hang for one application key, so every call of a request can be
// made the one that never returns.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/rot/rot.h"
#include "web/extension/request_handler.h"
#include "web/extension/tests/fake_application_server.h"
#include "web/extension/tests/fake_host.h"

using quellon::Ref;
using quellon::Variant;

namespace {

constexpr const char* childRole = "QLISAPI_TEST_STUCK_SERVER";

// Longer than the tests run, so that a request that ends before it ended its
// call at its time-out; short enough that one that waits for the answer fails
// the test rather than hanging it. The tests hear of each call that hangs.
void say(const std::string& line) {
    const std::string said = line + "\n";
    if (::write(1, said.data(), said.size()) < 0) std::abort();
}

void hangIf(const std::string& key, const char* where) {
    if (key != where) return;
    say(std::string("hung ") + where);
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

// The bound of the requests of the tests on their calls: many times what the
// calls before the one that hangs take, under a sanitizer on a busy machine
// too, so that a request gives up at the step that hangs.
constexpr std::chrono::milliseconds timeOut{2000};

// A call of the application of the key "slow" takes this long: longer than a sound application's calls
// take to begin or end under any load, and far less than its requests' bounds.
constexpr std::chrono::milliseconds slowCall{1500};

// The child's server: each application key names the step whose call hangs; "slow" is slow to respond,
// and the application whose responses hang does not answer the server's question either.
FakeServerHooks stuckHooks() {
    return {[](const std::string& key, const char* step) {
                hangIf(key, step);
                if (key == "slow" && std::string_view(step) == "700") {
                    say("slow");
                    std::this_thread::sleep_for(slowCall);
                }
            },
            [](const std::string& key) { return key != "700"; }};
}

// In the child: serve until killed, and never come back to the tests.
const bool isChild = [] {
    if (!std::getenv(childRole)) return false;
    auto cookie = quellon::rot::registerObject("!{1CEE1DE3-FEC1-11D2-B6CB-0000E85A1BF3}", makeFakeHolder(stuckHooks()));
    (void)cookie;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) pause();
}();

class StuckServer : public ::testing::Test {
protected:
    void SetUp() override {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(out[1], 1);
            setenv(childRole, "1", 1);
            execl("/proc/self/exe", "qlisapi_tests", nullptr);
            _exit(127);
        }
        close(out[1]);
        fromChild = out[0];
        ASSERT_EQ(lineFromChild(), "ready");
    }
    void TearDown() override {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (fromChild >= 0) close(fromChild);
    }
    // The child's next line: "ready", then one for each call that hangs; "" when none comes
    // within half a minute.
    std::string lineFromChild() {
        std::string line;
        pollfd p{fromChild, POLLIN, 0};
        char c;
        while (poll(&p, 1, 30000) == 1 && read(fromChild, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    // One request with the key, and its page.
    std::string request(const std::string& key, bool debug) {
        FakeHost h;
        h.query = "AppKey=" + key + (debug ? "&Debug=1" : "");
        h.variables["QUELLON_ALLOW_DEBUG"] = "1";
        h.variables["QUELLON_CALL_TIMEOUT_MS"] = std::to_string(timeOut.count());
        HandleRequest(h.control());
        return h.sent;
    }

    // A request of key whose application may run `share` requests at once, each call bounded by bound.
    static void ask(FakeHost& h, const std::string& key, size_t share, std::chrono::milliseconds bound) {
        h.query = "AppKey=" + key;
        h.variables["QUELLON_CALL_TIMEOUT_MS"] = std::to_string(bound.count());
        h.variables["QUELLON_CALLS_PER_APPLICATION"] = std::to_string(share);
        h.serve();
    }

    PrivateRuntimeDir runtime{"qlisapi-stuck"};  // the child finds it in the environment
    pid_t child = -1;
    int fromChild = -1;
};

}  // namespace

// A call ended by its time-out fails with RPC_E_TIMEOUT (0x8001011F): a request
// that waited for the hanging call's answer would show that answer instead.
TEST_F(StuckServer, EveryCallEndsAfterTheTimeOutWithTheErrorPageOfItsStep) {
    // First, before the holder has been found once: a stopped server does not
    // even answer the lookup. It goes on once the request has ended.
    {
        kill(child, SIGSTOP);
        std::jthread resume([this](std::stop_token stop) {
            std::mutex m;
            std::condition_variable_any cv;
            std::unique_lock lock(m);
            cv.wait_for(lock, stop, std::chrono::seconds(60), [] { return false; });
            kill(child, SIGCONT);
        });
        std::string page = request("stopped", true);
        EXPECT_NE(page.find("(hr = 0x8001011F, step = 400)"), std::string::npos) << page;
    }
    // The application, the session and its tables are asked for in one
    // exchange, which began at step 500 wherever it stuck. The requests run
    // side by side, as the host's workers run them, each to its own time-out.
    struct Case {
        std::string key;
        bool debug;
        std::string page;  // what the page shows
    };
    const std::vector<Case> cases{{"500", true, "(hr = 0x8001011F, step = 500)"},
                                  {"600", true, "(hr = 0x8001011F, step = 500)"},
                                  {"650", true, "(hr = 0x8001011F, step = 500)"},
                                  {"700", true, "(hr = 0x8001011F, step = 700)"},
                                  {"600", false, "temporarily unavailable"},
                                  {"none", true, "from a server that answered"}};
    std::vector<std::string> pages(cases.size());
    {
        std::vector<std::jthread> requests;
        for (size_t i = 0; i < cases.size(); ++i)
            requests.emplace_back([&, i] { pages[i] = request(cases[i].key, cases[i].debug); });
    }
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_NE(pages[i].find(cases[i].page), std::string::npos) << cases[i].key << "\n" << pages[i];
}

// The field tables are asked for in one exchange; the session still sees one
// call after the other, in the order of the request's steps.
TEST_F(StuckServer, TheSessionSeesTheCallsOfARequestInTheirOrder) {
    std::string page = request("none", false);
    EXPECT_NE(page.find("answered: CreateObject,CreateObject,CreateObject,GetResponse"), std::string::npos) << page;
}

// An application whose calls hang, and whose ERP side the server finds not answering, holds no more of
// the host's threads than its share: a request over it is told at once that the system is unavailable,
// another application's page is served meanwhile, and the share is free again once those calls have ended.
TEST_F(StuckServer, AnApplicationWhoseCallsHangHoldsOnlyItsShareOfTheThreads) {
    constexpr size_t share = 2;
    // Long enough for the requests below, which take a question to the server at most, under a
    // sanitizer too.
    constexpr std::chrono::milliseconds hanging{4000};
    std::vector<FakeHost> hung(share);
    std::vector<std::jthread> holding;
    for (FakeHost& h : hung) holding.emplace_back([&h] { ask(h, "700", share, hanging); });
    for (size_t i = 0; i < share; ++i) ASSERT_EQ(lineFromChild(), "hung 700");

    FakeHost over;
    ask(over, "700", share, hanging);
    ASSERT_EQ(over.headers.size(), 1u) << over.sent;
    EXPECT_EQ(over.headers[0].rfind("503 Service Unavailable\r\n", 0), 0u) << over.headers[0];
    EXPECT_NE(over.headers[0].find("Retry-After: 5\r\n"), std::string::npos) << over.headers[0];
    EXPECT_NE(over.sent.find("temporarily unavailable"), std::string::npos) << over.sent;
    FakeHost other;
    ask(other, "none", share, timeOut);
    EXPECT_NE(other.sent.find("from a server that answered"), std::string::npos) << other.sent;

    holding.clear();  // each ends at its own bound, with the page of a call that failed
    for (const FakeHost& h : hung) EXPECT_TRUE(h.headers.empty()) << h.headers.front();
    FakeHost next;
    ask(next, "700", share, timeOut);  // its call hangs until its bound
    EXPECT_EQ(lineFromChild(), "hung 700") << "a place of the share was free for it\n" << next.sent;
}

// A request over the share of an application whose calls are slow, but which answers, waits its turn
// however long no call begins or ends, and gets its page.
TEST_F(StuckServer, OverItsShareARequestWaitsForASlowApplication) {
    constexpr std::chrono::milliseconds bound{60000};
    FakeHost first, next;
    std::jthread slow([&first, bound] { ask(first, "slow", 1, bound); });
    ASSERT_EQ(lineFromChild(), "slow");
    ask(next, "slow", 1, bound);
    slow.join();
    EXPECT_EQ(lineFromChild(), "slow") << "the second request did not reach the application";
    for (const FakeHost* h : {&first, &next})
        EXPECT_NE(h->sent.find("from a server that answered"), std::string::npos) << h->sent;
}

TEST(CallTimeout, FromTheHostsSetting) {
    struct Case {
        const char* value;  // nullptr: the host has no such variable
        long long ms;
    };
    for (const Case& c : {Case{nullptr, 30000}, Case{"2000", 2000}, Case{"1", 1}, Case{"", 30000}, Case{"0", 30000},
                          Case{"-5", 30000}, Case{"2s", 30000}, Case{" 20", 30000}, Case{"abc", 30000},
                          Case{"99999999999999999999999", 24 * 3600 * 1000}}) {
        FakeHost h;
        if (c.value) h.variables["QUELLON_CALL_TIMEOUT_MS"] = c.value;
        EXPECT_EQ(CallTimeout(h.control()).count(), c.ms) << (c.value ? c.value : "(none)");
    }
}
