// The share of the host's threads that the requests of one application hold.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "web/extension/application_shares.h"

using namespace std::chrono_literals;
using Clock = ApplicationShares::Clock;

namespace {

// ThreadSanitizer slows the threads down: a test that tells "at once" from
// "after the patience" lengthens the patience by it.
#if defined(__SANITIZE_THREAD__)
constexpr int slowdown = 5;
#else
constexpr int slowdown = 1;
#endif

Clock::time_point later() { return Clock::now() + 60s; }

// A place of the application of key, once the server named it.
ApplicationShares::Place known(ApplicationShares& shares, std::string_view key, size_t share) {
    ApplicationShares::Place place = shares.enter(key, share, later());
    shares.known(place, key, share, later());
    return place;
}

// Until the share of key has n requests waiting.
void awaitWaiting(ApplicationShares& shares, std::string_view key, size_t n) {
    const auto until = Clock::now() + 30s;
    while (shares.counts(key).waiting != n && Clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(shares.counts(key).waiting, n);
}

}  // namespace

// A patience of nothing: a request over a full share is refused at once.
TEST(ApplicationShares, AnApplicationHoldsAtMostItsShareHoweverItsKeyIsWritten) {
    ApplicationShares shares(0ms);
    ApplicationShares::Place first = known(shares, "Shop", 2);
    ASSERT_TRUE(first);
    ApplicationShares::Place second = shares.enter("SHOP", 2, later());
    ASSERT_TRUE(second);
    EXPECT_FALSE(shares.enter("shop", 2, later()));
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
TEST(ApplicationShares, KeysOfNoKnownApplicationShareOneShare) {
    ApplicationShares shares(0ms);
    ApplicationShares::Place shop = known(shares, "Shop", 2);
    ApplicationShares::Place madeUp = shares.enter("made-up-1", 2, later());
    ApplicationShares::Place none = shares.enter("", 2, later());
    ASSERT_TRUE(madeUp && none);
    EXPECT_FALSE(shares.enter("made-up-2", 2, later()));
    EXPECT_TRUE(shares.enter("Shop", 2, later()));
    // A key the server answers an application for moves into that application's share.
    madeUp.leave();
    ApplicationShares::Place office = shares.enter("Backoffice", 2, later());
    shares.known(office, "Backoffice", 2, later());
    EXPECT_TRUE(office);
    EXPECT_EQ(shares.counts("made-up-3").running, 1u);
    EXPECT_EQ(shares.counts("BACKOFFICE").running, 1u);
}

// Requests that came before the server named their application (a host started while the
// application's ERP side hangs) count in its share once it is named: no more than it run.
TEST(ApplicationShares, RequestsBeforeTheApplicationWasNamedCountInItsShare) {
    ApplicationShares shares(0ms);
    ApplicationShares::Place early[3] = {shares.enter("Shop", 3, later()), shares.enter("Shop", 3, later()),
                                         shares.enter("Shop", 3, later())};
    shares.known(early[0], "Shop", 2, later());
    ASSERT_TRUE(early[0]);
    ApplicationShares::Place named = shares.enter("Shop", 2, later());
    ASSERT_TRUE(named);
    shares.known(early[1], "Shop", 2, later());
    EXPECT_FALSE(early[1]) << "the share was full";
    EXPECT_EQ(shares.counts("Shop").running, 2u);
    EXPECT_EQ(shares.counts("not-yet").running, 1u) << "the refused request gave its place up";
}

// A busy application's calls end one after the other: a request over its share waits for the
// next place, in the order they came, within its own bound.
TEST(ApplicationShares, OverItsShareARequestWaitsForTheNextPlaceInTurn) {
    ApplicationShares shares(60s);
    ApplicationShares::Place held = known(shares, "Shop", 1);
    ApplicationShares::Place firstPlace;
    bool secondServed = true;
    std::jthread first([&] { firstPlace = shares.enter("Shop", 1, later()); });
    awaitWaiting(shares, "Shop", 1);
    Clock::time_point secondBegan{};
    std::chrono::nanoseconds secondWaited{};
    std::jthread second([&] {
        secondBegan = Clock::now();
        secondServed = static_cast<bool>(shares.enter("Shop", 1, secondBegan + 200ms));
        secondWaited = Clock::now() - secondBegan;
    });
    awaitWaiting(shares, "Shop", 2);
    held.leave();
    first.join();
    second.join();
    EXPECT_TRUE(firstPlace);
    EXPECT_FALSE(secondServed) << "the first took the place, and kept it past the second's bound";
    EXPECT_GE(secondWaited, 200ms);
    EXPECT_EQ(shares.counts("Shop").waiting, 0u);
}

// An application whose calls hang ends none: its requests over the share wait the patience at
// most, and once none has ended for that long they are refused at once, holding no thread.
TEST(ApplicationShares, WhenNoCallEndsForThePatienceRequestsOverTheShareAreRefusedAtOnce) {
    const std::chrono::milliseconds patience = 300ms * slowdown;
    ApplicationShares shares(patience);
    ApplicationShares::Place held = known(shares, "Shop", 1);
    Clock::time_point began = Clock::now();
    EXPECT_FALSE(shares.enter("Shop", 1, later()));
    EXPECT_GE(Clock::now() - began, patience / 2) << "it waited for the calls to end";
    began = Clock::now();
    EXPECT_FALSE(shares.enter("Shop", 1, later()));
    EXPECT_LT(Clock::now() - began, patience / 2) << "none had ended for the patience";
    // One that ends lets the next request in.
    held.leave();
    EXPECT_TRUE(shares.enter("Shop", 1, later()));
}

// An application that served nothing for a while and then meets a crowd is not hung: its calls just
// began. A request over its share waits for one of them, however long ago the last one ended.
TEST(ApplicationShares, AShareIdleLongerThanThePatienceLetsACrowdWaitForItsCalls) {
    const std::chrono::milliseconds patience = 300ms * slowdown;
    ApplicationShares shares(patience);
    std::this_thread::sleep_for(2 * patience);
    ApplicationShares::Place first = shares.enter("Shop", 1, later());
    ASSERT_TRUE(first);
    ApplicationShares::Place second;
    std::jthread waiting([&] { second = shares.enter("Shop", 1, later()); });
    awaitWaiting(shares, "Shop", 1);
    first.leave();
    waiting.join();
    EXPECT_TRUE(second);
}
