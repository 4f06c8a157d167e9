/*
 * Pins down how the tokenizer splits text and what it hands out once the tokens have run out, plus
 * the trimming helper.
 */
#include <gtest/gtest.h>

#include "lib/string_tokenizer.h"

namespace {
std::vector<std::string> all(std::string_view text, std::string_view delim = ";") {
    return TStringTokenizer(text, delim).tokens();
}
}  // namespace

TEST(StringTokenizer, Splitting) {
    using V = std::vector<std::string>;
    EXPECT_EQ(all("a;b;c"), (V{"a", "b", "c"}));
    EXPECT_EQ(all("a;;b"), (V{"a", "b"}));
    // A blank piece between two delimiters is dropped, but the next case keeps a blank piece at
    // the end; kept tokens are not trimmed.
    EXPECT_EQ(all(" a ; ;b"), (V{" a ", "b"}));
    EXPECT_EQ(all("a; "), (V{"a", " "}));
    EXPECT_EQ(all("a;"), (V{"a"}));
    EXPECT_EQ(all(""), V{});
    // The delimiter counts as a whole, so a single bar does not split.
    EXPECT_EQ(all("a|b||c", "||"), (V{"a|b", "c"}));
    EXPECT_EQ(all("a;b", ""), (V{"a;b"}));
}

TEST(StringTokenizer, HandsOutTokensPastTheEnd) {
    TStringTokenizer t("a;b", ";");
    EXPECT_EQ(t.count(), 2);
    EXPECT_EQ(t.nextToken(), "a");
    EXPECT_TRUE(t.hasMoreTokens());
    EXPECT_EQ(t.nextToken(), "b");
    EXPECT_FALSE(t.hasMoreTokens());
    EXPECT_EQ(t.nextToken(), "");
    EXPECT_EQ(t.nextToken(), "");
    EXPECT_FALSE(t.hasMoreTokens());

    TStringTokenizer empty("", ";");
    EXPECT_FALSE(empty.hasMoreTokens());
    EXPECT_EQ(empty.nextToken(), "");
    // Only spaces are trimmed; the tab stops the trimming.
    EXPECT_EQ(TrimSpaces(" \ta "), "\ta");
}
