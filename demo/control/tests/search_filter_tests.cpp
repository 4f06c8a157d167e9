// What a search box's text asks of the ERP: the rule that turns a plain word into
// "contains it, whatever its case" must never change what a typed filter means,
// and a number box's text is never read as a filter.
#include <gtest/gtest.h>

#include "demo/control/typed_text.h"
#include "filter_parser.h"
#include "lib/string_tokenizer.h"

namespace {

struct SearchCase {
    std::string typed;
    bool words;
    std::optional<std::string> sent;
};

}  // namespace

TEST(SearchFilter, PlainWordsAskForWhatContainsThemFiltersStayAndFaultsAreRefused) {
    const std::vector<SearchCase> cases = {
        {"", true, ""},
        {"   ", true, ""},
        {"cannon", true, "@*cannon*"},
        {"  cannon  ", true, "@*cannon*"},
        {"Cannon Group", true, "@*Cannon Group*"},
        {"O'Brien", true, "@*O'Brien*"},
        {"cannon", false, "cannon"},  // a number box: the exact value
        // Written in the filter language: sent as typed.
        {"@*cannon*", true, "@*cannon*"},
        {"C1*", true, "C1*"},
        {"1000|1001", true, "1000|1001"},
        {"1000..1100", true, "1000..1100"},
        {">=1000", true, ">=1000"},
        {"'C10000'", true, "'C10000'"},
        {"'a|b'", true, "'a|b'"},
        {"2024-01-01..2024-02-28", false, "2024-01-01..2024-02-28"},
        // No filter the ERP could read: nothing is sent.
        {"10(", true, std::nullopt},
        {"1000|", false, std::nullopt},
        {"'open", true, std::nullopt},
        {std::string("a\0b", 3), true, std::nullopt},
        {"a\tb", true, std::nullopt},
        {"\xC3\x28", true, std::nullopt},
        {std::string(251, 'x'), true, std::nullopt},
    };
    for (const SearchCase& c : cases) EXPECT_EQ(searchFilter(c.typed, c.words), c.sent) << "[" << c.typed << "] words=" << c.words;
    EXPECT_EQ(searchFilter(std::string(250, 'x'), false), std::string(250, 'x'));
}

// A number box reads no filter: whatever the text holds, it asks for the record of exactly that number.
TEST(NumberFilter, ANumberIsOneExactValueWhateverItHoldsAndNoNumberIsRefused) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", ""},
        {"  ", ""},
        {"PO1002", "'PO1002'"},
        {" po1002 ", "'po1002'"},
        {"*", "'*'"},
        {"PO1*", "'PO1*'"},
        {"PO(8)", "'PO(8)'"},
        {"SO1006|PO1002", "'SO1006|PO1002'"},
        {"1000..1100", "'1000..1100'"},
        {"<>PO1002", "'<>PO1002'"},
        {"@*cannon*", "'@*cannon*'"},
        {"'PO1002'", "'''PO1002'''"},
        {"O'Brien", "'O''Brien'"},
        {"<script>alert(1)</script>", "'<script>alert(1)</script>'"},
        {std::string("a\0b", 3), std::nullopt},
        {"a\tb", std::nullopt},
        {"\xC3\x28", std::nullopt},
        {std::string(251, 'x'), std::nullopt},
    };
    for (const auto& [typed, sent] : cases) EXPECT_EQ(numberFilter(typed), sent) << "[" << typed << "]";
    // What is sent reads back as exactly the number typed: one value, no wildcard, no operator.
    for (const auto& [typed, sent] : cases) {
        if (!sent || sent->empty()) continue;
        const quellon::erp::ParsedFilter parsed = quellon::erp::parseFilter(*sent);
        ASSERT_TRUE(parsed.tree && !parsed.error) << *sent;
        const quellon::erp::FilterNode& n = *parsed.tree;
        EXPECT_TRUE(n.kind == quellon::erp::FilterNode::Kind::Compare && n.op == quellon::erp::FilterNode::Op::Eq) << *sent;
        ASSERT_TRUE(n.low) << *sent;
        EXPECT_FALSE(n.low->wildcard) << *sent;
        EXPECT_EQ(n.low->text, TrimSpaces(typed)) << *sent;
    }
}

// A module that looks for what contains its text sends @*text*: what it is handed makes
// that an And of two conditions every value meets and the filter as the box read it.
TEST(SearchFilter, InsideContainsTheFilterStaysWhatItSays) {
    EXPECT_EQ(insideContains(std::nullopt), std::nullopt);
    EXPECT_EQ(insideContains(std::string()), "");
    using Node = quellon::erp::FilterNode;
    for (const char* typed : {"cannon", "cannon*|*deer", "@*cannon*", "1000..1100", "'a|b'", "<>x&<>y"}) {
        const std::optional<std::string> filter = searchFilter(typed, true);
        ASSERT_TRUE(filter) << typed;
        const std::optional<std::string> handed = insideContains(filter);
        ASSERT_TRUE(handed) << typed;
        const quellon::erp::ParsedFilter sent = quellon::erp::parseFilter("@*" + *handed + "*");
        ASSERT_TRUE(sent.tree && !sent.error) << typed << " -> " << *handed;
        ASSERT_EQ(sent.tree->kind, Node::Kind::And) << typed;
        ASSERT_EQ(sent.tree->children.size(), 3u) << typed;
        for (size_t i : {0u, 2u}) {
            const Node& every = sent.tree->children[i];
            EXPECT_TRUE(every.kind == Node::Kind::Compare && every.low && every.low->text == "**") << typed << " " << i;
        }
        const quellon::erp::ParsedFilter alone = quellon::erp::parseFilter(*filter);
        EXPECT_EQ(sent.tree->children[1].kind, alone.tree->kind) << typed;
    }
}
