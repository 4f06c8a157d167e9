/*
 * Checks parser and scanner as a pair: parseTemplate splits a text into tags and literals, and
 * scanTemplate joins them again with what a callback returns for each tag. The cache test compares
 * the returned pointers themselves, which tells a reused parse from a new one.
 */
#include <gtest/gtest.h>

#include "runtime/session/template_scanner.h"

TEST(TemplateScanner, TagsAttributesAndLiterals) {
    ParsedTemplate t = parseTemplate("a<#Component name=p1.x class=\"Test.Comp\" text=\"two words\">b<#Tag_2>c");
    ASSERT_EQ(t.tags.size(), 2u);
    EXPECT_EQ(t.tags[0].name, "Component");
    EXPECT_EQ(t.tags[0].params, (std::vector<std::string>{"name=p1.x", "class=Test.Comp", "text=two words"}));
    // The attribute name is matched without regard to case, and a missing one reads as empty text.
    EXPECT_EQ(t.tags[0].param("TEXT"), "two words");
    EXPECT_EQ(t.tags[0].param("missing"), "");
    EXPECT_EQ(t.tags[1].name, "Tag_2");
    EXPECT_TRUE(t.tags[1].params.empty());
    std::string out = scanTemplate(t, [](const TemplateTag& tag) { return "[" + tag.name + "]"; });
    EXPECT_EQ(out, "a[Component]b[Tag_2]c");
}

TEST(TemplateScanner, WhatIsNotATagStaysText) {
    for (const char* text : {"plain <b>html</b>", "<# not a tag>", "<#unclosed name=x", "x <#"}) {
        ParsedTemplate t = parseTemplate(text);
        EXPECT_TRUE(t.tags.empty()) << text;
        // The "!" would show up in the result if a piece were taken for a tag.
        EXPECT_EQ(scanTemplate(t, [](const TemplateTag&) { return std::string("!"); }), text);
    }
    ParsedTemplate quoted = parseTemplate("<#T v=\"a>b\">!");
    ASSERT_EQ(quoted.tags.size(), 1u);
    EXPECT_EQ(quoted.tags[0].param("v"), "a>b");
}

TEST(TemplateScanner, CacheReparsesOnlyChangedText) {
    TemplateCache cache;
    auto a = cache.get("main", "x<#A>");
    EXPECT_EQ(cache.get("main", "x<#A>"), a);
    auto b = cache.get("main", "x<#B>");
    EXPECT_NE(b, a);
    EXPECT_EQ(b->tags[0].name, "B");
}
