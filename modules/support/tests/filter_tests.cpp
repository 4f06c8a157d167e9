// Filter expressions, filter arrays, key definitions and key sets.
#include "modules/support/tests/support_doubles.h"
#include "platform/automation/tests/by_name_only.h"
#include "platform/text/casefold.h"

namespace quellon::modules::testing {
namespace {

// DecodeKeySet splits at commas, so a key that holds one would fall into two. KeysetCommas puts
// this character in the comma's place and turns it back again.
const std::string Marker = "\u00A4";

// A text is quoted when it holds an operator character, brackets, two dots in a row or a leading
// quote. Inside the quotes a quote is doubled, so it's (1) becomes 'it''s (1)', while O'Brien
// holds nothing that needs quoting and keeps its single one. One dot is plain text, as in A.B, but
// two dots are a range, so A.. is quoted. Empty, null and zero-length values become '', and a text
// of blanks stays as it is.
TEST_F(LibraryTest, AsFilterQuotesOnlyWhatTheFilterWouldReadAsSyntax) {
    bind();
    struct Case {
        Variant value;
        const char* filter;
    };
    const Case cases[] = {
        {10000, "10000"},     {"A(1)", "'A(1)'"},     {Variant(), "''"},    {Variant::null(), "''"},
        {"", "''"},           {"O'Brien", "O'Brien"}, {"A.B", "A.B"},       {"  ", "  "},
        {"10..20", "'10..20'"}, {"a|b", "'a|b'"},     {"a&b", "'a&b'"},     {"<5", "'<5'"},
        {">5", "'>5'"},       {"=5", "'=5'"},         {"AB*", "'AB*'"},     {"A?", "'A?'"},
        {"@x", "'@x'"},       {"'x", "'''x'"},        {"it's (1)", "'it''s (1)'"},
        {"A.", "A."},         {"A..", "'A..'"},       {".A.B.", ".A.B."},
    };
    // The expected filter doubles as the failure text, because the value itself may be empty or
    // null.
    for (const Case& c : cases) EXPECT_EQ(lib.AsFilter(c.value), c.filter) << c.filter;
    // An array gives the empty filter '' and one log line, whereas the cases above log nothing.
    EXPECT_EQ(lib.AsFilter(row({1})), "''");
    EXPECT_THAT(lines(), ElementsAre(MatchesRegex("2\\|QLTellmar\\.CMLibrary\\.AsFilter\\|.+")));
}

// Alternatives are quoted one by one and joined with a bar. An empty element adds neither text nor
// bar, and a blank one adds its spaces but no bar. For A, blank, B the text grows to "A", then "A
// ", then "A |B".
TEST_F(LibraryTest, CreateFilterJoinsAlternatives) {
    bind();
    struct Case {
        Variant values;
        const char* filter;
    };
    // Bounds 5 to 6 prove that the elements are walked from the array's own lower bound and not
    // from 0.
    SafeArray shifted = SafeArray::vector(5, 6);
    shifted.at(5) = "X";
    shifted.at(6) = "Y";
    const Case cases[] = {
        {row({10000, "", 20000}), "10000|20000"},
        {row({"A", " ", "B"}), "A |B"},
        {row({}), ""},
        {row({"A(1)", "O'Brien", "x|y", "1..5"}), "'A(1)'|O'Brien|'x|y'|'1..5'"},
        {shifted, "X|Y"},
        {Variant(), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(lib.CreateFilter(c.values), c.filter) << c.filter;
    EXPECT_THAT(lines(), IsEmpty());

    // A text or a two-dimensional array gives an empty filter and a log line. The Empty value in
    // the table above counts as having no alternatives and logs nothing.
    EXPECT_EQ(lib.CreateFilter("A"), "");
    EXPECT_EQ(lib.CreateFilter(matrix(0, {{"A", "B"}})), "");
    EXPECT_THAT(lines(), ElementsAre("2|QLTellmar.CMLibrary.CreateFilter|Parameter 'AnArray' is not array",
                                     MatchesRegex("2\\|QLTellmar\\.CMLibrary\\.CreateFilter\\|.+")));
}

TEST_F(LibraryTest, CreateFilterFromStringKeepsTheDescribedFilters) {
    bind();
    struct Case {
        const char* description;
        const char* pairs;
    };
    const Case cases[] = {
        {"1:A,B;3:C(1)", "(1,A|B),(3,'C(1)')"},
        {"5:", "(5,)"},
        {"1:A;;2:B", "(1,A),(2,B)"},
        {"1:A;X", "(1,A)"},
        {"X:A", "(0,A)"},
        {"no colon", "<empty>"},
        {"   ", "<empty>"},
        {" 1:10..20|30 ", "(1,10..20|30)"},
        {"2.5:x;3.5:y", "(2,x),(4,y)"},
        {"7: a , ,b", "(7, a  |b)"},
    };
    for (const Case& c : cases) EXPECT_EQ(show(lib.CreateFilterFromString(c.description)), c.pairs) << c.description;
    Variant pairs = lib.CreateFilterFromString("18:A");
    // The comparisons above work on text and do not show the type, so the 32-bit integer is
    // checked by itself.
    EXPECT_EQ(pairs.array().at(0).array().at(0).type(), VarType::I4);
    EXPECT_THAT(lines(), IsEmpty());
}

// DecodeKey reads the number at the start of a part and ignores what follows it: -2.5e1x is -25,
// 1e is 1, and e3, which has no digit before the e, is 0. 1e-400 is too small for a double and
// becomes 0 too. An empty part between commas counts, as 0 here and as an empty text in
// DecodeKeySet, but a trailing comma adds no element. Spaces around a part are dropped.
TEST_F(LibraryTest, DecodeKeyAndKeySetSplitAtCommas) {
    bind();
    EXPECT_EQ(lib.DecodeKey("1, 2 ,3"), row({1.0, 2.0, 3.0}));
    EXPECT_EQ(lib.DecodeKey("1,,2"), row({1.0, 0.0, 2.0}));
    EXPECT_EQ(lib.DecodeKey("1,"), row({1.0}));
    EXPECT_EQ(lib.DecodeKey(" -2.5e1x, 1e-400, .5, e3, 1e"), row({-25.0, 0.0, 0.5, 0.0, 1.0}));
    EXPECT_TRUE(lib.DecodeKey("  ").isEmpty());
    EXPECT_EQ(lib.DecodeKeySet("A, B,C"), row({"A", "B", "C"}));
    EXPECT_EQ(lib.DecodeKeySet("A,,B,"), row({"A", "", "B"}));
    EXPECT_TRUE(lib.DecodeKeySet(" ").isEmpty());
    EXPECT_THAT(lines(), IsEmpty());

    // One character over the limit of 32767: both methods return Empty and log a line. The list of
    // exactly 32767 characters below still splits, into a single key.
    std::string longList(32768, '1');
    EXPECT_TRUE(lib.DecodeKeySet(longList).isEmpty());
    EXPECT_TRUE(lib.DecodeKey(longList).isEmpty());
    EXPECT_THAT(lines(), ElementsAre(MatchesRegex("2\\|QLTellmar\\.CMLibrary\\.DecodeKeySet\\|.+"),
                                     MatchesRegex("2\\|QLTellmar\\.CMLibrary\\.DecodeKey\\|.+")));
    EXPECT_EQ(lib.DecodeKeySet(std::string(32767, 'k')).array().size(), 1u);
}

// The page's filter made in one pass selects what the filter of the split keys selects,
// and a key set too long to split fails with the same log line.
TEST_F(LibraryTest, KeySetFilterIsTheFilterOfTheSplitKeys) {
    bind();
    for (const char* keys : {"A, B,C", "A,,B,", " 10000 , 10001", "a|b, 10..20,C", "it's (1),x*", ",A", "  ", "", "K",
                             " , ", "O'Brien,'q"}) {
        EXPECT_EQ(lib.KeySetFilter(keys), lib.CreateFilter(lib.DecodeKeySet(keys))) << keys;
    }
    // The comparison above would also hold if both sides were wrong alike, so one result is pinned
    // down: the space after the comma goes, the range is quoted and the empty key vanishes.
    EXPECT_EQ(lib.KeySetFilter("A, 10..20,,B"), "A|'10..20'|B");
    EXPECT_THAT(lines(), IsEmpty());
    EXPECT_EQ(lib.KeySetFilter(std::string(32768, '1')), "");
    EXPECT_THAT(lines(), ElementsAre(MatchesRegex("2\\|QLTellmar\\.CMLibrary\\.DecodeKeySet\\|.+")));
}

TEST_F(LibraryTest, GetKeyReadsKeyDefinitionsWhenSwitchedOn) {
    bind();
    // While Keys is not set, the one log line comes from reading Keys and not from the missing
    // key.
    EXPECT_TRUE(lib.GetKey("Key20:1-2").isEmpty());
    EXPECT_THAT(lines(), ElementsAre("2|QLTellmar.CMLibrary.GetVal|Value 'Keys' is not set"));
    log->lines.clear();

    setInitValue("Keys", "use");
    setInitValue("Key20:1-2", "1,2");
    EXPECT_EQ(lib.GetKey("Key20:1-2"), row({1.0, 2.0}));
    EXPECT_EQ(lib.GetKey("Key20:1-2"), row({1.0, 2.0}));
    EXPECT_TRUE(lib.GetKey(" ").isEmpty());
    // A missing key is asked for twice and logged twice, so a miss is reported at each ask. The
    // blank name above gives Empty without a line.
    EXPECT_TRUE(lib.GetKey("Key36:1-3").isEmpty());
    EXPECT_TRUE(lib.GetKey("Key36:1-3").isEmpty());
    EXPECT_THAT(lines(), ElementsAre("2|QLTellmar.CMLibrary.GetKey|Key 'Key36:1-3' is not set",
                                     "2|QLTellmar.CMLibrary.GetKey|Key 'Key36:1-3' is not set"));
    log->lines.clear();
    // A definition changed between two asks is read anew.
    EXPECT_EQ(lib.GetKey("Key20:1-2"), row({1.0, 2.0}));
    setInitValue("Key20:1-2", "3, 4");
    EXPECT_EQ(lib.GetKey("Key20:1-2"), row({3.0, 4.0}));
    // A miss must not stick: the same name gets its value once the definition is set, and the
    // other key keeps its own.
    EXPECT_EQ(lib.GetKey("Key36:1-3"), Variant());
    setInitValue("Key36:1-3", "5");
    EXPECT_EQ(lib.GetKey("Key36:1-3"), row({5.0}));
    EXPECT_EQ(lib.GetKey("Key20:1-2"), row({3.0, 4.0}));

    // Switched off, the result is Empty although the definition is still in the list.
    setInitValue("Keys", "no");
    EXPECT_TRUE(lib.GetKey("Key20:1-2").isEmpty());
}

// An init list of another process (no early-bound face, no change count) is
// read by name, and a definition changed there is read anew.
TEST_F(LibraryTest, GetKeyReadsAnInitListOfAnotherProcessByName) {
    // The wrapper is built on the same initList that setInitValue changes, so the values set below
    // reach the library through it.
    globals->add("InitList", Variant(make<quellon::doubles::ByNameOnly>(initList)));
    bind();
    setInitValue("Keys", "use");
    setInitValue("Key20:1-2", "1,2");
    EXPECT_EQ(lib.GetKey("Key20:1-2"), row({1.0, 2.0}));
    setInitValue("Key20:1-2", "3, 4");
    EXPECT_EQ(lib.GetKey("Key20:1-2"), row({3.0, 4.0}));
    EXPECT_TRUE(lib.GetKey("Key36:1-3").isEmpty());
    EXPECT_THAT(lines(), ElementsAre("2|QLTellmar.CMLibrary.GetKey|Key 'Key36:1-3' is not set"));
}

TEST_F(LibraryTest, MakeKeySetTakesTheFirstColumnOfEveryRow) {
    bind();
    EXPECT_EQ(lib.MakeKeySet(matrix(0, {{"A", 1}, {"B", 2}, {"C", 3}})), row({"A", "B", "C"}));
    // The result takes over the lower bound of the rows, here 1. show() prints only the elements,
    // so the bound is checked apart from them.
    Variant shifted = lib.MakeKeySet(matrix(1, {{"A", 1}, {"B", 2}}));
    EXPECT_EQ(shifted.array().lbound(), 1);
    EXPECT_EQ(show(shifted), "A,B");
    EXPECT_TRUE(lib.MakeKeySet(Variant()).isEmpty());
    EXPECT_THAT(lines(), IsEmpty());

    // A text and a one-dimensional row give Empty and a log line, whereas the Empty argument above
    // is accepted silently.
    EXPECT_TRUE(lib.MakeKeySet("A").isEmpty());
    EXPECT_TRUE(lib.MakeKeySet(row({"A", "B"})).isEmpty());
    EXPECT_TRUE(lib.MakeKeySet(matrix(0, {{"A"}}, 1)).isEmpty());
    EXPECT_THAT(lines(), ElementsAre("2|QLTellmar.CMLibrary.MakeKeySet|Parameter 'AnArray' is not array",
                                     MatchesRegex("2\\|QLTellmar\\.CMLibrary\\.MakeKeySet\\|.+"),
                                     MatchesRegex("2\\|QLTellmar\\.CMLibrary\\.MakeKeySet\\|.+")));
}

TEST_F(LibraryTest, KeysetCommasSwapsCommasInTextsOnly) {
    bind();
    // true marks and false restores, so a set sent both ways comes back equal. The 5 must stay a
    // number on the way.
    Variant marked = lib.KeysetCommas(row({"A,B", 5, "C"}), true);
    EXPECT_EQ(marked, row({"A" + Marker + "B", 5, "C"}));
    EXPECT_EQ(lib.KeysetCommas(marked, false), row({"A,B", 5, "C"}));
    EXPECT_TRUE(lib.KeysetCommas(Variant(), true).isEmpty());
    EXPECT_THAT(lines(), IsEmpty());
    EXPECT_TRUE(lib.KeysetCommas("A,B", true).isEmpty());
    EXPECT_THAT(lines(), ElementsAre("2|QLTellmar.CMLibrary.KeysetCommas|Parameter 'AnArray' is not array"));
}

// Without a count, an inserted replacement is not searched by itself, so x to xx ends: axbx
// becomes axxbxx. A match formed across its edge is still taken: aabb without its inner ab is ab,
// which goes too and leaves nothing. With a count of 2, axb becomes axxb and then axxxb. A count
// of 0 sets no limit, an empty search text changes nothing, and case matters.
TEST_F(LibraryTest, ReplaceStrEndsEvenWhenTheReplacementHoldsTheSearchedText) {
    struct Case {
        const char *text, *find, *replacement;
        std::optional<int32_t> count;
        const char* result;
    };
    const Case cases[] = {
        {"aXbXc", "X", "Y", std::nullopt, "aYbYc"},
        {"aXbXc", "X", "Y", 1, "aYbXc"},
        {"aXbXc", "X", "Y", 0, "aYbYc"},
        {"aXbXc", "X", "X", std::nullopt, "aXbXc"},
        {"aXbXc", "", "Y", std::nullopt, "aXbXc"},
        {"axbx", "x", "xx", std::nullopt, "axxbxx"},
        {"axb", "x", "xx", 2, "axxxb"},  // a count searches from the start again
        {"aabb", "ab", "", std::nullopt, ""},
        {"case", "C", "K", std::nullopt, "case"},
    };
    for (const Case& c : cases) EXPECT_EQ(lib.ReplaceStr(c.text, c.find, c.replacement, c.count), c.result) << c.text;
}

// Replacements that keep making new matches across their edges: the run ends
// at the text limit or at the cap on replacements, logged, with the text as far
// as it got.
TEST_F(LibraryTest, ReplaceStrStopsRunsThatWouldNotEnd) {
    bind();
    const std::string tooLong = "2|QLTellmar.CMLibrary.ReplaceStr|Overflow: the text is longer than 32767 characters";
    struct Growing {
        const char *text, *find, *replacement;
        std::optional<int32_t> count;
    };
    // In the first two, a replacement forms a new match with the character to its left: aab
    // becomes abbaa, which starts with ab again. These grow from 3 characters by 2 a round and the
    // third from 1 by 1, so all three stop at exactly 32767.
    const Growing growing[] = {
        {"aab", "ab", "bbaa", std::nullopt},
        {"\u00E1\u00E1b", "\u00E1b", "bb\u00E1\u00E1", std::nullopt},  // characters count, not bytes
        {"x", "x", "xx", 1000000},                                    // a count does not lift the text limit
    };
    for (const Growing& g : growing) {
        SCOPED_TRACE(g.text);
        log->lines.clear();
        std::string result = lib.ReplaceStr(g.text, g.find, g.replacement, g.count);
        size_t growth = text::charCount(g.replacement) - text::charCount(g.find);
        EXPECT_LE(text::charCount(result), 32767u);
        // One more replacement would pass the limit, so the run did not stop early; the check
        // below shows that a match was still left.
        EXPECT_GT(text::charCount(result) + growth, 32767u);
        EXPECT_NE(result.find(g.find), std::string::npos);
        EXPECT_THAT(lines(), ElementsAre(tooLong));
    }

    const std::string tooMany = "2|QLTellmar.CMLibrary.ReplaceStr|Overflow: more than 32767 replacements";
    // Gives n of the first character followed by n of the second. One replacement of ab by ba
    // moves one a past one b, so sorting the text takes n times n of them.
    auto sorted = [](int n, char first, char second) { return std::string(n, first) + std::string(n, second); };
    struct Capped {
        std::string text;
        const char *find, *replacement;
        std::optional<int32_t> count;
        std::string result;  // empty: cut short
        bool logged;
    };
    // With X removed one at a time, 32767 of them just fit the cap and nothing is logged. With
    // 32768 the last X stays and the line is written.
    const Capped capped[] = {
        {sorted(100, 'a', 'b'), "ab", "ba", std::nullopt, sorted(100, 'b', 'a'), false},  // 10,000 replacements
        {sorted(200, 'a', 'b'), "ab", "ba", std::nullopt, "", true},                      // 40,000 needed
        {sorted(200, 'a', 'b'), "ab", "ba", 40000, sorted(200, 'b', 'a'), false},         // a count is its own bound
        {std::string(32767, 'X'), "X", "", std::nullopt, "", false},
        {std::string(32768, 'X'), "X", "", std::nullopt, "X", true},
    };
    for (const Capped& c : capped) {
        SCOPED_TRACE(c.text.substr(0, 3) + "... of " + std::to_string(c.text.size()));
        log->lines.clear();
        std::string result = lib.ReplaceStr(c.text, c.find, c.replacement, c.count);
        // An empty expected result means "cut short" only together with the log flag, since the
        // run over 32767 X really ends empty. Swapping keeps the length, so a text that was cut
        // short is as long as before and still holds a match.
        if (c.result.empty() && c.logged) {
            EXPECT_EQ(result.size(), c.text.size());
            EXPECT_NE(result.find(c.find), std::string::npos);
        } else {
            EXPECT_EQ(result, c.result);
        }
        if (c.logged)
            EXPECT_THAT(lines(), ElementsAre(tooMany));
        else
            EXPECT_THAT(lines(), IsEmpty());
    }
}

}  // namespace
}  // namespace quellon::modules::testing
