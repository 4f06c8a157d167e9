// Field id lists, column lookups, field names and the joining of results.
#include <functional>

#include "modules/support/tests/support_doubles.h"

namespace quellon::modules::testing {
namespace {

TEST_F(LibraryTest, FindFieldsSplitsIdsByPrefix) {
    bind();
    // What follows the prefix comes back as a number when it starts with a nonzero one, and
    // otherwise as text. So "norm.1a" gives 1.0, while "norm.0" gives the text "0" and
    // "calc.Amount" gives "Amount".
    Variant ids = row({"norm.1", "calc.Amount", "NORM.5", "webusers.2", "norm.0", "norm.1a"});
    EXPECT_EQ(lib.FindFields(ids, "norm."), row({1.0, 5.0, "0", 1.0}));
    EXPECT_EQ(lib.FindFields(ids, "calc."), row({"Amount"}));
    EXPECT_TRUE(lib.FindFields(ids, "xyz.").isEmpty());
    EXPECT_TRUE(lib.FindFields(Variant(), "norm.").isEmpty());
    // The prefix matches without regard to case beyond ASCII too, and the part after it keeps its
    // own case.
    EXPECT_EQ(lib.FindFields(row({"čalc.Číslo"}), "ČALC."), row({"Číslo"}));
    // Ids shorter than the prefix, ids with other letters where the prefix has ASCII ones,
    // and ids that are no texts.
    EXPECT_TRUE(lib.FindFields(row({"norm", "nórm.1", "čalc.2", ""}), "norm.").isEmpty());
    // The number 7 is skipped, but an id that is nothing more than the prefix still counts and
    // yields an empty text, so four entries give three results.
    EXPECT_EQ(lib.FindFields(row({"calc.Čísla", 7, "calc.", "CALC.x"}), "calc."), row({"Čísla", "", "x"}));
    EXPECT_THAT(lines(), IsEmpty());
    // A single text is not a list: the result is Empty as it is for an Empty list, but this time a
    // level 2 line is logged. The check just above shows that the earlier calls stayed silent.
    EXPECT_TRUE(lib.FindFields("norm.1", "norm.").isEmpty());
    EXPECT_THAT(lines(), ElementsAre(MatchesRegex("2\\|QLTellmar\\.CMLibrary\\.FindFields\\|.+")));
}

TEST_F(LibraryTest, RefreshFieldsRebasesToZero) {
    bind();
    // The source runs from 1 to 3, unlike the rows the other tests build, and mixes texts with a
    // number. The elements must come back in the same order.
    SafeArray a = SafeArray::vector(1, 3);
    a.at(1) = "a";
    a.at(2) = 2;
    a.at(3) = "c";
    Variant rebased = lib.RefreshFields(a);
    EXPECT_EQ(rebased, row({"a", 2, "c"}));
    EXPECT_TRUE(lib.RefreshFields(Variant()).isEmpty());
}

TEST_F(LibraryTest, ColumnComparesTextsWithoutCaseAndNumbersByValue) {
    bind();
    // Bounds 3 to 4 show that Column answers with the array's own index: "B" is the second
    // element, yet the result is 4 and not 1.
    SafeArray shifted = SafeArray::vector(3, 4);
    shifted.at(3) = "a";
    shifted.at(4) = "b";
    struct Case {
        Variant list, id;
        int32_t index;
    };
    // The comparison is not symmetric. The text "5" finds the number 5.0, but the number 5 does
    // not find the text "5". A missing id and an Empty list both give -1 without a log line.
    const Case cases[] = {
        {row({"norm.1", "calc.Amount"}), "CALC.AMOUNT", 1},
        {row({1.0, 5.0}), 5.0, 1},
        {row({1.0, 5.0}), "5", 1},
        {row({1.0, 5.0}), int16_t(5), 1},
        {row({1.0, 5.0}), 7, -1},
        {row({"5"}), 5, -1},
        {shifted, "B", 4},
        {Variant(), "a", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(lib.Column(c.list, c.id), c.index) << show(c.list);
    EXPECT_THAT(lines(), IsEmpty());
    // A list that is no array also gives -1, so only the log line tells this misuse from an id
    // that was not found.
    EXPECT_EQ(lib.Column("norm.1", "norm.1"), -1);
    EXPECT_THAT(lines(), ElementsAre(MatchesRegex("2\\|QLTellmar\\.CMLibrary\\.Column\\|.+")));
}

// A valid set of arguments for the joins; tests change a member and expect the effect of that
// change alone. An id is a prefix followed by an entry of the matching column list, and the
// entry's position is the column in the matching result: "norm." and 3.0 make "norm.3", whose
// values A3 and B3 stand second in result1.
struct JoinArgs {
    Variant ids = row({"norm.1", "calc.X", "norm.3"});
    Variant cols1 = row({1.0, 3.0});
    Variant cols2 = row({"X"});
    Variant prefix1 = "norm.", prefix2 = "calc.";
    Variant result1 = matrix(0, {{"A1", "A3"}, {"B1", "B3"}});
    Variant result2 = matrix(0, {{"AX"}, {"BX"}});
};

TEST_F(LibraryTest, GetResultsetPutsColumnsInTheOrderOfTheIds) {
    bind();
    JoinArgs a;
    // With "norm.1", "calc.X" and "norm.3" as ids, the single column of result2 lands between the
    // two of result1, in both rows.
    EXPECT_EQ(show(lib.GetResultset(a.ids, a.cols1, a.cols2, a.prefix1, a.prefix2, a.result1, a.result2)),
              "A1,AX,A3;B1,BX,B3");
    // Ids that no column list names stay Empty; an id twice gets only its first place filled.
    Variant wide = row({"calc.X", "norm.9", "norm.1", "norm.3", "norm.1"});
    // Five ids meet three source columns. "norm.9" and the second "norm.1" therefore leave gaps at
    // positions 1 and 4, which is no error and logs nothing.
    EXPECT_EQ(show(lib.GetResultset(wide, a.cols1, a.cols2, a.prefix1, a.prefix2, a.result1, a.result2)),
              "AX,<empty>,A1,A3,<empty>;BX,<empty>,B1,B3,<empty>");
    EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(LibraryTest, GetResultsetChecksItsArguments) {
    bind();
    // The change is applied to a fresh JoinArgs, so a case can't disturb the next one.
    struct Case {
        std::function<void(JoinArgs&)> change;
        const char* message;
    };
    // A blank prefix counts as empty. Two ids for three source columns are too many columns.
    // Result1 fails when its columns start at 1 while its names start at 0, and Result2 fails with
    // two columns for one name.
    const std::vector<Case> cases = {
        {[](JoinArgs& a) { a.ids = Variant(); }, "Parameter 'ColsList' cannot be empty"},
        {[](JoinArgs& a) { a.ids = "norm.1"; }, "Parameter 'ColsList' is not array"},
        {[](JoinArgs& a) { a.cols1 = Variant(); }, "Parameter 'Cols1' cannot be empty"},
        {[](JoinArgs& a) { a.cols1 = 1; }, "Parameter 'Cols1' is not array"},
        {[](JoinArgs& a) { a.cols2 = Variant(); }, "Parameter 'Cols2' cannot be empty"},
        {[](JoinArgs& a) { a.cols2 = "X"; }, "Parameter 'Cols2' is not array"},
        {[](JoinArgs& a) { a.prefix1 = " "; }, "Parameter 'Prefix1' cannot be empty"},
        {[](JoinArgs& a) { a.prefix2 = Variant(); }, "Parameter 'Prefix2' cannot be empty"},
        {[](JoinArgs& a) { a.prefix2 = "norm."; }, "Parameter 'Prefix1' cannot be equal to parameter 'Prefix2'"},
        {[](JoinArgs& a) { a.result1 = Variant(); }, "Parameter 'Result1' cannot be empty"},
        {[](JoinArgs& a) { a.result1 = "A"; }, "Parameter 'Result1' is not array"},
        {[](JoinArgs& a) { a.result2 = Variant(); }, "Parameter 'Result2' cannot be empty"},
        {[](JoinArgs& a) { a.result2 = 2; }, "Parameter 'Result2' is not array"},
        {[](JoinArgs& a) { a.ids = row({"norm.1", "norm.3"}); }, "Too many columns"},
        {[](JoinArgs& a) { a.result2 = matrix(0, {{"AX"}}); }, "Rows do not match"},
        {[](JoinArgs& a) { a.result1 = matrix(0, {{"A1", "A3"}, {"B1", "B3"}}, 1); }, "'Result1' columns are not valid"},
        {[](JoinArgs& a) { a.result2 = matrix(0, {{"AX", 1}, {"BX", 2}}); }, "'Result2' columns are not valid"},
    };
    for (const Case& c : cases) {
        JoinArgs a;
        c.change(a);
        // Clearing the log here lets the check below demand exactly one line, which means that the
        // first failed check ends the call.
        log->lines.clear();
        EXPECT_TRUE(lib.GetResultset(a.ids, a.cols1, a.cols2, a.prefix1, a.prefix2, a.result1, a.result2).isEmpty());
        EXPECT_THAT(lines(), ElementsAre(std::string("3|QLTellmar.CMLibrary.GetResultset|") + c.message));
    }
}

TEST_F(LibraryTest, JoinsFailWholeWhenAColumnHasNoPlace) {
    bind();
    JoinArgs a;
    // The entry 4.0 stands for "norm.4", which the ids don't contain. A source column without a
    // place makes the whole join Empty, whereas an id without a source column only leaves a gap.
    a.cols1 = row({1.0, 4.0});
    EXPECT_TRUE(lib.GetResultset(a.ids, a.cols1, a.cols2, a.prefix1, a.prefix2, a.result1, a.result2).isEmpty());
    // A one-dimensional result set has no columns to check.
    JoinArgs flat;
    flat.result1 = row({"A1", "A3"});
    EXPECT_TRUE(lib.GetResultset(flat.ids, flat.cols1, flat.cols2, flat.prefix1, flat.prefix2, flat.result1,
                                 flat.result2)
                    .isEmpty());
    // The log is not cleared between the two calls, so it holds one error line for each.
    EXPECT_THAT(lines(), ElementsAre(MatchesRegex("3\\|QLTellmar\\.CMLibrary\\.GetResultset\\|.+"),
                                     MatchesRegex("3\\|QLTellmar\\.CMLibrary\\.GetResultset\\|.+")));
}

TEST_F(LibraryTest, GetResultJoinsTwoRecordsIntoOneRow) {
    bind();
    JoinArgs a;
    // The two records are one-dimensional, but the joined one has two dimensions with a single
    // row, the same shape GetResultset returns.
    Variant joined = lib.GetResult(a.ids, a.cols1, a.cols2, a.prefix1, a.prefix2, row({"A1", "A3"}), row({"AX"}));
    EXPECT_EQ(show(joined), "A1,AX,A3");
    EXPECT_EQ(joined.array().dims(), 2);
    EXPECT_TRUE(lib.GetResult(a.ids, a.cols1, a.cols2, a.prefix1, a.prefix1, row({"A1", "A3"}), row({"AX"})).isEmpty());
    // One value for the two names in cols1 fails the join; the missing value is not filled with
    // Empty.
    EXPECT_TRUE(lib.GetResult(a.ids, a.cols1, a.cols2, a.prefix1, a.prefix2, row({"A1"}), row({"AX"})).isEmpty());
    EXPECT_THAT(lines(),
                ElementsAre("3|QLTellmar.CMLibrary.GetResult|Parameter 'Prefix1' cannot be equal to parameter 'Prefix2'",
                            MatchesRegex("3\\|QLTellmar\\.CMLibrary\\.GetResult\\|.+")));
}

TEST_F(LibraryTest, ConcatenateResultsAppendsRows) {
    bind();
    Variant first = matrix(0, {{"a", 1}, {"b", 2}});
    Variant second = matrix(0, {{"c", 3}, {"d", 4}, {"e", 5}});
    EXPECT_EQ(show(lib.ConcatenateResults(first, second)), "a,1;b,2;c,3;d,4;e,5");
    // The result keeps the first row index of the first argument and ignores that of the second,
    // so the two rows stand at 3 and 4.
    Variant shifted = lib.ConcatenateResults(matrix(3, {{"a", 1}}), matrix(7, {{"b", 2}}));
    EXPECT_EQ(shifted.array().lbound(1), 3);
    EXPECT_EQ(show(shifted), "a,1;b,2");
    EXPECT_THAT(lines(), IsEmpty());

    struct Case {
        Variant first, second;
        const char* message;
    };
    const Case cases[] = {
        {Variant(), second, "Parameter 'Result1' cannot be empty"},
        {"x", second, "Parameter 'Result1' is not array"},
        {first, Variant(), "Parameter 'Result2' cannot be empty"},
        {first, 2, "Parameter 'Result2' is not array"},
        {first, matrix(0, {{"c", 3, 0}}), "Columns do not match"},
    };
    // The last case sets three columns against two. Rows of unequal width are refused whole, not
    // padded or cut.
    for (const Case& c : cases) {
        log->lines.clear();
        EXPECT_TRUE(lib.ConcatenateResults(c.first, c.second).isEmpty());
        EXPECT_THAT(lines(), ElementsAre(std::string("3|QLTellmar.CMLibrary.ConcatenateResults|") + c.message));
    }
}

TEST_F(LibraryTest, TransformArrayMakesOneRow) {
    bind();
    Variant one = lib.TransformArray(row({1, 2, 3, 4, 5}));
    // A bound is a lower index and a count, so these two mean one row from 0 and five columns from
    // 0.
    EXPECT_EQ(one.array().bounds(), (std::vector<SafeArray::Bound>{{0, 1}, {0, 5}}));
    EXPECT_EQ(show(one), "1,2,3,4,5");
    EXPECT_TRUE(lib.TransformArray(Variant()).isEmpty());
    EXPECT_TRUE(lib.TransformArray(7).isEmpty());
    // Two calls failed but only one line is expected: Empty is passed over silently, while the
    // number 7 is reported.
    EXPECT_THAT(lines(), ElementsAre("2|QLTellmar.CMLibrary.TransformArray|Parameter 'AnArray' is not array"));
}

TEST_F(LibraryTest, TableFieldsNamesTheFieldsOfATable) {
    bind();
    auto names = make<THTable>();
    // This entry is already there when TableFields runs. It must be replaced and not doubled,
    // which is why the count below is 2 and not 3.
    names->add("norm.1", "old");
    // The first column, put after the prefix, becomes the key and the second becomes the value:
    // the row with 2 and "Name" gives "norm.2". The third column has no effect on the entries.
    connector->tableInfo = matrix(0, {{1, "No.", 20}, {2, "Name", 30}});
    lib.TableFields(names, 18, "norm.");
    EXPECT_EQ(names->count(), 2);
    EXPECT_EQ(names->getValueByKey("norm.1"), Variant("No."));
    EXPECT_EQ(names->getValueByKey("norm.2"), Variant("Name"));
    EXPECT_EQ(connector->calls.at(0).table, 18);

    // A call that succeeds without table information and one that fails with code 4003 each log a
    // warning and add nothing, so the count stays 2. The code of the last call can be read
    // afterwards.
    connector->tableInfo = Variant();
    lib.TableFields(names, 19, "y.");
    connector->ret = 4003;
    lib.TableFields(names, 27, "x.");
    EXPECT_EQ(names->count(), 2);
    EXPECT_EQ(lib.lastReturnCode(), 4003);
    EXPECT_THAT(lines(),
                ElementsAre(MatchesRegex("2\\|QLTellmar\\.CMLibrary\\.TableFields\\|.+"),
                            "2|QLTellmar.CMLibrary.TableFields|Error 4003 - Unknown error (GetTableInfo, Table 27)"));
}

}  // namespace
}  // namespace quellon::modules::testing
