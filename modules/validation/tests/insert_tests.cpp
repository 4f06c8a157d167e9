// InsertData on the insertion company: what every call writes, read back
// from the store, and that a failing call leaves the store as it was.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "modules/support/calendar.h"
#include "modules/validation/tests/validation_fixture.h"

namespace quellon::modules::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;

// Runs against a company of its own. The order, credit memo and status texts set here reappear in
// the expected rows, for example "Order SO002" and "Status changed: CUST Customer". No text is set
// for a quote, which is why its expected description is " SQ002" with a leading blank.
class Insert : public ValidationTest {
protected:
    Insert() {
        company = "Ins";
        initList->add("Websetup", "50003");
        initList->add("NewStatus", "Status changed");
        initList->add("SalesOrder", "Order");
        initList->add("SalesCreditMemo", "Credit Memo");
        initList->add("PurchaseOrder", "Purchase Order");
    }

    // Puts the pairs into a parameter table and passes Nothing as the third argument. Tests whose
    // parameters come from a vector build the table themselves, since an initializer_list cannot
    // be made from one.
    Variant insert(const std::string& command, std::initializer_list<std::pair<const char*, Variant>> params) {
        Ref<THTable> p = make<THTable>();
        for (const auto& [k, v] : params) p->add(k, v);
        return module->call("InsertRecordSet", {command, Variant(p), Variant::nothing()});
    }

    // Every table an insertion may touch, for comparing before and after.
    std::string snapshot() const {
        // Each row is prefixed with its table number, and PartnerWholeOrNotAtAll filters on the
        // prefix "309:". A table that an insertion starts to write has to be added to this list,
        // or a leftover row in it would go unnoticed.
        std::string all;
        for (int32_t t : {18, 23, 27, 156, 5000, 5008, 36, 37, 38, 39, 309})
            for (const std::string& r : storeRows(t, "")) all += std::to_string(t) + ":" + r + "\n";
        return all;
    }

    // Today as the store tool writes dates.
    const std::string day = storeDay(today());
};


// Customers, vendors, items and resources, one row after another on the
// same series: each row's numbers follow the previous row's.
TEST_F(Insert, MasterRecordsWithTheirContacts) {
    struct Case {
        const char* what;
        int32_t table;
        int32_t customerOption, vendorOption;
        const char* statusCode;  // setup field 10
        const char* result;
        int32_t readTable;
        const char* fields;
        const char* stored;  // the new record(s) in the store
    };
    // The rows depend on their order, because each insertion draws the next number: customers get
    // C0011, C0012 and C0013 in turn. A null result means that the row inserts nothing and reads
    // another table after the row before it. The option decides the contact: 1 reuses the
    // customer's number C0011, 2 draws CT041 from the prospect series, and 0 makes none.
    const Case cases[] = {
        {"customer, option 1, status CUST", 18, 1, 1, "CUST", "C0011", 18, "1 33 107", "C0011\tC0011\tCUST"},
        {"its contact under its own number", 18, 1, 1, "CUST", nullptr, 5000, "1 107 5001 5002 5003 5008 5009",
         "C0011\tCUST\tCUST\t1\t\tC0011\t"},
        {"vendor, option 2: contact from Prospect Nos.", 23, 1, 2, "CUST", "V0021", 5000,
         "1 107 5001 5002 5003 5008 5009", "CT041\tCONT\tCUST\t1\t\t\tV0021"},
        {"customer, option 0: no contact", 18, 0, 1, "CUST", "C0012", 18, "1 33 107", "C0012\tC0012\tCUST"},
        {"status 10 empty: the new status, no entry", 18, 1, 1, "", "C0013", 5000, "1 5001 5003 5008",
         "C0013\tNEW\tYes\tC0013"},
        {"item", 27, 1, 1, "CUST", "I0031", 27, "1 13 15 97 100 5422", "I0031\tI0031\tYes\tITEM\t1\t1"},
        {"resource from the starting number", 156, 1, 1, "CUST", "R0001", 156, "1 56", "R0001\tRES"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The options and the status code are changed between calls on one module, so each
        // insertion has to work with the current setup values.
        setField(5007, 14, c.customerOption);
        setField(5007, 15, c.vendorOption);
        setField(5007, 10, c.statusCode);
        if (c.result) {
            forget();
            Variant r = insert("InsertData", {{"TableNo", c.table}});
            EXPECT_EQ(r.toText(), c.result) << description();
            EXPECT_THAT(logged(), IsEmpty());
        }
        const std::vector<std::string> stored = storeRows(c.readTable, c.fields);
        EXPECT_THAT(stored, Contains(std::string(c.stored)));
    }
    // The entries: the customer's own number (option 1), the prospect's (option 2).
    EXPECT_THAT(storeRows(5008, "1 2 9 15 17"),
                ElementsAre("7\tCT040\t\tOld\tYes", "8\tC0011\t" + day + "\tStatus changed: CUST Customer\tYes",
                            "9\tCT041\t" + day + "\tStatus changed: CUST Customer\tYes"));
    // An exact list: C0012 was made with option 0 and must have no contact, and neither the item
    // nor the resource may add one.
    EXPECT_THAT(storeRows(5000, "1"), ElementsAre("C0011", "C0013", "CT041"));
    // Checks the last number used per series, so a number written to a record but not recorded in
    // its series would show up here. Other series may exist, hence the superset.
    EXPECT_THAT(storeRows(309, "1 8"), IsSupersetOf(std::vector<std::string>{"CUST\tC0013", "VEND\tV0021", "CONT\tCT041", "ITEM\tI0031",
                                                "RES\tR0001"}));

    // A status text longer than fifty characters is cut.
    setField(5007, 14, 1);
    setField(5007, 10, "LONG");
    EXPECT_EQ(insert("InsertData", {{"TableNo", 18}}).toText(), "C0014");
    // The kept text is exactly fifty characters: 16 for "Status changed: ", 5 for "LONG " and 29
    // for the description. The entry number 10 continues from the 9 above.
    EXPECT_THAT(storeRows(5008, "1 15"), Contains("10\tStatus changed: LONG Described at length, cut here"));
    setField(5007, 10, "CUST");
}

TEST_F(Insert, DocumentHeadersAndLines) {
    struct Case {
        const char* what;
        int32_t table, docType;
        const char* docNo;
        const char* result;
        int32_t readTable;
        const char* stored;
    };
    const std::string t = day;
    const char* const headerFields = "1 3 19 20 21 22 98 99 107 108 109";
    // An empty stored text postpones the check: the new headers are compared together after the
    // loop. Line numbers go up by 10000 from the highest one present, so 10000 and 15000 lead to
    // 25000, and a document without lines starts at 10000.
    const Case cases[] = {
        {"sales quote", 36, 0, nullptr, "SQ002", 36, ""},
        {"sales order", 36, 1, nullptr, "SO002", 36, ""},
        {"sales credit memo", 36, 3, nullptr, "SC001", 36, ""},
        {"purchase order", 38, 1, nullptr, "PO002", 38, ""},
        {"line after 10000 and 15000", 37, 1, "SO001", "25000", 37, "1\tSO001\t25000\t2\tYes\tYes\t1"},
        {"first line of a purchase order", 39, 1, "PO001", "10000", 39, "1\tPO001\t10000\t2\tYes\t1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        Variant r = insert("InsertData", {{"TableNo", c.table}, {"DocType", c.docType}, {"DocNo", c.docNo ? c.docNo : ""}});
        EXPECT_EQ(r.toText(), c.result) << description();
        // A new line answers with its line number as an integer and a new header with its document
        // number as text. The comparison through toText() above would hide a wrong type.
        EXPECT_EQ(r.type(), c.table == 37 || c.table == 39 ? VarType::I4 : VarType::Text);
        if (*c.stored) {
            EXPECT_THAT(storeRows(c.readTable, c.table == 37 ? "1 3 4 5 32 43 5404" : "1 3 4 5 32 5404"),
                        Contains(std::string(c.stored)));
        }
    }
    // Document type 0 reads back as a blank first column. The three date fields 19 to 21 differ by
    // type: the order has today in each, the credit memo in field 20 alone, and the quote in none.
    EXPECT_THAT(storeRows(36, headerFields),
                IsSupersetOf(std::vector<std::string>{"\tSQ002\t\t\t\t SQ002\t\t" + t + "\tS-QUO\tS-INV+\tS-SHPT",
                              "1\tSO002\t" + t + "\t" + t + "\t" + t + "\tOrder SO002\t\t" + t + "\tS-ORD\tS-INV+\tS-SHPT",
                              "3\tSC001\t\t" + t + "\t\tCredit Memo SC001\tYes\t" + t + "\tS-CR\tS-CR+\t"}));
    EXPECT_THAT(storeRows(38, headerFields),
                Contains("1\tPO002\t" + t + "\t" + t + "\t" + t + "\tPurchase Order PO002\t\t" + t +
                         "\tP-ORD\tP-INV+\tP-RCPT"));
}

// A line with the header and lines its page showed is made in the one write that compares them: a
// page drawn before the document's first line, or before another line, makes none.
TEST_F(Insert, ALineIsMadeOnlyOnTheDocumentAsItsPageShowedIt) {
    // Makes a new purchase order, so the document starts without lines and the numbers 10000,
    // 20000 and 30000 below follow from this test alone.
    const std::string no = insert("InsertData", {{"TableNo", 38}, {"DocType", 1}}).toText();
    ASSERT_FALSE(no.empty()) << description();
    // Stands for what a page holds after loading. The version field has to be among the columns,
    // as the later write compares the loaded state with the store.
    auto load = [&](int32_t table) {
        return select("LoadData", {{"TableNo", table},
                                   {"Fields", makeArray({1, 3, Validate::VersionField})},
                                   {"Filter", makeArray({makeArray({1, "1"}), makeArray({3, no})})}});
    };
    auto newLine = [&](const Variant& header, const Variant& lines) {
        return insert("InsertData", {{"TableNo", 39}, {"DocType", 1}, {"DocNo", no}, {"Header", header}, {"Lines", lines}});
    };
    // A refusal is an array whose first element is "RecordChanged", whereas success is a plain
    // number. isArray() has to come first for that reason, and the lower bound is asked for and
    // not assumed.
    auto refused = [](const Variant& r) { return r.isArray() && r.array().at(r.array().lbound(1)).toText() == "RecordChanged"; };
    // Both are loaded before any line exists. The empty result for the lines matters as much as
    // the header, because it states that the page showed none.
    const Variant header = load(38), none = load(39);
    ASSERT_TRUE(header.isArray()) << description();
    forget();
    EXPECT_EQ(newLine(header, none), Variant(10000)) << description();
    // The recorded call shows the line going out through PutRecords with its full key: document
    // type, document number and line number.
    EXPECT_THAT(calls(), Contains("PutRecords 39 [1:1] [3:" + no + "] [4:10000]"));
    EXPECT_THAT(storeRows(39, "1 3 4 5 32 5404"), Contains("1\t" + no + "\t10000\t2\tYes\t1"));
    // The same page again: the document has a line now. Nothing is written.
    std::string before = snapshot();
    EXPECT_TRUE(refused(newLine(header, none))) << description();
    EXPECT_EQ(snapshot(), before);
    // A page of that line, drawn before another line was made.
    const Variant one = load(39);
    // Without Header and Lines there is nothing to compare, so this insertion goes through and
    // gets 20000. It plays the other user whose line makes the page held in "one" outdated.
    EXPECT_EQ(insert("InsertData", {{"TableNo", 39}, {"DocType", 1}, {"DocNo", no}}), Variant(20000));
    before = snapshot();
    EXPECT_TRUE(refused(newLine(header, one))) << description();
    EXPECT_EQ(snapshot(), before);
    // The header is still the one loaded at the beginning, and only the lines are loaded again.
    // The insertion succeeds, so adding lines does not make a loaded header outdated.
    EXPECT_EQ(newLine(header, load(39)), Variant(30000)) << description();
    // Covers all calls since forget(): a refusal is a normal answer, not an error, and leaves no
    // log entry.
    EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(Insert, FailuresWriteNothing) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, Variant>> params;
        const char* text;
        const char* source;
    };
    // The source ends with the table number, or 0 when it is missing or unreadable: "18x" is
    // rejected as a whole and not read as 18. SO001 exists as document type 1, so asking for type
    // 0 finds no header. "SO*|PO001" would match existing orders if it were used as a filter, so
    // the error shows that the number is taken literally.
    const Case cases[] = {
        {"no table", {}, "Unexpected table '0'", "InsertData.0"},
        {"table 5", {{"TableNo", 5}}, "Unexpected table '5'", "InsertData.5"},
        {"table not a number", {{"TableNo", "18x"}}, "Parameter 'TableNo' must be a number", "InsertData.0"},
        {"document type not a number", {{"TableNo", 36}, {"DocType", "abc"}}, "Parameter 'DocType' must be a number",
         "InsertData.36"},
        {"document type 4", {{"TableNo", 36}, {"DocType", 4}}, "Unexpected document type '4'", "InsertData.36"},
        {"no DocNo", {{"TableNo", 37}, {"DocType", 1}},
         "Parameter 'DocNo' must not be empty while inserting new line into table 37", "InsertData.37"},
        {"blank DocNo", {{"TableNo", 39}, {"DocType", 1}, {"DocNo", "  "}},
         "Parameter 'DocNo' must not be empty while inserting new line into table 39", "InsertData.39"},
        {"no such header", {{"TableNo", 37}, {"DocType", 0}, {"DocNo", "SO001"}},
         "Sales Header Document Type = '0', No. = 'SO001' does not exist", "InsertData.37"},
        {"DocNo with filter characters", {{"TableNo", 37}, {"DocType", 1}, {"DocNo", "SO*|PO001"}},
         "Sales Header Document Type = '1', No. = 'SO*|PO001' does not exist", "InsertData.37"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Table 309 is part of the snapshot, so these failures may not even draw a number. The
        // partner test below is less strict on this point.
        const std::string before = snapshot();
        forget();
        Ref<THTable> p = make<THTable>();
        for (const auto& [k, v] : c.params) p->add(k, v);
        Variant r = module->call("InsertRecordSet", {"InsertData", Variant(p), Variant::nothing()});
        EXPECT_TRUE(r.isEmpty());
        EXPECT_EQ(description(), c.text);
        EXPECT_THAT(logged(), ElementsAre(std::string("3|QLTellmarValidate.Validate.InsertRecordSet.") + c.source + "|" +
                                          c.text));
        EXPECT_EQ(snapshot(), before);
    }
}

// Every setting a customer needs is read before the customer is written;
// a write that fails after it takes the customer back.
TEST_F(Insert, PartnerWholeOrNotAtAll) {
    struct Case {
        const char* what;
        int32_t field;  // of the setup table below, set to value for the row
        int32_t table;
        Variant value;
        const char* failOperation;
        int32_t failTable;
        const char* text;
    };
    // The first three rows spoil one setup value and expect the failure before anything is
    // written. The last two leave the setup alone, with table 0, and make the store refuse the
    // contact or the status entry, when the customer has already been written and must be taken
    // back.
    const Case cases[] = {
        {"no customer series", 10, 50003, "", "", 0, "You must specify Customer Nos. in Quellon Setup Primary Key = ''"},
        {"no prospect series", 20, 50003, "", "", 0, "You must specify Prospect Nos. in Quellon Setup Primary Key = ''"},
        {"unknown status", 10, 5007, "GONE", "", 0, "Prospect Status Code 'GONE' does not exist"},
        {"contact write fails", 0, 0, Variant(), "PutDocument", 5000,
         "Error 4001 - Exactly one record not found (PutDocument, Table 5000)"},
        {"status entry write fails", 0, 0, Variant(), "PutDocument", 5008,
         "Error 4001 - Exactly one record not found (PutDocument, Table 5008)"},
    };
    // Option 2 makes a customer's contact draw from the prospect series. With option 1 the contact
    // would reuse the customer's number, as the first test shows.
    setField(5007, 14, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Variant old;
        if (c.table) {
            // Keeps the current setup value so that it can be put back for the next row; the cases
            // share one store.
            old = Variant(storeRows(c.table, std::to_string(c.field)).at(0));
            setField(c.table, c.field, c.value);
        }
        // Armed after the setup change and cleared again before the value is restored, so the
        // forced failure meets the insertion and not the test's own writes.
        gateway->failOperation = c.failOperation;
        gateway->failTable = c.failTable;
        gateway->failCode = 4001;
        const std::string before = snapshot();
        const auto series = storeRows(309, "1 8");
        forget();
        EXPECT_TRUE(insert("InsertData", {{"TableNo", 18}}).isEmpty());
        EXPECT_EQ(description(), c.text);
        gateway->failOperation.clear();
        if (c.table) setField(c.table, c.field, old);
        // Numbers drawn for records taken back stay drawn; nothing else differs.
        std::string now = snapshot(), was = before;
        // Drops the rows of the number series: "18:a", "309:b" and "5000:c" become "18:a" and
        // "5000:c". snapshot() ends each row with a newline, so the search for one succeeds until
        // the text is used up.
        auto strip = [](std::string s) {
            std::string out;
            size_t at = 0;
            while (at < s.size()) {
                size_t end = s.find('\n', at);
                std::string line = s.substr(at, end - at);
                if (!line.starts_with("309:")) out += line + "\n";
                at = end + 1;
            }
            return out;
        };
        EXPECT_EQ(strip(now), strip(was));
    }
    setField(5007, 14, 1);
}

}  // namespace
}  // namespace quellon::modules::testing
