// A registered user's basket outlives his sessions: kept per user, in a file
// that a restarted server reads again, and back at the next login as far as
// the catalogue and its stock still allow.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "demo/control/basket_store.h"
#include "platform/os/clock.h"

namespace fs = std::filesystem;
using Basket = BasketStore::Basket;

namespace {

fs::path freshDir(const char* name) {
    const fs::path dir = fs::path(::testing::TempDir()) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

const BasketStore::Time later = quellon::os::steadyNow() + std::chrono::hours(1);

// Keeps the lines as the user's basket, made of his basket as it stands.
BasketStore::Keeping keepNow(BasketStore& s, const std::string& user, const Basket& lines) {
    return s.keep(user, lines, s.basket(user).key);
}
const BasketStore::Time past = quellon::os::steadyNow() - std::chrono::seconds(1);

}  // namespace

TEST(BasketStore, KeepsEachUsersBasketInItsFileAndForgetsAnEmptyOne) {
    const fs::path dir = freshDir("basket_store_test");
    const fs::path file = dir / "baskets.txt";
    {
        BasketStore s(file);
        EXPECT_TRUE(s.basket("bob").lines.empty());
        EXPECT_TRUE(keepNow(s, "bob", {{"1003", 3}, {"1000", 1}}).written);
        EXPECT_TRUE(keepNow(s, "alice", {{"1100", 2}}).written);
        EXPECT_EQ(s.basket("bob").lines, (Basket{{"1003", 3}, {"1000", 1}}));
        // The login's user: a name in other capitals is another user, whose basket is his own.
        EXPECT_TRUE(s.basket("BOB").lines.empty());
        EXPECT_TRUE(keepNow(s, "BOB", {{"1001", 1}}).written);
        EXPECT_EQ(s.basket("bob").lines, (Basket{{"1003", 3}, {"1000", 1}}));
        EXPECT_TRUE(keepNow(s, "dora", {{"1001", 1}}).written);
        EXPECT_TRUE(keepNow(s, "dora", {}).key.empty());
        EXPECT_TRUE(s.basket("dora").lines.empty());
        // What no box could send is not kept: it would break the file's lines.
        EXPECT_TRUE(keepNow(s, "carl", {{"10\n01", 1}, {"1001", 0}}).written);
        EXPECT_TRUE(s.basket("carl").lines.empty());
    }
    {
        std::ofstream(file, std::ios::app) << "eve\t1000\n" << "eve\t1000\tmany\n";  // no lines of this store
    }
    BasketStore again(file);
    EXPECT_EQ(again.basket("bob").lines, (Basket{{"1003", 3}, {"1000", 1}}));
    EXPECT_EQ(again.basket("BOB").lines, (Basket{{"1001", 1}}));
    EXPECT_EQ(again.basket("alice").lines, (Basket{{"1100", 2}}));
    EXPECT_TRUE(again.basket("dora").lines.empty());
    EXPECT_TRUE(again.basket("eve").lines.empty());
    EXPECT_FALSE(fs::exists(dir / "baskets.txt.new"));

    // A file that cannot be written keeps the basket in this process, and says so.
    BasketStore nowhere(dir / "no such folder" / "baskets.txt");
    EXPECT_FALSE(keepNow(nowhere, "bob", {{"1003", 1}}).written);
    EXPECT_EQ(nowhere.basket("bob").lines, (Basket{{"1003", 1}}));
    EXPECT_EQ(&BasketStore::of(file), &BasketStore::of(file));
}

// The key of a basket's order is its lines': the same while they are, in this store and in a new one of
// the same file (a server started again), and another one once they change or the ERP holds the order.
// An order sent is marked as such until what became of it is known; the keys of the latest orders stay
// the user's.
TEST(BasketStore, AnOrdersKeyStaysWithItsBasketUntilItChangesOrIsOrdered) {
    const fs::path file = freshDir("basket_store_keys") / "baskets.txt";
    const Basket lines{{"1001", 2}, {"1000", 1}};
    std::string first;
    {
        BasketStore s(file);
        first = keepNow(s, "bob", lines).key;
        EXPECT_EQ(first.size(), 20u);
        EXPECT_EQ(s.basket("bob").key, first);
        EXPECT_EQ(keepNow(s, "bob", lines).key, first) << "the same lines keep their key";
        EXPECT_TRUE(s.sending("bob", first, later, {}).goes);
        s.answered("bob", first, later, false);
        EXPECT_NE(keepNow(s, "alice", lines).key, first) << "each user's basket has a key of its own";
    }
    {
        BasketStore again(file);
        const BasketStore::Kept kept = again.basket("bob");
        EXPECT_EQ(kept.lines, lines);
        EXPECT_EQ(kept.key, first);
        EXPECT_TRUE(kept.sent) << "an order sent before the server ended is asked after at the next login";
        EXPECT_TRUE(again.mayLand("bob", first)) << "its write may land while its caller's time lasts";
        EXPECT_FALSE(again.basket("alice").sent);
        // Placed: the basket is emptied, and its key stays the user's, not another's.
        EXPECT_TRUE(again.settle("bob", first, true));
        EXPECT_TRUE(again.basket("bob").lines.empty());
        EXPECT_TRUE(again.basket("bob").key.empty());
        EXPECT_TRUE(again.holds("bob", first));
        EXPECT_TRUE(again.ordered("bob", first));
        EXPECT_FALSE(again.holds("alice", first));
        EXPECT_FALSE(again.holds("bob", ""));
        // The same lines ordered again are another order.
        EXPECT_NE(keepNow(again, "bob", lines).key, first);
    }
    BasketStore third(file);
    EXPECT_TRUE(third.holds("bob", first)) << "an earlier order's key outlives the server";
    const std::string open = third.basket("bob").key;
    EXPECT_TRUE(third.holds("bob", open));
    EXPECT_FALSE(third.ordered("bob", open));
    // A basket whose order is on its way is not changed; once that order is known, a change is a new key,
    // and the one of the order stays the user's.
    EXPECT_TRUE(third.sending("bob", open, later, {}).goes);
    EXPECT_FALSE(keepNow(third, "bob", {{"1003", 1}}).kept);
    EXPECT_EQ(third.basket("bob").key, open);
    third.answered("bob", open, later, true);
    EXPECT_TRUE(third.settle("bob", open, true));
    EXPECT_NE(keepNow(third, "bob", {{"1003", 1}}).key, open);
    EXPECT_FALSE(third.basket("bob").sent);
    EXPECT_TRUE(third.holds("bob", open));
    const std::string unsent = third.basket("alice").key;
    keepNow(third, "alice", {{"1003", 1}});
    EXPECT_FALSE(third.holds("alice", unsent)) << "a key no order was sent under goes with its lines";
    // Only the latest orders' keys are kept.
    std::vector<std::string> keys;
    for (size_t i = 0; i <= BasketStore::EarlierKeys; ++i) {
        keys.push_back(keepNow(third, "dora", {{"1000", static_cast<int32_t>(i + 1)}}).key);
        EXPECT_TRUE(third.settle("dora", keys.back(), true));
    }
    EXPECT_FALSE(third.holds("dora", keys.front()));
    EXPECT_TRUE(third.holds("dora", keys[1]));
    EXPECT_TRUE(BasketStore(file).holds("dora", keys.back()));
}

// "No order of the key" is "not placed" only once no write of it can land: while one of this process
// waits for its answer, or one answered without certainty (here or before the server started again)
// may still commit, the mark stays. A certain answer lands no more.
TEST(BasketStore, AnOrderIsNotPlacedOnlyOnceNoWriteOfItCanLand) {
    const fs::path file = freshDir("basket_store_landing") / "baskets.txt";
    BasketStore s(file);
    const std::string key = keepNow(s, "bob", {{"1000", 1}}).key;
    // Two browsers send it: one answered (refused), the other still waits.
    ASSERT_TRUE(s.sending("bob", key, later, {}).goes);
    ASSERT_TRUE(s.sending("bob", key, later, {}).goes);
    s.answered("bob", key, later, true);
    EXPECT_TRUE(s.mayLand("bob", key));
    EXPECT_TRUE(s.settle("bob", key, false));
    EXPECT_TRUE(s.sent("bob", key)) << "not settled while a write of it may land";
    s.answered("bob", key, later, true);
    EXPECT_FALSE(s.mayLand("bob", key));
    // Answered in doubt: it may land until its time.
    ASSERT_TRUE(s.sending("bob", key, later, {}).goes);
    s.answered("bob", key, later, false);
    EXPECT_TRUE(s.mayLand("bob", key));
    EXPECT_TRUE(BasketStore(file).mayLand("bob", key)) << "and so it may for the server started again";
    ASSERT_TRUE(s.sending("bob", key, past, {}).goes);
    s.answered("bob", key, past, false);
    EXPECT_TRUE(s.mayLand("bob", key)) << "a shorter time takes nothing of a longer one's";

    BasketStore lapsed;
    const std::string old = keepNow(lapsed, "alice", {{"1001", 1}}).key;
    ASSERT_TRUE(lapsed.sending("alice", old, past, {}).goes);
    lapsed.answered("alice", old, past, false);
    EXPECT_FALSE(lapsed.mayLand("alice", old));
    EXPECT_TRUE(lapsed.settle("alice", old, false));
    EXPECT_FALSE(lapsed.sent("alice", old));
    EXPECT_EQ(lapsed.basket("alice").key, old) << "the basket keeps its key";

    // A time of another boot of the machine: every process of that boot has ended.
    {
        std::ofstream(file, std::ios::app) << "dora\t1000\t1\ndora\t\t" << key << "\tbasket\ndora\t\t" << key << "\tsent\t"
                                           << std::chrono::duration_cast<std::chrono::milliseconds>(later.time_since_epoch()).count()
                                           << " another-boot\n";
    }
    BasketStore rebooted(file);
    EXPECT_TRUE(rebooted.basket("dora").sent);
    EXPECT_FALSE(rebooted.mayLand("dora", key));
}

// One login, one basket: a browser's change is kept only on the basket it was made on, so nothing
// another browser added meanwhile is lost, and an order goes only of the basket as it stands. While an
// order is on its way the basket is not changed. An order placed takes what it ordered out of the
// basket as it stands, once however many browsers learn of it, and what a server of before added since
// stays; the lines of an order sent outlive the server.
TEST(BasketStore, OneBasketPerLoginLosesNoAddAndOrdersNoLineTwice) {
    const fs::path dir = freshDir("basket_store_one");
    const fs::path file = dir / "baskets.txt";
    BasketStore s(file);
    const std::string laptop = s.keep("bob", {{"1000", 1}}, "").key;
    // The phone read the basket before the laptop's add: its own add is made again on the laptop's basket.
    const BasketStore::Keeping stale = s.keep("bob", {{"1001", 1}}, "");
    EXPECT_FALSE(stale.kept);
    EXPECT_EQ(stale.key, laptop);
    EXPECT_EQ(s.basket("bob").lines, (Basket{{"1000", 1}}));
    const Basket ordered{{"1000", 1}, {"1001", 1}};
    const std::string key = s.keep("bob", ordered, laptop).key;
    // The laptop's Order of the basket its page showed, which the phone changed since, goes not.
    EXPECT_FALSE(s.sending("bob", laptop, later, {{"1000", 1}}).goes);
    EXPECT_FALSE(s.sent("bob", laptop));
    ASSERT_TRUE(s.sending("bob", key, later, ordered).goes);
    // While the order is on its way, the laptop's add of 1002 is not kept: the order may take the lines it was made on.
    const BasketStore::Keeping meanwhile = s.keep("bob", {{"1000", 1}, {"1001", 1}, {"1002", 1}}, key);
    EXPECT_FALSE(meanwhile.kept);
    EXPECT_EQ(meanwhile.key, key);
    EXPECT_EQ(s.basket("bob").lines, ordered);
    // The server ends before the answer: the lines sent are in the file.
    {
        BasketStore again(file);
        const std::vector<BasketStore::SentOrder> sent = again.othersSent("bob", "", past);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].key, key);
        EXPECT_EQ(sent[0].lines, ordered);
        EXPECT_TRUE(again.settle("bob", key, true));
        EXPECT_TRUE(again.basket("bob").lines.empty());
    }

    // A server of before kept changes while an order was on its way: the laptop added 1002, the phone a
    // second piece of 1000. The order found placed takes out what it ordered, once.
    std::ofstream(dir / "before.txt") << "bob\t1000\t2\nbob\t1001\t1\nbob\t1002\t1\nbob\t\tGR0WN\tbasket\n"
                                      << "bob\t\tK0\tsent\nbob\t1000\t1\tK0\nbob\t1001\t1\tK0\n";
    BasketStore before(dir / "before.txt");
    EXPECT_EQ(before.othersSent("bob", "GR0WN", past).size(), 1u);
    EXPECT_TRUE(before.othersSent("bob", "K0", past).empty()) << "a key's own order is no other's";
    EXPECT_TRUE(before.settle("bob", "K0", true));
    EXPECT_EQ(before.basket("bob").lines, (Basket{{"1000", 1}, {"1002", 1}}));
    EXPECT_NE(before.basket("bob").key, "GR0WN") << "other lines, another order";
    const std::string after = before.basket("bob").key;
    EXPECT_TRUE(before.settle("bob", "K0", true)) << "the other browser learns of it too";
    EXPECT_EQ(before.basket("bob").lines, (Basket{{"1000", 1}, {"1002", 1}})) << "taken out once";
    EXPECT_EQ(before.basket("bob").key, after);
    EXPECT_TRUE(before.ordered("bob", "K0"));
    // The whole basket ordered, by both browsers at once: empty once.
    ASSERT_TRUE(before.sending("bob", after, later, {{"1000", 1}, {"1002", 1}}).goes);
    ASSERT_TRUE(before.sending("bob", after, later, {{"1000", 1}, {"1002", 1}}).goes);
    EXPECT_TRUE(before.settle("bob", after, true));
    before.answered("bob", after, later, true);
    EXPECT_TRUE(before.settle("bob", after, true));
    EXPECT_TRUE(before.basket("bob").lines.empty());
    EXPECT_TRUE(before.basket("bob").key.empty());
}

// Before a basket is ordered or changed, the user's orders of this process that are on their way are
// waited for, within the time given: their answers decide what the basket still holds.
TEST(BasketStore, OrdersOnTheirWayAreWaitedForWithinTheTimeGiven) {
    BasketStore s;
    const std::string first = s.keep("bob", {{"1000", 1}}, "").key;
    ASSERT_TRUE(s.sending("bob", first, later, {{"1000", 1}}).goes);
    EXPECT_EQ(s.othersSent("bob", "", past).size(), 1u) << "no time: what is known now";
    std::atomic<bool> answered{false};
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        answered = true;
        s.answered("bob", first, later, true);
        s.settle("bob", first, true);
    });
    // The wait ends with the write's answer; its order may still be there until it is settled, as the
    // other thread does right after the answer, so what the wait returns is not asked here.
    s.othersSent("bob", "", quellon::os::steadyNow() + std::chrono::seconds(30));
    EXPECT_TRUE(answered);
    other.join();
    EXPECT_TRUE(s.othersSent("bob", "", past).empty()) << "settled";
    EXPECT_TRUE(s.basket("bob").lines.empty());
}

// A file written before baskets had keys, or before sent keys had times, loads as it was, each basket
// with a key of its own; lines that are no key of this store are passed over.
TEST(BasketStore, AFileOfBeforeKeysLoadsAndItsBasketsGetKeys) {
    const fs::path file = freshDir("basket_store_old") / "baskets.txt";
    std::ofstream(file) << "bob\t1001\t2\nbob\t1000\t1\nalice\t1100\t3\n"
                        << "eve\t\tnot a key!\tbasket\neve\t\tABC\tsomething\n"
                        << "dora\t1000\t1\ndora\t\tD0RA\tsent\n";
    BasketStore s(file);
    EXPECT_EQ(s.basket("bob").lines, (Basket{{"1001", 2}, {"1000", 1}}));
    EXPECT_EQ(s.basket("bob").key.size(), 20u);
    EXPECT_FALSE(s.basket("bob").sent);
    EXPECT_NE(s.basket("alice").key, s.basket("bob").key);
    EXPECT_TRUE(s.basket("eve").key.empty());
    EXPECT_FALSE(s.holds("eve", "ABC"));
    EXPECT_EQ(s.basket("dora").key, "D0RA");
    EXPECT_TRUE(s.basket("dora").sent);
    EXPECT_FALSE(s.mayLand("dora", "D0RA"));
}

TEST(BasketStore, AKeptBasketComesBackAsFarAsTheCatalogueAndTheStockAllow) {
    const Basket kept{{"1000", 2}, {"1002", 1}, {"1100", 50}, {"1101", 4}, {"1103", 3}, {"1104", 7}};
    auto sold = [](const std::string& item) { return item != "1002"; };  // blocked since
    auto stock = [](const std::string& item) -> std::optional<int32_t> {
        if (item == "1100") return 20;
        if (item == "1101") return 0;
        if (item == "1104") return std::nullopt;  // cannot be read: the order checks it again
        return 100;
    };
    const RestoredBasket r = restoreBasket(kept, sold, stock);
    EXPECT_EQ(r.lines, (Basket{{"1000", 2}, {"1100", 20}, {"1103", 3}, {"1104", 7}}));
    EXPECT_EQ(r.gone, (std::vector<std::string>{"1002", "1101"}));
    EXPECT_EQ(r.capped, (std::vector<std::string>{"1100"}));
    EXPECT_TRUE(restoreBasket({}, sold, stock).lines.empty());
}
