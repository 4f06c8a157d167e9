#pragma once
// One ERP server's database: a SQLite file in WAL mode holding the schema, the
// companies, the users and one SQL table per ERP table. Several processes may
// open the same file; write transactions are serialised by SQLite's write lock,
// which a writer takes at the start of its transaction (waiting up to the lock
// time-out).
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "schema.h"
#include "sql.h"

namespace quellon::erp {

class RecordCursor;

class Database {
public:
    // A new database file from a schema; fails when the file exists.
    static std::unique_ptr<Database> create(const std::string& path, const Schema& schema);
    // An existing database file; throws ErpError(UnknownServer) when there is none.
    static std::unique_ptr<Database> open(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const Schema& schema() const { return schema_; }
    const std::string& path() const { return path_; }
    // Takes up a schema that another process stored (tables imported since
    // this one was opened); true when it changed. Definitions read before stay
    // valid for whoever holds them.
    bool refreshSchema();
    // Stores a new schema with the tables that it adds or replaces, in the
    // caller's write transaction; rows of a replaced table keep the fields that
    // it still has.
    void replaceSchema(const Schema& schema, const std::vector<int32_t>& changedTables);
    // The SQL that makes a table and its indexes.
    static std::vector<std::string> tableStatements(const TableDef& t, const std::string& sqlName);
    // The index that holds each write key of a table once (blank ones not at all).
    static std::string writeKeyIndex(const TableDef& t, const std::string& sqlName);

    // Companies, in the order of their names.
    std::vector<std::string> companies();
    std::optional<int64_t> companyId(std::string_view name);
    int64_t addCompany(std::string_view name);

    // Users: names compared without regard to case; passwords kept as salted hashes.
    void setUser(std::string_view name, std::string_view password);
    bool checkUser(std::string_view name, std::string_view password);

    void begin();  // takes the write lock; throws ErpError(LockTimeout) after the time-out
    void commit();
    void rollback();
    bool inTransaction() const { return inTransaction_; }
    // The version that the records this write transaction inserts or changes take: higher than
    // any given before in this database, so that a record deleted and inserted again under the
    // same key never takes a version it had. Records of a database from before these versions
    // keep their small ones until they change.
    int64_t writeVersion();

    // Raised by every write and transaction boundary; cursors that saw an older
    // value find their place again from the record instead of reading on.
    uint64_t generation() const { return generation_; }
    void changed() { ++generation_; }

    Statement prepare(const std::string& sql);
    void exec(const std::string& sql);
    int64_t lastInsertRowid() const;
    sqlite3* handle() const { return db_; }

    // Milliseconds a writer waits for another process's write transaction;
    // QUELLON_ERP_LOCK_TIMEOUT, 10000 when not set.
    static int lockTimeoutMs();

    void attach(RecordCursor* c) { cursors_.insert(c); }
    void detach(RecordCursor* c) { cursors_.erase(c); }

private:
    friend class Statement;
    Database(std::string path, sqlite3* db);
    void loadSchema();
    void upgrade();
    void release(const std::string& sql, sqlite3_stmt* stmt);
    void closeCursors();

    std::string path_;
    sqlite3* db_ = nullptr;
    Schema schema_;
    std::vector<std::unique_ptr<Schema>> retiredSchemas_;
    bool inTransaction_ = false;
    int64_t writeVersion_ = 0;  // of the open write transaction; 0 until it writes
    uint64_t generation_ = 0;
    std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle_;
    std::set<RecordCursor*> cursors_;
};

// Maps an ERP server name to its database file: $QUELLON_ERP_DIR/<server>.db
// (the current directory when QUELLON_ERP_DIR is not set). Names holding a path
// separator or starting with '.' map to nothing.
std::optional<std::string> serverDatabasePath(std::string_view server);

}  // namespace quellon::erp
