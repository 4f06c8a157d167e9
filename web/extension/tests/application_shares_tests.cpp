// The share of the host's threads that the requests of one application hold.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "web/extension/application_shares.h"

using namespace std::chrono_literals;
using Clock = ApplicationShares::Clock;
using Place = ApplicationShares::Place;
using quellon::os::steadyNow;

namespace {

constexpr std::chrono::milliseconds askEvery = 500ms;

Clock::time_point later() { return steadyNow() + 60s; }

// What the application server says of its applications, as a test sets it, and how it is asked.
class FakeServer {
public:
    ApplicationShares::Ask ask() {
        return [this](std::string_view key) {
            std::unique_lock lock(m_);
            ++asked_[std::string(key)];
            mostAtOnce_ = std::max(mostAtOnce_, ++askingNow_);
            changed_.notify_all();
            changed_.wait(lock, [&] { return !held_; });
            --askingNow_;
            if (cannotSay_) throw std::runtime_error("no reply from the application server");
            return !silent_.contains(std::string(key));
        };
    }
    void silent(const std::string& key, bool is) {
        std::lock_guard lock(m_);
        if (is) silent_.insert(key);
        else silent_.erase(key);
    }
    // Questions wait until let go, as a server that does not answer leaves them.
    void hold(bool held) {
        std::lock_guard lock(m_);
        held_ = held;
        changed_.notify_all();
    }
    void cannotSay(bool cannot) {
        std::lock_guard lock(m_);
        cannotSay_ = cannot;
    }
    int asked(const std::string& key) {
        std::lock_guard lock(m_);
        return asked_[key];
    }
    int mostAtOnce() {
        std::lock_guard lock(m_);
        return mostAtOnce_;
    }
    // Until the server has been asked n times of key in all.
    void awaitAsked(const std::string& key, int n) {
        std::unique_lock lock(m_);
        changed_.wait_for(lock, 30s, [&] { return asked_[key] >= n; });
        ASSERT_EQ(asked_[key], n);
    }

private:
    std::mutex m_;
    std::condition_variable changed_;
    std::set<std::string> silent_;
    std::map<std::string, int> asked_;
    int askingNow_ = 0, mostAtOnce_ = 0;
    bool held_ = false, cannotSay_ = false;
};

// The steady clock, set by the test.
class HandClock {
public:
    HandClock() {
        quellon::os::setClock([this] { return quellon::os::Clock::time_point(quellon::os::Clock::duration(ns_.load())); });
    }
    ~HandClock() { quellon::os::setClock({}); }
    void advance(std::chrono::milliseconds by) { ns_ += std::chrono::duration_cast<quellon::os::Clock::duration>(by).count(); }

private:
    std::atomic<int64_t> ns_{quellon::os::Clock::now().time_since_epoch().count()};
};

// A place of the application of key, once the server named it.
Place known(ApplicationShares& shares, std::string_view key, size_t share) {
    Place place = shares.enter(key, share, later());
    shares.known(place, key, share, later());
    return place;
}

// Until the share of key has n requests waiting.
void awaitWaiting(ApplicationShares& shares, std::string_view key, size_t n) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (shares.counts(key).waiting != n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(shares.counts(key).waiting, n);
}

// A request over the share of key on a thread of its own, and the place it got.
class Waiting {
public:
    Waiting(HandClock& clock, ApplicationShares& shares, std::string_view key, size_t share, Clock::time_point deadline)
        : clock_(clock), thread_([&shares, key = std::string(key), share, deadline, this] {
              Place got = shares.enter(key, share, deadline);
              std::lock_guard lock(m_);
              place_ = std::move(got);
              done_ = true;
              answered_.notify_all();
          }) {}
    // A request that waits wrongly for ever ends when its bound does.
    ~Waiting() {
        if (!thread_.joinable()) return;
        clock_.advance(24h);
        thread_.join();
    }
    // Whether it got a place, once it has its answer; a test fails when it gets none within a while.
    bool served() {
        bool done;
        {
            std::unique_lock lock(m_);
            done = answered_.wait_for(lock, 30s, [&] { return done_; });
        }
        EXPECT_TRUE(done) << "the request got no answer";
        if (!done) clock_.advance(24h);
        thread_.join();
        return static_cast<bool>(place_);
    }

private:
    HandClock& clock_;
    std::mutex m_;
    std::condition_variable answered_;
    bool done_ = false;
    Place place_;
    std::thread thread_;
};

// Nothing waits for real time: the requests' bounds and the server's questions go by the test's clock.
class Shares : public ::testing::Test {
protected:
    Waiting* waiting(std::string_view key, size_t share, Clock::time_point deadline) {
        return waiters_.emplace_back(std::make_unique<Waiting>(clock, shares, key, share, deadline)).get();
    }
    void TearDown() override { server.hold(false); }

    HandClock clock;
    FakeServer server;
    ApplicationShares shares{server.ask(), askEvery};

private:
    std::vector<std::unique_ptr<Waiting>> waiters_;  // before the shares they wait in go
};

}  // namespace

// A bound that is over: a request over a full share is refused at once.
TEST_F(Shares, AnApplicationHoldsAtMostItsShareHoweverItsKeyIsWritten) {
    Place first = known(shares, "Shop", 2);
    ASSERT_TRUE(first);
    Place second = shares.enter("SHOP", 2, later());
    ASSERT_TRUE(second);
    EXPECT_FALSE(shares.enter("shop", 2, steadyNow()));
    EXPECT_EQ(shares.counts("sHoP").running, 2u);
    // Another application is served beside it, known or not yet.
    EXPECT_TRUE(shares.enter("Backoffice", 2, later()));
    EXPECT_TRUE(known(shares, "Demo", 2));
    // Its share frees as its calls end.
    first.leave();
    EXPECT_EQ(shares.counts("Shop").running, 1u);
    EXPECT_TRUE(shares.enter("Shop", 2, later()));
}

// Keys that no application answered for, made up or missing, cannot take a share each.
TEST_F(Shares, KeysOfNoKnownApplicationShareOneShare) {
    Place shop = known(shares, "Shop", 2);
    Place madeUp = shares.enter("made-up-1", 2, later());
    Place none = shares.enter("", 2, later());
    ASSERT_TRUE(madeUp && none);
    Waiting* madeUp2 = waiting("made-up-2", 2, steadyNow() + 2 * askEvery);
    awaitWaiting(shares, "made-up-2", 1);
    clock.advance(2 * askEvery);
    EXPECT_FALSE(madeUp2->served());
    EXPECT_EQ(server.asked("made-up-2"), 0) << "no application to ask about";
    EXPECT_TRUE(shares.enter("Shop", 2, later()));
    // A key the server answers an application for moves into that application's share.
    madeUp.leave();
    Place office = shares.enter("Backoffice", 2, later());
    shares.known(office, "Backoffice", 2, later());
    EXPECT_TRUE(office);
    EXPECT_EQ(shares.counts("made-up-3").running, 1u);
    EXPECT_EQ(shares.counts("BACKOFFICE").running, 1u);
}

// Requests that came before the server named their application (a host started while the
// application's ERP side hangs) count in its share once it is named: no more than it run.
TEST_F(Shares, RequestsBeforeTheApplicationWasNamedCountInItsShare) {
    Place early[3] = {shares.enter("Shop", 3, later()), shares.enter("Shop", 3, later()), shares.enter("Shop", 3, later())};
    shares.known(early[0], "Shop", 2, later());
    ASSERT_TRUE(early[0]);
    Place named = shares.enter("Shop", 2, later());
    ASSERT_TRUE(named);
    shares.known(early[1], "Shop", 2, steadyNow());
    EXPECT_FALSE(early[1]) << "the share was full";
    EXPECT_EQ(shares.counts("Shop").running, 2u);
    EXPECT_EQ(shares.counts("not-yet").running, 1u) << "the refused request gave its place up";
}

// A busy application's calls end one after the other: a request over its share waits for the
// next place, in the order they came, within its own bound.
TEST_F(Shares, OverItsShareARequestWaitsForTheNextPlaceInTurn) {
    Place held = known(shares, "Shop", 1);
    Waiting* first = waiting("Shop", 1, later());
    awaitWaiting(shares, "Shop", 1);
    Waiting* second = waiting("Shop", 1, steadyNow() + 200ms);
    awaitWaiting(shares, "Shop", 2);
    held.leave();
    EXPECT_TRUE(first->served());
    clock.advance(199ms);
    std::this_thread::sleep_for(20ms);  // the waiters look at the clock every few milliseconds
    EXPECT_EQ(shares.counts("Shop").waiting, 1u) << "the second gave up before its bound";
    clock.advance(1ms);
    EXPECT_FALSE(second->served()) << "the first took the place, and kept it past the second's bound";
    EXPECT_EQ(shares.counts("Shop").waiting, 0u);
}

// Twelve calls of a clerk's long orders hold the back office's share for many seconds, and none ends
// meanwhile: the application answers the server, so the next request waits for its turn and is served,
// and the server is asked about it now and then, not all the time.
TEST_F(Shares, ASlowApplicationIsWaitedForHoweverLongNoneOfItsCallsEnds) {
    std::vector<Place> orders;
    for (int i = 0; i < 12; ++i) orders.push_back(known(shares, "Backoffice", 12));
    Waiting* next = waiting("Backoffice", 12, steadyNow() + 30s);
    server.awaitAsked("Backoffice", 1);  // at once: it may hang
    for (int i = 1; i <= 20; ++i) {
        clock.advance(askEvery);
        server.awaitAsked("Backoffice", 1 + i);
    }
    awaitWaiting(shares, "Backoffice", 1);
    orders.front().leave();
    EXPECT_TRUE(next->served()) << "a request of an application that answers was refused";
}

// While the server says that an application does not answer (its ERP side hangs), its requests over
// the share are refused at once, those waiting and those that come, and the other applications are
// served. Requests within the share still go to the server, which ends and replaces the hung side.
TEST_F(Shares, WhileAnApplicationDoesNotAnswerItsRequestsOverTheShareAreRefusedAtOnce) {
    std::vector<Place> shop;
    for (int i = 0; i < 2; ++i) shop.push_back(known(shares, "Shop", 2));
    Place office = known(shares, "Backoffice", 2);
    Waiting *first = waiting("Shop", 2, later()), *second = waiting("shop", 2, later());
    awaitWaiting(shares, "Shop", 2);
    EXPECT_EQ(server.asked("Shop") + server.asked("shop"), 1) << "one request asks for all";

    server.silent("Shop", true);
    server.silent("shop", true);
    clock.advance(askEvery);
    EXPECT_FALSE(first->served());
    EXPECT_FALSE(second->served());
    EXPECT_EQ(server.asked("Shop") + server.asked("shop"), 2);
    EXPECT_FALSE(waiting("SHOP", 2, later())->served()) << "a request that came meanwhile waited";
    EXPECT_EQ(server.asked("SHOP"), 0) << "what the server said a moment ago holds";
    EXPECT_TRUE(known(shares, "Backoffice", 2));
    shop.front().leave();
    EXPECT_TRUE(shop.front() = shares.enter("Shop", 2, later())) << "a place within the share is taken";

    // Once the server asks again, a request over the share learns that the application answers again.
    server.silent("Shop", false);
    server.silent("shop", false);
    clock.advance(askEvery);
    Waiting* again = waiting("Shop", 2, later());
    awaitWaiting(shares, "Shop", 1);
    shop.back().leave();
    EXPECT_TRUE(again->served());
}

// However many requests wait over a share, one of them asks the server at a time; another share's ask
// does not wait for it. A server that does not answer the question, or cannot say, leaves the requests
// to wait within their own bounds.
TEST_F(Shares, OneRequestOfAShareAsksAtATimeAndAServerThatCannotSayLeavesThemToTheirBounds) {
    server.hold(true);
    Place shop = known(shares, "Shop", 1), office = known(shares, "Office", 1);
    const Clock::time_point bound = steadyNow() + 10s;
    std::vector<Waiting*> waiters;
    for (int i = 0; i < 5; ++i) waiters.push_back(waiting("Shop", 1, bound));
    waiters.push_back(waiting("Office", 1, bound));
    server.awaitAsked("Shop", 1);
    server.awaitAsked("Office", 1);
    awaitWaiting(shares, "Shop", 5);
    for (int i = 0; i < 4; ++i) clock.advance(askEvery);
    std::this_thread::sleep_for(50ms);  // the waiters look at the clock every few milliseconds
    EXPECT_EQ(server.asked("Shop"), 1);
    EXPECT_EQ(server.mostAtOnce(), 2) << "each share's question, and one of each";

    server.cannotSay(true);
    server.hold(false);
    server.awaitAsked("Shop", 2);  // the first question is long past by then
    clock.advance(askEvery);
    server.awaitAsked("Shop", 3);
    EXPECT_EQ(shares.counts("Shop").waiting, 5u) << "a question the server could not answer refused someone";
    clock.advance(10s);
    for (Waiting* w : waiters) EXPECT_FALSE(w->served()) << "one outlived its bound";
}
