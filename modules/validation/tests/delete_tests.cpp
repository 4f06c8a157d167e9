// DeleteData on the update company: every dependant check's refusal, the
// links cleared and the delete lists carried out in order, read back from
// the store, and failures that stop the run where they happen.
#include "modules/support/value_text.h"
#include "modules/validation/tests/update_fixture.h"

namespace quellon::modules::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

// On a company of its own: what it deletes stays deleted for the program's other tests.
class Delete : public UpdateTest {
protected:
    Delete() { company = "Del"; }
    // Hands back DeleteData's raw result: true when the deletion was carried out, an array with a
    // label when it is refused, the text "onDelete" when it fails, and empty for row 0. RowNo
    // counts from 1 and picks a line out of Rec; the other records leave it empty.
    Variant remove(int32_t table, const Variant& rec, const Variant& rowNo = {}) {
        return update("DeleteData", {{"TableNo", table}, {"Rec", rec}, {"RowNo", rowNo}});
    }
    static Variant numbered(const char* no) { return recordArray({1, 2}, {{no, "x"}}); }
    static Variant document(int32_t type, const char* no) { return recordArray({1, 3}, {{type, no}}); }
    // A document's lines as a form holds them.
    static Variant lines(std::vector<std::vector<Variant>> rows) {
        // Fields 71 and 72 name the linked order and its line. A value other than zero in 58 or
        // 5495 makes DeleteData refuse the line, as the rows of DependantsRefuse show.
        return recordArray({1, 3, 4, 58, 71, 72, 5495}, rows);
    }
};

TEST_F(Delete, DependantsRefuse) {
    struct Case {
        int32_t table;
        Variant rec, rowNo;
        const char* label;
        const char* pending;
    };
    const Case cases[] = {
        {18, numbered("CA"), {}, "onDelete_18-A", "CA||||||||"},  // its open entry would refuse with B too
        {18, numbered("CB"), {}, "onDelete_18-B", "CB||||||||"},
        {18, numbered("CC"), {}, "onDelete_18-C", "CC||||||||"},
        {18, numbered("CD"), {}, "onDelete_18-D", "CD||||||||"},
        {23, numbered("VA"), {}, "onDelete_23-A", "VA||||||||"},
        {23, numbered("VB"), {}, "onDelete_23-B", "VB||||||||"},
        {23, numbered("VC"), {}, "onDelete_23-C", "VC||||||||"},
        {27, numbered("IA"), {}, "onDelete_32-A", "IA||||||||"},
        {27, numbered("IB"), {}, "onDelete_32-B", "IB||||||||"},
        {27, numbered("IC"), {}, "onDelete_32-C", "IC||||||||"},
        {27, numbered("ID"), {}, "onDelete_32-D", "ID||||||||"},
        {27, numbered("IE"), {}, "onDelete_32-E", "IE||||||||"},
        {27, numbered("IF"), {}, "onDelete_32-F", "IF||||||||"},
        {27, numbered("IG"), {}, "onDelete_32-G", "IG||||||||"},
        {156, numbered("RA"), {}, "onDelete_156-A", "RA||||||||"},
        {156, numbered("RB"), {}, "onDelete_156-B", "RB||||||||"},
        {36, document(1, "SOA"), {}, "onDelete_36-A", "||||||||"},
        {36, document(1, "SOB"), {}, "onDelete_36-B", "||||||||"},
        {36, document(1, "SOC"), {}, "onDelete_36-C", "||||||||"},
        {38, document(1, "POA"), {}, "onDelete_38-A", "||||||||"},
        {38, document(1, "POB"), {}, "onDelete_38-B", "||||||||"},
        {37, lines({{1, "SO1", 10000, 0, "", 0, 0}, {1, "SO1", 20000, 0, "PO1", 10000, 0}}), 2, "onDelete_37-C",
         "||||||||"},
        {37, lines({{1, "SO1", 20000, 1, "PO1", 10000, 0}}), 1, "onDelete_37-A", "||||||||"},
        {37, lines({{1, "SO1", 20000, Variant(), "", Variant(), 3}}), 1, "onDelete_37-B", "||||||||"},
        {39, lines({{1, "PO1", 10000, 2, "SO1", 10000, 0}}), 1, "onDelete_39-A", "||||||||"},
        {39, lines({{1, "PO1", 10000, 0, "SO1", 10000, 1}}), 1, "onDelete_39-B", "||||||||"},
    };
    const std::string before = snapshot({18, 23, 27, 156, 36, 37, 38, 39, 5000});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        forget();
        const Variant r = remove(c.table, c.rec, c.rowNo);
        ASSERT_TRUE(r.isArray()) << description();
        EXPECT_EQ(r.array().at(0).toText(), c.label);
        EXPECT_EQ(pendingOf(r.array().at(1)), c.pending);
        EXPECT_THAT(writes(), IsEmpty());
        EXPECT_THAT(logged(), IsEmpty());
        // A refusal is an answer and not an error, so it leaves neither a log entry nor a
        // description.
        EXPECT_EQ(description(), "");
    }
    EXPECT_EQ(snapshot({18, 23, 27, 156, 36, 37, 38, 39, 5000}), before);
    // The first check looks from the first open period on.
    forget();
    remove(18, numbered("CA"));
    // The date is matched by its operator and year alone, so the test does not depend on how the
    // filter writes the rest.
    EXPECT_THAT(calls(), Contains(::testing::MatchesRegex("GetRecordCols 21 \\[3:CA\\] \\[4:>=.*2025.*\\]")));
}

TEST_F(Delete, DeleteListsInOrder) {
    struct Case {
        const char* what;
        int32_t table;
        Variant rec, rowNo;
        std::vector<std::string> writes;
    };
    const Case cases[] = {
        {"customer with a contact: the link cleared first", 18, numbered("CX"), {},
         {"PutRecordCols 5000 [1:CTX]", "DeleteRecordset 97 [1:1] [2:CX]", "DeleteRecordset 287 [1:CX]",
          "DeleteRecordset 222 [1:CX]", "DeleteRecordset 18 [1:CX]"}},
        {"customer numbered 'C1..C9'", 18, numbered("C1..C9"), {},
         {"DeleteRecordset 97 [1:1] [2:'C1..C9']", "DeleteRecordset 287 [1:'C1..C9']", "DeleteRecordset 222 [1:'C1..C9']",
          "DeleteRecordset 18 [1:'C1..C9']"}},
        {"customer numbered '*'", 18, numbered("*"), {},
         {"DeleteRecordset 97 [1:1] [2:'*']", "DeleteRecordset 287 [1:'*']", "DeleteRecordset 222 [1:'*']",
          "DeleteRecordset 18 [1:'*']"}},
        {"vendor", 23, numbered("VX"), {},
         {"PutRecordCols 5000 [1:CTX]", "DeleteRecordset 97 [1:2] [2:VX]", "DeleteRecordset 288 [1:VX]",
          "DeleteRecordset 224 [1:VX]", "DeleteRecordset 23 [1:VX]"}},
        {"item", 27, numbered("IX"), {},
         {"DeleteRecordset 97 [1:3] [2:IX]", "DeleteRecordset 99 [1:IX]", "DeleteRecordset 28 [1:IX]",
          "DeleteRecordset 30 [1:IX]", "DeleteRecordset 5404 [1:IX]", "DeleteRecordset 5401 [2:IX]",
          "DeleteRecordset 90 [1:IX]", "DeleteRecordset 279 [1:2] [2:IX]", "DeleteRecordset 280 [1:2] [2:IX]",
          "DeleteRecordset 27 [1:IX]"}},
        {"resource", 156, numbered("RX"), {},
         {"DeleteRecordset 160 [2:RX]", "DeleteRecordset 202 [1:0] [2:RX]", "DeleteRecordset 201 [2:0] [3:RX]",
          "DeleteRecordset 97 [1:4] [2:RX]", "DeleteRecordset 279 [1:3] [2:RX]", "DeleteRecordset 280 [1:3] [2:RX]",
          "DeleteRecordset 156 [1:RX]"}},
        {"sales line 2 of 3 and the line attached to it", 37,
         lines({{1, "SO1", 10000, 0, "", 0, 0}, {1, "SO1", 20000, 0, "", 0, 0}, {1, "SO1", 30000, 0, "", 0, 0}}), 2,
         {"DeleteRecordset 37 [1:1] [3:SO1] [80:20000]", "DeleteRecordset 37 [1:1] [3:SO1] [4:20000]"}},
        {"sales header", 36, document(1, "SO1"), {},
         {"DeleteRecordset 37 [1:1] [3:SO1]", "DeleteRecordset 44 [1:1] [2:SO1]", "DeleteRecordset 36 [1:1] [3:SO1]"}},
        {"purchase header: the sales lines its lines name lose the link", 38, document(1, "PO1"), {},
         {"PutRecordCols 37 [1:1] [3:SOX] [4:10000]", "PutRecordCols 37 [1:1] [3:SOX] [4:20000]",
          "DeleteRecordset 39 [1:1] [3:PO1]", "DeleteRecordset 43 [1:1] [2:PO1]", "DeleteRecordset 38 [1:1] [3:PO1]"}},
        {"purchase line that names a sales line", 39, lines({{1, "POX", 10000, 0, "SOC", 10000, 0}}), 1,
         {"PutRecordCols 37 [1:1] [3:SOC] [4:10000]", "DeleteRecordset 39 [1:1] [3:POX] [80:10000]",
          "DeleteRecordset 39 [1:1] [3:POX] [4:10000]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        EXPECT_EQ(remove(c.table, c.rec, c.rowNo), Variant(true)) << description();
        EXPECT_THAT(writes(), ElementsAreArray(c.writes));
        EXPECT_THAT(logged(), IsEmpty());
    }
    EXPECT_THAT(storeRows(5000, "1 5008 5009"), Contains("CTX\t\t"));
    // The full list shows that the quoted numbers took nobody else along: C1, C2 and C3 are still
    // there.
    EXPECT_THAT(storeRows(18, "1"), ElementsAre("C1", "C2", "C3", "CA", "CB", "CC", "CD", "CY"));
    // The next test deletes this row of CY, and deletions last from test to test, so this one has
    // to run before it.
    EXPECT_THAT(storeRows(97, "1 2"), ElementsAre("1\tCY"));
    EXPECT_THAT(storeRows(23, "1"), Not(Contains("VX")));
    EXPECT_THAT(storeRows(27, "1"), Not(Contains("IX")));
    EXPECT_THAT(storeRows(156, "1"), Not(Contains("RX")));
    EXPECT_THAT(storeRows(36, "3"), Not(Contains("SO1")));
    // The tab ends the number, so an order whose number merely begins with SO1 would not count.
    EXPECT_THAT(storeRows(37, "3 4"), Not(Contains(::testing::StartsWith("SO1\t"))));
    EXPECT_THAT(storeRows(44, "2"), ElementsAre("SOX"));
    EXPECT_THAT(storeRows(38, "3"), Not(Contains("PO1")));
    // These sales lines outlive the purchase documents that were linked to them; what they lose is
    // the link in 71 and 72.
    EXPECT_THAT(storeRows(37, "3 4 71 72"), ::testing::IsSupersetOf({"SOX\t10000\t\t", "SOX\t20000\t\t", "SOC\t10000\t\t"}));
    EXPECT_THAT(storeRows(39, "3"), Not(Contains("POX")));

    // Row 0 of a line deletes nothing and is no error.
    forget();
    // Row 0 of a record array holds the field numbers, so there is no line to delete and the
    // gateway is not called.
    EXPECT_TRUE(remove(37, lines({{1, "SOX", 10000, 0, "", 0, 0}}), 0).isEmpty());
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(Delete, FailuresStopWhereTheyHappen) {
    struct Case {
        const char* what;
        int32_t table;
        Variant rec, rowNo;
        const char* text;
        const char* failOperation;
        int32_t failTable;
        std::vector<std::string> writes;
    };
    // Bad parameters stop the run before the first write. In the GONE row the link is taken from
    // Rec and cleared before any deletion, so when that fails the two deletions of the purchase
    // line do not start. In the last row tables 97 and 287 are done when 222 fails, and nothing is
    // rolled back.
    const Case cases[] = {
        {"Rec of the field numbers only", 18, recordArray({1}, {}), {}, "Parameter 'Rec' is not valid", "", 0, {}},
        {"Rec not an array", 18, "CY", {}, "Parameter 'Rec' must be an array", "", 0, {}},
        {"table 5000", 5000, numbered("CY"), {}, "Unexpected table '5000'", "", 0, {}},
        {"row beyond the last", 37, lines({{1, "SOX", 10000, 0, "", 0, 0}}), 2,
         "Parameter 'RowNo' is beyond the last row of 'Rec'", "", 0, {}},
        {"the sales line a purchase line names is gone", 39, lines({{1, "POX", 10000, 0, "GONE", 10000, 0}}), 1,
         "Error 4001 - Exactly one record not found (PutRecordCols, Table 37)", "", 0,
         {"PutRecordCols 37 [1:1] [3:GONE] [4:10000]"}},
        {"a check's read fails", 18, numbered("CY"), {}, "Error 4000 - Unknown error (GetRecordCols, Table 300)",
         "GetRecordCols", 300, {}},
        {"the third deletion fails: the first two stay done", 18, numbered("CY"), {},
         "Error 4000 - Unknown error (DeleteRecordset, Table 222)", "DeleteRecordset", 222,
         {"DeleteRecordset 97 [1:1] [2:CY]", "DeleteRecordset 287 [1:CY]", "DeleteRecordset 222 [1:CY]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gateway->failOperation = c.failOperation;
        gateway->failTable = c.failTable;
        gateway->failCode = 4000;
        forget();
        EXPECT_EQ(remove(c.table, c.rec, c.rowNo), Variant("onDelete"));
        gateway->failOperation.clear();
        EXPECT_EQ(description(), c.text);
        EXPECT_THAT(logged(), ElementsAre("3|QLTellmarValidate.Validate.UpdateRecordSet.DeleteData." +
                                          std::to_string(c.table) + "|" + c.text));
        // The write that failed is in the list too, as its last entry; what matters is that none
        // comes after it.
        EXPECT_THAT(writes(), ElementsAreArray(c.writes));
    }
    // CY is left half deleted: its row in 287 is gone, while those in 222 and 18 remain because
    // the run stopped at 222.
    EXPECT_THAT(storeRows(18, "1"), Contains("CY"));
    EXPECT_THAT(storeRows(287, "1"), Not(Contains("CY")));
    EXPECT_THAT(storeRows(222, "1"), Contains("CY"));
    EXPECT_THAT(storeRows(39, "3"), Not(Contains("POX")));
}

// A line deleted with the header its page showed goes, with the lines attached to it, in one write
// that compares the order as that page showed it: refused whole once another user saved a line since.
TEST_F(Delete, ALineGoesOnlyFromTheDocumentAsItsPageShowedIt) {
    // Adds the version field as a last column, so that the rows carry what DeleteData needs to
    // tell whether the store has changed since they were read.
    auto load = [&](int32_t table, std::vector<Variant> fields) {
        fields.emplace_back(Validate::VersionField);
        return select("LoadData", {{"TableNo", table},
                                   {"Fields", makeArray(std::move(fields))},
                                   {"Filter", makeArray({makeArray({1, "1"}), makeArray({3, "SOX"})})}});
    };
    auto removeShown = [&](const Variant& shown) {
        return update("DeleteData", {{"TableNo", 37}, {"Rec", shown}, {"RowNo", 2}, {"Header", load(36, {1, 3})}});
    };
    const Variant shown = load(37, {1, 3, 4, 58, 71, 72, 5495});
    // Row 0 holds the field numbers, so an upper bound of 2 means two lines. RowNo 2 needs the
    // second one.
    ASSERT_TRUE(shown.isArray() && shown.array().ubound(1) == 2) << description();
    // Another user saves the other line meanwhile.
    Variant ret;
    std::vector<Variant> save{37, makeArray({makeArray({1, "1"}), makeArray({3, "SOX"}), makeArray({4, "10000"})}),
                              recordArray({11}, {{"Saved meanwhile"}}), Variant(), Variant::byRef(ret)};
    gateway->service->invokeByName("PutRecordCols", Method, save);
    // The service reports its code through the last argument, by reference. Without a save that
    // succeeded, the refusal below would prove nothing.
    ASSERT_EQ(ret.toI4(), 0);
    // Taken after the other user's save, so the comparison below also shows that the refused
    // deletion left that save alone.
    const std::string before = snapshot({36, 37});
    forget();
    const Variant r = removeShown(shown);
    ASSERT_TRUE(r.isArray()) << description();
    EXPECT_EQ(r.array().at(0).toText(), "RecordChanged");
    // These four entries belong to one write, and none of them took effect. The first two cover
    // the header and the order's lines, the last two the attached lines and the line itself.
    EXPECT_THAT(writes(), ElementsAre("PutRecords 36 [1:1] [3:SOX]", "PutRecords 37 [1:1] [3:SOX]",
                                      "PutRecords 37 [1:1] [3:SOX] [80:20000]", "PutRecords 37 [1:1] [3:SOX] [4:20000]"));
    EXPECT_EQ(snapshot({36, 37}), before);
    // From a page that shows the order as it stands, the line goes.
    EXPECT_EQ(removeShown(load(37, {1, 3, 4, 58, 71, 72, 5495})), Variant(true)) << description();
    EXPECT_THAT(storeRows(37, "3 4 11"), Contains("SOX\t10000\tSaved meanwhile"));
    EXPECT_THAT(storeRows(37, "3 4"), Not(Contains("SOX\t20000")));
    // Covers both deletions, the refused one included: a changed record is reported to the caller
    // and not logged.
    EXPECT_THAT(logged(), IsEmpty());
}

}  // namespace
}  // namespace quellon::modules::testing
