/*
 * Holds one running statement together with the database generation and direction at its opening
 * and the last row noted. continues() compares all three before a caller reads on.
 */
#include "record_cursor.h"

#include "database.h"

namespace quellon::erp {

RecordCursor::RecordCursor(Database& db) : db_(db) { db_.attach(this); }

RecordCursor::~RecordCursor() {
    close();
    db_.detach(this);
}

void RecordCursor::open(Statement stmt, bool forward) {
    stmt_ = std::move(stmt);
    generation_ = db_.generation();
    forward_ = forward;
    // Zero never matches in continues(), so noteRow must follow a step before the result can be
    // read on.
    lastRowid_ = 0;
}

bool RecordCursor::step() {
    if (!stmt_) return false;
    if (stmt_.step()) return true;
    close();
    return false;
}

bool RecordCursor::continues(int64_t rowid, bool forward) const {
    return stmt_ && generation_ == db_.generation() && forward_ == forward && rowid != 0 && rowid == lastRowid_;
}

void RecordCursor::close() {
    stmt_ = Statement();
    lastRowid_ = 0;
}

}  // namespace quellon::erp
