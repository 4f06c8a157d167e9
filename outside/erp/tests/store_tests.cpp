// The store under the C library: keys and positions, writes and their checks,
// calculated fields, users, shared tables and data files.
#include <gtest/gtest.h>

#include <sstream>

#include "errors.h"
#include "password_hash.h"
#include "platform/text/hex.h"
#include "table_view.h"
#include "tests/test_support.h"
#include "tsv_data.h"

namespace quellon::erp::test {
namespace {

// Every test builds its own server, so writes need no clean-up. Table 2 holds entries that name a
// code of table 1 and a place, and table 3 gives the places their names; the calculated fields of
// table 1 draw on both.
class StoreTest : public ::testing::Test {
protected:
    StoreTest() : server_(kSampleSchema, "store") {
        // B and D share the text alpha and the number 1, which gives the ordering tests ties to
        // break.
        server_.load(1,
                     "1\t2\t4\t5\t10\n"
                     "A\tdelta\t2\t2024-01-01\tBLUE\n"
                     "B\talpha\t1\t2024-01-03\tRED\n"
                     "C\tcharlie\t2\t2024-01-02\tNONE\n"
                     "D\talpha\t1\t2024-01-01\t\n");
        server_.load(2,
                     "1\t2\t3\t4\t5\n"
                     "1\tA\tBLUE\t7\tYes\n"
                     "2\tA\tRED\t0\tNo\n"
                     "3\tA\tBLUE\t-2.5\tNo\n"
                     "4\tB\tRED\t5\tNo\n"
                     "5\tB\tGREEN\t3\tNo\n");
        server_.load(3, "1\t2\nBLUE\tBlue warehouse\nRED\tRed warehouse\n");
    }
    // Each call gives a view with its own filters and current key, so two views of one table can
    // stand for two readers.
    TableView view(int32_t table) { return TableView(server_.db(), *server_.db().schema().table(table), server_.company()); }
    // A method that starts with + begins at the last record and steps backwards, and any other one
    // steps forwards. The codes are joined without a separator.
    static std::string codes(TableView& v, Record& rec, const char* method = "-") {
        std::string out;
        int step = method[0] == '+' ? -1 : 1;
        for (bool found = v.find(rec, method); found; found = v.next(rec, step) != 0) out += rec[1].bytes;
        return out;
    }
    TestServer server_;
};

TEST_F(StoreTest, ReadsInCurrentKeyOrderThenPrimaryKey) {
    TableView v = view(1);
    Record rec(v.table());
    EXPECT_EQ(codes(v, rec), "ABCD");
    v.setCurrentKey({2});
    EXPECT_EQ(codes(v, rec), "BDCA");  // alpha(B), alpha(D), charlie, delta
    // The exact reverse of the line above, ties included: D now comes before B.
    EXPECT_EQ(codes(v, rec, "+"), "ACDB");
    v.setCurrentKey({4, 5});
    EXPECT_EQ(codes(v, rec), "DBAC");  // (1, Jan 1), (1, Jan 3), (2, Jan 1), (2, Jan 2)
}

TEST_F(StoreTest, FindsByPrimaryKeyAndNeighbours) {
    TableView v = view(1);
    Record rec(v.table());
    rec[1].bytes = "C";
    ASSERT_TRUE(v.find(rec, "="));
    EXPECT_EQ(rec[2].bytes, "charlie");
    // find takes its starting point from the record and then overwrites it with what it found, so
    // each search here continues from the previous result: C, then D, then back to C.
    ASSERT_TRUE(v.find(rec, ">"));
    EXPECT_EQ(rec[1].bytes, "D");
    ASSERT_TRUE(v.find(rec, "<"));
    EXPECT_EQ(rec[1].bytes, "C");
    rec[1].bytes = "BB";
    EXPECT_FALSE(v.find(rec, "="));
    // There is no BB, so the search falls through to the next greater key, C.
    EXPECT_TRUE(v.find(rec, "=>"));
    EXPECT_EQ(rec[1].bytes, "C");
    v.setFilter(2, "alpha");
    rec[1].bytes = "C";
    EXPECT_FALSE(v.find(rec, "="));  // outside the filter
    EXPECT_EQ(v.count(), 2);
}

// The loop changes the table under its own feet: B is deleted while the record still holds it, and
// CC is inserted just ahead of C. next must go on from the key in hand, so it steps from B to C
// and then meets CC.
TEST_F(StoreTest, NextFindsItsPlaceAfterDeletesAndInserts) {
    TableView v = view(1);
    Record rec(v.table());
    server_.db().begin();
    ASSERT_TRUE(v.find(rec, "-"));
    std::string seen;
    do {
        seen += rec[1].bytes;
        if (rec[1].bytes == "B") v.remove(rec);
        if (rec[1].bytes == "C") {
            Record extra(v.table());
            extra[1].bytes = "CC";
            v.insert(extra);
        }
    } while (v.next(rec, 1));
    server_.db().commit();
    EXPECT_EQ(seen, "ABCCCD");
    // Four records, less B, plus CC.
    EXPECT_EQ(v.count(), 4);
}

TEST_F(StoreTest, WritesNeedATransactionAndRollBackWhole) {
    TableView v = view(1);
    Record rec(v.table());
    rec[1].bytes = "E";
    try {
        v.insert(rec);
        FAIL() << "insert outside a transaction";
    } catch (const ErpError& e) {
        EXPECT_EQ(e.code(), ErrorCode::WriteOutsideTransaction);
    }
    server_.db().begin();
    v.insert(rec);
    rec[1].bytes = "A";
    try {
        v.insert(rec);
        FAIL() << "duplicate accepted";
    } catch (const ErpError& e) {
        EXPECT_EQ(e.code(), ErrorCode::DuplicateRecord);
        // The message names the key field and the value that collided.
        EXPECT_NE(std::string(e.what()).find("Code='A'"), std::string::npos) << e.what();
    }
    server_.db().rollback();
    // The rollback takes back E too, although its insert had succeeded before the duplicate was
    // refused.
    EXPECT_EQ(v.count(), 4);
}

// A second record of a write key is refused inside the write that would make it, blank keys
// claim nothing, and the key finds its record.
TEST_F(StoreTest, AWriteKeyIsHeldByOneRecordOfTheTable) {
    TableView v = view(1);
    Record rec(v.table());
    auto insert = [&](const char* code, const char* key) {
        // Clears what the previous insert left in the shared record, so only the code and the
        // write key are set.
        rec.init();
        rec[1].bytes = code;
        rec[WriteKeyField].bytes = key;
        v.insert(rec);
    };
    server_.db().begin();
    insert("E", "K1");
    insert("F", "");
    insert("G", "");
    try {
        insert("H", "K1");
        FAIL() << "a second record of a write key";
    } catch (const ErpError& e) {
        EXPECT_EQ(e.code(), ErrorCode::DuplicateRecord);
        EXPECT_NE(std::string(e.what()).find("write key K1"), std::string::npos) << e.what();
    }
    // The refused insert leaves the transaction usable. F is read first so that modify gets a
    // current record and fails because E holds K1, not because the record is stale.
    rec[1].bytes = "F";
    ASSERT_TRUE(v.find(rec, "="));
    rec[WriteKeyField].bytes = "K1";
    EXPECT_THROW(v.modify(rec), ErpError);
    server_.db().commit();
    v.setFilter(WriteKeyField, "K1");
    // Only E comes back, so neither the refused insert of H nor the refused change of F left a
    // trace.
    EXPECT_EQ(codes(v, rec), "E");
    // Another table holds its own keys.
    TableView entries = view(2);
    Record entry(entries.table());
    entry[1].number = 9;
    entry[WriteKeyField].bytes = "K1";
    server_.db().begin();
    entries.insert(entry);
    server_.db().commit();
}

// A database of the format before write keys gets them when it is first opened.
TEST(StoreFormat, AnOlderDatabaseGetsTheWriteKeyAtItsFirstOpening) {
    TestServer server(kSampleSchema, "older");
    const std::string path = server.db().path();
    const std::string key = "f" + std::to_string(WriteKeyField);
    for (const char* table : {"t1", "t2", "t3"}) {
        // The index has to go first, since SQLite does not drop a column that an index still uses.
        server.db().exec(std::string("DROP INDEX ") + table + "_wk");
        server.db().exec(std::string("ALTER TABLE ") + table + " DROP COLUMN " + key);
    }
    // Sets the format mark back as well, so the next opening sees a database of the older format.
    server.db().exec("UPDATE erp_meta SET value = 'quellon-erp-1' WHERE key = 'format'");
    server.close();
    {
        // The block closes this database at its end, so the later opening starts from the file
        // again.
        std::unique_ptr<Database> db = Database::open(path);
        TableView v(*db, *db->schema().table(3), 0);
        Record rec(v.table());
        db->begin();
        rec[1].bytes = "X";
        rec[WriteKeyField].bytes = "K";
        v.insert(rec);
        rec[1].bytes = "Y";
        // Y has a free code but repeats the key K, so the refusal shows that uniqueness came back
        // with the column.
        EXPECT_THROW(v.insert(rec), ErpError);
        db->commit();
    }
    // A second opening finds it done.
    EXPECT_NO_THROW(Database::open(path));
}

// Both views read A before either writes. The second modify is refused although it runs in the
// same transaction, as its record no longer matches the stored one; reading again makes the same
// change acceptable. A record that does not exist is refused too.
TEST_F(StoreTest, ModifyRefusesARecordChangedSinceItWasRead) {
    TableView mine = view(1), theirs = view(1);
    Record a(mine.table()), b(theirs.table());
    a[1].bytes = b[1].bytes = "A";
    ASSERT_TRUE(mine.find(a, "="));
    ASSERT_TRUE(theirs.find(b, "="));
    server_.db().begin();
    b[2].bytes = "theirs";
    theirs.modify(b);
    a[2].bytes = "mine";
    EXPECT_THROW(mine.modify(a), ErpError);
    ASSERT_TRUE(mine.find(a, "="));
    a[2].bytes = "mine";
    mine.modify(a);
    Record gone(mine.table());
    gone[1].bytes = "nope";
    EXPECT_THROW(mine.modify(gone), ErpError);
    server_.db().commit();
}

TEST_F(StoreTest, CalculatesFlowFieldsWithFlowFilters) {
    TableView v = view(1);
    Record rec(v.table());
    rec[1].bytes = "A";
    ASSERT_TRUE(v.find(rec, "="));
    v.calcFields(rec, {21, 22, 23, 24});
    // Decimals are held as whole numbers scaled by 100000000, so 4.5 is 450000000.
    EXPECT_EQ(rec[21].number, 450000000);  // 7 + 0 - 2.5
    EXPECT_EQ(rec[22].number, 3);
    EXPECT_EQ(rec[23].number, 1);
    EXPECT_EQ(rec[24].bytes, "Blue warehouse");
    v.setFilter(20, "BLUE");
    v.calcFields(rec, {21});
    // The sum stays at 4.5 because the one entry of A that BLUE leaves out, at RED, has the amount
    // 0.
    EXPECT_EQ(rec[21].number, 450000000);
    v.setFilter(20, "RED|GREEN");
    v.calcFields(rec, {21});
    // Only the RED entry with 0 is left for A; the entry at GREEN belongs to B.
    EXPECT_EQ(rec[21].number, 0);
    // A FlowFilter restricts no record.
    EXPECT_EQ(v.count(), 4);
    rec[1].bytes = "C";
    ASSERT_TRUE(v.find(rec, "="));
    v.calcFields(rec, {23, 24});
    EXPECT_EQ(rec[23].number, 0);
    EXPECT_EQ(rec[24].bytes, "");  // no place NONE
    // Field 2 is stored and not calculated, and asking to calculate it is an error instead of
    // being ignored.
    EXPECT_THROW(v.calcFields(rec, {2}), ErpError);
}

TEST_F(StoreTest, FiltersOnFlowFields) {
    TableView v = view(1);
    v.setFilter(22, ">0");
    v.setFilter(20, "RED");
    // The sum is compared after the flow filter on field 20 has narrowed it: without RED, A would
    // pass with 4.5. C and D have no entries.
    v.setFilter(21, ">0");
    Record rec(v.table());
    EXPECT_EQ(codes(v, rec), "B");  // A has 0 at RED, B has 5
}

TEST_F(StoreTest, SharedTablesHoldOneSetForAllCompanies) {
    // A company added later sees the two places of table 3 at once but starts with an empty table
    // 1.
    int64_t other = server_.db().addCompany("Other");
    TableView shared(server_.db(), *server_.db().schema().table(3), other);
    TableView perCompany(server_.db(), *server_.db().schema().table(1), other);
    EXPECT_EQ(shared.count(), 2);
    EXPECT_EQ(perCompany.count(), 0);
}

TEST_F(StoreTest, UsersKeepOnlySaltedHashes) {
    EXPECT_TRUE(server_.db().checkUser("user", "Secret"));
    EXPECT_FALSE(server_.db().checkUser("USER", "secret"));
    EXPECT_FALSE(server_.db().checkUser("nobody", "Secret"));
    Statement s = server_.db().prepare("SELECT salt, hash FROM erp_user");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.blob(0).size(), 16u);
    // Looks for the plain password in the raw bytes of the stored hash.
    EXPECT_EQ(s.blob(1).find("Secret"), std::string_view::npos);
    // The same password hashed twice gets two salts and so two hashes, which keeps equal passwords
    // from showing as equal rows.
    PasswordHash a = PasswordHash::create("pw", 10), b = PasswordHash::create("pw", 10);
    EXPECT_NE(a.salt, b.salt);
    EXPECT_NE(a.hash, b.hash);
}

TEST(PasswordHash, Pbkdf2MatchesItsKnownVector) {
    // RFC 7914 test vector of PBKDF2-HMAC-SHA256
    const std::string dk = pbkdf2Sha256("passwd", "salt", 1);
    // The derived key is 32 bytes, compared as 64 lower-case hex digits.
    EXPECT_EQ(quellon::text::hexOf(reinterpret_cast<const unsigned char*>(dk.data()), dk.size(), quellon::text::HexLetters::Lower),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
}

// Compares the dump of the copy with the first dump, so a value that changes on its way through
// the file format shows up as a difference in the text.
TEST_F(StoreTest, DataFilesRoundTrip) {
    std::ostringstream dumped;
    dumpTable(server_.db(), server_.company(), 2, dumped);
    TestServer copy(kSampleSchema, "copy");
    copy.load(2, dumped.str());
    std::ostringstream again;
    dumpTable(copy.db(), copy.company(), 2, again);
    EXPECT_EQ(dumped.str(), again.str());
    // Field 1 of table 2 is a number, so x cannot be loaded into it.
    std::istringstream bad("1\t2\nx\tA\n");
    EXPECT_THROW(loadTableData(copy.db(), copy.company(), readTableData(bad, 2, "bad"), "bad"), ErpError);
    // The header names one field but the row has two values, which is refused while reading,
    // before a database is involved.
    std::istringstream tooMany("1\n1\t2\n");
    EXPECT_THROW(readTableData(tooMany, 2, "bad"), ErpError);
}

}  // namespace
}  // namespace quellon::erp::test
