#pragma once
// The validation module on a fixture company of the ERP stand-in, reached
// through the connector pool service and a thin gateway in front of it that
// records every call and can answer a chosen call with a return code.
#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/htable.h"
#include "modules/support/tests/support_doubles.h"
#include "modules/validation/validate.h"

namespace quellon::modules::testing {

class Gateway final : public Object {
public:
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    Variant GetRecordCols(Args args) { return pass("GetRecordCols", args); }
    Variant GetRecordsetCols(Args args) { return pass("GetRecordsetCols", args); }
    Variant PutRecordCols(Args args) { return pass("PutRecordCols", args); }
    // A line per record set written, as PutRecordCols's are; fails as a whole when one names failTable.
    Variant PutRecords(Args args);
    Variant PutDocument(Args args) { return pass("PutDocument", args); }
    Variant DeleteRecordset(Args args) { return pass("DeleteRecordset", args); }
    Variant GetTableInfo(Args args) { return pass("GetTableInfo", args); }
    Variant GetCompanies(Args args) { return pass("GetCompanies", args); }
    Variant FlushCache(Args args) { return pass("FlushCache", args); }

    Ref<Object> service;
    // "<operation> <table> [<field>:<filter>]..." of every call, in order.
    std::vector<std::string> calls;
    // The return code that answers calls of this operation and table, in place of the service.
    std::string failOperation;
    int32_t failTable = 0;
    int32_t failCode = 0;

private:
    Variant pass(const char* operation, Args args);
};

class ValidationTest : public ::testing::Test {
protected:
    ValidationTest();
    ~ValidationTest() override;
    void SetUp() override;

    // SelectResultSet with a Params table built from the pairs.
    Variant select(const std::string& command, std::initializer_list<std::pair<const char*, Variant>> params);
    // Validate of a field of a record (and lines) with the new value.
    Variant validate(int32_t table, const Variant& record, int32_t field, const Variant& newValue,
                     const Variant& lines = {}, const Variant& rowNo = {});
    // The log lines "level|source|text" since the last call of forget(), without the initialisation line.
    std::vector<std::string> logged() const;
    void forget();
    // The description the failed member left for the host ("" when none).
    static std::string description();
    // Reads and writes that reached the gateway since forget().
    std::vector<std::string> calls() const { return gateway->calls; }

    // The data rows of a table of the company as the store tool writes them, tab-separated.
    std::vector<std::string> storeRows(int32_t table, const std::string& fields) const;
    // Sets a field of every record of a table (setup tables hold one) through the pool.
    void setField(int32_t table, int32_t field, const Variant& value);
    // The user information's login name of the current web user.
    void logIn(const char* login);

    Ref<RecordingLog> log = make<RecordingLog>();
    Ref<Gateway> gateway = make<Gateway>();
    Ref<THTable> initList = make<THTable>();
    Ref<THTable> globals = make<THTable>();
    Ref<Validate> module = make<Validate>();
    std::string company = "Valid";
};

// The journal commands on the insertion company, for the web user jdoe.
class JournalTest : public ValidationTest {
protected:
    JournalTest();
    void SetUp() override;
};

// A date as the store tool writes it (yyyy-mm-dd).
std::string storeDay(Date d);
// A record array: row 0 the fields, then one row per record.
Variant recordArray(const std::vector<int32_t>& fields, const std::vector<std::vector<Variant>>& rows);
// The nine pending values as "a|b|...", Empty as "".
std::string pendingOf(const Variant& values);
// The value of a field in row r of a record array ("<none>" when the field is missing).
Variant cell(const Variant& record, int32_t field, int32_t row = 1);

}  // namespace quellon::modules::testing
