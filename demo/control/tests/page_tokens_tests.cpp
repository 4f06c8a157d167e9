// A page is posted once: its token is spent by its first post, and a post of a
// page that showed something else, or of one too old to be kept, says so.
#include <gtest/gtest.h>

#include "demo/control/page_tokens.h"

using Posted = PageTokens::Posted;

TEST(PageTokens, APageIsTakenOnceAndAnOldOrChangedOneIsNot) {
    PageTokens t;
    const std::string a = t.give("SO1|10000"), b = t.give("SO1|10000"), c = t.give("SO2");
    EXPECT_NE(a, b);
    EXPECT_EQ(t.take(a, "SO1|10000"), Posted::Fresh);
    EXPECT_EQ(t.take(a, "SO1|10000"), Posted::Spent) << "the same page again: a reload or a double click";
    EXPECT_EQ(t.take(b, "SO1|10000,20000"), Posted::Moved) << "the page showed the lines before one was added";
    EXPECT_EQ(t.take(c, "SO2"), Posted::Fresh) << "another tab's page";
    EXPECT_EQ(t.take("", "SO2"), Posted::None);
    EXPECT_EQ(t.take("0123456789abcdef", "SO2"), Posted::Spent) << "no page of this session";

    // The last few are kept; an older page is out of date.
    const std::string oldest = t.give();
    for (size_t i = 0; i < PageTokens::kept; ++i) t.give();
    EXPECT_EQ(t.take(oldest), Posted::Spent);
    const std::string newest = t.give();
    EXPECT_EQ(t.take(newest), Posted::Fresh);
}
