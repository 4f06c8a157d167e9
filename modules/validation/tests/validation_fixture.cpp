/*
 * Drives the validation module in tests against a pooled store service, with a recording gateway
 * between the two. The constructor registers the table class and fills the globals, SetUp connects
 * the gateway to the service of the chosen company and then hands the globals to the module, and
 * the destructor terminates the module before the class is revoked. A call that reaches the
 * gateway is noted first and then either forwarded or answered with the set return code. setField
 * talks to the service directly and storeRows reads through a separate tool, so neither leaves a
 * trace in the recorded calls.
 */
#include "modules/validation/tests/validation_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "modules/support/tests/price_pool.h"
#include "modules/support/value_text.h"
#include "platform/automation/factory.h"

namespace quellon::modules::testing {

const ClassInfo& Gateway::staticClassInfo() {
    static const ClassInfo info = ClassInfo::of<Gateway>("Test.ValidationGateway", "{8B1F3C52-6A7D-4E9F-8B2C-3D4E5F607182}")
                                      .raw("GetRecordCols", 1, Method, &Gateway::GetRecordCols)
                                      .raw("GetRecordsetCols", 2, Method, &Gateway::GetRecordsetCols)
                                      .raw("PutRecordCols", 3, Method, &Gateway::PutRecordCols)
                                      .raw("PutDocument", 4, Method, &Gateway::PutDocument)
                                      .raw("DeleteRecordset", 5, Method, &Gateway::DeleteRecordset)
                                      .raw("GetTableInfo", 6, Method, &Gateway::GetTableInfo)
                                      .raw("GetCompanies", 7, Method, &Gateway::GetCompanies)
                                      .raw("FlushCache", 8, Method, &Gateway::FlushCache)
                                      .raw("PutRecords", 9, Method, &Gateway::PutRecords);
    return info;
}

namespace {

// "PutRecordCols 37 [1:1] [3:SO1]": the operation, the table and the filters.
std::string callLine(const char* operation, const Variant& table, const Variant& filters) {
    std::string line = std::string(operation) + " " + table.deref().toText();
    // Filters that are no array, such as the empty Variant passed for a one-argument call, add
    // nothing, and rows that are not pairs are skipped, so an odd filter shortens the line instead
    // of failing the call.
    if (filters.deref().isArray())
        for (const Variant& row : filters.deref().array().elements())
            if (row.isArray() && row.array().size() == 2)
                line += " [" + row.array().at(0).toText() + ":" + textOf(row.array().at(1)) + "]";
    return line;
}

}  // namespace

Variant Gateway::PutRecords(Args args) {
    // Two-dimensional, one column per record set, with the table in row 0 and the filters in row
    // 1: the layout AddToValues builds.
    const SafeArray& w = args[0].deref().array();
    bool fails = false;
    for (int32_t c = w.lbound(2); c <= w.ubound(2); ++c) {
        calls.push_back(callLine("PutRecords", w.at(0, c), w.at(1, c)));
        // The loop goes on after a match, so the sets behind the failing one are recorded too.
        fails = fails || (failOperation == "PutRecords" && w.at(0, c).toI4() == failTable);
    }
    if (fails) {
        // The last argument is the caller's return code by reference; deref reaches that variable,
        // while the method's own result stays Empty.
        args.back().deref() = failCode;
        return {};
    }
    return service->invokeByName("PutRecords", Method, args);
}

Variant Gateway::pass(const char* operation, Args args) {
    // Recorded before the failure is decided, so a call answered with failCode appears in calls as
    // well.
    calls.push_back(args.empty() ? std::string(operation) + " " : callLine(operation, args[0], args.size() > 1 ? args[1] : Variant()));
    // A document names its table second, after the number series.
    const size_t tableArg = std::string_view(operation) == "PutDocument" ? 1 : 0;
    if (args.size() > tableArg && failOperation == operation && args[tableArg].deref().toI4() == failTable) {
        args.back().deref() = failCode;
        return {};
    }
    return service->invokeByName(operation, Method, args);
}

ValidationTest::ValidationTest() {
    registerClassObject(THTable::staticClassInfo());
    globals->add("LogManager", log);
    globals->add("NF20Gateway", gateway);
    globals->add("InitList", initList);
    globals->add("UserInfo", make<THTable>());
    // A LanguageVersion other than CZ keeps the plain column lists of assignColumnLists, and
    // SilentConversions 0 makes setSilentFlag leave logging on.
    for (auto [name, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"LanguageVersion", "EN"},
             {"SilentConversions", "0"},
             {"NaviYes", "Yes"},
             {"NaviNo", "No"},
             {"Webusers", "50000"},
             {"Keys", "use"},
             {"Key32:2", "2,3"},
             {"Key32:2-29", "2,5402,29"},
             {"Key39:1-5-6", "1,5,6"}})
        initList->add(name, value);
}

ValidationTest::~ValidationTest() {
    // The module holds itself through its library until Terminate, which the host calls at the end.
    module->call("Terminate");
    revokeClassObject(THTable::staticClassInfo());
}

void ValidationTest::SetUp() {
    // The company is read here and not in the base constructor, because a derived constructor such
    // as JournalTest's changes it after the base one has run.
    gateway->service = PricePool::service(company);
    module->put("Globals", Variant(globals));
}

Variant ValidationTest::select(const std::string& command,
                               std::initializer_list<std::pair<const char*, Variant>> params) {
    Ref<THTable> p = make<THTable>();
    for (const auto& [k, v] : params) p->add(k, v);
    return module->call("SelectResultSet", {command, Variant(p), Variant::nothing(), Variant()});
}

Variant ValidationTest::validate(int32_t table, const Variant& record, int32_t field, const Variant& newValue,
                                 const Variant& lines, const Variant& rowNo) {
    return select("Validate", {{"TableNo", table},
                               {"Record", record},
                               {"FieldNo", field},
                               {"NewValue", newValue},
                               {"Lines", lines},
                               {"RowNo", rowNo}});
}

std::vector<std::string> ValidationTest::logged() const {
    std::vector<std::string> out;
    // Matched by its ending, so the initialisation line is dropped whatever precedes that text.
    for (const std::string& l : log->lines)
        if (!l.ends_with("' initialized")) out.push_back(l);
    return out;
}

void ValidationTest::forget() {
    // The failure settings of the gateway are kept; only what was recorded goes.
    log->lines.clear();
    gateway->calls.clear();
}

std::vector<std::string> ValidationTest::storeRows(int32_t table, const std::string& fields) const {
    const std::string cmd = std::string(SHOP_ERP_TOOL) + " dump " + std::getenv("QUELLON_ERP_DIR") + "/shop.db " +
                            company + " " + std::to_string(table) + " " + fields;
    std::vector<std::string> out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    bool header = true;  // the line of field numbers
    while (std::fgets(buf, sizeof buf, p)) {
        std::string line(buf);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        // Tested before the header flag, so a "#" line ahead of the field numbers is not mistaken
        // for the header.
        if (line.starts_with("#")) continue;
        if (!header) out.push_back(line);
        header = false;
    }
    ::pclose(p);
    return out;
}

void ValidationTest::setField(int32_t table, int32_t field, const Variant& value) {
    // Two rows and one column, the field number above its value: field 5 set to "X" gives (0,0) =
    // 5 and (1,0) = "X".
    SafeArray v = SafeArray::matrix(0, 1, 0, 0);
    v.at(0, 0) = field;
    v.at(1, 0) = value;
    Variant ret;
    std::vector<Variant> a{table, Variant(), Variant(std::move(v)), Variant(), Variant::byRef(ret)};
    // Sent past the gateway, so a preparation step is neither recorded nor caught by
    // failOperation.
    gateway->service->invokeByName("PutRecordCols", Method, a);
    EXPECT_EQ(ret.toI4(), 0) << "setting " << table << "." << field;
}

void ValidationTest::logIn(const char* login) {
    // The table was made inline in the constructor and has no member of its own, so it is fetched
    // back from the globals.
    Ref<Object> info(&objectOf(globals->call("getValueByKey", {"UserInfo"})));
    info->call("add", {"webusers.1", login});
}

JournalTest::JournalTest() {
    company = "Ins";
    initList->add("Websetup", "50003");
    initList->add("KeyW:1", "1");
    initList->add("Key309:1-3-9", "1,3,9");
}

void JournalTest::SetUp() {
    // The base goes first, as it connects the service and gives the module its globals.
    ValidationTest::SetUp();
    logIn("jdoe");
}

std::string storeDay(Date d) {
    using namespace std::chrono;
    // Days count from 1899-12-30, so 2 gives 1900-01-01. The cast drops the time of day: 2.75
    // gives the same date.
    const year_month_day ymd{sys_days{1899y / December / 30} + days{static_cast<int64_t>(d.value)}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    return text;
}

std::string ValidationTest::description() {
    const auto& info = errorInfo();
    return info ? info->description : std::string();
}

Variant recordArray(const std::vector<int32_t>& fields, const std::vector<std::vector<Variant>>& rows) {
    // One row more than there are records, for the field numbers: two fields and one record give
    // rows 0 to 1 and columns 0 to 1. Short rows leave their last cells Empty and surplus values
    // are dropped.
    SafeArray a = SafeArray::matrix(0, static_cast<int32_t>(rows.size()), 0, static_cast<int32_t>(fields.size()) - 1);
    for (size_t c = 0; c < fields.size(); ++c) a.at(0, static_cast<int32_t>(c)) = fields[c];
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < fields.size() && c < rows[r].size(); ++c)
            a.at(static_cast<int32_t>(r + 1), static_cast<int32_t>(c)) = rows[r][c];
    return Variant(std::move(a));
}

std::string pendingOf(const Variant& values) {
    std::string out;
    const SafeArray& a = values.array();
    // The bar depends on the position and not on the text so far, so Empty, 5, Empty gives "|5|"
    // and each value keeps its place.
    for (int32_t i = a.lbound(1); i <= a.ubound(1); ++i)
        out += (i > a.lbound(1) ? "|" : "") + (a.at(i).isEmpty() ? std::string() : a.at(i).toText());
    return out;
}

Variant cell(const Variant& record, int32_t field, int32_t row) {
    const SafeArray& a = record.array();
    for (int32_t c = a.lbound(2); c <= a.ubound(2); ++c)
        if (a.at(0, c).toI4() == field) return a.at(row, c);
    // A marker instead of Empty lets a test tell a missing field from an empty one.
    return "<none>";
}

}  // namespace quellon::modules::testing

namespace quellon::modules::testing {
namespace {
// Runs once after the whole test program, so the pool outlives the single fixtures.
class PoolEnvironment : public ::testing::Environment {
public:
    void TearDown() override { PricePool::shutDown(); }
};
// The initialiser registers the environment before main starts the tests; the framework takes
// ownership of the pointer, so nothing deletes it here.
[[maybe_unused]] ::testing::Environment* const poolEnvironment =
    ::testing::AddGlobalTestEnvironment(new PoolEnvironment);
}  // namespace
}  // namespace quellon::modules::testing
