// The library's C interface: the ordinal table, and errors reported through the
// two callbacks exactly where the ERP reports them.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "errors.h"
#include "tests/cfront_client.h"
#include "tests/test_support.h"

namespace quellon::erp::test {
namespace {

// Drives the client library against a server holding two records in table 1 and checks the codes
// and texts that its callbacks leave in the client's error list. Plain reads and writes go through
// the client's compound methods, which return a code; where single calls or their order matter, a
// test fetches the entry points by ordinal and looks at the last error. The client is shared by
// the whole process, so the fixture clears the error list at the start and closes the connection
// at the end. The test of the codes themselves needs no server and compares them with the README.
class CFrontApiTest : public ::testing::Test {
protected:
    CFrontApiTest() : server_(kSampleSchema, "api"), c_(CFrontClient::get()) {
        // The first line of the loaded text gives the field numbers and each further line one
        // record, separated by tabs.
        server_.load(1, "1\t2\t3\nA\tŽluťoučký\t1.5\nB\tplain\t2\n");
        c_.clearErrors();
    }
    // The body runs before server_ is destroyed, so the connection ends while the server still
    // exists.
    ~CFrontApiTest() override { c_.close(); }
    bool open() { return c_.open("api", "USER", "Secret", "Main"); }
    // An empty list gives 0, which no code can be, so a check for an expected error fails instead
    // of reading past the list.
    int32_t lastCode() const { return c_.errors.empty() ? 0 : c_.errors.back().code; }

    TestServer server_;
    CFrontClient& c_;
};

TEST_F(CFrontApiTest, EveryOrdinalFromOneTo111AnswersAnAddress) {
    for (int i = 1; i <= CF_LAST_ORDINAL; ++i) EXPECT_NE(c_.proc(i), nullptr) << i;
    EXPECT_EQ(c_.proc(0), nullptr);
    // One past the last ordinal; a longer table needs this number changed along with the constant.
    EXPECT_EQ(c_.proc(112), nullptr);
    // Distinct stubs, so that each names its own ordinal.
    EXPECT_NE(c_.proc(7), c_.proc(8));
}

TEST_F(CFrontApiTest, AnOrdinalNoCallerUsesReportsAnError) {
    for (int ordinal : {7, 8, 11, 111}) {
        c_.clearErrors();
        c_.fn<void (*)()>(ordinal)();
        ASSERT_EQ(c_.errors.size(), 1u) << ordinal;
        EXPECT_EQ(c_.errors[0].code, static_cast<int32_t>(ErrorCode::Unsupported));
        // The text must name the ordinal in decimal, the only hint a caller gets of which entry
        // point was meant.
        EXPECT_NE(c_.errors[0].text.find(std::to_string(ordinal)), std::string::npos);
    }
}

TEST_F(CFrontApiTest, ReportsUnknownServerCompanyAndRefusedLogin) {
    EXPECT_FALSE(c_.open("nosuchserver", "USER", "Secret", "Main"));
    EXPECT_EQ(lastCode(), static_cast<int32_t>(ErrorCode::UnknownServer));
    // A path that would lead to the same name is refused as an unknown server too.
    EXPECT_FALSE(c_.open("../api", "USER", "Secret", "Main"));
    EXPECT_EQ(lastCode(), static_cast<int32_t>(ErrorCode::UnknownServer));
    // A failed open() gives nothing back by itself, so each attempt that may have got as far as
    // connecting is closed before the next.
    c_.close();
    c_.clearErrors();
    EXPECT_FALSE(c_.open("api", "USER", "wrong", "Main"));
    EXPECT_EQ(lastCode(), static_cast<int32_t>(ErrorCode::LoginRefused));
    c_.close();
    EXPECT_FALSE(c_.open("api", "USER", "Secret", "Nope"));
    EXPECT_EQ(lastCode(), static_cast<int32_t>(ErrorCode::UnknownCompany));
    c_.close();
    c_.clearErrors();
    EXPECT_TRUE(open());
    EXPECT_TRUE(c_.errors.empty());
}

TEST_F(CFrontApiTest, ReportsUnknownTablesFieldsAndBadFilters) {
    ASSERT_TRUE(open());
    std::vector<Cell> row;
    // The compound methods return the library's own code, so the result can be compared with
    // ErrorCode directly.
    EXPECT_EQ(c_.getRecordCols(99, {}, {1}, "-", row), static_cast<int>(ErrorCode::UnknownTable));
    EXPECT_EQ(c_.getRecordCols(1, {{77, "x"}}, {1}, "-", row), static_cast<int>(ErrorCode::UnknownField));
    // Columns are looked at only after a record was found, so this case needs the empty filter
    // list that matches a record.
    EXPECT_EQ(c_.getRecordCols(1, {}, {77}, "-", row), static_cast<int>(ErrorCode::UnknownField));
    EXPECT_EQ(c_.getRecordCols(1, {{3, "1..2..3"}}, {1}, "-", row), static_cast<int>(ErrorCode::BadFilter));
    // The last argument is the key: the same unknown field is refused as filter, as column and as
    // key field.
    EXPECT_EQ(c_.getRecordCols(1, {{1, "A"}}, {1}, "-", row, {77}), static_cast<int>(ErrorCode::UnknownField));
    ASSERT_FALSE(c_.errors.empty());
    EXPECT_EQ(c_.errors.back().group, 11);  // the message callback's first code is the group
    EXPECT_EQ(c_.errors.back().code >> 16, 11);
}

// Callers tell the library's codes from their own by size alone, so every code
// must stay above 0xFFFF, and the README's table is what they go by.
TEST(ErrorCodes, AreAbove16BitsWithTheGroupOnTopUniqueAndDocumented) {
    const std::string readme = readFile(ERP_README);
    std::set<int32_t> seen;
    for (ErrorCode code : allErrorCodes) {
        ErpError e(code, "");
        const int32_t n = e.number();
        EXPECT_GT(static_cast<uint32_t>(n), 0xFFFFu) << n;
        // A code of group 11 with the own number 1101 would be 0x000B044D: the low half is 1101,
        // and 1101 / 100 gives 11 again.
        EXPECT_EQ(e.group(), (n & 0xFFFF) / 100) << "the own number starts with its group: " << n;
        EXPECT_TRUE(seen.insert(n).second) << "given twice: " << n;
        char row[48];
        // The leading newline ties the match to the start of a table row; the failure message
        // skips it with row + 1.
        std::snprintf(row, sizeof row, "\n| 0x%08X | %d | ", static_cast<unsigned>(n), n);
        EXPECT_NE(readme.find(row), std::string::npos) << "not in the README: " << row + 1;
    }
    size_t rows = 0;
    // The loop above finds a row for each code; equal counts here also rule out surplus rows.
    // Stepping at by one keeps find from returning the same row again.
    for (size_t at = 0; (at = readme.find("\n| 0x", at)) != std::string::npos; ++at) ++rows;
    EXPECT_EQ(rows, seen.size()) << "the README lists a code that does not exist";
}

TEST_F(CFrontApiTest, ASearchThatFindsNothingIsAnErrorUnlessAllowed) {
    ASSERT_TRUE(open());
    HTABLE t = nullptr;
    c_.fn<CFrontOpenTable_t>(CF_OPEN_TABLE)(&t, 1);
    HREC r = c_.fn<CFrontAllocRecord_t>(CF_ALLOC_RECORD)(t);
    c_.fn<CFrontSetFilter_t>(CF_SET_FILTER)(t, 1, "nothing", 0);
    auto find = c_.fn<CFrontFindRecord_t>(CF_FIND_RECORD);
    c_.clearErrors();
    c_.fn<CFrontAllowError_t>(CF_ALLOW_ERROR)(CF_ALLOW_ERROR_KEY);
    EXPECT_EQ(find(t, r, "-"), 0);
    EXPECT_TRUE(c_.errors.empty());
    EXPECT_EQ(find(t, r, "-"), 0);  // the permission covered one search only
    EXPECT_EQ(lastCode(), static_cast<int32_t>(ErrorCode::RecordNotFound));
    c_.clearErrors();
    // Any number but the agreed key gives no permission, so the search reports its error as usual.
    c_.fn<CFrontAllowError_t>(CF_ALLOW_ERROR)(12345);
    EXPECT_EQ(find(t, r, "+"), 0);
    EXPECT_EQ(lastCode(), static_cast<int32_t>(ErrorCode::RecordNotFound));
    c_.fn<CFrontFreeRecord_t>(CF_FREE_RECORD)(r);
    c_.fn<CFrontCloseTable_t>(CF_CLOSE_TABLE)(t);
}

TEST_F(CFrontApiTest, ReportsDuplicatesAndWritesOutsideATransaction) {
    ASSERT_TRUE(open());
    HTABLE t = nullptr;
    c_.fn<CFrontOpenTable_t>(CF_OPEN_TABLE)(&t, 1);
    HREC r = c_.fn<CFrontAllocRecord_t>(CF_ALLOC_RECORD)(t);
    // Filling the record buffer needs no transaction; only the calls that reach the table do.
    ASSERT_TRUE(c_.cellToField(t, r, 1, std::string("a")));
    c_.clearErrors();
    c_.fn<CFrontInsertRecord_t>(CF_INSERT_RECORD)(t, r);
    EXPECT_EQ(lastCode(), static_cast<int32_t>(ErrorCode::WriteOutsideTransaction));
    c_.fn<CFrontLockTable_t>(CF_LOCK_TABLE)(t, 1);
    EXPECT_EQ(lastCode(), static_cast<int32_t>(ErrorCode::NoTransaction));
    c_.fn<CFrontBeginWriteTransaction_t>(CF_BEGIN_WRITE_TRANSACTION)();
    c_.clearErrors();
    c_.fn<CFrontInsertRecord_t>(CF_INSERT_RECORD)(t, r);  // "a" became the code "A"
    EXPECT_EQ(lastCode(), static_cast<int32_t>(ErrorCode::DuplicateRecord));
    c_.fn<CFrontAbortWriteTransaction_t>(CF_ABORT_WRITE_TRANSACTION)();
    c_.fn<CFrontFreeRecord_t>(CF_FREE_RECORD)(r);
    c_.fn<CFrontCloseTable_t>(CF_CLOSE_TABLE)(t);
    c_.clearErrors();
    // The handle was passed by value, so t still holds the old one.
    c_.fn<CFrontCloseTable_t>(CF_CLOSE_TABLE)(t);  // a handle already given back
    EXPECT_EQ(lastCode(), static_cast<int32_t>(ErrorCode::InvalidHandle));
}

// Every record shows its version as a hidden field: read like any other, never written, changed by
// every write of the record, and never one it had before, also after a delete and an insert under
// the same key; the field walk does not show it.
TEST_F(CFrontApiTest, ARecordsVersionChangesWithEachWriteAndIsNeverGivenTwice) {
    ASSERT_TRUE(open());
    auto versionOf = [&](const char* code) {
        std::vector<Cell> row;
        EXPECT_EQ(c_.getRecordCols(1, {{1, code}}, {1, CF_VERSION_FIELD}, "-", row), kOk);
        // -1 stands for a missing record or a cell of another type, and the check for a version
        // above 0 catches it.
        return row.size() == 2 && std::holds_alternative<int32_t>(row[1]) ? std::get<int32_t>(row[1]) : -1;
    };
    const int32_t a0 = versionOf("A"), b0 = versionOf("B");
    EXPECT_GT(a0, 0);
    ASSERT_EQ(c_.putRecordCols(1, {{1, "A"}}, {{2, std::string("renamed")}}), kOk);
    const int32_t a1 = versionOf("A");
    EXPECT_NE(a1, a0);
    EXPECT_EQ(versionOf("B"), b0) << "a write changes no other record's version";
    ASSERT_EQ(c_.deleteRecordset(1, {{1, "A"}}), kOk);
    // The server loads the record itself, under the key just deleted. Comparing with both a0 and
    // a1 catches a count that starts afresh as well as one that resumes at the last value.
    server_.load(1, "1\t2\nA\tagain\n");
    const int32_t a2 = versionOf("A");
    EXPECT_NE(a2, a0);
    EXPECT_NE(a2, a1);
    // It cannot be written, and the walk over the table's fields passes it by.
    c_.clearErrors();
    EXPECT_NE(c_.putRecordCols(1, {{1, "A"}}, {{CF_VERSION_FIELD, int32_t{7}}}), kOk);
    EXPECT_EQ(versionOf("A"), a2);
    HTABLE t = nullptr;
    c_.fn<CFrontOpenTable_t>(CF_OPEN_TABLE)(&t, 1);
    // The walk starts after field 0 and ends when 0 comes back.
    for (int32_t f = c_.fn<CFrontNextField_t>(CF_NEXT_FIELD)(t, 0); f; f = c_.fn<CFrontNextField_t>(CF_NEXT_FIELD)(t, f))
        EXPECT_NE(f, CF_VERSION_FIELD);
    c_.fn<CFrontCloseTable_t>(CF_CLOSE_TABLE)(t);
}

TEST_F(CFrontApiTest, TextsCrossInTheOemCodePage) {
    ASSERT_TRUE(open());
    HTABLE t = nullptr;
    c_.fn<CFrontOpenTable_t>(CF_OPEN_TABLE)(&t, 1);
    HREC r = c_.fn<CFrontAllocRecord_t>(CF_ALLOC_RECORD)(t);
    c_.fn<CFrontFindRecord_t>(CF_FIND_RECORD)(t, r, "-");
    auto data = static_cast<const unsigned char*>(c_.fn<CFrontGetFieldData_t>(CF_GET_FIELD_DATA)(t, r, 2));
    // "Ž" is 0xA6 in CP852, one byte per character.
    EXPECT_EQ(data[0], 0xA6);
    // Nine characters and the terminator; in UTF-8 the same text would take 13 bytes before its
    // terminator.
    EXPECT_EQ(c_.fn<CFrontFieldDataSize_t>(CF_FIELD_DATA_SIZE)(t, 2, data), 10);
    EXPECT_EQ(std::get<std::string>(c_.fieldToCell(t, r, 2)), "Žluťoučký");
    // A filter in CP852 finds the same record.
    c_.fn<CFrontSetFilter_t>(CF_SET_FILTER)(t, 2, "@\xA6*", 0);
    EXPECT_EQ(c_.fn<CFrontCountRecords_t>(CF_COUNT_RECORDS)(t), 1);
    c_.fn<CFrontFreeRecord_t>(CF_FREE_RECORD)(r);
    c_.fn<CFrontCloseTable_t>(CF_CLOSE_TABLE)(t);
}

TEST_F(CFrontApiTest, ValueEntryPointsRefuseWhatIsNoValue) {
    c_.clearErrors();
    // 2023 is no leap year. The returned 0 is also the value for no date, so only the reported
    // error tells the two apart.
    EXPECT_EQ(c_.fn<CFrontMakeDate_t>(CF_MAKE_DATE)(2023, 2, 29, 0), 0);
    EXPECT_EQ(lastCode(), static_cast<int32_t>(ErrorCode::BadValue));
    EXPECT_EQ(c_.fn<CFrontMakeDate_t>(CF_MAKE_DATE)(0, 0, 0, 0), 0);  // no date
    uint8_t dec[12];
    c_.clearErrors();
    c_.fn<CFrontTextToDecimal_t>(CF_TEXT_TO_DECIMAL)(dec, "12abc");
    EXPECT_EQ(lastCode(), static_cast<int32_t>(ErrorCode::BadValue));
    c_.fn<CFrontTextToDecimal_t>(CF_TEXT_TO_DECIMAL)(dec, "-1234.5");
    char small[4];
    c_.clearErrors();
    c_.fn<CFrontDecimalToText_t>(CF_DECIMAL_TO_TEXT)(small, sizeof small, dec);
    EXPECT_EQ(lastCode(), static_cast<int32_t>(ErrorCode::BufferTooSmall));
    // Room for five characters and the terminator: " ab1 " shrinks to three, while the seven of
    // "toolong" do not fit.
    char code[6];
    c_.clearErrors();
    c_.fn<CFrontEvaluateText_t>(CF_EVALUATE_TEXT)(code, sizeof code, " ab1 ");
    EXPECT_TRUE(c_.errors.empty());
    EXPECT_STREQ(code, "AB1");
    c_.fn<CFrontEvaluateText_t>(CF_EVALUATE_TEXT)(code, sizeof code, "toolong");
    EXPECT_EQ(lastCode(), static_cast<int32_t>(ErrorCode::ValueTooLong));
}

}  // namespace
}  // namespace quellon::erp::test
