// The judge of a session's posts: what each post is, against the page it came from and the
// login it was drawn for, and what a part of that page may trust of what the page showed.
#include <gtest/gtest.h>

#include "demo/control/page_judge.h"

namespace {

PageJudge::Page page(const std::string& user, const std::string& panel, const std::string& parts = {}) {
    return {"EN", user, panel, {}, parts};
}

}  // namespace

TEST(PageJudge, APostIsJudgedByItsPageAndTheLoginItWasDrawnFor) {
    PageJudge j;
    const std::string dora = j.give(page("DORA", "basket"));
    const std::string doraAgain = j.give(page("DORA", "catalog"));
    j.judge(doraAgain, "DORA");
    EXPECT_EQ(j.verdict(), Verdict::Fresh);
    EXPECT_EQ(j.posted().panel, "catalog");
    j.judge(doraAgain, "DORA");
    EXPECT_EQ(j.verdict(), Verdict::Repeat) << "a double-click whose first answer is kept";

    // dora logs out in another tab; her basket tab posts before anyone logs in, then after bob did.
    j.leave();
    j.judge(dora, "");
    EXPECT_EQ(j.verdict(), Verdict::AfterLogout);
    EXPECT_EQ(j.posted().user, "DORA");
    j.leave();
    const std::string bob = j.give(page("BOB", "catalog"));
    j.judge(dora, "BOB");
    EXPECT_EQ(j.verdict(), Verdict::Earlier);
    j.judge(dora, "dora");
    EXPECT_EQ(j.verdict(), Verdict::Earlier) << "a name in other capitals is another user";
    j.judge(dora, "DORA");
    EXPECT_EQ(j.verdict(), Verdict::OwnEarlier) << "her own page, after she logged in again";
    j.judge(bob, "BOB");
    EXPECT_EQ(j.verdict(), Verdict::Fresh);
    for (const std::string& forged : {std::string("1-0123456789abcdef"), bob + "x", std::string()}) {
        j.judge(forged, "BOB");
        EXPECT_EQ(j.verdict(), forged.empty() ? Verdict::None : Verdict::Unknown) << forged;
    }
}

TEST(PageJudge, ARepeatAnswersWhatTheFirstAnswerSaidAndOnlyTheLatestAnswersAreKept) {
    PageJudge j;
    std::vector<std::string> tokens;
    for (size_t i = 0; i < PageTokens::Answers + 1; ++i) tokens.push_back(j.give(page("ADA", "soform")));
    for (size_t i = 0; i < tokens.size(); ++i) {
        j.judge(tokens[i], "ADA");
        j.keepAnswer("soForm", "said " + std::to_string(i));
    }
    j.judge(tokens.back(), "ADA");
    EXPECT_EQ(j.verdict(), Verdict::Repeat);
    EXPECT_EQ(j.firstAnswer("soForm"), "said " + std::to_string(tokens.size() - 1));
    EXPECT_EQ(j.postFor("soForm", {}).firstAnswer, j.firstAnswer("soForm"));
    EXPECT_EQ(j.firstAnswer("ctl"), "") << "a part that said nothing says nothing again";
    j.keepAnswer("soForm", "a repeat keeps nothing");
    EXPECT_EQ(j.firstAnswer("soForm"), "said " + std::to_string(tokens.size() - 1));
    j.judge(tokens.front(), "ADA");
    EXPECT_EQ(j.verdict(), Verdict::Spent) << "its answer is no longer kept";
}

// A page sent again is a repeat only with the values its first post sent, in whatever order the
// browser sends them; with other values it is a page answered already, and nothing of it acts.
TEST(PageJudge, ARepeatIsThePageSentAgainWithTheSameValues) {
    PageJudge j;
    const std::string basket = j.give(page("BOB", "basket"));
    const std::string add1100 = j.valuesOf({{"addItem", "1100"}, {"addQty", "1"}, {"bAdd", "Add"}});
    j.judge(basket, "BOB", add1100);
    ASSERT_EQ(j.verdict(), Verdict::Fresh);
    j.keepAnswer("ctl", "The item is in the basket.");
    j.judge(basket, "BOB", j.valuesOf({{"bAdd", "Add"}, {"addQty", "1"}, {"addItem", "1100"}}));
    EXPECT_EQ(j.verdict(), Verdict::Repeat);
    EXPECT_EQ(j.firstAnswer("ctl"), "The item is in the basket.");
    for (const auto& other : {j.valuesOf({{"addItem", "1102"}, {"addQty", "3"}, {"bAdd", "Add"}}),
                              j.valuesOf({{"addItem", "1100"}, {"addQty", "1"}, {"enter", "1"}}), std::string()}) {
        j.judge(basket, "BOB", other);
        EXPECT_EQ(j.verdict(), Verdict::Answered) << other;
        EXPECT_FALSE(acting(j.verdict()));
    }
}

TEST(PageJudge, APartsShareIsTrustedOnlyForThePageItWasSealedTo) {
    PageJudge j;
    const std::string first = j.give(page("ADA", "soform"));
    const std::string sealed = j.seal("soForm", "SO1002|10000\n\nAbCd");
    const std::string second = j.give(page("ADA", "soform"));
    j.judge(first, "ADA");
    ASSERT_TRUE(j.postFor("soForm", sealed).share);
    EXPECT_EQ(*j.postFor("soForm", sealed).share, "SO1002|10000\n\nAbCd");
    EXPECT_TRUE(j.sealedBy("soForm", sealed));
    EXPECT_FALSE(j.sealedBy("poForm", sealed)) << "another part's";
    std::string altered = sealed;
    altered.back() = altered.back() == 'd' ? 'e' : 'd';
    EXPECT_FALSE(j.postFor("soForm", altered).share);
    j.judge(second, "ADA");
    EXPECT_FALSE(j.postFor("soForm", sealed).share) << "sealed to another page";
    // A digest depends on the place and the value, and is short.
    EXPECT_EQ(j.digest("h11", "A-1").size(), PageTokens::DigestChars);
    EXPECT_EQ(j.digest("h11", "A-1"), j.digest("h11", "A-1"));
    EXPECT_NE(j.digest("h11", "A-1"), j.digest("h11", "A-2"));
    EXPECT_NE(j.digest("h11", "A-1"), j.digest("h12", "A-1"));
}

TEST(PageJudge, TextsJoinedComeBackAsTheyWere) {
    const std::vector<std::string> texts = {"", "Saved.", "a:b\n12:c", "Účet <b>"};
    EXPECT_EQ(splitTexts(joinedTexts(texts)), texts);
    EXPECT_TRUE(splitTexts("").empty());
    EXPECT_EQ(splitTexts("3:abc9:x"), std::vector<std::string>{"abc"}) << "a text cut short ends the list";
}
