// What a search box's text asks of the ERP: the rule that turns a plain word into
// "contains it, whatever its case" must never change what a typed filter means.
#include <gtest/gtest.h>

#include "demo/control/page_control.h"

namespace {

struct Case {
    std::string typed;
    bool words;
    std::optional<std::string> sent;
};

}  // namespace

TEST(SearchFilter, PlainWordsAskForWhatContainsThemFiltersStayAndFaultsAreRefused) {
    const std::vector<Case> cases = {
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
    for (const Case& c : cases) EXPECT_EQ(searchFilter(c.typed, c.words), c.sent) << "[" << c.typed << "] words=" << c.words;
    EXPECT_EQ(searchFilter(std::string(250, 'x'), false), std::string(250, 'x'));
}
