// `erpstore import`: the tables of a text-object file enter a database that was
// built without them, a session that was open before sees them, a second
// import replaces them, and a faulty file changes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "object_import.h"
#include "tests/cfront_client.h"
#include "tests/test_support.h"

namespace quellon::erp::test {
namespace {

// Two tables and a form in the layout the setup plug-ins write.
const char* const kObjects =
    "OBJECT Table 50000 Quellon Users\r\n{\r\n  OBJECT-PROPERTIES\r\n  {\r\n  }\r\n  PROPERTIES\r\n  {\r\n"
    "    DataPerCompany=0;\r\n    OnInsert=BEGIN\r\n               CLEARALL;\r\n             END;\r\n\r\n"
    "    LookupFormID=Form50010;\r\n  }\r\n  FIELDS\r\n  {\r\n"
    "    { 1   ;   ;Login               ;Text30         }\r\n"
    "    { 2   ;   ;Password            ;Text30         }\r\n"
    "    { 6   ;   ;Category            ;Integer       ;InitValue=1 }\r\n"
    "  }\r\n  KEYS\r\n  {\r\n    {    ;Login                                    }\r\n  }\r\n"
    "  CODE\r\n  {\r\n    VAR\r\n      recLocation : Record 50004;\r\n\r\n    BEGIN\r\n    END.\r\n  }\r\n}\r\n"
    "\r\n"
    "OBJECT Table 50004 Quellon Inventory Locations\r\n{\r\n  OBJECT-PROPERTIES\r\n  {\r\n  }\r\n  PROPERTIES\r\n  {\r\n"
    "    LookupFormID=Form50013;\r\n  }\r\n  FIELDS\r\n  {\r\n"
    "    { 1   ;   ;Login               ;Text30        ;TableRelation=Table50000;\r\n"
    "                                                   NotBlank=1 }\r\n"
    "    { 2   ;   ;Location            ;Code10        ;TableRelation=Table14;\r\n"
    "                                                   NotBlank=1 }\r\n"
    "    { 3   ;   ;Type                ;Option        ;OptionString=[ ,Source,Target,Both] }\r\n"
    "    { 4   ;   ;Inventory           ;Boolean       ;InitValue=1 }\r\n"
    "    { 10  ;   ;Location Name       ;Text50        ;FieldClass=FlowField;\r\n"
    "                                                   CalcFormula=Lookup(Table14.Field2 WHERE (Field1=FIELD(Field2))) }\r\n"
    "  }\r\n  KEYS\r\n  {\r\n    {    ;Login,Location                           }\r\n"
    "    {    ;Login,Type                               }\r\n  }\r\n"
    "  CODE\r\n  {\r\n\r\n    BEGIN\r\n    END.\r\n  }\r\n}\r\n"
    "\r\n"
    "OBJECT Form 50013 Quellon Inventory Locations\r\n{\r\n  OBJECT-PROPERTIES\r\n  {\r\n  }\r\n  PROPERTIES\r\n  {\r\n"
    "    Width=9790;\r\n  }\r\n  CONTROLS\r\n  {\r\n"
    "    { 1   ;TableBox     ;220  ;220  ;9350 ;5500 ;HorzGlue=Both;\r\n"
    "                                                 VertGlue=Both }\r\n  }\r\n"
    "  CODE\r\n  {\r\n\r\n    BEGIN\r\n    END.\r\n  }\r\n}\r\n";

// status is the value of pclose, a wait status and not the bare exit code. Compare it with 0 only:
// that means the tool ended normally with exit code 0.
struct Ran {
    int status;
    std::string output;
};

// Runs the tool through the shell, so an argument with a space, such as the company name, needs
// its own double quotes. Error output is merged into the captured text, which lets tests look for
// messages in it.
Ran tool(const std::string& args) {
    FILE* p = ::popen((std::string(ERP_TOOL) + " " + args + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    // Reads up to the end of the output before pclose waits for the tool; a tool still writing
    // into a full pipe would otherwise not be able to finish.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    return {::pclose(p), out};
}

// Each test gets its own directory and a newly built database, so an import in one test is not
// seen by another.
class ObjectImport : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = dir_.path() + "/demo.db";
        ASSERT_EQ(tool(std::string("build ") + ERP_FRESH_MANIFEST + " " + db_).status, 0);
        // The last argument overwrites an earlier value, so the variable names this test's
        // directory and not that of the test before.
        setenv("QUELLON_ERP_DIR", dir_.path().c_str(), 1);
    }
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = dir_.path() + "/" + name;
        // Binary mode keeps the \r\n line ends as they are given. The stream is a temporary that
        // closes at the end of the statement, so the text is written out before the path is handed
        // to the tool.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    TempDir dir_;
    std::string db_;
};

// The client session and a second Database handle are both opened before the import, which then
// runs in another process. Both must pick up the new tables without being reopened.
TEST_F(ObjectImport, TablesEnterTheSchemaAndAnOpenSessionSeesThem) {
    CFrontClient& c = CFrontClient::get();
    ASSERT_TRUE(c.open("demo", "QUELLON", "demo", "Demo Company"));
    std::vector<std::vector<Cell>> rows;
    // This read also makes the session ask for the table while it is absent; the same call must
    // succeed after the import, so the miss must not stick.
    EXPECT_NE(c.getRecordsetCols(50004, {}, {1}, rows), kOk) << "the fresh company has no web tables";
    auto before = Database::open(db_);
    // Held across refreshSchema on purpose, to check that a refresh leaves earlier definitions
    // readable.
    const TableDef* location = before->schema().table(14);

    Ran r = tool("import " + db_ + " " + file("Objects.txt", kObjects));
    ASSERT_EQ(r.status, 0) << r.output;
    // One line for each object in file order; the form is reported like the tables.
    EXPECT_EQ(r.output, "imported Table 50000 Quellon Users\nimported Table 50004 Quellon Inventory Locations\n"
                        "imported Form 50013 Quellon Inventory Locations\n");

    // The session that was open finds the table on its next use of it.
    EXPECT_EQ(c.getRecordsetCols(50004, {}, {1}, rows), kOk);
    EXPECT_TRUE(rows.empty());
    c.close();

    EXPECT_TRUE(before->refreshSchema());
    EXPECT_EQ(location->name, "Location") << "a definition read before stays valid";
    const TableDef* users = before->schema().table(50000);
    ASSERT_NE(users, nullptr);
    // From DataPerCompany=0. Table 50004 has no such property and is expected to be per company.
    EXPECT_FALSE(users->perCompany);
    EXPECT_EQ(users->field(6)->initValue, "1");
    // Keys are lists of field numbers, and Login is field 1.
    EXPECT_EQ(users->keys, (std::vector<std::vector<int32_t>>{{1}}));
    const TableDef* locations = before->schema().table(50004);
    ASSERT_NE(locations, nullptr);
    EXPECT_TRUE(locations->perCompany);
    EXPECT_TRUE(locations->field(1)->notBlank);
    EXPECT_EQ(locations->field(3)->type, FieldType::Option);
    // The file says InitValue=1, which becomes Yes for a Boolean; the Integer field above keeps 1.
    EXPECT_EQ(locations->field(4)->initValue, "Yes");
    EXPECT_EQ(locations->field(10)->fieldClass, FieldClass::FlowField);
    EXPECT_EQ(locations->field(10)->flow.table, 14);
    // Login,Location becomes fields 1 and 2, and Login,Type becomes 1 and 3, in the order of the
    // file with the primary key first.
    EXPECT_EQ(locations->keys, (std::vector<std::vector<int32_t>>{{1, 2}, {1, 3}}));
    auto objects = importedObjects(*before);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[2].kind + " " + std::to_string(objects[2].number) + " " + objects[2].name,
              "Form 50013 Quellon Inventory Locations");

    // Rows go in, and the flow field looks the location's name up.
    std::ofstream(dir_.path() + "/50004-rows.tsv") << "1\t2\t3\t4\njdoe\tBLUE\t1\tYes\n";
    ASSERT_EQ(tool("load " + db_ + " \"Demo Company\" " + dir_.path() + "/50004-rows.tsv").status, 0);
    // The numbers after the table are the fields to print. Field 10 is not in the loaded file: its
    // formula takes the code BLUE from field 2 and fetches the name from table 14.
    r = tool("dump " + db_ + " \"Demo Company\" 50004 1 2 10");
    EXPECT_NE(r.output.find("jdoe\tBLUE\tBlue warehouse"), std::string::npos) << r.output;
}

TEST_F(ObjectImport, ASecondImportReplacesTheTableAndKeepsItsRows) {
    ASSERT_EQ(tool("import " + db_ + " " + file("Objects.txt", kObjects)).status, 0);
    std::ofstream(dir_.path() + "/50000-users.tsv") << "1\t2\t6\nanonymous\t\t0\njdoe\tSecret\t1\n";
    ASSERT_EQ(tool("load " + db_ + " \"Demo Company\" " + dir_.path() + "/50000-users.tsv").status, 0);

    std::string changed = kObjects;
    // A length of 0 makes replace a plain insertion, so Email is added as field 3 in front of
    // field 6 and everything else stays the same.
    changed.replace(changed.find("    { 6   ;"), 0, "    { 3   ;   ;Email               ;Text50         }\r\n");
    Ran r = tool("import " + db_ + " " + file("Again.txt", changed));
    ASSERT_EQ(r.status, 0) << r.output;
    auto db = Database::open(db_);
    ASSERT_NE(db->schema().table(50000)->field(3), nullptr);
    r = tool("dump " + db_ + " \"Demo Company\" 50000 1 2 3 6");
    // Rows loaded before the second import are still there and have a blank Email: the two tabs
    // after Secret in the next check enclose it.
    EXPECT_NE(r.output.find("anonymous\t\t\t0\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("jdoe\tSecret\t\t1\n"), std::string::npos) << r.output;
    // Still three, so the second import replaced the list entries of the objects instead of adding
    // to them.
    EXPECT_EQ(importedObjects(*db).size(), 3u);
}

// The schema text is taken once before the loop and compared after each attempt, through a newly
// opened database, so that what is stored is checked and not a copy in memory.
TEST_F(ObjectImport, AFaultyFileChangesNothing) {
    const std::string before = Database::open(db_)->schema().text();
    struct Case {
        const char* what;
        std::string text;
    };
    std::string badKey = kObjects, badType = kObjects, badFlow = kObjects, unclosed = kObjects;
    // The key and the lookup are both in table 50004, behind a sound table 50000. An import that
    // stored objects one by one would leave 50000 behind and fail the schema comparison.
    badKey.replace(badKey.find("Login,Type"), 10, "Login,Kind");
    badType.replace(badType.find(";Text30         }"), 7, ";Text999");
    badFlow.replace(badFlow.find("Table14.Field2"), 14, "Table99999.Field2");
    // Cuts the last brace and its line end, so the form stays open while both tables before it are
    // complete.
    unclosed.resize(unclosed.size() - 3);
    for (const Case& c : {Case{"a key of an unknown field", badKey}, Case{"an unknown type", badType},
                          Case{"a lookup into a missing table", badFlow}, Case{"an object left open", unclosed},
                          Case{"no object", "hello\r\n"}}) {
        Ran r = tool("import " + db_ + " " + file("Bad.txt", c.text));
        EXPECT_NE(r.status, 0) << c.what;
        // The tool's own prefix shows that it reported the error; a crash would also give a
        // nonzero status.
        EXPECT_NE(r.output.find("erpstore: "), std::string::npos) << c.what << r.output;
        auto db = Database::open(db_);
        EXPECT_EQ(db->schema().text(), before) << c.what;
        EXPECT_TRUE(importedObjects(*db).empty()) << c.what;
    }
}

TEST_F(ObjectImport, TheFreshManifestLeavesTheWebTablesOut) {
    auto db = Database::open(db_);
    for (int32_t t = 50000; t <= 50005; ++t) EXPECT_EQ(db->schema().table(t), nullptr) << t;
    EXPECT_NE(db->schema().table(14), nullptr);
    EXPECT_NE(db->schema().table(2000000005), nullptr);
    EXPECT_NE(tool("dump " + db_ + " \"Demo Company\" 18").output.find("C10000"), std::string::npos);
    // The schema line is valid, so the refusal can only come from the omit range, which runs
    // backwards from 50005 to 50000.
    const std::string manifest = file("bad.manifest", std::string("schema ") + ERP_SCHEMA_FILE + "\nomit 50005-50000\n");
    Ran r = tool("build " + manifest + " " + dir_.path() + "/x.db");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("expected 'omit <table>[-<table>]'"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace quellon::erp::test
