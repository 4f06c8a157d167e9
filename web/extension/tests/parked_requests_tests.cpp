// Requests over their application's share, on their whole road through the extension: against an
// application server in this process whose responses wait at a gate that the test opens, one call at a
// time, for every application but "Open".
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rot/rot.h"
#include "web/extension/request_handler.h"
#include "web/extension/tests/fake_application_server.h"
#include "web/extension/tests/fake_host.h"

using namespace std::chrono_literals;

namespace {

// Where the gated calls wait. Every wait is bounded, so that a test that goes wrong fails instead of hanging.
class Gate {
public:
    void pass() {
        std::unique_lock lock(m_);
        ++calls_;
        mostAtOnce_ = std::max(mostAtOnce_, ++inside_);
        changed_.notify_all();
        changed_.wait_for(lock, 60s, [&] { return passes_ > 0; });
        if (passes_ > 0) --passes_;
        --inside_;
        changed_.notify_all();
    }
    // Lets n calls through, now or as they come.
    void open(int n) {
        std::lock_guard lock(m_);
        passes_ += n;
        changed_.notify_all();
    }
    // Whether n calls come to wait at the gate.
    bool awaitInside(int n) {
        std::unique_lock lock(m_);
        return changed_.wait_for(lock, 60s, [&] { return inside_ == n && passes_ == 0; });
    }
    int calls() {
        std::lock_guard lock(m_);
        return calls_;
    }
    int mostAtOnce() {
        std::lock_guard lock(m_);
        return mostAtOnce_;
    }

private:
    std::mutex m_;
    std::condition_variable changed_;
    int passes_ = 0, inside_ = 0, calls_ = 0, mostAtOnce_ = 0;
};

class Parked : public ::testing::Test {
protected:
    void SetUp() override {
        FakeServerHooks hooks{[this](const std::string& key, const char* step) {
                                  if (key != "Open" && std::string_view(step) == "700") gate_.pass();
                              },
                              [this](const std::string&) { return answers.load(); }};
        cookie_ = quellon::rot::registerObject("!{1CEE1DE3-FEC1-11D2-B6CB-0000E85A1BF3}", makeFakeHolder(std::move(hooks)));
    }
    void TearDown() override {
        gate_.open(1000);  // whatever still waits goes through
        quellon::rot::revoke(cookie_);
    }
    // A request of key, its application running at most one at once, its wait bounded by bound.
    static ExtensionControlBlock* asking(FakeHost& h, const std::string& key, std::chrono::milliseconds bound = 60s) {
        h.query = "AppKey=" + key;
        h.variables["QUELLON_CALL_TIMEOUT_MS"] = std::to_string(bound.count());
        h.variables["QUELLON_CALLS_PER_APPLICATION"] = "1";
        return h.control();
    }
    static std::string header(const FakeHost& h) { return h.headers.empty() ? std::string() : h.headers.front(); }
    // A gated call that holds the share, on a thread of its own, from when it is at its gate until the
    // end of the test, when whatever waits at the gate goes through.
    struct Holding {
        Gate& gate;
        std::jthread thread;
        ~Holding() { gate.open(1000); }
    };
    std::unique_ptr<Holding> holding(FakeHost& h) {
        auto held = std::make_unique<Holding>(gate_, std::jthread([&h, key = gated] { HandleRequest(asking(h, key)); }));
        EXPECT_TRUE(gate_.awaitInside(1));
        return held;
    }

    // The gated application of the test: what the extension learnt of one test's application stays with it.
    std::string gated = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    PrivateRuntimeDir runtime{"qlisapi-parked"};
    Gate gate_;
    std::atomic<bool> answers{true};  // what the server says of every application
    quellon::rot::Cookie cookie_ = 0;
};

}  // namespace

// Requests over their application's share hold no thread while they wait: the host's one thread
// parks them one after the other and serves another application's page meanwhile. They are served in
// the order they came, never more at once than the share.
TEST_F(Parked, ParkedRequestsHoldNoThreadAndAreServedInTurnWithinTheShare) {
    FakeHost first;
    auto held = holding(first);
    std::vector<std::unique_ptr<FakeHost>> parked;
    for (int i = 0; i < 6; ++i) {
        parked.push_back(std::make_unique<FakeHost>());
        ASSERT_EQ(HandleRequest(asking(*parked.back(), gated)), uint32_t(HSE_STATUS_PENDING)) << i;
    }
    FakeHost other;
    asking(other, "Open");
    EXPECT_EQ(other.serve(), uint32_t(HSE_STATUS_SUCCESS));
    EXPECT_NE(other.sent.find("the page of Open"), std::string::npos) << header(other) << other.sent;

    gate_.open(7);
    held->thread.join();
    int before = first.headerSentAs;
    for (auto& h : parked) {
        ASSERT_EQ(h->awaitDone(), uint32_t(HSE_STATUS_SUCCESS));
        EXPECT_NE(h->sent.find("the page of " + gated), std::string::npos) << header(*h) << h->sent;
        EXPECT_GT(h->headerSentAs, before) << "served out of turn";
        before = h->headerSentAs;
    }
    EXPECT_EQ(gate_.mostAtOnce(), 1) << "more calls than the share at once";
}

// A parked request that its bound runs out for is answered 503, as is one parked, or one that comes,
// while the application server says that its application does not answer; another application is served.
TEST_F(Parked, AParkedRequestEndsAtItsBoundAndWhileItsApplicationDoesNotAnswer) {
    FakeHost first;
    auto held = holding(first);
    auto refused = [](const FakeHost& h) {
        return header(h).rfind("503 Service Unavailable\r\n", 0) == 0 && header(h).find("Retry-After: 5\r\n") != std::string::npos &&
               h.sent.find("temporarily unavailable") != std::string::npos;
    };
    FakeHost brief;
    ASSERT_EQ(HandleRequest(asking(brief, gated, 300ms)), uint32_t(HSE_STATUS_PENDING));
    EXPECT_EQ(brief.awaitDone(), uint32_t(HSE_STATUS_SUCCESS));
    EXPECT_TRUE(refused(brief)) << header(brief) << brief.sent;

    answers = false;
    FakeHost parked, later, other;
    for (FakeHost* h : {&parked, &later}) {
        asking(*h, gated);
        EXPECT_EQ(h->serve(), uint32_t(HSE_STATUS_SUCCESS));
        EXPECT_TRUE(refused(*h)) << header(*h) << h->sent;
    }
    asking(other, "Open");
    other.serve();
    EXPECT_NE(other.sent.find("the page of Open"), std::string::npos) << header(other) << other.sent;
    EXPECT_EQ(gate_.calls(), 1) << "a refused request reached the application";
}

// A client that went away while its request was parked costs nothing more: when its turn comes, its
// place goes to the next, and its request never reaches the application. The extension's unload answers
// every request still parked.
TEST_F(Parked, AGoneClientsTurnGoesToTheNextAndTheUnloadAnswersEveryParkedRequest) {
    FakeHost first;
    auto held = holding(first);
    FakeHost gone, next, last[2];
    for (FakeHost* h : {&gone, &next, &last[0], &last[1]})
        ASSERT_EQ(HandleRequest(asking(*h, gated)), uint32_t(HSE_STATUS_PENDING));
    gone.connected = false;
    gate_.open(1);
    EXPECT_EQ(gone.awaitDone(), uint32_t(HSE_STATUS_ERROR));
    EXPECT_TRUE(gone.headers.empty() && gone.sent.empty()) << "an answer was written for a client that went away";
    ASSERT_TRUE(gate_.awaitInside(1));
    EXPECT_EQ(gate_.calls(), 2) << "the gone client's request reached the application";

    EndParkedRequests();
    for (FakeHost& h : last) {
        EXPECT_EQ(h.awaitDone(), uint32_t(HSE_STATUS_SUCCESS));
        EXPECT_EQ(header(h).rfind("503 Service Unavailable\r\n", 0), 0u) << header(h);
    }
    gate_.open(1);
    EXPECT_EQ(next.awaitDone(), uint32_t(HSE_STATUS_SUCCESS));
    EXPECT_NE(next.sent.find("the page of " + gated), std::string::npos) << header(next) << next.sent;
}
