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

Variant hostTable(std::initializer_list<std::pair<const char*, Variant>> entries) {
    Ref<Object> t = createObject("QApLib.HTable");
    for (const auto& [k, v] : entries) t->call("add", {k, v});
    return Variant(t);
}

// The back office's application with the validation module beside its others.
class ValidationE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string tmpl = (fs::temp_directory_path() / "validation-e2e-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir = tmpl;
        BackofficeEnvironment::buildDemoCompany(dir);
        const char* build = std::getenv("QUELLON_BUILD_DIR");
        ::setenv("QUELLON_REGISTRY", ((build ? build : QUELLON_BUILD_DIR) + std::string("/quellon.reg")).c_str(), 1);
        ::setenv("QUELLON_ERP_DIR", dir.c_str(), 1);
        ::setenv("QUELLON_RUNTIME_DIR", (dir / "run").c_str(), 1);
        ::unsetenv("QUELLON_CFRONT_LIBRARY");
        std::vector<std::string> texts = BackofficeEnvironment::initValues(dir);
        for (const char* v : {"ISCModule.7=QLTellmarValidate.Validate", "LanguageVersion=EN", "SilentConversions=1",
                              "NaviNo=No"})
            texts.push_back(v);
        std::vector<Variant> values(texts.begin(), texts.end());
        log = createObject("QAPLGM.QAPLogManager20");
        Variant ok;
        log->call("SetInitValues", {makeArray(values), Variant::byRef(ok)});
        log->call("Init", {"Log|" + (dir / "validation.log").string() + ";", Variant(), Variant::byRef(ok)});
        service = createObject("NF20Gateway.QApService");
        service->call("SetInitValues", {makeArray(values)});
        ASSERT_EQ(service->call("Init", {"NF20Gateway|demo;Demo Company", Variant(log)}).toI4(), 1);
        Ref<Object> initList = createObject("QApLib.HTable");
        for (const std::string& t : texts) initList->call("add", {t.substr(0, t.find('=')), t.substr(t.find('=') + 1)});
        host = createObject("QApISC.Connect");
        host->call("init", {hostTable({{"LogManager", Variant(log)}, {"NF20Gateway", Variant(service)},
                                       {"initList", Variant(initList)}})});
    }
    static void TearDownTestSuite() {
        host.reset();
        if (service) service->call("KillGlobalObjects");
        if (log) log->call("Quit");
        service.reset();
        log.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::string logText() {
        std::stringstream s;
        s << std::ifstream(dir / "validation.log").rdbuf();
        return s.str();
    }
    Variant run(const char* command, std::initializer_list<std::pair<const char*, Variant>> params) {
        return host->call("makeCalcResultSet", {command, hostTable(params), hostTable({}), Variant()});
    }
    Variant validate(int32_t table, const Variant& record, int32_t field, const Variant& value) {
        return run("Validate", {{"TableNo", table}, {"Record", record}, {"FieldNo", field}, {"NewValue", value}});
    }
    // The rows of a table of the copy as the store tool writes them.
    static std::string dump(int32_t table, const std::string& fields) {
        const std::string cmd = std::string(QUELLON_ERP_TOOL) + " dump " + (dir / "demo.db").string() +
                                " 'Demo Company' " + std::to_string(table) + " " + fields;
        std::string out;
        FILE* p = ::popen(cmd.c_str(), "r");
        char buf[4096];
        while (p && std::fgets(buf, sizeof buf, p)) out += buf;
        if (p) ::pclose(p);
        return out;
    }
    static std::string record(const Variant& result) { return show(result.array().at(0)); }

    static inline fs::path dir;
    static inline Ref<Object> log, service, host;
};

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
    EXPECT_EQ(r.array().at(1).toText(), "Validate18_88-A");
}

TEST_F(ValidationE2E, Item1000) {
    Variant item = run("LoadData", {{"TableNo", 27},
                                    {"Fields", makeArray({1, 18, 19, 20, 21, 22, 26, 87, 104})},
                                    {"Filter", makeArray({makeArray({1, "1000"})})}});
    ASSERT_TRUE(item.isArray()) << logText();
    EXPECT_EQ(show(item), "1,18,19,20,21,22,26,87,104;1000,499,0,28,0,350,350,False,0");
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
    const std::string before = dump(36, "1 3");
    const std::string order = show(run("InsertData", {{"TableNo", 36}, {"DocType", 1}}));
    ASSERT_TRUE(order.starts_with("SO")) << order << logText();
    EXPECT_EQ(before.find("\t" + order + "\n"), std::string::npos) << "a number the company already held";
    EXPECT_THAT(dump(36, "1 3 107"), ::testing::HasSubstr("1\t" + order + "\tS-ORD\n"));
    Variant line = run("InsertData", {{"TableNo", 37}, {"DocType", 1}, {"DocNo", order}});
    EXPECT_EQ(show(line), "10000") << logText();
    EXPECT_THAT(dump(37, "1 3 4 5"), ::testing::HasSubstr("1\t" + order + "\t10000\t2\n"));

    Variant moved =
        run("Transfer", {{"ItemNo", "1000"}, {"Quantity", 2.0}, {"SourceLoc", "BLUE"}, {"TargetLoc", "RED"}});
    ASSERT_TRUE(moved.isArray()) << logText();
    EXPECT_EQ(show(moved), "(,(<empty>,<empty>,<empty>,<empty>,<empty>,<empty>,<empty>,<empty>,<empty>))") << "no stop label, no pending values";
    EXPECT_THAT(dump(83, "1 41 2 3 7 9 13 50"),
                ::testing::HasSubstr("TRANSFER\tDEFAULT\t10000\t1000\tIJ0001\tBLUE\t2\tRED\n"));

    // 100 EUR through the relational USD: 100 / 0.9 USD, each 1 / (1.25 / 0.9) local units, so 72.
    Variant paid = run("Cash", {{"CustNo", "C10000"}, {"Currency", "EUR"}, {"Amount", 100.0}});
    EXPECT_EQ(show(paid), "(,(<empty>,<empty>,<empty>,<empty>,<empty>,<empty>,<empty>,<empty>,<empty>))") << logText();
    EXPECT_THAT(dump(81, "1 51 2 3 4 7 8 11 12 13 15 16 29 105 107"),
                ::testing::HasSubstr("CASH\tDEFAULT\t10000\t1\tC10000\tCJ0001\tCannon Group\t2910\tEUR\t-100\t100\t-72"
                                     "\tCASHRCPT\t-72\t72\n"));
}

}  // namespace
}  // namespace quellon::modules::testing
