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
    // Whether the server comes to be asked n times of key in all, or more.
    bool awaitAskedAtLeast(const std::string& key, int n) {
        std::unique_lock lock(m_);
        return changed_.wait_for(lock, 30s, [&] { return asked_[key] >= n; });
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

using Entry = ApplicationShares::Entry;

// For a request that must get its place at once, or be refused at once.
struct AtOnce final : ApplicationShares::Parked {
    void granted(Place&) override { ADD_FAILURE() << "it was parked"; }
    void refused() override { ADD_FAILURE() << "it was parked"; }
};
AtOnce atOnce;

// A place of the application of key, once the server named it.
Place known(ApplicationShares& shares, std::string_view key, size_t share) {
    Place place;
    EXPECT_EQ(shares.enter(key, share, later(), place, atOnce), Entry::Taken);
    EXPECT_EQ(shares.known(place, key, share, later(), atOnce), Entry::Taken);
    return place;
}

// A place at once, or none.
Place enter(ApplicationShares& shares, std::string_view key, size_t share, Clock::time_point deadline) {
    Place place;
    shares.enter(key, share, deadline, place, atOnce);
    return place;
}

// Until the share of key has n requests parked.
void awaitWaiting(ApplicationShares& shares, std::string_view key, size_t n) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (shares.counts(key).waiting != n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(shares.counts(key).waiting, n);
}

// A request of the test's: it holds no thread while it is parked, and learns from the thread that frees
// a place, or finds that none will come, whether it got one.
class Request final : public ApplicationShares::Parked {
public:
    // goesOn: whether it takes a place that comes (its client is still there).
    explicit Request(bool goesOn = true) : goesOn_(goesOn) {}
    // It asks for a place of key's share.
    Entry enter(ApplicationShares& shares, std::string_view key, size_t share, Clock::time_point deadline) {
        const Entry entry = shares.enter(key, share, deadline, place_, *this);
        if (entry != Entry::Parked) answer(entry == Entry::Taken);
        return entry;
    }
    // Whether it got a place, once it has its answer; a test fails when none comes within a while.
    bool served() {
        std::unique_lock lock(m_);
        EXPECT_TRUE(answered_.wait_for(lock, 30s, [&] { return done_; })) << "the request got no answer";
        return static_cast<bool>(place_);
    }
    Place& place() { return place_; }

private:
    void granted(Place& place) override {
        std::lock_guard lock(m_);
        if (goesOn_) place_ = std::move(place);
        done_ = true;
        answered_.notify_all();
    }
    void refused() override { answer(false); }
    void answer(bool) {
        std::lock_guard lock(m_);
        done_ = true;
        answered_.notify_all();
    }

    const bool goesOn_;
    std::mutex m_;
    std::condition_variable answered_;
    bool done_ = false;
    Place place_;
};

// Nothing waits for real time: the requests' bounds and the server's questions go by the test's clock.
class Shares : public ::testing::Test {
protected:
    // A request of key that asks for a place now.
    Request* request(std::string_view key, size_t share, Clock::time_point deadline, bool goesOn = true) {
        Request* r = requests_.emplace_back(std::make_unique<Request>(goesOn)).get();
        r->enter(shares, key, share, deadline);
        return r;
    }
    void TearDown() override {
        server.hold(false);
        shares.endParked();  // before the requests go
    }

    HandClock clock;
    FakeServer server;
    ApplicationShares shares{server.ask(), askEvery};

private:
    std::vector<std::unique_ptr<Request>> requests_;  // go before the shares they hold places of
};

}  // namespace

// A bound that is over: a request over a full share is refused at once.
TEST_F(Shares, AnApplicationHoldsAtMostItsShareHoweverItsKeyIsWritten) {
    Place first = known(shares, "Shop", 2);
    ASSERT_TRUE(first);
    Place second = enter(shares, "SHOP", 2, later());
    ASSERT_TRUE(second);
    EXPECT_EQ(request("shop", 2, steadyNow())->served(), false);
    EXPECT_EQ(shares.counts("sHoP").running, 2u);
    // Another application is served beside it, known or not yet.
    EXPECT_TRUE(enter(shares, "Backoffice", 2, later()));
    EXPECT_TRUE(known(shares, "Demo", 2));
    // Its share frees as its calls end.
    first.leave();
    EXPECT_EQ(shares.counts("Shop").running, 1u);
    EXPECT_TRUE(enter(shares, "Shop", 2, later()));
}

// Keys that no application answered for, made up or missing, cannot take a share each.
TEST_F(Shares, KeysOfNoKnownApplicationShareOneShare) {
    Place shop = known(shares, "Shop", 2);
    Place madeUp = enter(shares, "made-up-1", 2, later());
    Place none = enter(shares, "", 2, later());
    ASSERT_TRUE(madeUp && none);
    Request* madeUp2 = request("made-up-2", 2, steadyNow() + 2 * askEvery);
    awaitWaiting(shares, "made-up-2", 1);
    clock.advance(2 * askEvery);
    EXPECT_FALSE(madeUp2->served());
    EXPECT_EQ(server.asked("made-up-2"), 0) << "no application to ask about";
    EXPECT_TRUE(enter(shares, "Shop", 2, later()));
    // A key the server answers an application for moves into that application's share.
    madeUp.leave();
    Place office = enter(shares, "Backoffice", 2, later());
    EXPECT_EQ(shares.known(office, "Backoffice", 2, later(), atOnce), Entry::Taken);
    EXPECT_TRUE(office);
    EXPECT_EQ(shares.counts("made-up-3").running, 1u);
    EXPECT_EQ(shares.counts("BACKOFFICE").running, 1u);
}

// Requests that came before the server named their application (a host started while the
// application's ERP side hangs) count in its share once it is named: no more than it run. One that
// finds that share full is parked there, and its place among the keys not known yet goes on.
TEST_F(Shares, RequestsBeforeTheApplicationWasNamedCountInItsShare) {
    Request early[3];
    for (Request& r : early) ASSERT_EQ(r.enter(shares, "Shop", 3, later()), Entry::Taken);
    Request* notYet = request("not-yet", 3, later());
    awaitWaiting(shares, "not-yet", 1);
    EXPECT_EQ(shares.known(early[0].place(), "Shop", 2, later(), atOnce), Entry::Taken);
    EXPECT_TRUE(notYet->served()) << "the place it gave up among the keys not known";
    Place named = enter(shares, "Shop", 2, later());
    ASSERT_TRUE(named);
    EXPECT_EQ(shares.known(early[1].place(), "Shop", 2, steadyNow(), early[1]), Entry::Refused) << "its bound is over";
    EXPECT_EQ(shares.known(early[2].place(), "Shop", 2, later(), early[2]), Entry::Parked);
    EXPECT_EQ(shares.counts("Shop").running, 2u);
    EXPECT_EQ(shares.counts("not-yet").running, 1u) << "the refused and the parked request gave their places up";
    named.leave();
    EXPECT_TRUE(early[2].served());
    EXPECT_EQ(shares.counts("Shop").running, 2u);
}

// A busy application's calls end one after the other: a request over its share is parked for the next
// place, in the order they came, within its own bound. A request whose client went away lets the place
// go to the next.
TEST_F(Shares, OverItsShareARequestWaitsForTheNextPlaceInTurn) {
    Place held = known(shares, "Shop", 1);
    Request* gone = request("Shop", 1, later(), false);
    Request* first = request("Shop", 1, later());
    Request* second = request("Shop", 1, steadyNow() + 200ms);
    awaitWaiting(shares, "Shop", 3);
    held.leave();
    EXPECT_FALSE(gone->served());
    EXPECT_TRUE(first->served());
    EXPECT_EQ(shares.counts("Shop").running, 1u);
    clock.advance(199ms);
    std::this_thread::sleep_for(20ms);  // the keeper looks at the clock every few milliseconds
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
    Request* next = request("Backoffice", 12, steadyNow() + 30s);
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
// the share are refused at once, those parked and those that come, and the other applications are
// served. Requests within the share still go to the server, which ends and replaces the hung side.
TEST_F(Shares, WhileAnApplicationDoesNotAnswerItsRequestsOverTheShareAreRefusedAtOnce) {
    std::vector<Place> shop;
    for (int i = 0; i < 2; ++i) shop.push_back(known(shares, "Shop", 2));
    Place office = known(shares, "Backoffice", 2);
    Request *first = request("Shop", 2, later()), *second = request("shop", 2, later());
    awaitWaiting(shares, "Shop", 2);
    server.awaitAsked("Shop", 1);
    EXPECT_EQ(server.asked("shop"), 0) << "one question for the share";

    server.silent("Shop", true);
    clock.advance(askEvery);
    EXPECT_FALSE(first->served());
    EXPECT_FALSE(second->served());
    EXPECT_EQ(server.asked("Shop"), 2);
    EXPECT_FALSE(request("SHOP", 2, later())->served()) << "a request that came meanwhile waited";
    EXPECT_EQ(server.asked("Shop"), 2) << "what the server said a moment ago holds";
    EXPECT_TRUE(known(shares, "Backoffice", 2));
    shop.front().leave();
    EXPECT_TRUE(shop.front() = enter(shares, "Shop", 2, later())) << "a place within the share is taken";

    // Once the server is asked again, a request over the share learns that the application answers again.
    server.silent("Shop", false);
    clock.advance(askEvery);
    Request* again = request("Shop", 2, later());
    server.awaitAsked("Shop", 3);
    awaitWaiting(shares, "Shop", 1);
    shop.back().leave();
    EXPECT_TRUE(again->served());
}

// The server is asked one question at a time, however many requests are parked over however many
// shares. A server that does not answer the question, or cannot say, leaves the requests to wait within
// their own bounds.
TEST_F(Shares, OneQuestionAtATimeAndAServerThatCannotSayLeavesTheRequestsToTheirBounds) {
    server.hold(true);
    Place shop = known(shares, "Shop", 1), office = known(shares, "Office", 1);
    const Clock::time_point bound = steadyNow() + 10s;
    std::vector<Request*> parked;
    for (int i = 0; i < 5; ++i) parked.push_back(request("Shop", 1, bound));
    parked.push_back(request("Office", 1, bound));
    awaitWaiting(shares, "Shop", 5);
    awaitWaiting(shares, "Office", 1);
    for (int i = 0; i < 4; ++i) clock.advance(askEvery);
    std::this_thread::sleep_for(50ms);  // the keeper looks at the clock every few milliseconds
    EXPECT_EQ(server.asked("Shop") + server.asked("Office"), 1);
    EXPECT_EQ(server.mostAtOnce(), 1);

    server.cannotSay(true);
    server.hold(false);
    EXPECT_TRUE(server.awaitAskedAtLeast("Shop", 1) && server.awaitAskedAtLeast("Office", 1))
        << "a question that was not answered kept the other share's from being asked";
    clock.advance(askEvery);
    EXPECT_TRUE(server.awaitAskedAtLeast("Shop", 2)) << "the questions stopped";
    EXPECT_EQ(shares.counts("Shop").waiting, 5u) << "a question the server could not answer refused someone";
    clock.advance(10s);
    for (Request* r : parked) EXPECT_FALSE(r->served()) << "one outlived its bound";
}

// The extension's unload refuses every parked request; the shares serve requests that come later as
// new ones would.
TEST_F(Shares, EndingTheSharesRefusesEveryParkedRequest) {
    Place shop = known(shares, "Shop", 1);
    Place madeUp = enter(shares, "made-up", 1, later());
    ASSERT_TRUE(madeUp);
    Request* parked[] = {request("Shop", 1, later()), request("made-up", 1, later()), request("Shop", 1, later())};
    awaitWaiting(shares, "Shop", 2);
    awaitWaiting(shares, "made-up", 1);
    shares.endParked();
    for (Request* r : parked) EXPECT_FALSE(r->served());
    EXPECT_EQ(shares.counts("Shop").waiting, 0u);
    Request* next = request("Shop", 1, steadyNow() + askEvery);
    awaitWaiting(shares, "Shop", 1);
    clock.advance(askEvery);
    EXPECT_FALSE(next->served()) << "nobody watched the bound of a request parked after the end";
    shop.leave();
    EXPECT_TRUE(enter(shares, "Shop", 1, later()));
}
