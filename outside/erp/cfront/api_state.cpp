/*
 * Holds the library's one connection, login and open company, and owns the tables and record
 * buffers handed out as raw handles. The checks build on each other: a company needs a login, a
 * login needs a connection, and each stage throws its own ErpError when it is missing. Handles are
 * looked up in the owned sets before use, so one that was closed is refused. Closing the company
 * or disconnecting frees them all, and report() passes a caught error on to the caller's
 * callbacks.
 */
#include "cfront/api_state.h"

#include <cstdio>

#include "cfront/field_data.h"
#include "cfront/oem_text.h"

using quellon::erp::Record;
using quellon::erp::TableDef;

// Lays the fixed-size fields end to end in table order. With buffer sizes of 21 and 4 the offsets
// are 0 and 21, and the block has 26 bytes. A binary field adds nothing, so its offset equals that
// of the field after it.
CFRecord::CFRecord(const TableDef& t) : rec(t), offsets(t.fields.size()), binary(t.fields.size()) {
    size_t size = 0;
    for (const auto& f : t.fields) {
        offsets[static_cast<size_t>(f.index)] = size;
        if (!quellon::erp::isBinary(f.type)) size += static_cast<size_t>(quellon::erp::cfront::bufferSize(f));
    }
    // The extra byte keeps the block non-empty even for a table with binary fields alone.
    block.assign(size + 1, 0);
}

namespace quellon::erp::cfront {

ApiState& ApiState::get() {
    static ApiState state;
    return state;
}

void ApiState::report(const ErpError& e) {
    std::string text = e.what();
    // Without an error handler the message handler is not called either, even if one is set.
    if (!errorHandler) {
        std::fprintf(stderr, "cfront: error %d: %s\n", e.number(), text.c_str());
        return;
    }
    if (messageHandler) {
        std::string oem;
        try {
            oem = toOem(text);
        } catch (...) {
            // A text that cannot be converted is passed on as it is, so the error still reaches
            // the caller.
            oem = text;
        }
        messageHandler(oem.c_str(), e.group(), e.number());
    }
    errorHandler(e.number());
}

CFTable& ApiState::table(HTABLE t) {
    // The set is searched by pointer value, so a stale handle is refused without being
    // dereferenced.
    if (!t || !tables_.count(t)) throw ErpError(ErrorCode::InvalidHandle, "The table handle is not valid.");
    return *t;
}

CFRecord& ApiState::record(HREC r) {
    if (!r || !records_.count(r)) throw ErpError(ErrorCode::InvalidHandle, "The record handle is not valid.");
    return *r;
}

CFRecord& ApiState::recordOf(HTABLE t, HREC r) {
    CFTable& table = this->table(t);
    CFRecord& rec = record(r);
    // Compares the definitions' addresses, so a buffer also fits another open handle that shares
    // the definition.
    if (&rec.rec.table() != &table.view->table())
        throw ErpError(ErrorCode::InvalidHandle, "The record buffer belongs to the " + rec.rec.table().name +
                                                     " table, not to the " + table.view->table().name + " table.");
    return rec;
}

std::optional<std::pair<CFRecord*, const FieldDef*>> ApiState::dataOwner(const void* data) {
    auto p = static_cast<const uint8_t*>(data);
    for (CFRecord* r : records_) {
        const TableDef& t = r->rec.table();
        if (p >= r->block.data() && p < r->block.data() + r->block.size()) {
            for (const FieldDef& f : t.fields) {
                size_t off = r->offsets[static_cast<size_t>(f.index)];
                // Matches the start of a field alone. Binary fields are skipped because they share
                // an offset with their neighbour.
                if (!isBinary(f.type) && p == r->block.data() + off) return std::make_pair(r, &f);
            }
            return std::nullopt;
        }
        for (const FieldDef& f : t.fields)
            if (isBinary(f.type) && p == reinterpret_cast<const uint8_t*>(r->binary[static_cast<size_t>(f.index)].data()))
                return std::make_pair(r, &f);
    }
    return std::nullopt;
}

Database& ApiState::database() {
    if (!db_) throw ErpError(ErrorCode::NotConnected, "You are not connected to an ERP server.");
    return *db_;
}

void ApiState::requireLogin() {
    database();
    if (!loggedIn_) throw ErpError(ErrorCode::NotLoggedIn, "You have not logged in to the ERP server.");
}

int64_t ApiState::company() {
    requireLogin();
    if (!company_) throw ErpError(ErrorCode::NoCompany, "No company has been opened.");
    return *company_;
}

void ApiState::connect(const std::string& server) {
    if (db_) throw ErpError(ErrorCode::AlreadyConnected, "A connection to an ERP server is already open.");
    auto path = serverDatabasePath(server);
    if (!path) throw ErpError(ErrorCode::UnknownServer, "The server '" + server + "' cannot be found.");
    try {
        db_ = Database::open(*path);
    } catch (const ErpError& e) {
        if (e.code() != ErrorCode::UnknownServer) throw;
        throw ErpError(ErrorCode::UnknownServer, "The server '" + server + "' cannot be found. " + e.what());
    }
}

void ApiState::dropHandles() {
    for (CFTable* t : tables_) delete t;
    tables_.clear();
    for (CFRecord* r : records_) delete r;
    records_.clear();
}

void ApiState::disconnect() {
    // The views were built on the database, so they go before it does.
    dropHandles();
    company_.reset();
    loggedIn_ = false;
    db_.reset();
}

void ApiState::login(const std::string& user, const std::string& password) {
    Database& db = database();
    // Cleared first, so a refused or failed attempt also ends an earlier login.
    loggedIn_ = false;
    if (!db.checkUser(user, password))
        throw ErpError(ErrorCode::LoginRefused, "The user ID and password are not valid. Try again.");
    loggedIn_ = true;
}

void ApiState::openCompany(const std::string& name) {
    requireLogin();
    auto id = db_->companyId(name);
    if (!id) throw ErpError(ErrorCode::UnknownCompany, "The company '" + name + "' does not exist.");
    // The name is already resolved here: an unknown company leaves the current one open.
    if (company_) closeCompany();
    company_ = id;
}

void ApiState::closeCompany() {
    if (!company_) throw ErpError(ErrorCode::NoCompany, "No company has been opened.");
    // Work not yet committed is undone before the handles go.
    if (db_ && db_->inTransaction()) db_->rollback();
    dropHandles();
    company_.reset();
}

HTABLE ApiState::openTable(int32_t no) {
    int64_t co = company();
    const TableDef* def = db_->schema().table(no);
    // A table imported since the database was opened (the ERP's object designer at work).
    if (!def && db_->refreshSchema()) def = db_->schema().table(no);
    if (!def) throw ErpError(ErrorCode::UnknownTable, "The table " + std::to_string(no) + " does not exist.");
    auto* t = new CFTable{std::make_unique<TableView>(*db_, *def, co), {}};
    tables_.insert(t);
    return t;
}

void ApiState::closeTable(HTABLE t) {
    // Called for its check, which must come before the erase and delete.
    table(t);
    tables_.erase(t);
    delete t;
}

HREC ApiState::allocRecord(HTABLE t) {
    CFTable& table = this->table(t);
    // The buffer keeps no link to the table handle and outlives closeTable, until freeRecord or
    // dropHandles.
    auto* r = new CFRecord(table.view->table());
    records_.insert(r);
    return r;
}

void ApiState::freeRecord(HREC r) {
    record(r);
    records_.erase(r);
    delete r;
}

}  // namespace quellon::erp::cfront
