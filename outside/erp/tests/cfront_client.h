#pragma once
// A miniature connector for the tests: it loads libcfront.so, binds entry points
// through CFrontGetProc only, and runs the call sequences that the connector
// runs (table info, one record, a record set, an update, a delete, the company
// list, the cache flush, a document under a new number), converting values the
// way the connector does.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cfront/cfront_api.h"

namespace quellon::erp::test {

struct Ymd {
    int y = 0, m = 0, d = 0;
    friend bool operator==(const Ymd&, const Ymd&) = default;
};
struct Hms {
    int h = 0, m = 0, s = 0;
    friend bool operator==(const Hms&, const Hms&) = default;
};
using Cell = std::variant<std::monostate, std::string, int32_t, double, bool, Ymd, Hms>;

struct Reported {
    int32_t group = 0, code = 0;
    std::string text;
};

struct Filter {
    int32_t field;
    std::string expression;
};

// Codes as the connector returns them: 0, its own 4000/4001/4002/4005, or the library's code.
enum : int { kOk = 0, kFailed = 4000, kNotOne = 4001, kMismatch = 4002, kNoNumber = 4005 };

class CFrontClient {
public:
    static CFrontClient& get();

    void* proc(int ordinal) const;
    template <class F>
    F fn(int ordinal) const {
        return reinterpret_cast<F>(proc(ordinal));
    }

    std::vector<Reported> errors;  // everything reported since the last clear
    void clearErrors() { errors.clear(); }

    // Connect, log in and open the company; false (with errors) on any failure.
    bool open(const std::string& server, const std::string& user, const std::string& password,
              const std::string& company);
    void close();
    int32_t version() const;

    int getTableInfo(int32_t table, std::vector<std::vector<Cell>>& result);
    int getRecordCols(int32_t table, const std::vector<Filter>& filters, const std::vector<int32_t>& columns,
                      const std::string& method, std::vector<Cell>& result, const std::vector<int32_t>& key = {});
    int getRecordsetCols(int32_t table, const std::vector<Filter>& filters, const std::vector<int32_t>& columns,
                         std::vector<std::vector<Cell>>& result, const std::vector<int32_t>& key = {});
    int putRecordCols(int32_t table, const std::vector<Filter>& filters,
                      const std::vector<std::pair<int32_t, Cell>>& values, const std::vector<int32_t>& key = {});
    int deleteRecordset(int32_t table, const std::vector<Filter>& filters, const std::vector<int32_t>& key = {});
    int getCompanies(std::vector<std::string>& result);
    int flushCache(int32_t webUsersTable);
    // Old-version numbering takes "table field" as the series code.
    int putDocument(const std::string& seriesCode, int32_t headerTable, const std::vector<int32_t>& headerCols,
                    std::vector<Cell> headerValues, int32_t lineTable, const std::vector<int32_t>& lineCols,
                    std::vector<std::vector<Cell>> lineValues, std::string& result, bool oldVersionMode = false);

    // Conversions of one field, as the connector makes them.
    Cell fieldToCell(HTABLE t, HREC r, int32_t field);
    bool cellToField(HTABLE t, HREC r, int32_t field, const Cell& value);
    double decimalToDouble(const void* decimal);

private:
    CFrontClient();
    void* lib_ = nullptr;
    CFGetProc getProc_ = nullptr;
};

// Throws when the library reported an error during the call (as the connector's wrapper does).
struct CFrontFailure {
    int32_t code;
};

}  // namespace quellon::erp::test
