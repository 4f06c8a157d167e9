#pragma once
// The open result of a search, read on by "next record" for as long as nothing
// was written and the record is the one it last gave. Otherwise the table view
// finds its place again from the record's key values.
#include <cstdint>

#include "sql.h"

namespace quellon::erp {

class Database;

class RecordCursor {
public:
    explicit RecordCursor(Database& db);
    ~RecordCursor();
    RecordCursor(const RecordCursor&) = delete;
    RecordCursor& operator=(const RecordCursor&) = delete;

    void open(Statement stmt, bool forward);
    bool step();  // true with a row; closes itself at the end
    const Statement& row() const { return stmt_; }
    void noteRow(int64_t rowid) { lastRowid_ = rowid; }
    bool continues(int64_t rowid, bool forward) const;
    void close();

private:
    Database& db_;
    Statement stmt_;
    uint64_t generation_ = 0;
    bool forward_ = true;
    int64_t lastRowid_ = 0;
};

}  // namespace quellon::erp
