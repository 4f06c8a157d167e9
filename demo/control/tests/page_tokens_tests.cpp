// The pages of a form in one session: every tab's page stays good until it is
// posted, however many answers came after it within a window no user reaches by
// hand, what it showed comes back with it as it was given out, and a page that is
// refused is told what happened to it. The session pays the same few bytes for
// them however often its pages are drawn.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "demo/control/page_tokens.h"

namespace {
// Bytes held on the heap by this test program, to see what the tokens keep.
std::atomic<long long> held{0};
}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    held += static_cast<long long>(malloc_usable_size(p));
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    held -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

using Status = PageTokens::Status;

TEST(PageTokens, EveryPageIsGoodOnceWhateverCameAfterItAndBringsBackWhatItShowed) {
    PageTokens t;
    const std::string shown = "CZ\nSO1003|10000,20000\nh11=A-1 \"Účet\" <b>&amp;_2D";
    const std::string first = t.give(shown);
    std::vector<std::string> later;
    for (int i = 0; i < 40; ++i) later.push_back(t.give("SO1001|10000"));
    const PageTokens::Taken a = t.take(first);
    EXPECT_EQ(a.status, Status::Given);
    EXPECT_EQ(a.identity, shown);
    // The same page sent again: refused, but still known for what it showed (the words of its language).
    const PageTokens::Taken again = t.take(first);
    EXPECT_EQ(again.status, Status::Spent);
    EXPECT_EQ(again.identity, shown);
    EXPECT_EQ(t.take(later.back()).status, Status::Given);
    EXPECT_EQ(t.take(later.front()).identity, "SO1001|10000");
    EXPECT_EQ(t.take(t.give({})).status, Status::Given);
    // Nothing in a token needs escaping in a page or a post.
    EXPECT_EQ(first.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_.-"), std::string::npos) << first;
    EXPECT_EQ(PageTokens::claimed(first), shown);
}

TEST(PageTokens, ATokenNeverGivenOutAlteredOrOfAnotherSessionIsUnknown) {
    PageTokens t, other;
    const std::string given = t.give("EN\nSO1003");
    const std::string stolen = other.give("EN\nSO1003");
    std::string altered = given, otherShown = given, otherNumber = given;
    altered[altered.find('-') + 1] = altered[altered.find('-') + 1] == '0' ? '1' : '0';
    otherShown.replace(otherShown.rfind("SO1003"), 6, "SO1004");
    otherNumber[0] = '2';
    t.give("EN");
    for (const std::string& token : {std::string(), std::string("x"), std::string("1"), std::string("-0123456789abcdef"),
                                     std::string("ff-0123456789abcdef"), std::string("0-0123456789abcdef"), altered,
                                     otherShown, otherNumber, given + "_", given + "_4", given.substr(0, given.size() - 1),
                                     stolen})
        EXPECT_EQ(t.take(token).status, Status::Unknown) << token;
    EXPECT_EQ(PageTokens().take(given).status, Status::Unknown) << "a session's pages end with it";
    EXPECT_EQ(t.take(given).status, Status::Given);  // still good after the forgeries
}

TEST(PageTokens, PastTheWindowTheOldestAreLetGoAndSaySo) {
    PageTokens t;
    const std::string oldest = t.give("EN\nSO1001");
    const std::string posted = t.give("EN\nSO1001");
    EXPECT_EQ(t.take(posted).status, Status::Given);
    std::vector<std::string> window;
    for (size_t i = 2; i < PageTokens::Window; ++i) window.push_back(t.give("EN\nSO1002"));
    EXPECT_EQ(t.take(posted).status, Status::Spent);
    t.give("EN");
    const PageTokens::Taken dropped = t.take(oldest);
    EXPECT_EQ(dropped.status, Status::Dropped);
    EXPECT_EQ(dropped.identity, "EN\nSO1001");
    EXPECT_EQ(t.take(posted).status, Status::Spent);
    t.give("EN");
    EXPECT_EQ(t.take(posted).status, Status::Dropped);
    EXPECT_EQ(t.take(window.front()).status, Status::Given);
    EXPECT_EQ(t.take(window.back()).status, Status::Given);
}

// Pages given out before their user left still tell what they showed, signed, but none is taken
// again, however often it is sent; the pages given out after are taken as ever.
TEST(PageTokens, APageOfAUserWhoLeftIsToldAndNeverTaken) {
    PageTokens t;
    const std::string before = t.give("EN\nADMIN\nSO1004");
    const std::string posted = t.give("EN\nADMIN\nSO1001");
    EXPECT_EQ(t.take(posted).status, Status::Given);
    t.leave();
    const std::string after = t.give("EN\nJDOE\nSO1004");
    for (int i = 0; i < 2; ++i) {
        const PageTokens::Taken left = t.take(before);
        EXPECT_EQ(left.status, Status::Left);
        EXPECT_EQ(left.identity, "EN\nADMIN\nSO1004");
    }
    EXPECT_EQ(t.take(posted).status, Status::Left);
    std::string altered = before;
    altered.replace(altered.rfind("ADMIN"), 5, "JDOEX");
    EXPECT_EQ(t.take(altered).status, Status::Unknown);
    EXPECT_EQ(t.take(after).status, Status::Given);
}

// A session that reloads its pages all day holds no more for them than after its first page.
TEST(PageTokens, ReloadsCostTheSessionNothingMore) {
    auto t = std::make_unique<PageTokens>();
    t->take(t->give("EN\nSO1001|10000,20000,30000"));
    const long long before = held;
    for (int i = 0; i < 5000; ++i) t->give("EN\nSO1001|10000,20000,30000");
    for (int i = 0; i < 100; ++i) t->take(t->give("EN\nSO1001|10000,20000,30000"));
    EXPECT_LE(held - before, 0) << "bytes held after 5,100 pages";
}
