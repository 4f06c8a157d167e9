// The filter language: each case sets one filter on the sample table and lists
// the codes of the records that it selects, in key order.
#include <gtest/gtest.h>

#include "errors.h"
#include "filter_parser.h"
#include "platform/text/locale.h"
#include "table_view.h"
#include "tests/test_support.h"

namespace quellon::erp::test {
namespace {

// The suite shares one server, since select only reads from it. The system locale is state of the
// whole process: it is saved before the first test, put back after the last, and a test that
// changes it must restore the suite's default before it ends.
class FilterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        savedLocale_ = quellon::text::systemLocale();
        quellon::text::Locale us;  // MM/dd/yyyy, '.' decimals, ',' groups
        quellon::text::setSystemLocale(us);
        server_ = new TestServer(kSampleSchema, "filters");
        // The rows carry the edge values that the cases rely on: A1 and A2 differ in the case of
        // apple, B1 has a zero amount and a blank date, B2 a blank text, C(1) parentheses in its
        // code and an apostrophe in its text, and Z9 letters outside ASCII.
        server_->load(1,
                      "1\t2\t3\t4\t5\t6\t7\n"
                      "A1\tapple\t10.5\t1\t2024-01-15\tYes\t0\n"
                      "A2\tApple pie\t-3\t2\t2024-02-01\tNo\t1\n"
                      "B1\tbanana\t0\t3\t\tYes\t2\n"
                      "B2\t\t1234.56\t10\t2023-12-31\tNo\t3\n"
                      "C(1)\tit's\t0.005\t-5\t2024-02-29\tNo\t0\n"
                      "Z9\tŽluťoučký kůň\t99\t7\t2024-03-01\tYes\t1\n");
    }
    static void TearDownTestSuite() {
        delete server_;
        quellon::text::setSystemLocale(savedLocale_);
    }

    // Builds a new view for each call, so no filter carries over from one case to the next. An
    // ErpError passes through to the caller, which the test of refused filters depends on.
    std::string select(int32_t field, const std::string& filter) {
        TableView view(server_->db(), *server_->db().schema().table(1), server_->company());
        view.setFilter(field, filter);
        Record rec(view.table());
        std::string codes;
        // "-" finds the first record of the filtered set, and next returns 0 when there is none
        // left to step to. If find fails, the loop never runs and the result is an empty string.
        for (bool found = view.find(rec, "-"); found; found = view.next(rec, 1) != 0) {
            if (!codes.empty()) codes += ",";
            codes += rec[1].bytes;
        }
        return codes;
    }

    static TestServer* server_;
    static quellon::text::Locale savedLocale_;
};
TestServer* FilterTest::server_ = nullptr;
quellon::text::Locale FilterTest::savedLocale_;

// expected holds the codes joined by commas without spaces, in key order; an empty string means
// that the filter is accepted but selects nothing.
struct Case {
    int32_t field;
    const char* filter;
    const char* expected;
};

TEST_F(FilterTest, SelectsByFieldType) {
    // Ranges include both ends: -3..0.005 takes -3, 0 and 0.005. Text ranges heed case, so
    // apple..banana leaves out "Apple pie", which an order blind to case would put inside. A blank
    // date comes before all dates: ..12/31/2023 takes B1, while 02/29/2024.. needs |'' to add it.
    const Case cases[] = {
        // code and text: equality, alternatives, ranges, blank, wildcards, case
        {1, "", "A1,A2,B1,B2,C(1),Z9"},
        {1, "A1", "A1"},
        {1, "a1", "A1"},  // code literals are upper-cased like code values
        {1, "A1|B2", "A1,B2"},
        {1, "A2..B1", "A2,B1"},
        {1, "..A2", "A1,A2"},
        {1, "B2..", "B2,C(1),Z9"},
        {1, "<>A1&<>Z9", "A2,B1,B2,C(1)"},
        {1, "<B1", "A1,A2"},
        {1, ">=C", "C(1),Z9"},
        {1, "'C(1)'", "C(1)"},
        {1, "A*", "A1,A2"},
        {1, "?1", "A1,B1"},
        {1, "*", "A1,A2,B1,B2,C(1),Z9"},
        {1, "(A1|B1)&<>B1", "A1"},
        {2, "''", "B2"},
        {2, "<>''", "A1,A2,B1,C(1),Z9"},
        {2, "apple", "A1"},
        {2, "@apple", "A1"},
        {2, "@APPLE*", "A1,A2"},
        {2, "@*PIE", "A2"},
        {2, "*an*", "B1"},
        {2, "'it''s'", "C(1)"},
        // an apostrophe inside a bare value is itself; only a leading one quotes
        {2, "it's", "C(1)"},
        {2, "@IT'S", "C(1)"},
        {2, "*'s|apple", "A1,C(1)"},
        {2, "<>it's", "A1,A2,B1,B2,Z9"},
        {2, "it's..it's", "C(1)"},
        {2, "it''s", ""},
        {2, "'it'*", "C(1)"},
        {2, "'it'''s", "C(1)"},
        {2, "@žluťoučký*", "Z9"},
        {2, "@*KŮŇ", "Z9"},
        {2, "'a*'", ""},  // inside apostrophes '*' is a character
        {2, "''|banana", "B1,B2"},
        {2, "apple..banana", "A1,B1"},
        // decimals
        {3, "0", "B1"},
        {3, "<>0", "A1,A2,B2,C(1),Z9"},
        {3, "10.5", "A1"},
        {3, "1,234.56", "B2"},
        {3, "-3..0.005", "A2,B1,C(1)"},
        {3, ">99", "B2"},
        {3, "''", "B1"},
        // integers and options
        {4, "1|3|7", "A1,B1,Z9"},
        {4, "<0", "C(1)"},
        {4, "2..10", "A2,B1,B2,Z9"},
        {7, "0", "A1,C(1)"},
        {7, "1..2", "A2,B1,Z9"},
        // booleans
        {6, "Yes", "A1,B1,Z9"},
        {6, "no", "A2,B2,C(1)"},
        {6, "TRUE", "A1,B1,Z9"},
        // dates: the locale's short date, ISO, blank, ranges including the blank date
        {5, "01/15/2024", "A1"},
        {5, "2024-01-15", "A1"},
        {5, "''", "B1"},
        {5, "..12/31/2023", "B1,B2"},
        {5, "02/01/2024..02/29/2024", "A2,C(1)"},
        {5, "02/29/2024..|''", "B1,C(1),Z9"},
        {5, ">=03/01/2024", "Z9"},
    };
    for (const Case& c : cases) {
        // The loop checks every case on the same source line, so the trace is what tells which
        // field and filter failed.
        SCOPED_TRACE(std::string("field ") + std::to_string(c.field) + " filter [" + c.filter + "]");
        EXPECT_EQ(select(c.field, c.filter), c.expected);
    }
}

TEST_F(FilterTest, DateFiltersFollowTheSystemLocale) {
    quellon::text::Locale german;
    german.decimalSeparator = ',';
    german.groupSeparator = '.';
    german.shortDate = "dd.MM.yyyy";
    quellon::text::setSystemLocale(german);
    EXPECT_EQ(select(5, "15.01.2024"), "A1");
    EXPECT_EQ(select(5, "01.02.2024..29.02.2024"), "A2,C(1)");
    // The point now groups digits and the comma marks decimals, so this selects the same 1234.56
    // that 1,234.56 selects under the suite's locale.
    EXPECT_EQ(select(3, "1.234,56"), "B2");
    // The range runs from 0.005 to 10.5 and includes both ends; B1 with 0 lies just below it.
    EXPECT_EQ(select(3, "0,005..10,5"), "A1,C(1)");
    // A default Locale is what SetUpTestSuite installed, so later tests read month-first dates
    // again. The checks above are EXPECT and not ASSERT, so a mismatch still reaches this line.
    quellon::text::setSystemLocale(quellon::text::Locale{});
}

TEST_F(FilterTest, RefusesFiltersThatDoNotParseOrDoNotFitTheType) {
    // The first two rows break the grammar: C(1) needs apostrophes because bare parentheses group.
    // The others, up to field 7, parse but do not fit the field's type: 99999999999 is beyond a
    // 32-bit integer, whose largest value is 2147483647, and month 13 does not exist.
    const std::pair<int32_t, const char*> bad[] = {
        {1, "A1|"},        {1, "|A1"},       {1, "(A1"},     {1, "A1)"},      {1, "'A1"},
        {1, "C(1)"},       {1, "A..B..C"},   {1, "<>"},      {1, "A*..B"},    {1, "A1&&B1"},
        {3, "abc"},        {3, "1.2.3"},     {4, "1.5"},     {4, "x*"},       {4, "99999999999"},
        {5, "13/45/2024"}, {5, "yesterday"}, {6, "maybe"},   {7, "-1"},       {9, "x"},
    };
    for (auto [field, filter] : bad) {
        SCOPED_TRACE(std::string("field ") + std::to_string(field) + " filter [" + filter + "]");
        try {
            select(field, filter);
            // Reached only when select returns, that is, when the filter was taken. An exception
            // of another type is not caught here and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const ErpError& e) {
            EXPECT_EQ(e.code(), ErrorCode::BadFilter) << e.what();
        }
    }
}

// An overlong literal is no error, it just equals no stored value. It empties its own alternative
// only, so |A1 still selects A1.
TEST_F(FilterTest, LiteralLongerThanTheFieldMatchesNothing) {
    EXPECT_EQ(select(1, "ABCDEFGHIJKLMNOP"), "");
    EXPECT_EQ(select(1, "ABCDEFGHIJKLMNOP|A1"), "A1");
}

TEST(FilterParser, ReportsWhereTheTextStopsMakingSense) {
    auto p = parseFilter("A|B&(C");
    ASSERT_TRUE(p.error);
    // Positions count from 0. The text has six characters, so 6 is the place just behind C, where
    // the closing parenthesis was expected.
    EXPECT_EQ(p.error->position, 6u);
    EXPECT_FALSE(parseFilter("").error);
    // An empty filter still yields a tree, so callers can read its kind without a null check.
    EXPECT_EQ(parseFilter("").tree->kind, FilterNode::Kind::Any);
}

// Nesting is bounded, so a filter from outside cannot run the stack out.
TEST(FilterParser, RefusesParenthesesNestedTooDeep) {
    auto nested = [](int depth) { return std::string(depth, '(') + "A" + std::string(depth, ')'); };
    // 64 levels are the deepest that is accepted; the next check goes one level further.
    EXPECT_FALSE(parseFilter(nested(64)).error);
    auto deep = parseFilter(nested(65));
    ASSERT_TRUE(deep.error);
    // Offset 64, counted from 0, is the 65th opening parenthesis, the first one over the limit.
    EXPECT_EQ(deep.error->position, 64u);
    // No parenthesis is closed here, yet the error is at 64 and not at the end of the text:
    // parsing stops at the limit instead of descending through all 200000 levels.
    auto huge = parseFilter(std::string(200000, '(') + "A");
    ASSERT_TRUE(huge.error);
    EXPECT_EQ(huge.error->position, 64u);
}

TEST(FilterParser, KeepsQuotedCharactersLiteral) {
    auto p = parseFilter("'a|b*''c'*");
    ASSERT_TRUE(p.tree);
    ASSERT_EQ(p.tree->kind, FilterNode::Kind::Compare);
    // text has the quoting removed: the outer apostrophes are gone and the doubled one became a
    // single one. Both stars look alike in it, so only pattern can tell the quoted star from the
    // wildcard.
    EXPECT_EQ(p.tree->low->text, "a|b*'c*");
    EXPECT_TRUE(p.tree->low->wildcard);
    EXPECT_TRUE(matchPattern("a|b*'c", p.tree->low->pattern, false));
    EXPECT_TRUE(matchPattern("a|b*'cxyz", p.tree->low->pattern, false));
    // X stands where the quoted star was, so a match here would mean that the star had acted as a
    // wildcard.
    EXPECT_FALSE(matchPattern("a|bX'c", p.tree->low->pattern, false));
}

TEST(FilterParser, ReadsApostrophesInsideABareValueAsThemselves) {
    // A leading apostrophe opens a quoted part, and what follows its closing apostrophe is bare
    // again. So 'O'Brien' reads as quoted O and bare Brien', which keeps its last apostrophe, and
    // ''x' is an empty quoted part followed by x'.
    const std::pair<const char*, const char*> cases[] = {
        {"O'Brien", "O'Brien"}, {"O''Brien", "O''Brien"}, {"a'", "a'"}, {"'O''Brien'", "O'Brien"},
        {"'O'Brien", "OBrien"}, {"'O'Brien'", "OBrien'"}, {"''x'", "x'"},
    };
    for (auto [filter, text] : cases) {
        auto p = parseFilter(filter);
        // The message reads p.error only when the assertion fails, which is when there is no tree.
        ASSERT_TRUE(p.tree) << filter << ": " << p.error->reason;
        EXPECT_EQ(p.tree->low->text, text) << filter;
    }
    auto range = parseFilter("O'B..O'C|=d'Art");
    ASSERT_TRUE(range.tree);
    ASSERT_EQ(range.tree->children.size(), 2u);
    EXPECT_EQ(range.tree->children[0].low->text, "O'B");
    EXPECT_EQ(range.tree->children[0].high->text, "O'C");
    EXPECT_EQ(range.tree->children[1].low->text, "d'Art");
    // The doubled apostrophe stands for a character inside the quoted part, so nothing closes that
    // part.
    EXPECT_TRUE(parseFilter("'O''Brien").error);
}

TEST(FilterParser, MatchesWildcards) {
    struct M {
        const char* value;
        const char* pattern;
        // K?Ň against Kůň shows that ? takes a whole letter, as ů is two bytes in UTF-8, and that
        // case folding reaches beyond ASCII. In mississippi the first "si" is followed by s, so
        // the matcher has to go back and try a later start for sip.
        bool ignoreCase, expected;
    } cases[] = {
        {"", "*", false, true},         {"", "?", false, false},           {"abc", "a*c", false, true},
        {"abc", "a?c", false, true},    {"abbbc", "a*b*c", false, true},   {"abc", "a*d", false, false},
        {"ABC", "abc", true, true},     {"ABC", "abc", false, false},      {"Kůň", "K?Ň", true, true},
        {"mississippi", "*sip*", false, true}, {"a*b", "a\\*b", false, true}, {"axb", "a\\*b", false, false},
    };
    for (const M& m : cases) EXPECT_EQ(matchPattern(m.value, m.pattern, m.ignoreCase), m.expected) << m.value << " ~ " << m.pattern;
}

}  // namespace
}  // namespace quellon::erp::test
