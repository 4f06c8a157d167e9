// The pages of a form in one session: every tab's page stays good until it is
// posted, however many answers came after it, and a page that is refused is
// told what happened to it.
#include <gtest/gtest.h>

#include "demo/control/page_tokens.h"

using Status = PageTokens::Status;

TEST(PageTokens, EveryPageIsGoodOnceWhateverCameAfterIt) {
    PageTokens t;
    const std::string first = t.give("SO1003");
    std::vector<std::string> later;
    for (int i = 0; i < 40; ++i) later.push_back(t.give("SO1001|10000"));
    const PageTokens::Taken a = t.take(first);
    EXPECT_EQ(a.status, Status::Given);
    EXPECT_EQ(a.identity, "SO1003");
    EXPECT_EQ(t.take(first).status, Status::Spent);  // the same page sent again
    EXPECT_EQ(t.take(later.back()).status, Status::Given);
    EXPECT_EQ(t.take(later.front()).identity, "SO1001|10000");
    EXPECT_EQ(t.open(), 38u);
}

TEST(PageTokens, ATokenNeverGivenOutOrAlteredIsUnknown) {
    PageTokens t;
    const std::string given = t.give("SO1003");
    std::string altered = given;
    altered.back() = altered.back() == '0' ? '1' : '0';
    for (const std::string& token : {std::string(), std::string("x"), std::string("1"), std::string("-0123456789abcdef"),
                                     std::string("ff-0123456789abcdef"), std::string("0-0123456789abcdef"), altered,
                                     given + "0"})
        EXPECT_EQ(t.take(token).status, Status::Unknown) << token;
    EXPECT_EQ(t.take(given).status, Status::Given);  // still good after the forgeries
}

TEST(PageTokens, PastTheLimitTheOldestAreLetGoAndSaySo) {
    PageTokens t;
    const std::string oldest = t.give("SO1001");
    const std::string posted = t.give("SO1001");
    EXPECT_EQ(t.take(posted).status, Status::Given);
    for (size_t i = 0; i < PageTokens::Kept; ++i) t.give("SO1002");
    EXPECT_EQ(t.open(), PageTokens::Kept);
    EXPECT_EQ(t.take(oldest).status, Status::Dropped);
    EXPECT_EQ(t.take(posted).status, Status::Spent);
}
