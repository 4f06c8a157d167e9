/*
 * Keeps one ERP database in a SQLite file: creates or opens it, runs its write transactions and
 * hands out pooled prepared statements. create() writes the tables and the meta rows in one
 * transaction, while open() reads the stored schema first and then upgrades the file, since the
 * upgrade walks that schema. prepare() gives SQL text a Statement, which hands its sqlite3_stmt
 * back to idle_ when destroyed. begin(), commit() and rollback() share inTransaction_ and the
 * generation count, and close the attached cursors before they touch SQLite.
 */
#include "database.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>

#include <cstdlib>

#include "errors.h"
#include "filter_sql.h"
#include "password_hash.h"
#include "platform/text/casefold.h"
#include "record_cursor.h"

namespace quellon::erp {

namespace txt = quellon::text;

namespace {

// Format 2 added the write key to every table.
const char* kFormat = "quellon-erp-2";

[[noreturn]] void storageError(sqlite3* db, const std::string& what) {
    throw ErpError(ErrorCode::Storage, what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

// Text and integer columns are never NULL, so a field that an INSERT leaves out reads as '' or 0.
// Binary columns may be NULL, which is also how Statement::bind() stores an empty blob.
std::string columnType(const FieldDef& f) {
    if (isTextual(f.type)) return "TEXT NOT NULL DEFAULT ''";
    if (isBinary(f.type)) return "BLOB";
    return "INTEGER NOT NULL DEFAULT 0";
}

std::string createTableSql(const TableDef& t, const std::string& sqlName) {
    std::string sql = "CREATE TABLE " + sqlName + " (co INTEGER NOT NULL, ver INTEGER NOT NULL DEFAULT 1";
    for (const FieldDef& f : t.fields)
        if (f.stored()) sql += ", " + f.column() + " " + columnType(f);
    sql += ")";
    return sql;
}

// Ends a key with the primary key fields that it lacks, so that rows with equal key values still
// have one fixed order. With the primary key {1, 2}, the key {3} gives "co, f3, f1, f2" and the
// key {2} gives "co, f2, f1".
std::string keyColumns(const TableDef& t, const std::vector<int32_t>& key) {
    std::string cols = "co";
    for (int32_t k : key) cols += ", f" + std::to_string(k);
    for (int32_t k : t.primaryKey())
        if (std::find(key.begin(), key.end(), k) == key.end()) cols += ", f" + std::to_string(k);
    return cols;
}

}  // namespace

// The table must come first because the indexes refer to it. Index names come from t.sqlName()
// even when the table is made under another sqlName, so an index that already has such a name must
// be gone before these statements run.
std::vector<std::string> Database::tableStatements(const TableDef& t, const std::string& sqlName) {
    std::vector<std::string> out{createTableSql(t, sqlName)};
    out.push_back("CREATE UNIQUE INDEX " + t.sqlName() + "_pk ON " + sqlName + " (" + keyColumns(t, t.primaryKey()) + ")");
    // Starts at 1: the key at position 0 gets no numbered index, and the _pk index is built from
    // primaryKey().
    for (size_t k = 1; k < t.keys.size(); ++k)
        out.push_back("CREATE INDEX " + t.sqlName() + "_k" + std::to_string(k) + " ON " + sqlName + " (" +
                      keyColumns(t, t.keys[k]) + ")");
    out.push_back(writeKeyIndex(t, sqlName));
    return out;
}

// The WHERE clause makes this a partial index: rows with a blank key stay out of it, so any number
// of them can share one co value. IF NOT EXISTS lets upgrade() run it on a table that already has
// the index.
std::string Database::writeKeyIndex(const TableDef& t, const std::string& sqlName) {
    const std::string key = "f" + std::to_string(WriteKeyField);
    return "CREATE UNIQUE INDEX IF NOT EXISTS " + t.sqlName() + "_wk ON " + sqlName + " (co, " + key + ") WHERE " + key +
           " <> ''";
}

// A database made before the write key gets it in every table, once, by whichever process opens it first.
void Database::upgrade() {
    // The statement ends with the call, so this read is over before begin() asks for the write
    // lock.
    auto current = [this] {
        Statement s = prepare("SELECT value FROM erp_meta WHERE key = 'format'");
        return s.step() && s.text(0) == kFormat;
    };
    if (current()) return;
    begin();
    try {
        // Asked again under the write lock, because another process may have finished the upgrade
        // while begin() waited.
        if (!current()) {
            const std::string key = "f" + std::to_string(WriteKeyField);
            for (const auto& [no, t] : schema_.tables()) {
                // ADD COLUMN fails on a column that exists, so a table that already has the field
                // is left as it is. SQLite accepts a NOT NULL column here only with a default; the
                // '' it gives to old rows also keeps them out of the unique index made next.
                const bool has =
                    prepare("SELECT 1 FROM pragma_table_info('" + t.sqlName() + "') WHERE name = '" + key + "'").step();
                if (!has) exec("ALTER TABLE " + t.sqlName() + " ADD COLUMN " + key + " TEXT NOT NULL DEFAULT ''");
                exec(writeKeyIndex(t, t.sqlName()));
            }
            // Written in the same transaction as the columns, so the new format mark is never seen
            // without them.
            Statement s = prepare("INSERT OR REPLACE INTO erp_meta (key, value) VALUES ('format', ?)");
            s.bind({SqlParam::text(kFormat)});
            s.step();
        }
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

// Only builds the path; Database::open() finds out whether the file exists. A zero character is
// refused because the C calls would end the path there. With the directory "/srv/erp" or
// "/srv/erp/", the server "north" gives "/srv/erp/north.db".
std::optional<std::string> serverDatabasePath(std::string_view server) {
    if (server.empty() || server.front() == '.' || server.find('/') != std::string_view::npos ||
        server.find('\\') != std::string_view::npos || server.find('\0') != std::string_view::npos)
        return std::nullopt;
    const char* dir = std::getenv("QUELLON_ERP_DIR");
    std::string path = dir && *dir ? std::string(dir) : std::string(".");
    if (path.back() != '/') path += '/';
    return path + std::string(server) + ".db";
}

// A negative value falls back to 10000; 0 is accepted and makes SQLite report a lock at once
// instead of waiting.
int Database::lockTimeoutMs() {
    const char* env = std::getenv("QUELLON_ERP_LOCK_TIMEOUT");
    if (env && *env) {
        int v = std::atoi(env);
        if (v >= 0) return v;
    }
    return 10000;
}

// Takes ownership of an open handle. The time-out and the filter functions belong to the
// connection, not to the file, so they are set here for both create() and open(), before any
// statement is prepared.
Database::Database(std::string path, sqlite3* db) : path_(std::move(path)), db_(db) {
    sqlite3_busy_timeout(db_, lockTimeoutMs());
    registerFilterFunctions(db_);
}

// Cursors close first, so that a statement they give back through release() is still finalized by
// the loop over idle_. A transaction left open is undone, not committed.
Database::~Database() {
    for (RecordCursor* c : std::set<RecordCursor*>(cursors_)) c->close();
    for (auto& [sql, list] : idle_)
        for (sqlite3_stmt* s : list) sqlite3_finalize(s);
    if (inTransaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
}

std::unique_ptr<Database> Database::create(const std::string& path, const Schema& schema) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) throw ErpError(ErrorCode::Storage, "the database " + path + " exists already");
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's lock on the connection, so only one thread may use a Database at
    // a time.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
        // SQLite can hand out a handle even when opening fails, and it must still be closed;
        // closing a null handle does nothing.
        sqlite3_close(db);
        throw ErpError(ErrorCode::Storage, "cannot create " + path + ": " + msg);
    }
    std::unique_ptr<Database> d(new Database(path, db));
    // The journal mode cannot change to WAL inside a transaction, so this comes before BEGIN. WAL
    // mode is recorded in the file and holds for later connections too.
    d->exec("PRAGMA journal_mode=WAL");
    d->exec("PRAGMA synchronous=NORMAL");
    d->exec("BEGIN");
    d->exec("CREATE TABLE erp_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    d->exec("CREATE TABLE erp_company (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)");
    d->exec("CREATE TABLE erp_user (name TEXT PRIMARY KEY, salt BLOB NOT NULL, hash BLOB NOT NULL, iterations INTEGER NOT NULL)");
    for (const auto& [no, t] : schema.tables())
        for (const std::string& sql : tableStatements(t, t.sqlName())) d->exec(sql);
    {
        // The inner block returns both statements to the pool before COMMIT runs.
        Statement s = d->prepare("INSERT INTO erp_meta (key, value) VALUES (?, ?)");
        s.bind({SqlParam::text("format"), SqlParam::text(kFormat)});
        s.step();
        Statement s2 = d->prepare("INSERT INTO erp_meta (key, value) VALUES (?, ?)");
        s2.bind({SqlParam::text("schema"), SqlParam::text(schema.text())});
        s2.step();
    }
    d->exec("COMMIT");
    d->schema_ = schema;
    return d;
}

std::unique_ptr<Database> Database::open(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw ErpError(ErrorCode::UnknownServer, "There is no ERP database at " + path + ".");
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw ErpError(ErrorCode::UnknownServer, "The ERP database " + path + " cannot be opened: " + msg);
    }
    std::unique_ptr<Database> d(new Database(path, db));
    // loadSchema() must come before upgrade(), which loops over schema_.tables().
    d->loadSchema();
    d->upgrade();
    return d;
}

// SQLite reads the file only when a statement needs it, so a file that is no database, or lacks
// erp_meta, first fails here with Storage. That code is turned into UnknownServer; others, such as
// LockTimeout from step(), pass through unchanged.
void Database::loadSchema() {
    try {
        Statement s = prepare("SELECT value FROM erp_meta WHERE key = 'schema'");
        if (!s.step()) throw ErpError(ErrorCode::UnknownServer, path_ + " holds no ERP schema.");
        schema_ = Schema::parse(s.text(0));
    } catch (const ErpError& e) {
        if (e.code() == ErrorCode::Storage)
            throw ErpError(ErrorCode::UnknownServer, path_ + " is not an ERP database (" + e.what() + ").");
        throw;
    }
}

std::vector<std::string> Database::companies() {
    std::vector<std::string> out;
    Statement s = prepare("SELECT name FROM erp_company ORDER BY name");
    while (s.step()) out.emplace_back(s.text(0));
    return out;
}

// Compares in C++ so that case is ignored by the text library's rules; the UNIQUE constraint on
// the name column compares exact bytes and would let "North" and "NORTH" stand side by side.
std::optional<int64_t> Database::companyId(std::string_view name) {
    Statement s = prepare("SELECT id, name FROM erp_company");
    while (s.step())
        if (txt::iequals(s.text(1), name)) return s.integer(0);
    return std::nullopt;
}

int64_t Database::addCompany(std::string_view name) {
    if (txt::trim(name).empty()) throw ErpError(ErrorCode::BadValue, "A company needs a name.");
    if (companyId(name)) throw ErpError(ErrorCode::DuplicateRecord, "The company " + std::string(name) + " already exists.");
    Statement s = prepare("INSERT INTO erp_company (name) VALUES (?)");
    s.bind({SqlParam::text(std::string(name))});
    s.step();
    // The id column is an INTEGER PRIMARY KEY, which SQLite makes the rowid itself, so this is the
    // new company's id.
    return lastInsertRowid();
}

// The case-folded name is the primary key, so a second call for the same user in any case replaces
// the row and thereby changes the password.
void Database::setUser(std::string_view name, std::string_view password) {
    if (txt::trim(name).empty()) throw ErpError(ErrorCode::BadValue, "A user needs a name.");
    PasswordHash h = PasswordHash::create(password);
    Statement s = prepare("INSERT OR REPLACE INTO erp_user (name, salt, hash, iterations) VALUES (?, ?, ?, ?)");
    s.bind({SqlParam::text(txt::foldCase(name)), SqlParam::blob(h.salt), SqlParam::blob(h.hash), SqlParam::of(h.iterations)});
    s.step();
}

bool Database::checkUser(std::string_view name, std::string_view password) {
    Statement s = prepare("SELECT salt, hash, iterations FROM erp_user WHERE name = ?");
    s.bind({SqlParam::text(txt::foldCase(name))});
    if (!s.step()) {
        // Spend the same effort for an unknown name as for a wrong password.
        PasswordHash dummy{std::string(16, '\0'), std::string(32, '\0'), 20000};
        (void)dummy.matches(password);
        return false;
    }
    // Uses the iteration count stored with the row, so users whose hashes were made with different
    // counts can be checked side by side.
    PasswordHash h{std::string(s.blob(0)), std::string(s.blob(1)), static_cast<int32_t>(s.integer(2))};
    return h.matches(password);
}

void Database::closeCursors() {
    for (RecordCursor* c : cursors_) c->close();
}

// A connection that still reads an older snapshot cannot become the writer once another process
// has committed, so cursors are closed first. IMMEDIATE takes the write lock now instead of at the
// first write. When the lock is not obtained, inTransaction_ stays false but the cursors are
// already closed.
void Database::begin() {
    if (inTransaction_) throw ErpError(ErrorCode::TransactionActive, "A write transaction has already been started.");
    closeCursors();
    ++generation_;
    int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_BUSY)
        throw ErpError(ErrorCode::LockTimeout, "The database is locked by another user. The lock time-out of " +
                                                   std::to_string(lockTimeoutMs()) + " ms has passed.");
    if (rc != SQLITE_OK) storageError(db_, "cannot begin a write transaction");
    inTransaction_ = true;
    writeVersion_ = 0;
}

// Needs an open write transaction. The first call raises the stored number and later calls return
// the same one, until begin() sets writeVersion_ back to 0. In a new database the first result is
// 1000000001. A rollback undoes the stored number together with the records that took it.
int64_t Database::writeVersion() {
    if (writeVersion_) return writeVersion_;
    // Above the versions that records counted one by one before the database kept this number.
    exec("INSERT OR IGNORE INTO erp_meta (key, value) VALUES ('version', '1000000000')");
    exec("UPDATE erp_meta SET value = CAST(value AS INTEGER) + 1 WHERE key = 'version'");
    Statement s = prepare("SELECT CAST(value AS INTEGER) FROM erp_meta WHERE key = 'version'");
    s.step();
    writeVersion_ = s.integer(0);
    return writeVersion_;
}

void Database::commit() {
    if (!inTransaction_) throw ErpError(ErrorCode::NoTransaction, "No write transaction has been started.");
    closeCursors();
    ++generation_;
    int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite can leave the transaction open after a failed COMMIT, and the next BEGIN would
        // then be refused.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        inTransaction_ = false;
        storageError(db_, "the write transaction could not be committed and was rolled back");
    }
    inTransaction_ = false;
}

void Database::rollback() {
    if (!inTransaction_) throw ErpError(ErrorCode::NoTransaction, "No write transaction has been started.");
    closeCursors();
    ++generation_;
    // The result is ignored because SQLite may have rolled back by itself after some errors, and
    // ROLLBACK then only reports that no transaction is active.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction_ = false;
}

// Takes an idle statement with exactly the same SQL text out of the pool, or compiles a new one.
// Two live Statements with equal text therefore have separate sqlite3_stmt objects and do not
// disturb each other's rows.
Statement Database::prepare(const std::string& sql) {
    auto it = idle_.find(sql);
    if (it != idle_.end() && !it->second.empty()) {
        sqlite3_stmt* s = it->second.back();
        it->second.pop_back();
        return Statement(this, sql, s);
    }
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
        SQLITE_OK)
        storageError(db_, "cannot prepare a statement");
    return Statement(this, sql, s);
}

// The reset ends the statement's read, and clearing the bindings keeps old values out of its next
// use. At most four idle statements are kept for one SQL text.
void Database::release(const std::string& sql, sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    auto& list = idle_[sql];
    if (list.size() < 4 && idle_.size() < 512) list.push_back(stmt);
    else sqlite3_finalize(stmt);
}

// Runs SQL directly, outside the pool. A violated unique constraint comes out as Storage here,
// whereas Statement::step() reports it as DuplicateRecord.
void Database::exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown failure";
        sqlite3_free(err);
        throw ErpError(ErrorCode::Storage, msg);
    }
}

int64_t Database::lastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }

// ---- Statement ----

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement held so far goes back under its own SQL text, so this must happen before
        // sql_ is overwritten.
        if (stmt_ && owner_) owner_->release(sql_, stmt_);
        owner_ = other.owner_;
        sql_ = std::move(other.sql_);
        stmt_ = other.stmt_;
        // Empties the source, whose destructor would otherwise release the same statement a second
        // time.
        other.stmt_ = nullptr;
        other.owner_ = nullptr;
    }
    return *this;
}

// Calls into the Database, so a Statement must not outlive it.
Statement::~Statement() {
    if (stmt_ && owner_) owner_->release(sql_, stmt_);
}

// SQLite numbers parameters from 1. SQLITE_TRANSIENT makes it copy the bytes, so p may be a
// temporary. Empty text is bound as '' and satisfies NOT NULL, while an empty blob becomes NULL.
void Statement::bind(int index, const SqlParam& p) {
    int rc = SQLITE_OK;
    switch (p.kind) {
    case SqlParam::Kind::Integer: rc = sqlite3_bind_int64(stmt_, index, p.integer); break;
    case SqlParam::Kind::Text:
        rc = sqlite3_bind_text(stmt_, index, p.bytes.data(), static_cast<int>(p.bytes.size()), SQLITE_TRANSIENT);
        break;
    case SqlParam::Kind::Blob:
        rc = p.bytes.empty() ? sqlite3_bind_null(stmt_, index)
                             : sqlite3_bind_blob(stmt_, index, p.bytes.data(), static_cast<int>(p.bytes.size()),
                                                 SQLITE_TRANSIENT);
        break;
    case SqlParam::Kind::Null: rc = sqlite3_bind_null(stmt_, index); break;
    }
    if (rc != SQLITE_OK) throw ErpError(ErrorCode::Storage, "cannot bind a statement parameter");
}

void Statement::bind(const std::vector<SqlParam>& params) {
    for (size_t i = 0; i < params.size(); ++i) bind(static_cast<int>(i + 1), params[i]);
}

// Returns true while there is a row and false at the end. The message and the extended code are
// read before the reset. The extended code separates duplicate keys from other broken constraints,
// such as NOT NULL, which are reported as Storage.
bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3* db = sqlite3_db_handle(stmt_);
    int extended = sqlite3_extended_errcode(db);
    std::string msg = sqlite3_errmsg(db);
    sqlite3_reset(stmt_);
    if (extended == SQLITE_CONSTRAINT_UNIQUE || extended == SQLITE_CONSTRAINT_PRIMARYKEY)
        throw ErpError(ErrorCode::DuplicateRecord, msg);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        throw ErpError(ErrorCode::LockTimeout, "The database is locked by another user: " + msg);
    throw ErpError(ErrorCode::Storage, msg);
}

void Statement::reset() { sqlite3_reset(stmt_); }

int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

// The view points into SQLite's memory and holds only until the next step, reset or release; copy
// it to keep it. The text is fetched before its length because the fetch may convert the value and
// change its size. NULL gives an empty view.
std::string_view Statement::text(int column) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string_view(p, static_cast<size_t>(n)) : std::string_view();
}

std::string_view Statement::blob(int column) const {
    auto p = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string_view(p, static_cast<size_t>(n)) : std::string_view();
}

// Ask this before text() or blob() on the same column, since the type is undefined after SQLite
// has converted the value.
bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

}  // namespace quellon::erp
