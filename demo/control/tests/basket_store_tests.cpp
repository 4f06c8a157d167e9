// A registered user's basket outlives his sessions: kept per user, in a file
// that a restarted server reads again, and back at the next login as far as
// the catalogue and its stock still allow.
#include <gtest/gtest.h>

#include <fstream>

#include "demo/control/basket_store.h"

namespace fs = std::filesystem;
using Basket = BasketStore::Basket;

TEST(BasketStore, KeepsEachUsersBasketInItsFileAndForgetsAnEmptyOne) {
    const fs::path dir = fs::path(::testing::TempDir()) / "basket_store_test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "baskets.txt";
    {
        BasketStore s(file);
        EXPECT_TRUE(s.basket("bob").empty());
        EXPECT_TRUE(s.keep("bob", {{"1003", 3}, {"1000", 1}}));
        EXPECT_TRUE(s.keep(" Alice ", {{"1100", 2}}));
        EXPECT_EQ(s.basket("BOB"), (Basket{{"1003", 3}, {"1000", 1}})) << "the same user however written";
        EXPECT_TRUE(s.keep("dora", {{"1001", 1}}));
        EXPECT_TRUE(s.keep("dora", {}));
        EXPECT_TRUE(s.basket("dora").empty());
        // What no box could send is not kept: it would break the file's lines.
        EXPECT_TRUE(s.keep("carl", {{"10\n01", 1}, {"1001", 0}}));
        EXPECT_TRUE(s.basket("carl").empty());
    }
    {
        std::ofstream(file, std::ios::app) << "eve\t1000\n" << "eve\t1000\tmany\n";  // no lines of this store
    }
    BasketStore again(file);
    EXPECT_EQ(again.basket("bob"), (Basket{{"1003", 3}, {"1000", 1}}));
    EXPECT_EQ(again.basket("alice"), (Basket{{"1100", 2}}));
    EXPECT_TRUE(again.basket("dora").empty());
    EXPECT_TRUE(again.basket("eve").empty());
    EXPECT_FALSE(fs::exists(dir / "baskets.txt.new"));

    // A file that cannot be written keeps the basket in this process, and says so.
    BasketStore nowhere(dir / "no such folder" / "baskets.txt");
    EXPECT_FALSE(nowhere.keep("bob", {{"1003", 1}}));
    EXPECT_EQ(nowhere.basket("bob"), (Basket{{"1003", 1}}));
    EXPECT_EQ(&BasketStore::of(file), &BasketStore::of(file));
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
