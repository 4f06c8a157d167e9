// SaveData, the document marks and ClearCache on the update company: the
// writes in the order they reach the connector (a save's in one write of the
// ERP), read back from the store, and failures that write nothing.
#include "modules/support/value_text.h"
#include "modules/validation/tests/update_fixture.h"

namespace quellon::modules::testing {

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

class Save : public UpdateTest {};

// Customers, vendors and contacts use the same field numbers here, so one column list serves all
// three tables. Field 54 is the date the save stamps.
const std::vector<int32_t> PartnerCols = {1, 2, 3, 29, 54};

// The rows build on each other and must stay in this order: the vendor row's xRec, "New Name" with
// PU, is what the customer row before it wrote to V1.
TEST_F(Save, PartnersCarryTheirChangesOver) {
    struct Case {
        const char* what;
        int32_t table;
        Variant rec, xrec;
        int32_t contactOption;  // setup field 14
        std::vector<std::string> writes;
        std::vector<std::pair<int32_t, std::string>> stored;  // table, row of fields "1 2 3 29 54"
    };
    // Field 29 goes from a customer to its contact but not to the linked vendor: C1 changes from
    // SP to XX, CT1 gets XX and V1 keeps PU. A vendor passes it to neither, so V1 becomes YY while
    // CT1 and C1 stay XX. The names reach all three.
    const Case cases[] = {
        {"customer renamed: contact, then the linked vendor",
         18, recordArray(PartnerCols, {{"C1", "New Name", "NEW NAME", "XX", Variant()}}),
         recordArray(PartnerCols, {{"C1", "Old Name", "OLD NAME", "SP", Variant()}}), 1,
         {"PutRecords 18 [1:C1]", "PutRecords 5000 [5008:C1]", "PutRecords 23 [1:V1]"},
         {{18, "C1\tNew Name\tNEW NAME\tXX\t@"},
          {5000, "CT1\tNew Name\tNEW NAME\tXX\t@"},
          {23, "V1\tNew Name\tNEW NAME\tPU\t@"}}},
        {"vendor renamed: contact without 29, then the customer",
         23, recordArray(PartnerCols, {{"V1", "Vendor Name", "VENDOR NAME", "YY", Variant()}}),
         recordArray(PartnerCols, {{"V1", "New Name", "NEW NAME", "PU", Variant()}}), 1,
         {"PutRecords 23 [1:V1]", "PutRecords 5000 [5009:V1]", "PutRecords 18 [1:C1]"},
         {{23, "V1\tVendor Name\tVENDOR NAME\tYY\t@"},
          {5000, "CT1\tVendor Name\tVENDOR NAME\tXX\t@"},
          {18, "C1\tVendor Name\tVENDOR NAME\tXX\t@"}}},
        {"only the date differs: the customer alone, no setup read", 18,
         recordArray(PartnerCols, {{"C2", "Second", "SECOND", Variant(), "2021-01-01"}}),
         recordArray(PartnerCols, {{"C2", "Second", "SECOND", Variant(), Variant()}}), 1, {"PutRecords 18 [1:C2]"},
         {{18, "C2\tSecond\tSECOND\t\t@"}}},
        {"a Null beside a value is no change", 18,
         recordArray(PartnerCols, {{"C2", "Second", "SECOND", Variant(), Variant()}}),
         recordArray(PartnerCols, {{"C2", Variant::null(), "SECOND", Variant(), Variant()}}), 1, {"PutRecords 18 [1:C2]"}, {}},
        {"contact option 0: no contact, no vendor", 18,
         recordArray(PartnerCols, {{"C1", "Option Zero", "OPTION ZERO", "XX", Variant()}}),
         recordArray(PartnerCols, {{"C1", "New Name", "NEW NAME", "XX", Variant()}}), 0, {"PutRecords 18 [1:C1]"},
         {{18, "C1\tOption Zero\tOPTION ZERO\tXX\t@"}, {5000, "CT1\tVendor Name\tVENDOR NAME\tXX\t@"}}},
        {"no contact record: the customer alone", 18,
         recordArray(PartnerCols, {{"C2", "Renamed", "RENAMED", Variant(), Variant()}}),
         recordArray(PartnerCols, {{"C2", "Second", "SECOND", Variant(), Variant()}}), 1, {"PutRecords 18 [1:C2]"},
         {{18, "C2\tRenamed\tRENAMED\t\t@"}}},
        {"a record numbered '*' is the only one written", 18,
         recordArray(PartnerCols, {{"*", "Star Renamed", "STAR", Variant(), Variant()}}),
         recordArray(PartnerCols, {{"*", "Star", "STAR", Variant(), Variant()}}), 1, {"PutRecords 18 [1:'*']"},
         {{18, "*\tStar Renamed\tSTAR\t\t@"}, {18, "C1..C9\tRange\t\t\t"}}},
        {"a record numbered 'C1..C9' too", 18,
         recordArray(PartnerCols, {{"C1..C9", "Range Renamed", "RANGE", Variant(), Variant()}}),
         recordArray(PartnerCols, {{"C1..C9", "Range", "RANGE", Variant(), Variant()}}), 1,
         {"PutRecords 18 [1:'C1..C9']"}, {{18, "C1..C9\tRange Renamed\tRANGE\t\t@"}, {18, "C3\tThird\tTHIRD\t\t"}}},
        {"item stamped in 62", 27, recordArray({1, 3, 62}, {{"I1", "Item Saved", Variant()}}),
         recordArray({1, 3, 62}, {{"I1", "Item", Variant()}}), 1, {"PutRecords 27 [1:I1]"}, {}},
        {"resource stamped in 26", 156, recordArray({1, 3, 26}, {{"R1", "Resource Saved", Variant()}}),
         recordArray({1}, {{"R1"}}), 1, {"PutRecords 156 [1:R1]"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for each row, because it decides how far a change travels: with 0 the save stops
        // after the partner itself, even though C1 has both a contact and a linked vendor.
        setField(5007, 14, c.contactOption);
        forget();
        EXPECT_EQ(update("SaveData", {{"TableNo", c.table}, {"Rec", c.rec}, {"xRec", c.xrec}}), Variant(true))
            << description();
        // Compares order and number as well as content, so a write too many fails just like a
        // missing one.
        EXPECT_THAT(writes(), ElementsAreArray(c.writes));
        // Tied to the wording of the row's description: if that text is changed, this check is
        // skipped without any failure.
        if (std::string_view(c.what).starts_with("only the date")) {
            EXPECT_THAT(calls(), Not(Contains(::testing::HasSubstr("GetRecordCols 5007"))));
        }
        EXPECT_THAT(logged(), IsEmpty());
        for (const auto& [table, row] : c.stored) {
            std::string expected = row;
            // Stands for today's date in field 54, whatever date was sent: C2 is sent "2021-01-01"
            // and still stored with today's. A row without the mark expects the field as written,
            // so the empty one of 'C1..C9' shows that saving '*' did not touch it.
            if (const size_t at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, day);
            EXPECT_THAT(storeRows(table, "1 2 3 29 54"), Contains(expected));
        }
    }
    setField(5007, 14, 1);
    // The contact's save record leaves out its links: they stay as they were.
    EXPECT_THAT(storeRows(5000, "1 5008 5009"), Contains("CT1\tC1\tV1"));
    // Items and resources keep their stamp in fields of their own, 62 and 26, which the loop does
    // not read. Both were sent empty, so the date found here was set by the save.
    EXPECT_THAT(storeRows(27, "1 3 62"), Contains("I1\tItem Saved\t" + day));
    EXPECT_THAT(storeRows(156, "1 3 26"), Contains("R1\tResource Saved\t" + day));
}

// A write whose answer did not come may have been done, and the failure says so; any other failure
// of a save wrote nothing.
TEST_F(Save, AWriteWithoutAnAnswerFailsInDoubtAndAnyOtherAsNotDone) {
    // The same record serves as Rec and xRec: a header is written even when nothing in it differs,
    // so each save below does reach the failing write.
    const Variant header = recordArray({1, 3, 2}, {{1, "SO1", "C2"}});
    // Only 4006 leaves it open whether the write was done, and becomes XACT_E_INDOUBT. With 4000
    // and 4004 nothing was written, so E_FAIL tells the caller that the save was not done.
    for (const auto& [code, expected] : {std::pair{4006, XACT_E_INDOUBT}, std::pair{4000, E_FAIL}, std::pair{4004, E_FAIL}}) {
        forget();
        gateway->failOperation = "PutRecords";
        gateway->failTable = 36;
        gateway->failCode = code;
        EXPECT_EQ(update("SaveData", {{"TableNo", 36}, {"Rec", header}, {"xRec", header}}), Variant(false)) << code;
        // Must stop the test when there is no error object, because the next line reads through
        // it.
        ASSERT_TRUE(errorInfo()) << code;
        EXPECT_EQ(errorInfo()->code, expected) << code << ": " << description();
    }
    // The next save starts afresh: a failure before its write is no write in doubt.
    gateway->failOperation = "PutRecords";
    gateway->failCode = 4006;
    update("SaveData", {{"TableNo", 36}, {"Rec", header}, {"xRec", header}});
    // Table 0 is refused before any write. Were the doubt of the save above kept from one call to
    // the next, this failure would wrongly carry XACT_E_INDOUBT too.
    EXPECT_EQ(update("SaveData", {{"TableNo", 0}, {"Rec", header}, {"xRec", header}}), Variant(false));
    ASSERT_TRUE(errorInfo());
    EXPECT_EQ(errorInfo()->code, E_FAIL) << description();
}

TEST_F(Save, DocumentsLineByLineThenTheHeader) {
    const std::vector<int32_t> lineCols = {1, 3, 4, 6};
    const Variant header = recordArray({1, 3, 2}, {{1, "SO1", "C2"}});
    // Three lines: written in row order, the header last.
    forget();
    Variant lines = recordArray(lineCols, {{1, "SO1", 10000, "L1"}, {1, "SO1", 20000, "L2"}, {1, "SO1", 30000, "L3"}});
    EXPECT_EQ(update("SaveData", {{"TableNo", 36}, {"Rec", header}, {"xRec", header}, {"Lines", lines}}), Variant(true))
        << description();
    // The header comes last, after its lines in the order of their rows. Without versions in the
    // records, each line is a write of its own, found by its three key fields.
    EXPECT_THAT(writes(), ElementsAre("PutRecords 37 [1:1] [3:SO1] [4:10000]", "PutRecords 37 [1:1] [3:SO1] [4:20000]",
                                      "PutRecords 37 [1:1] [3:SO1] [4:30000]", "PutRecords 36 [1:1] [3:SO1]"));
    EXPECT_THAT(storeRows(37, "3 4 6"), ::testing::IsSupersetOf({"SO1\t10000\tL1", "SO1\t20000\tL2", "SO1\t30000\tL3"}));
    EXPECT_THAT(storeRows(36, "3 2"), Contains("SO1\tC2"));

    // Lines Empty, or only the row of field numbers: the header alone.
    for (const Variant& none : {Variant(), recordArray(lineCols, {})}) {
        // Both forms of no lines count as success, and the header is still written.
        forget();
        EXPECT_EQ(update("SaveData", {{"TableNo", 36}, {"Rec", header}, {"xRec", header}, {"Lines", none}}), Variant(true));
        EXPECT_THAT(writes(), ElementsAre("PutRecords 36 [1:1] [3:SO1]"));
    }

    // A line that does not exist refuses the whole write: nothing of it is written.
    forget();
    const std::string before = storeRows(37, "3 4 6").back();
    // Only the middle line, 25000, is missing from the store. The lines on either side of it exist
    // and the header changes its customer, so a save done in part would show in the checks below.
    lines = recordArray(lineCols, {{1, "SO1", 10000, "M1"}, {1, "SO1", 25000, "M2"}, {1, "SO1", 30000, "M3"}});
    EXPECT_EQ(update("SaveData", {{"TableNo", 36}, {"Rec", recordArray({1, 3, 2}, {{1, "SO1", "C1"}})}, {"xRec", header},
                                  {"Lines", lines}}),
              Variant(false));
    const std::string text = "Error 4001 - Exactly one record not found (PutRecordCols, Table 37)";
    EXPECT_EQ(description(), text);
    EXPECT_THAT(logged(), ElementsAre("3|QLTellmarValidate.Validate.UpdateRecordSet.SaveData.36|" + text));
    // All four writes reached the connector, the bad one included, and yet the store keeps L1, L3
    // and C2: they are accepted or refused together.
    EXPECT_THAT(writes(), ElementsAre("PutRecords 37 [1:1] [3:SO1] [4:10000]", "PutRecords 37 [1:1] [3:SO1] [4:25000]",
                                      "PutRecords 37 [1:1] [3:SO1] [4:30000]", "PutRecords 36 [1:1] [3:SO1]"));
    EXPECT_THAT(storeRows(37, "3 4 6"), Contains("SO1\t10000\tL1"));
    EXPECT_THAT(storeRows(37, "3 4 6"), Contains("SO1\t30000\tL3"));
    EXPECT_THAT(storeRows(36, "3 2"), Contains("SO1\tC2"));

    // One line by its row; row 0 writes nothing and logs nothing.
    forget();
    lines = recordArray(lineCols, {{1, "SO1", 10000, "N1"}, {1, "SO1", 20000, "N2"}});
    EXPECT_EQ(update("SaveData", {{"TableNo", 37}, {"Rec", lines}, {"xRec", lines}, {"RowNo", 2}}), Variant(true));
    EXPECT_THAT(writes(), ElementsAre("PutRecords 37 [1:1] [3:SO1] [4:20000]"));
    EXPECT_THAT(storeRows(37, "3 4 6"), Contains("SO1\t20000\tN2"));
    forget();
    // Row 0 is the row of field numbers and has nothing to save. The answer is Empty, which a
    // caller can tell from the true of a save and the false of a failure.
    EXPECT_TRUE(update("SaveData", {{"TableNo", 37}, {"Rec", lines}, {"xRec", lines}, {"RowNo", 0}}).isEmpty());
    EXPECT_THAT(writes(), IsEmpty());
    EXPECT_THAT(logged(), IsEmpty());
}

// A save or a post of a document whose header and lines carry the versions they were read at is one
// write: refused whole, with the label RecordChanged, once the ERP changed one of them since; a post
// saves what was changed and marks the order in that same write.
TEST_F(Save, ADocumentReadAtItsVersionsIsSavedAndMarkedOnlyWhileTheErpHoldsThem) {
    auto load = [&](int32_t table, std::vector<int32_t> fields) {
        // Asks for the version along with the fields. A save compares it only when the records
        // carry it, which is why the hand-made records of the other tests are written without that
        // check.
        fields.push_back(Validate::VersionField);
        std::vector<Variant> cols(fields.begin(), fields.end());
        return select("LoadData", {{"TableNo", table},
                                   {"Fields", makeArray(std::move(cols))},
                                   {"Filter", makeArray({makeArray({1, "1"}), makeArray({3, "SO1"})})}});
    };
    // A copy of the record with the value of a field in a row.
    auto with = [](Variant record, int32_t field, int32_t row, const Variant& value) {
        // The change goes into the parameter, so callers can go on using the loaded record, as
        // they do for xRec and for the later, outdated attempts.
        SafeArray& a = record.mutableArray();
        // Row 0 names the field of each column, and the bounds come from the array itself. A field
        // that is not among the columns leaves the record as it was.
        for (int32_t c = a.lbound(2); c <= a.ubound(2); ++c)
            if (a.at(0, c).toI4() == field) a.at(row, c) = value;
        return record;
    };
    const Variant header = load(36, {1, 3, 2}), lines = load(37, {1, 3, 4, 6});
    ASSERT_TRUE(header.isArray() && lines.isArray()) << description();
    forget();
    EXPECT_EQ(update("SaveData", {{"TableNo", 36}, {"Rec", header}, {"xRec", header}, {"Lines", with(lines, 6, 1, "V1")}}),
              Variant(true))
        << description();
    // With versions, the three lines go in one write found by the document's type and number, not
    // one write for each line as in the test before.
    EXPECT_THAT(writes(), ElementsAre("PutRecords 37 [1:1] [3:SO1]", "PutRecords 36 [1:1] [3:SO1]"));
    // Taken after the first save, because that is the state both refused attempts below must leave
    // behind.
    const std::string saved = snapshot({36, 37});
    EXPECT_THAT(storeRows(37, "3 4 6"), Contains("SO1\t10000\tV1"));

    // The same page's save and post again: the first line changed since. Nothing is written or marked.
    for (const char* command : {"SaveData", "PostOrder"}) {
        SCOPED_TRACE(command);
        forget();
        // The edits are in the second line and the header, while the line changed since is the
        // first. One outdated line is enough to refuse the whole document, even if the page did
        // not touch that line.
        const Variant r = update(command, {{"TableNo", 36}, {"DocNo", "SO1"}, {"Rec", with(header, 2, 1, "C1")},
                                           {"xRec", header}, {"Lines", with(lines, 6, 2, "V2")}});
        ASSERT_TRUE(r.isArray()) << description();
        // A conflict is answered with an array holding a label, not with false, so the caller can
        // tell it from a failure. The label is read at the array's lower bound.
        EXPECT_EQ(r.array().at(r.array().lbound(1)).toText(), "RecordChanged");
        EXPECT_EQ(snapshot({36, 37}), saved);
    }
    // Read again, the post saves its change and marks the order in one write.
    const Variant header2 = load(36, {1, 3, 2}), lines2 = load(37, {1, 3, 4, 6});
    forget();
    EXPECT_EQ(update("PostOrder", {{"TableNo", 36}, {"DocNo", "SO1"}, {"Rec", header2}, {"xRec", header2},
                                   {"Lines", with(lines2, 6, 2, "V2")}}),
              Variant(true))
        << description();
    // The last write is the mark: it sets field 50000 of the order just saved, after the lines and
    // the header.
    EXPECT_THAT(writes(), ElementsAre("PutRecords 37 [1:1] [3:SO1]", "PutRecords 36 [1:1] [3:SO1]",
                                      "PutRecords 36 [1:1] [3:SO1]"));
    EXPECT_THAT(storeRows(37, "3 4 6"), Contains("SO1\t20000\tV2"));
    EXPECT_THAT(storeRows(36, "1 3 50000"), Contains("1\tSO1\t1"));
    // The order is unmarked again: the marks' tests begin with it so.
    Variant ret;
    // Calls the connector directly, because the module's commands only set the mark. The arguments
    // are the table, the filter for type 1 and SO1, and the field with its value 0; the result
    // comes back in ret, where 0 means done.
    std::vector<Variant> unmark{36, makeArray({makeArray({1, "1"}), makeArray({3, "SO1"})}), recordArray({50000}, {{int32_t{0}}}),
                                Variant(), Variant::byRef(ret)};
    gateway->service->invokeByName("PutRecordCols", Method, unmark);
    EXPECT_EQ(ret.toI4(), 0);
}

TEST_F(Save, RefusalsWriteNothing) {
    const Variant customer = recordArray(PartnerCols, {{"C3", "Changed", "CHANGED", Variant(), Variant()}});
    const Variant was = recordArray(PartnerCols, {{"C3", "Third", "THIRD", Variant(), Variant()}});
    const Variant lines = recordArray({1, 3, 4}, {{1, "SO1", 10000}});
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, Variant>> params;
        const char* text;
        int32_t table;
    };
    // The first row sends sound records, but the vendor linked to C3 does not exist, so the
    // customer is refused too. The TableNo "18; 23" is not cut down to 18: it fails as a number,
    // and its log entry ends in 0.
    const Case cases[] = {
        {"the counterpart vendor is missing", {{"TableNo", 18}, {"Rec", customer}, {"xRec", was}},
         "Vendor No. 'V404' does not exist", 18},
        {"Rec not an array", {{"TableNo", 18}, {"Rec", "C1"}, {"xRec", was}}, "Parameter 'Rec' must be an array", 18},
        {"Rec of the field numbers only", {{"TableNo", 18}, {"Rec", recordArray({1, 2}, {})}, {"xRec", was}},
         "Parameter 'Rec' is not valid", 18},
        {"xRec not an array, also for an item", {{"TableNo", 27}, {"Rec", recordArray({1}, {{"I1"}})}},
         "Parameter 'xRec' must be an array", 27},
        {"no table: the records are checked first", {{"Rec", customer}, {"xRec", was}}, "Unexpected table '0'", 0},
        {"table 5000", {{"TableNo", 5000}, {"Rec", customer}, {"xRec", was}}, "Unexpected table '5000'", 5000},
        {"table not a number", {{"TableNo", "18; 23"}, {"Rec", customer}, {"xRec", was}},
         "Parameter 'TableNo' must be a number", 0},
        {"row beyond the last", {{"TableNo", 37}, {"Rec", lines}, {"xRec", lines}, {"RowNo", 2}},
         "Parameter 'RowNo' is beyond the last row of 'Rec'", 37},
        {"a line that does not exist", {{"TableNo", 37}, {"Rec", recordArray({1, 3, 4}, {{1, "SO1", 99999}})}, {"xRec", lines}, {"RowNo", 1}},
         "Error 4001 - Exactly one record not found (PutRecordCols, Table 37)", 37},
        {"Lines not an array", {{"TableNo", 36}, {"Rec", recordArray({1, 3}, {{1, "SO1"}})}, {"xRec", lines}, {"Lines", "x"}},
         "Parameter 'Lines' must be an array of lines", 36},
    };
    // Taken once before all the rows and compared once after them, so it covers every table a save
    // could reach, including the linked vendor and contact of a customer.
    const std::string before = snapshot({18, 23, 27, 36, 37, 5000});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        EXPECT_EQ(update("SaveData", c.params), Variant(false));
        EXPECT_EQ(description(), c.text);
        // SaveData logs the table number as the last part of the source, so the same failure can
        // be told apart by table. The marks log 0 there whatever the table.
        EXPECT_THAT(logged(), ElementsAre("3|QLTellmarValidate.Validate.UpdateRecordSet.SaveData." +
                                          std::to_string(c.table) + "|" + c.text));
    }
    EXPECT_EQ(snapshot({18, 23, 27, 36, 37, 5000}), before);
}

TEST_F(Save, CzechListsCarryTheRegistrationNumber) {
    // With this language, field 11700 travels with the name: REG-0 becomes REG-1 on the vendor VX,
    // then on its contact CTX and on the customer CX. It is set back to EN at the end.
    initList->add("LanguageVersion", "cz");
    const std::vector<int32_t> cols = {1, 2, 11700};
    forget();
    EXPECT_EQ(update("SaveData", {{"TableNo", 23}, {"Rec", recordArray(cols, {{"VX", "Czech Name", "REG-1"}})},
                                  {"xRec", recordArray(cols, {{"VX", "With contact", "REG-0"}})}}),
              Variant(true))
        << description();
    EXPECT_THAT(writes(), ElementsAre("PutRecords 23 [1:VX]", "PutRecords 5000 [5009:VX]", "PutRecords 18 [1:CX]"));
    EXPECT_THAT(storeRows(5000, "1 11700"), Contains("CTX\tREG-1"));
    EXPECT_THAT(storeRows(18, "1 11700"), Contains("CX\tREG-1"));
    initList->add("LanguageVersion", "EN");
}

class Marks : public UpdateTest {};

TEST_F(Marks, DocumentsMarkedForTheErp) {
    // Table 37 gets a value that is not a number and table 38 none at all, for the two different
    // messages below. The fixture sets table 36 to 50000, the field the marks are written to.
    initList->add("Table37ToProcessField", "field 5");
    struct Case {
        const char* command;
        Variant table;
        Variant docNo;
        const char* text;  // "" on success
        const char* marked;  // the documents with field 50000 set afterwards, "type\tno" joined by ","
    };
    // The marks add up from row to row, so each row also shows that the earlier ones stayed. The
    // command chooses the document type: MakeOrder 0, PostOrder 1 and PostCMemo 3. PostOrder
    // therefore does not find the quote SQ1, and 'SO*' is a plain number, not a filter that would
    // find SO1.
    const Case cases[] = {
        {"MakeOrder", 36, "SQ1", "", "\tSQ1"},
        {"PostOrder", 36, "SQ1", "Error 4001 - Exactly one record not found (PutRecordCols, Table 36)", "\tSQ1"},
        {"PostOrder", 36, "SO*", "Error 4001 - Exactly one record not found (PutRecordCols, Table 36)", "\tSQ1"},
        {"PostOrder", 36, "SO1", "", "\tSQ1,1\tSO1"},
        {"PostCMemo", 36, "SC1", "", "\tSQ1,1\tSO1,3\tSC1"},
        {"MakeOrder", 38, "PO1", "You must specify parameter 'Table38ToProcessField' in ini file", "\tSQ1,1\tSO1,3\tSC1"},
        {"MakeOrder", 37, "SQ1", "Init value 'Table37ToProcessField' must be a number", "\tSQ1,1\tSO1,3\tSC1"},
        {"MakeOrder", Variant(), "SQ1", "Parameter 'TableNo' must not be empty", "\tSQ1,1\tSO1,3\tSC1"},
        {"PostOrder", 36, "   ", "Parameter 'DocNo' must not be empty", "\tSQ1,1\tSO1,3\tSC1"},
        {"PostOrder", 36, Variant(), "Parameter 'DocNo' must not be empty", "\tSQ1,1\tSO1,3\tSC1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + textOf(c.docNo));
        forget();
        const Variant r = update(c.command, {{"TableNo", c.table}, {"DocNo", c.docNo}});
        // An empty expected text means success, so the expected answer is true just when no error
        // text is given.
        EXPECT_EQ(r, Variant(!*c.text));
        EXPECT_EQ(description(), c.text);
        if (*c.text) {
            std::vector<std::string> lines;
            // An init value that is not set is also reported by the library.
            if (textOf(c.table) == "38") lines.push_back("2|QLTellmarValidate.CMLibrary.GetVal|Value 'Table38ToProcessField' is not set");
            lines.push_back(std::string("3|QLTellmarValidate.Validate.UpdateRecordSet.") + c.command + ".0|" + c.text);
            EXPECT_THAT(logged(), ElementsAreArray(lines));
        } else {
            EXPECT_THAT(logged(), IsEmpty());
        }
        std::string marked;
        for (const std::string& row : storeRows(36, "1 3 50000"))
            if (row.ends_with("\t1")) marked += (marked.empty() ? "" : ",") + row.substr(0, row.size() - 2);
        EXPECT_EQ(marked, c.marked);
    }
}

// Only a post takes the order its page showed: a quote made into an order, or a credit memo, is
// marked alone whatever else is sent. A post that fails is logged as any mark is, saved with it or not.
TEST_F(Marks, OnlyAPostSavesWhatItMarks) {
    // The stored quote has customer C1. Sending C2 makes it visible whether a command saved the
    // record or only marked it.
    const Variant quote = recordArray({1, 3, 2}, {{0, "SQ1", "C2"}});
    forget();
    EXPECT_EQ(update("MakeOrder", {{"TableNo", 36}, {"DocNo", "SQ1"}, {"Rec", quote}, {"xRec", quote}}), Variant(true))
        << description();
    EXPECT_THAT(writes(), ElementsAre("PutRecords 36 [1:0] [3:SQ1]"));
    // Still C1 with the mark set: MakeOrder ignored the record that was sent.
    EXPECT_THAT(storeRows(36, "1 3 2 50000"), Contains("\tSQ1\tC1\t1"));
    const std::string before = snapshot({36, 37});
    forget();
    const std::string text = "Error 4001 - Exactly one record not found (PutRecordCols, Table 36)";
    // A post looks for type 1 and SQ1 is of type 0, so its mark finds no record. As the save and
    // the mark are one write, the customer C2 is refused with it.
    EXPECT_EQ(update("PostOrder", {{"TableNo", 36}, {"DocNo", "SQ1"}, {"Rec", quote}, {"xRec", quote}}), Variant(false));
    EXPECT_EQ(description(), text);
    EXPECT_THAT(logged(), ElementsAre("3|QLTellmarValidate.Validate.UpdateRecordSet.PostOrder.0|" + text));
    EXPECT_EQ(snapshot({36, 37}), before) << "the quote's customer is not saved without its mark";
    // The quote is unmarked again: the marks' tests begin with it so.
    Variant ret;
    std::vector<Variant> unmark{36, makeArray({makeArray({1, "0"}), makeArray({3, "SQ1"})}), recordArray({50000}, {{int32_t{0}}}),
                                Variant(), Variant::byRef(ret)};
    gateway->service->invokeByName("PutRecordCols", Method, unmark);
    EXPECT_EQ(ret.toI4(), 0);
}

TEST_F(Marks, ClearCache) {
    setField(50000, 11, 1);
    forget();
    EXPECT_EQ(update("clearcache", {}), Variant(true));
    // Clearing the cache is one write to the user's own record, found by login name, which empties
    // field 11.
    EXPECT_THAT(writes(), ElementsAre("PutRecordCols 50000 [1:jdoe]"));
    EXPECT_THAT(storeRows(50000, "1 11"), ElementsAre("jdoe\t"));

    logIn(" ");
    // Both the login and the table number are wrong now. The message names the login, so that is
    // checked first and the setting is not reached.
    initList->add("Webusers", "not a number");
    forget();
    EXPECT_EQ(update("ClearCache", {}), Variant(false));
    EXPECT_EQ(description(), "'Login name' cannot be empty in user informations");
    EXPECT_THAT(writes(), IsEmpty());
    // Put back because Webusers names the table that holds the user records.
    initList->add("Webusers", "50000");
}

}  // namespace
}  // namespace quellon::modules::testing
