// QLTellmarValidate through the module host, the connector pool service and
// its connector processes on a copy of the demo company.
#include <gmock/gmock.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "modules/backoffice/tests/backoffice_environment.h"
#include "modules/backoffice/tests/module_fixture.h"
#include "modules/support/tests/support_doubles.h"
#include "modules/support/value_text.h"
#include "platform/automation/factory.h"

namespace quellon::modules::testing {
namespace {

namespace fs = std::filesystem;

// The host takes its parameters as a table object, not as an array. Each pair becomes one add
// call, and the result is wrapped in a Variant so that it can be nested as a value in another
// table.
Variant hostTable(std::initializer_list<std::pair<const char*, Variant>> entries) {
    Ref<Object> t = createObject("QApLib.HTable");
    for (const auto& [k, v] : entries) t->call("add", {k, v});
    return Variant(t);
}

// The back office's application with the validation module beside its others.
class ValidationE2E : public ::testing::Test {
protected:
    // Runs once for the whole suite: the tests share one company copy, one service and one host.
    // What a test writes stays in the store for the tests after it, so expectations on numbers and
    // totals depend on the data as it then stands.
    static void SetUpTestSuite() {
        std::string tmpl = (fs::temp_directory_path() / "validation-e2e-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's writable buffer.
        // The path may be used only after the call.
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir = tmpl;
        BackofficeEnvironment::buildDemoCompany(dir);
        // A build directory given in the environment wins over the compiled-in one. These
        // variables are set before the first object is created, so that what reads them at start
        // finds this copy.
        const char* build = std::getenv("QUELLON_BUILD_DIR");
        ::setenv("QUELLON_REGISTRY", ((build ? build : QUELLON_BUILD_DIR) + std::string("/quellon.reg")).c_str(), 1);
        ::setenv("QUELLON_ERP_DIR", dir.c_str(), 1);
        ::setenv("QUELLON_RUNTIME_DIR", (dir / "run").c_str(), 1);
        ::unsetenv("QUELLON_CFRONT_LIBRARY");
        // The settings are "key=value" texts. The ones added here register the validation module
        // as ISCModule.7 beside the modules the back office already has.
        std::vector<std::string> texts = BackofficeEnvironment::initValues(dir);
        for (const char* v : {"ISCModule.7=QLTellmarValidate.Validate", "LanguageVersion=EN", "SilentConversions=1",
                              "NaviNo=No"})
            texts.push_back(v);
        std::vector<Variant> values(texts.begin(), texts.end());
        log = createObject("QAPLGM.QAPLogManager20");
        // Receives the outcome through the by-reference parameter of the two log calls; it is not
        // examined afterwards.
        Variant ok;
        log->call("SetInitValues", {makeArray(values), Variant::byRef(ok)});
        log->call("Init", {"Log|" + (dir / "validation.log").string() + ";", Variant(), Variant::byRef(ok)});
        service = createObject("NF20Gateway.QApService");
        service->call("SetInitValues", {makeArray(values)});
        // The log manager has to be initialised first, as the service is handed it here. If this
        // fails, the function returns at once and host stays null.
        ASSERT_EQ(service->call("Init", {"NF20Gateway|demo;Demo Company", Variant(log)}).toI4(), 1);
        Ref<Object> initList = createObject("QApLib.HTable");
        // Splits at the first equals sign only, so a value may contain more of them: "NaviNo=No"
        // becomes the key NaviNo with the value No. A text without the sign would serve as both
        // key and value.
        for (const std::string& t : texts) initList->call("add", {t.substr(0, t.find('=')), t.substr(t.find('=') + 1)});
        host = createObject("QApISC.Connect");
        host->call("init", {hostTable({{"LogManager", Variant(log)}, {"NF20Gateway", Variant(service)},
                                       {"initList", Variant(initList)}})});
    }
    // Takes things down in the reverse order of their creation: the host lets go of the service
    // first, and the log quits after the service has stopped. The null checks cover a setup that
    // ended early.
    static void TearDownTestSuite() {
        host.reset();
        if (service) service->call("KillGlobalObjects");
        if (log) log->call("Quit");
        service.reset();
        log.reset();
        // With an error code remove_all does not throw, so files that cannot be deleted do not
        // turn into a failure of the suite.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Reads the whole file anew on each call. Most uses stream it into a failed check, where it
    // shows what the modules logged.
    static std::string logText() {
        std::stringstream s;
        s << std::ifstream(dir / "validation.log").rdbuf();
        return s.str();
    }
    // The fourth argument stays Empty here; tests that want certain columns back call the host
    // themselves and pass ids there.
    Variant run(const char* command, std::initializer_list<std::pair<const char*, Variant>> params) {
        return host->call("makeCalcResultSet", {command, hostTable(params), hostTable({}), Variant()});
    }
    // Sends neither lines nor a row number, so it serves master records such as customers and
    // items. Document lines are validated through run with both added.
    Variant validate(int32_t table, const Variant& record, int32_t field, const Variant& value) {
        return run("Validate", {{"TableNo", table}, {"Record", record}, {"FieldNo", field}, {"NewValue", value}});
    }
    // The rows of a table of the copy as the store tool writes them.
    static std::string dump(int32_t table, const std::string& fields) {
        // The company name is quoted for the shell because it contains a space. The fields are
        // passed as separate numbers, and the columns come out in the order asked for, not in
        // ascending order.
        const std::string cmd = std::string(QUELLON_ERP_TOOL) + " dump " + (dir / "demo.db").string() +
                                " 'Demo Company' " + std::to_string(table) + " " + fields;
        std::string out;
        // Reading through a separate process shows what really reached the store, independent of
        // the module's own view. Rows are separated by newlines and columns by tabs; the result is
        // an empty text if the tool cannot be started.
        FILE* p = ::popen(cmd.c_str(), "r");
        char buf[4096];
        while (p && std::fgets(buf, sizeof buf, p)) out += buf;
        if (p) ::pclose(p);
        return out;
    }
    static std::string record(const Variant& result) { return show(result.array().at(0)); }

    // Inline statics, since the suite-wide setup is itself static and the objects must outlive the
    // single tests.
    static inline fs::path dir;
    static inline Ref<Object> log, service, host;
};

// Each call starts again from the customer as loaded, so every result shows the effect of one
// change alone. The search name follows because it still equalled the old name in capitals, and
// the city follows the new post code.
TEST_F(ValidationE2E, CustomerC10000) {
    Variant customer = run("LoadData", {{"TableNo", 18},
                                        {"Fields", makeArray({1, 2, 3, 7, 88, 91, 110})},
                                        {"Filter", makeArray({makeArray({1, "C10000"})})}});
    ASSERT_TRUE(customer.isArray()) << logText();
    EXPECT_EQ(show(customer), "1,2,3,7,88,91,110;C10000,Cannon Group,CANNON GROUP,Westport,DOM,WP1 1AA,DOM");

    Variant r = validate(18, customer, 2, "Cannon Corp");
    EXPECT_EQ(record(r), "1,2,3,7,88,91,110;C10000,Cannon Corp,CANNON CORP,Westport,DOM,WP1 1AA,DOM");
    r = validate(18, customer, 91, "NT2 3CD");
    EXPECT_EQ(record(r), "1,2,3,7,88,91,110;C10000,Cannon Group,CANNON GROUP,Northtown,DOM,NT2 3CD,DOM");
    r = validate(18, customer, 88, "NONE");
    EXPECT_EQ(record(r), show(customer));
    // A master record's result has no lines, which puts the label at index 1.
    EXPECT_EQ(r.array().at(1).toText(), "Validate18_88-A");
}

// Field 20 is loaded as 28, although 499 and 350 would give about 29.86: loading returns what is
// stored, and only a rule recalculates it.
TEST_F(ValidationE2E, Item1000) {
    Variant item = run("LoadData", {{"TableNo", 27},
                                    {"Fields", makeArray({1, 18, 19, 20, 21, 22, 26, 87, 104})},
                                    {"Filter", makeArray({makeArray({1, "1000"})})}});
    ASSERT_TRUE(item.isArray()) << logText();
    EXPECT_EQ(show(item), "1,18,19,20,21,22,26,87,104;1000,499,0,28,0,350,350,False,0");
    // With 87 false no VAT is removed, so (500 - 350) / 500 gives exactly 30.
    EXPECT_EQ(record(validate(27, item, 18, 500.0)), "1,18,19,20,21,22,26,87,104;1000,500,0,30,0,350,350,False,0");
    Variant refused = validate(27, item, 21, 1);
    EXPECT_EQ(record(refused), show(item));
    EXPECT_EQ(refused.array().at(1).toText(), "Validate27_21-A");
    // The average cost in the additional currency (EUR, through its relational USD).
    EXPECT_EQ(record(validate(27, item, 26, 360.0)), "1,18,19,20,21,22,26,87,104;1000,499,0,27.85571,0,360,360,False,500");
    EXPECT_THAT(logText(), ::testing::HasSubstr("Module 'Validate' initialized"));
}

}  // namespace
}  // namespace quellon::modules::testing

namespace quellon::modules::testing {
namespace {

// A new sales order with one line, a transfer of item 1000 and a cash receipt
// of C10000 in EUR, written by the module through the host and read back
// from the store.
TEST_F(ValidationE2E, NewOrderLineAndTransfer) {
    ASSERT_TRUE(host->call("makeCalcResultSet", {"Login", hostTable({{"LoginName", "jdoe"}, {"Password", "Secret"}}),
                                                 hostTable({}), ids({"webusers.1", "webusers.2"})})
                    .isArray())
        << logText();
    // Taken before the insert, so that the new number can be compared with those the company
    // already had.
    const std::string before = dump(36, "1 3");
    const std::string order = show(run("InsertData", {{"TableNo", 36}, {"DocType", 1}}));
    ASSERT_TRUE(order.starts_with("SO")) << order << logText();
    // The tab before and the newline after the number make this an exact match on the last column.
    // Without them a number would also be found inside a longer one.
    EXPECT_EQ(before.find("\t" + order + "\n"), std::string::npos) << "a number the company already held";
    EXPECT_THAT(dump(36, "1 3 107"), ::testing::HasSubstr("1\t" + order + "\tS-ORD\n"));
    // Only the order is named; the module picks the line number itself, 10000 for the first line,
    // and stores type 2 in field 5.
    Variant line = run("InsertData", {{"TableNo", 37}, {"DocType", 1}, {"DocNo", order}});
    EXPECT_EQ(show(line), "10000") << logText();
    EXPECT_THAT(dump(37, "1 3 4 5"), ::testing::HasSubstr("1\t" + order + "\t10000\t2\n"));

    Variant moved =
        run("Transfer", {{"ItemNo", "1000"}, {"Quantity", 2.0}, {"SourceLoc", "BLUE"}, {"TargetLoc", "RED"}});
    ASSERT_TRUE(moved.isArray()) << logText();
    EXPECT_EQ(show(moved), "(,(<empty>,<empty>,<empty>,<empty>,<empty>,<empty>,<empty>,<empty>,<empty>))") << "no stop label, no pending values";
    // The fields are asked for in an order that puts the journal names first, so one text covers
    // the whole row: item 1000, quantity 2, from BLUE to RED.
    EXPECT_THAT(dump(83, "1 41 2 3 7 9 13 50"),
                ::testing::HasSubstr("TRANSFER\tDEFAULT\t10000\t1000\tIJ0001\tBLUE\t2\tRED\n"));

    // 100 EUR through the relational USD: 100 / 0.9 USD, each 1 / (1.25 / 0.9) local units, so 72.
    Variant paid = run("Cash", {{"CustNo", "C10000"}, {"Currency", "EUR"}, {"Amount", 100.0}});
    EXPECT_EQ(show(paid), "(,(<empty>,<empty>,<empty>,<empty>,<empty>,<empty>,<empty>,<empty>,<empty>))") << logText();
    // The receipt is stored with a negative amount, -100 EUR and -72 in local currency, while
    // fields 15 and 107 carry the positive 100 and 72. The rate of 0.72 is the one behind the
    // item's average cost of 500 EUR for 360.
    EXPECT_THAT(dump(81, "1 51 2 3 4 7 8 11 12 13 15 16 29 105 107"),
                ::testing::HasSubstr("CASH\tDEFAULT\t10000\t1\tC10000\tCJ0001\tCannon Group\t2910\tEUR\t-100\t100\t-72"
                                     "\tCASHRCPT\t-72\t72\n"));
}

}  // namespace
}  // namespace quellon::modules::testing

namespace quellon::modules::testing {
namespace {

// New lines on order SO1001 priced by the sales-line rules through the host as
// the demo's price, discount and VAT tables say; Validate reads only, SaveData
// writes what it handed back, and the back office's commands show it.
TEST_F(ValidationE2E, SalesLinesOfOrderSO1001) {
    ASSERT_TRUE(host->call("makeCalcResultSet", {"Login", hostTable({{"LoginName", "jdoe"}, {"Password", "Secret"}}),
                                                 hostTable({}), ids({"webusers.1", "webusers.2"})})
                    .isArray())
        << logText();
    // The two lists name what the rules get to work with: a record array carries only the columns
    // loaded, and the validation receives this header and these lines with every call.
    const Variant headerFields = makeArray({1, 3, 2, 19, 20, 21, 28, 29, 30, 32, 33, 34, 35, 36, 40, 41, 56, 74, 76, 77,
                                            97, 101, 102, 114, 115, 116, 117, 119});
    const Variant lineFields = makeArray({1,  3,  4,  5,  6,  2,  7,  8,  9,  10, 11, 12, 13, 15, 16, 17, 18, 22, 23,
                                          25, 26, 27, 28, 29, 30, 32, 34, 35, 36, 37, 40, 41, 42, 43, 45, 52, 55, 57,
                                          58, 59, 60, 61, 63, 68, 69, 72, 74, 75, 77, 78, 79, 81, 82, 83, 85, 86, 87,
                                          89, 90, 91, 92, 93, 95, 96, 99, 100, 101, 5404, 5405, 5407, 5415, 5416,
                                          5417, 5418, 5458, 5460, 5461, 5495});
    // Loaded once and used unchanged for both new lines. Each filter entry is a pair of field
    // number and value, here document type 1 and number SO1001.
    const Variant header = run("LoadData", {{"TableNo", 36},
                                            {"Fields", headerFields},
                                            {"Filter", makeArray({makeArray({1, "1"}), makeArray({3, "SO1001"})})}});
    ASSERT_TRUE(header.isArray()) << logText();
    // A function, not a value, because the lines must be read again after each insert to include
    // the new one.
    auto loadLines = [&] {
        return run("LoadData", {{"TableNo", 37},
                                {"Fields", lineFields},
                                {"Filter", makeArray({makeArray({1, "1"}), makeArray({3, "SO1001"})})}});
    };
    auto at = [](const Variant& lines, int32_t field, int32_t row) {
        const SafeArray& a = lines.array();
        for (int32_t c = a.lbound(2); c <= a.ubound(2); ++c)
            if (a.at(0, c).toI4() == field) return textOf(a.at(row, c));
        return std::string("<none>");
    };
    // One line: inserted under the order, then its type, number and quantity validated in turn.
    auto enter = [&](int type, const char* number, double quantity) {
        const std::string lineNo = show(run("InsertData", {{"TableNo", 37}, {"DocType", 1}, {"DocNo", "SO1001"}}));
        Variant lines = loadLines();
        // The new line is expected as the last row; the check below confirms that by its line
        // number before anything is validated against that row.
        const int32_t row = lines.array().ubound(1);
        EXPECT_EQ(at(lines, 4, row), lineNo);
        // Recorded after the insert, so the later comparison catches only what Validate itself
        // might have written.
        const std::string stored = dump(37, "1 3 4 5 6 15 22 29 30");
        // The order matters: the type decides which table the number refers to, and the price and
        // discounts need the number before the quantity can turn them into amounts.
        for (auto [field, value] : {std::pair<int32_t, Variant>{5, type}, {6, number}, {15, quantity}}) {
            Variant r = run("Validate", {{"TableNo", 37}, {"Record", header}, {"FieldNo", field}, {"NewValue", value},
                                         {"Lines", lines}, {"RowNo", row}});
            // With lines in the result the label sits at index 2. An empty one means that the rule
            // accepted the value.
            EXPECT_EQ(r.array().at(2).toText(), "") << field << logText();
            // Carries the changes forward. Nothing is stored between the steps, so the next call
            // would otherwise start from the line as it was inserted.
            lines = r.array().at(1);
        }
        EXPECT_EQ(dump(37, "1 3 4 5 6 15 22 29 30"), stored) << "Validate wrote to the store";
        // Passes the same lines as new and as previous record, together with the row to write.
        EXPECT_EQ(show(run("SaveData", {{"TableNo", 37}, {"Rec", lines}, {"xRec", lines}, {"RowNo", row}})), "True")
            << logText();
        return std::pair{lineNo, lines};
    };

    // Item 1000: RETAIL's price 469, the customer's 5 % on bikes and 2 % from 3 pieces added, VAT 25 %.
    const auto [itemLine, itemLines] = enter(2, "1000", 4);
    const int32_t itemRow = itemLines.array().ubound(1);
    // Worked through for 4 pieces at 469: 1876 less 7 % is 1876 - 131.32 = 1744.68, and with 25 %
    // VAT 2180.85. The discounts of 5 and 2 are added up, not applied one after the other.
    EXPECT_EQ(at(itemLines, 22, itemRow) + ";" + at(itemLines, 26, itemRow) + ";" + at(itemLines, 55, itemRow) + ";" +
                  at(itemLines, 27, itemRow) + ";" + at(itemLines, 28, itemRow) + ";" + at(itemLines, 29, itemRow) +
                  ";" + at(itemLines, 30, itemRow),
              "469;2;5;7;131.32;1744.68;2180.85");
    // Resource R0010: its price 60 per hour and unit cost 44, VAT on services 10 %.
    const auto [resourceLine, resourceLines] = enter(3, "R0010", 2);
    const int32_t resourceRow = resourceLines.array().ubound(1);
    // Two hours at 60 give 120, and with 10 % VAT 132. The 44 in field 23 does not enter the
    // amounts.
    EXPECT_EQ(at(resourceLines, 22, resourceRow) + ";" + at(resourceLines, 23, resourceRow) + ";" +
                  at(resourceLines, 29, resourceRow) + ";" + at(resourceLines, 30, resourceRow),
              "60;44;120;132");

    // Now the store itself must hold both lines. The resource line has no discount, which the tool
    // prints as an empty column, hence the two tabs in a row.
    EXPECT_THAT(dump(37, "1 3 4 6 15 22 27 29 30"),
                ::testing::AllOf(::testing::HasSubstr("1\tSO1001\t" + itemLine + "\t1000\t4\t469\t7\t1744.68\t2180.85\n"),
                                 ::testing::HasSubstr("1\tSO1001\t" + resourceLine + "\tR0010\t2\t60\t\t120\t132\n")));
    const std::string keys = itemLine + "," + resourceLine;
    EXPECT_EQ(show(host->call("makeCalcResultSet",
                              {"SalesOrderLineData", hostTable({{"KeySet", keys}, {"norm.3", "SO1001"}}), hostTable({}),
                               ids({"norm.4", "norm.6", "norm.22", "norm.29", "norm.30"})})),
              itemLine + ",1000,469,1744.68,2180.85;" + resourceLine + ",R0010,60,120,132");
    // The header's VAT over all five lines (the three it had and the two new ones); its
    // discount is the lines' invoice discount, which a new line's rules clear.
    EXPECT_EQ(show(host->call("makeCalcResultSet", {"SalesOrderHeaderData", hostTable({{"KeySet", "SO1001"}}),
                                                     hostTable({}), ids({"norm.3", "calc.VATAmount",
                                                                         "calc.DiscountAmount"})})),
              "SO1001,1131.22,-30");
}

}  // namespace
}  // namespace quellon::modules::testing
