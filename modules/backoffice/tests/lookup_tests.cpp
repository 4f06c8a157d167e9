// Lookup: key sets of any table with the blank code, and the chosen records.
#include "modules/backoffice/tests/module_fixture.h"

namespace quellon::modules::testing {
namespace {

// Two helpers cover the two halves of a lookup: keys fetches the codes to choose from, and data
// fetches the records of the chosen codes. The default fields of data read columns 1 and 3.
class LookupTest : public ModuleFixture {
protected:
    LookupTest() { bind(*module); }
    Variant keys(std::initializer_list<std::pair<const char*, Variant>> params) {
        return module->call("SelectKeySet", {"LookupKeySet", table(params)});
    }
    Variant data(std::initializer_list<std::pair<const char*, Variant>> params, Variant fields = ids({"norm.1", "norm.3"}),
                 const char* command = "LookupData") {
        return module->call("SelectResultSet", {command, table(params), table({}), fields});
    }
    Ref<Lookup> module = make<Lookup>();
};

// The key set reads its numbers leniently, so "14.5x" means table 14. In the filter ";" parts the
// fields and "," the alternatives: "2:A*,B(1)" becomes A*|'B(1)', quoted for its parentheses,
// while "junk" has no field number and is dropped. Key27:1 is looked up in the init list and gives
// key(1).
TEST_F(LookupTest, AKeySetOfAnyTableWithItsFilterAndKey) {
    answer({matrix(0, {{"BLUE"}, {"A,B"}, {"RED"}})});
    Variant got = keys({{"TableNo", "14.5x"}, {"FieldNo", "1"}, {"Filter", "2:A*,B(1);junk;3:C"}, {"Key", "Key27:1"}});
    // A comma inside a code is returned as the sign U+00A4, because a list of chosen keys is
    // itself parted by commas.
    EXPECT_EQ(show(got), "BLUE,A\u00A4B,RED");
    // A filter on field 2 first asks whether table 14 holds web users (it does not).
    EXPECT_THAT(askedFor(), ElementsAre("GetTableInfo 14 key()", "GetRecordsetCols 14 [2:A*|'B(1)'] [3:C] cols(1) key(1)"));
    EXPECT_THAT(logged(), IsEmpty());
}

struct BlankFlag {
    Variant value;
    bool adds;
};

// Runs one read per flag over the same three codes, none of them empty, so a blank code in the
// answer can only come from the flag.
class AllowBlank : public LookupTest, public ::testing::WithParamInterface<BlankFlag> {};

TEST_P(AllowBlank, PutsTheBlankCodeFirst) {
    answer({matrix(0, {{"BLUE"}, {"RED"}, {"GREEN"}})});
    Variant got = keys({{"TableNo", 14}, {"FieldNo", 1}, {"AllowBlank", GetParam().value}});
    EXPECT_EQ(show(got), GetParam().adds ? "(Blank Code),BLUE,RED,GREEN" : "BLUE,RED,GREEN");
}

// The flag may be a boolean, a number or a text; blanks around the text and its case do not
// matter. A missing value counts as false.
INSTANTIATE_TEST_SUITE_P(All, AllowBlank,
                         ::testing::Values(BlankFlag{true, true}, BlankFlag{1, true}, BlankFlag{" true ", true},
                                           BlankFlag{"-1", true}, BlankFlag{false, false}, BlankFlag{"0", false},
                                           BlankFlag{"False", false}, BlankFlag{Variant(), false}));

// An empty code already in the data is replaced where it stands, so the blank code appears once
// and not also at the front. The second read finds no records, and then no blank code is added
// either.
TEST_F(LookupTest, TheBlankCodeTakesTheEmptyKeysPlaceAndIsNeverAlone) {
    answer({matrix(0, {{"BLUE"}, {""}, {"RED"}}), Variant()});
    EXPECT_EQ(show(keys({{"TableNo", 14}, {"FieldNo", 1}, {"AllowBlank", true}})), "BLUE,(Blank Code),RED");
    EXPECT_TRUE(keys({{"TableNo", 14}, {"FieldNo", 1}, {"AllowBlank", true}}).isEmpty());
}

// Each call fails on one argument before a read, so the log lines follow the order of the calls.
// "x27" has no leading number and counts as no table, whereas "1e12" is a number too large to hold
// and ends as an overflow.
TEST_F(LookupTest, BadKeySetArgumentsReadNothing) {
    EXPECT_TRUE(keys({{"TableNo", 14}, {"FieldNo", 1}, {"AllowBlank", "yes"}}).isEmpty());
    EXPECT_TRUE(keys({{"TableNo", "x27"}, {"FieldNo", 1}}).isEmpty());
    EXPECT_TRUE(keys({{"TableNo", 14}, {"FieldNo", "none"}}).isEmpty());
    EXPECT_TRUE(keys({{"TableNo", "1e12"}, {"FieldNo", 1}}).isEmpty());
    EXPECT_THAT(askedFor(), IsEmpty());
    const auto lines = logged();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "3|QLTellmar.Lookup.SelectKeySet.LookupKeySet|Parameter 'AllowBlank' is not valid (value 'YES')");
    EXPECT_EQ(lines[1], "3|QLTellmar.Lookup.SelectKeySet.LookupKeySet|No table selected");
    EXPECT_EQ(lines[2], "3|QLTellmar.Lookup.SelectKeySet.LookupKeySet|No field selected");
    EXPECT_THAT(lines[3], ::testing::StartsWith("3|QLTellmar.Lookup.SelectKeySet.LookupKeySet|Overflow"));
}

// The key list is split at commas, trimmed and freed of empty entries, and U+00A4 is turned back
// into a comma, so one key "A,B" is asked for. The blank row has as many empty columns as there
// are fields, here two, shown as "," before the ";".
TEST_F(LookupTest, DataForTheChosenKeysWithTheBlankRowFirst) {
    answer({matrix(0, {{"A,B", "x"}})});
    Variant got = data({{"TableNo", "14"}, {"FieldNo", "1.4"}, {"KeySet", "(Blank Code), A\u00A4B ,"}, {"Key", "Key27:1"}});
    EXPECT_EQ(show(got), ",;A,B,x");
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordsetCols 14 [1:A,B] cols(1,3) key(1)"));
}

// The blank code is not sent to the connector: alone it gives its row without a read, and a list
// of nothing but commas gives Empty.
TEST_F(LookupTest, TheBlankCodeAloneAnswersTheBlankRowAlone) {
    EXPECT_EQ(show(data({{"TableNo", 14}, {"FieldNo", 1}, {"KeySet", "(Blank Code)"}})), ",");
    EXPECT_TRUE(data({{"TableNo", 14}, {"FieldNo", 1}, {"KeySet", ",,"}}).isEmpty());
    EXPECT_THAT(askedFor(), IsEmpty());
    // Written in another case it is a key like any other.
    data({{"TableNo", 14}, {"FieldNo", 1}, {"KeySet", "(blank code),K1"}});
    EXPECT_THAT(askedFor(), ElementsAre("GetRecordsetCols 14 [1:'(blank code)'|K1] cols(1,3) key()"));
    // Keys that match nothing answer nothing, blank code or not.
    EXPECT_TRUE(data({{"TableNo", 14}, {"FieldNo", 1}, {"KeySet", "(Blank Code),K9"}}).isEmpty());
    EXPECT_THAT(logged(), IsEmpty());
}

// The calls are ordered to show which check comes first. The unknown command is reported for its
// missing fields, not for its name. "27x" is a type mismatch here, though a key set would take the
// leading number. "calc.id" names no table field, so nothing is left of the field list.
TEST_F(LookupTest, DataChecksItsPageBeforeItsCommandAndReadsTheTableNumberStrictly) {
    EXPECT_TRUE(data({{"KeySet", "K1"}}, Variant(), "NoSuchCommand").isEmpty());
    EXPECT_TRUE(data({{"TableNo", "27x"}, {"FieldNo", 1}, {"KeySet", "K1"}}).isEmpty());
    EXPECT_TRUE(data({{"FieldNo", 1}, {"KeySet", "K1"}}).isEmpty());
    EXPECT_TRUE(data({{"TableNo", 27}, {"FieldNo", 1}, {"KeySet", "K1"}}, ids({"calc.id"})).isEmpty());
    EXPECT_TRUE(data({{"TableNo", 27}, {"FieldNo", 1}, {"KeySet", "K1"}}, ids({"norm.1"}), "LookupKeySet").isEmpty());
    EXPECT_THAT(askedFor(), IsEmpty());
    const auto lines = logged();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "3|QLTellmar.Lookup.SelectResultSet.NoSuchCommand|Parameter 'Fields' cannot be empty");
    EXPECT_THAT(lines[1], ::testing::StartsWith("3|QLTellmar.Lookup.SelectResultSet.LookupData|Type mismatch"));
    EXPECT_EQ(lines[2], "3|QLTellmar.Lookup.SelectResultSet.LookupData|No table selected");
    EXPECT_EQ(lines[3], "3|QLTellmar.Lookup.SelectResultSet.LookupData|Parameter 'Fields' cannot be empty");
    EXPECT_EQ(lines[4], "3|QLTellmar.Lookup.SelectResultSet.LookupKeySet|Unknown command 'LookupKeySet'");
}

// The nested table of fields is printed in braces, so "Fields={}" means a table without entries
// and not a missing one.
TEST_F(LookupTest, TheDataCommandsInfoListsNoFieldsAndAsksNobody) {
    EXPECT_THAT(entries(module->call("GetCommandInfo", {"LookupData"})), ::testing::EndsWith("Fields={}"));
    EXPECT_THAT(askedFor(), IsEmpty());
}

}  // namespace
}  // namespace quellon::modules::testing
