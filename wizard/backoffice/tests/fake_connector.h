#pragma once
// A connector service in memory for the setup plug-ins' tests: tables of rows
// by field number, the record calls the plug-ins make, and failures to order.
#include <functional>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/automation/classinfo.h"

namespace quellon::wizard::testing {

using Row = std::map<int, Variant>;

struct Call {
    std::string member;
    int32_t table = 0;
    std::vector<std::pair<int, std::string>> filters;
};

class FakeConnector final : public Object {
public:
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    int32_t GetTableInfo(const Variant& table, Out<Variant> result);
    int32_t GetRecordCols(const Variant& table, const Variant& filters, const Variant& columns, const Variant& method,
                          Out<Variant> result, const Variant& keys);
    int32_t GetRecordsetCols(const Variant& table, const Variant& filters, const Variant& columns, Out<Variant> result,
                             const Variant& keys);
    int32_t PutRecordCols(const Variant& table, const Variant& filters, const Variant& values, const Variant& key);
    int32_t PutDocument(const Variant& series, const Variant& headerTable, const Variant& headerCols,
                        const Variant& headerValues, const Variant& lineTable, const Variant& lineCols,
                        const Variant& lineValues, Out<Variant> result);
    int32_t DeleteRecordset(const Variant& table, const Variant& filters, const Variant& keys);
    void FlushCache() { calls.push_back({"FlushCache", 0, {}}); }

    std::set<int32_t> existing;                 // tables that GetTableInfo finds
    std::map<int32_t, std::vector<Row>> rows;   // by table
    std::vector<Call> calls;
    // A failure to answer: (member, table) -> Ret, taken at the n-th such call (1 = the next).
    struct Failure {
        std::string member;
        int32_t table;
        int at;
        int32_t ret;
        bool raise = false;
    };
    std::vector<Failure> failures;
    std::map<std::pair<std::string, int32_t>, int> counts;

private:
    std::optional<int32_t> failure(const std::string& member, int32_t table);
    std::vector<Row*> matching(int32_t table, const Variant& filters);
    Call& record(const std::string& member, int32_t table, const Variant& filters);
};

// The filter text as the ERP reads it: "''" blank, 'x' with '' for an apostrophe, else itself.
std::string filterValue(const std::string& filter);

}  // namespace quellon::wizard::testing
