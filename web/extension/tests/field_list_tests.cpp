/*
 * Pins down how name=value text is split and decoded, and whether the query or a cookie supplies a
 * value. ReadFieldList into a map is checked against literal results, and then serves as the
 * measure for FieldList.
 */
#include <gtest/gtest.h>

#include "web/extension/field_list.h"

TEST(FieldList, CookiesQueriesAndQuotes) {
    StringMap m;
    // Quotes keep a separator from splitting. Around a value they stay part of it, while around a
    // whole pair they are dropped.
    ReadFieldList("a=1; b=\"x;y\"; \"c=3\"", ';', ' ', false, m);
    EXPECT_EQ(m, (StringMap{{"a", "1"}, {"b", "\"x;y\""}, {"c", "3"}}));
    // The map is reused on purpose: c from the cookies must be gone, so each read replaces the old
    // contents. A name without "=" gets an empty value.
    ReadFieldList("a=1&b&a=2", '&', '\xFF', true, m);
    EXPECT_EQ(m, (StringMap{{"a", "2"}, {"b", ""}}));
    ReadFieldList("", '&', '\xFF', true, m);
    EXPECT_TRUE(m.empty());
    ReadFieldList("\"open=1&x=2", '&', '\xFF', true, m);  // a quote never closed runs to the end
    EXPECT_EQ(m, (StringMap{{"open", "1&x=2"}}));
}

// The list of a body holds what the map holds, in the map's order: names
// decoded or not, repeated (the last value kept), differing only in case.
TEST(FieldList, HoldsWhatTheMapHoldsInItsOrder) {
    for (const char* text : {"", "a=1&b&a=2", "b=2&B=1&a=3&b=4", "x%41y=1+2&xAy=%33&%zz=&=v&&c=%%", "\"q=1&r\"=2&s=\"t&u\"",
                             "n%3D1=%26&n=1=2&+=%2B"}) {
        StringMap map;
        ReadFieldList(text, '&', '\xFF', true, map);
        FieldList list;
        list.read(text, '&', '\xFF', true);
        // Compared as sequences of pairs, so a wrong order or a leftover duplicate fails too.
        std::vector<std::pair<std::string, std::string>> got(list.begin(), list.end());
        EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>(map.begin(), map.end()))) << text;
    }
}

TEST(FieldList, UrlDecode) {
    struct Case {
        const char *in, *out;
    };
    // Broken escapes don't fail: a cut-off "%4" stays as it is, and "%zz" still becomes a single
    // byte. "%%" shrinks to one percent sign before the b but stays whole when it is the entire
    // text.
    for (const Case& c : {Case{"x%41y+z", "xAy z"}, Case{"a%%b", "a%b"}, Case{"%%", "%%"}, Case{"a%4", "a%4"}, Case{"%4", "%4"}, Case{"+", " "},
                          Case{"%e2%82%ac", "\xe2\x82\xac"}, Case{"%zz", "\xEA"}})
        EXPECT_EQ(UrlDecode(c.in), c.out) << c.in;
}

// The query is asked first and ignores case; a cookie must match exactly, so "sid" does not answer
// for "SID".
TEST(FieldList, FindRequestValue) {
    StringMap query{{"sid", "5"}}, cookies{{"SID", "7"}};
    EXPECT_EQ(FindRequestValue("SID", query, cookies), "5");
    EXPECT_EQ(FindRequestValue("SID", {}, StringMap{{"sid", "7"}}), "");
    EXPECT_EQ(FindRequestValue("SID", {}, cookies), "7");
}

TEST(FieldList, TheSessionCookieWinsOverASidInTheQuery) {
    struct Case {
        StringMap query, cookies;
        const char* sid;
    };
    // The reverse of FindRequestValue's order: the cookie comes first. An empty cookie counts as
    // none and lets the link's value through, and with neither the result is empty.
    for (const Case& c : {Case{{{"SID", "link"}}, {{"SID", "cookie"}}, "cookie"},
                          Case{{{"sid", "link"}}, {{"AppKey", "Shop"}}, "link"},
                          Case{{{"SID", "link"}}, {{"SID", ""}}, "link"},
                          Case{{}, {{"SID", "cookie"}}, "cookie"},
                          Case{{{"AppKey", "Shop"}}, {}, ""}})
        EXPECT_EQ(FindSessionId(c.query, c.cookies), c.sid) << c.sid;
}
