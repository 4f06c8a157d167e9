#pragma once
// The library's process-wide state: the one server connection, the login, the
// open company, the open tables and record buffers, and the two callbacks.
// One thread per process uses the library, as its callers do.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cfront/cfront_api.h"
#include "database.h"
#include "errors.h"
#include "record.h"
#include "table_view.h"

struct CFTable {
    std::unique_ptr<quellon::erp::TableView> view;
    std::map<int32_t, std::string> oemNames;  // FieldName results stay valid while the table is open
};

struct CFRecord {
    explicit CFRecord(const quellon::erp::TableDef& t);
    quellon::erp::Record rec;
    std::vector<uint8_t> block;   // C data of the fixed-size fields, at offsets[field index]
    std::vector<size_t> offsets;
    std::vector<std::string> binary;  // C data of BLOB and Binary fields, by field index
    int32_t version = 0;              // C data of the record's version (CF_VERSION_FIELD)
};

namespace quellon::erp::cfront {

class ApiState {
public:
    static ApiState& get();

    void report(const ErpError& e);
    void report(ErrorCode code, const std::string& text) { report(ErpError(code, text)); }

    // Throws ErpError for a handle that the library did not give out or has taken back.
    CFTable& table(HTABLE t);
    CFRecord& record(HREC r);
    CFRecord& recordOf(HTABLE t, HREC r);  // the record must belong to the table's table
    // The record and field whose C data lies at this address, if any.
    std::optional<std::pair<CFRecord*, const FieldDef*>> dataOwner(const void* data);

    Database& database();           // connected
    void requireLogin();
    int64_t company();              // open company

    void connect(const std::string& server);
    void disconnect();
    void login(const std::string& user, const std::string& password);
    void openCompany(const std::string& name);
    void closeCompany();
    HTABLE openTable(int32_t no);
    void closeTable(HTABLE t);
    HREC allocRecord(HTABLE t);
    void freeRecord(HREC r);

    CFErrorHandler errorHandler = nullptr;
    CFMessageHandler messageHandler = nullptr;
    bool allowError = false;  // armed by ordinal 1 for the next search
    std::vector<std::string> companyScratch;
    std::string companyResult;

private:
    void dropHandles();

    std::unique_ptr<Database> db_;
    bool loggedIn_ = false;
    std::optional<int64_t> company_;
    std::set<CFTable*> tables_;
    std::set<CFRecord*> records_;
};

}  // namespace quellon::erp::cfront
