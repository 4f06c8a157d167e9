/*
 * Turns a view's filters, sort key and position into SQL on one company's rows, and carries rows
 * between SQLite and a Record. Row queries grow from appendSelect, which ends inside a WHERE
 * clause so that key conditions, a seek and an order can follow. A cursor is kept between steps;
 * when it cannot go on from the given record, the query is built anew from that record's key
 * values. Changing a filter or the key therefore closes the cursor. Writes ignore the filters:
 * they find their row by primary key and compare versions before changing it.
 */
#include "table_view.h"

#include <algorithm>
#include <cstdlib>

#include "errors.h"
#include "value_text.h"

namespace quellon::erp {

// Keeps references to the database and the table definition, and pointers to its fields, so both
// must outlive the view.
TableView::TableView(Database& db, const TableDef& table, int64_t companyId)
    : db_(db), table_(table), companyId_(companyId), cursor_(db) {
    // The order of stored_ is the column order of appendSelect, and readRow relies on it.
    for (const FieldDef& f : table_.fields)
        if (f.stored()) stored_.push_back(&f);
    setCurrentKey({});
}

// Tables shared by all companies keep their rows under company 0.
SqlParam TableView::companyParam() const { return SqlParam::of(table_.perCompany ? companyId_ : 0); }

SqlParam TableView::paramOf(const FieldDef& f, const Value& v) const {
    if (isTextual(f.type)) return SqlParam::text(v.bytes);
    if (isBinary(f.type)) return SqlParam::blob(v.bytes);
    return SqlParam::of(v.number);
}

void TableView::setFilter(int32_t fieldNo, std::string_view text) {
    const FieldDef* f = table_.field(fieldNo);
    if (!f) throw unknownField(table_, fieldNo);
    // The maps are separate because appendWhere turns only filters_ into conditions on records;
    // flowFilters_ reaches the SQL through flowContext.
    auto& target = f->fieldClass == FieldClass::FlowFilter ? flowFilters_ : filters_;
    if (text.empty()) {
        target.erase(fieldNo);
    } else {
        target[fieldNo] = compileFilter(table_, *f, text);
    }
    // The open statement still carries the old filter, so it is given up.
    cursor_.close();
}

const FieldFilter* TableView::filter(int32_t fieldNo) const {
    for (auto* m : {&filters_, &flowFilters_}) {
        auto it = m->find(fieldNo);
        if (it != m->end()) return &it->second;
    }
    return nullptr;
}

// The new key is built aside and moved in at the end, so a refused field leaves the old key in
// force. Adding the rest of the primary key makes the order unique: with primary key 1, 2, a
// request for 5, 2 sorts by 5, 2, 1.
void TableView::setCurrentKey(const std::vector<int32_t>& fields) {
    std::vector<const FieldDef*> sort;
    auto add = [&](int32_t no) {
        const FieldDef* f = table_.field(no);
        if (!f) throw unknownField(table_, no);
        if (!f->stored() || isBinary(f->type))
            throw ErpError(ErrorCode::FieldNotAllowed, "The field " + f->name + " of the " + table_.name +
                                                           " table cannot be part of a key.");
        // A repeated field keeps its first place, as later mentions cannot affect the order.
        if (std::find(sort.begin(), sort.end(), f) == sort.end()) sort.push_back(f);
    };
    for (int32_t no : fields) add(no);
    for (int32_t no : table_.primaryKey()) add(no);
    sort_ = std::move(sort);
    cursor_.close();
}

std::vector<int32_t> TableView::currentKey() const {
    std::vector<int32_t> out;
    for (const FieldDef* f : sort_) out.push_back(f->no);
    return out;
}

// The callback own decides how a formula refers to fields of the view's own record: as columns of
// the row being tested in appendWhere, as bound values of rec in calcFields. The context captures
// this view and must not outlive it.
FlowContext TableView::flowContext(const std::function<void(const FieldDef&, SqlBuilder&)>& own) {
    return FlowContext{db_.schema(), table_, companyId_, own,
                       [this](int32_t no) -> const FieldFilter* {
                           auto it = flowFilters_.find(no);
                           return it == flowFilters_.end() ? nullptr : &it->second;
                       }};
}

void TableView::appendSelect(SqlBuilder& out) {
    out << "SELECT o.rowid, o.ver";
    for (const FieldDef* f : stored_) out << ", o." << f->column();
    out << " FROM " << table_.sqlName() << " AS o";
    appendWhere(out);
}

// Leaves the clause open, so callers can add further AND terms. Parameters are positional, so each
// must be added at the moment its question mark enters the text.
void TableView::appendWhere(SqlBuilder& out) {
    out << " WHERE o.co = ";
    out.param(companyParam());
    for (const auto& [no, filter] : filters_) {
        const FieldDef& f = *table_.field(no);
        SqlBuilder column;
        if (f.stored()) {
            column << "o." << f.column();
        } else {
            // A calculated field has no column of its own; its formula, with its parameters, takes
            // the column's place in the condition.
            auto ctx = flowContext([](const FieldDef& own, SqlBuilder& b) { b << "o." << own.column(); });
            appendFlowSql(ctx, f, column);
        }
        out << " AND ";
        appendFilterSql(filter.tree, f, column, out);
    }
}

// All columns change direction together, which makes the backward order the exact reverse of the
// forward one.
void TableView::appendOrder(SqlBuilder& out, bool forward) {
    out << " ORDER BY ";
    for (size_t i = 0; i < sort_.size(); ++i) {
        if (i) out << ", ";
        out << "o." << sort_[i]->column() << (forward ? "" : " DESC");
    }
}

// Compares the whole key as one row value, from left to right. With sort fields 5, 1 and a record
// holding B, 10, going forward finds B, 11 before any C. The comparison is strict, so the record
// itself is left out, and the record need not exist in the table. Because the key ends in the full
// primary key, records with equal leading fields are not skipped.
void TableView::appendSeek(SqlBuilder& out, const Record& rec, bool forward) {
    out << " AND (";
    for (size_t i = 0; i < sort_.size(); ++i) out << (i ? ", o." : "o.") << sort_[i]->column();
    out << (forward ? ") > (" : ") < (");
    for (size_t i = 0; i < sort_.size(); ++i) {
        if (i) out << ", ";
        out.param(paramOf(*sort_[i], rec.at(*sort_[i])));
    }
    out << ")";
}

void TableView::readRow(const Statement& row, Record& rec) {
    rec.rowid = row.integer(0);
    rec.version = row.integer(1);
    int col = 2;
    for (const FieldDef* f : stored_) {
        Value& v = rec.at(*f);
        if (isTextual(f->type)) {
            v.bytes.assign(row.text(col));
        } else if (isBinary(f->type)) {
            v.bytes.assign(row.blob(col));
        } else {
            v.number = row.integer(col);
        }
        ++col;
    }
    // Calculated values still belong to the record read before and must not appear to be this
    // row's.
    rec.clearCalculated();
}

// Hands the statement to the cursor, so that later steps can go on from it. When no row comes, rec
// keeps its contents.
bool TableView::openAndRead(SqlBuilder& sql, bool forward, Record& rec) {
    Statement s = db_.prepare(sql.sql);
    s.bind(sql.params);
    cursor_.open(std::move(s), forward);
    if (!cursor_.step()) return false;
    readRow(cursor_.row(), rec);
    // stepOnce hands the record's rowid to the cursor to learn whether it may continue from here.
    cursor_.noteRow(rec.rowid);
    return true;
}

// Tries the characters in order and stops at the first hit: "=><" looks for the exact record, then
// the next one, then the previous one. The filters apply to each of them, including "=".
bool TableView::find(Record& rec, std::string_view method) {
    // The whole method is checked before the first query, so a wrong character later in it is
    // refused even if an earlier one would have found a record.
    if (method.empty()) throw ErpError(ErrorCode::BadValue, "A search needs a search method.");
    for (char c : method) {
        if (std::string_view("-+=<>").find(c) == std::string_view::npos)
            throw ErpError(ErrorCode::BadValue, "'" + std::string(method) + "' is not a search method.");
    }
    for (char c : method) {
        SqlBuilder sql;
        appendSelect(sql);
        switch (c) {
        case '-':
        case '+':
            // The last record is the first row of the reversed order, so "+" reads backward.
            appendOrder(sql, c == '-');
            if (openAndRead(sql, c == '-', rec)) return true;
            break;
        case '=': {
            for (int32_t k : table_.primaryKey()) {
                const FieldDef& f = *table_.field(k);
                sql << " AND o." << f.column() << " = ";
                sql.param(paramOf(f, rec.at(f)));
            }
            sql << " LIMIT 1";
            // At most one row can match, so this uses a statement of its own and leaves the cursor
            // alone.
            Statement s = db_.prepare(sql.sql);
            s.bind(sql.params);
            if (s.step()) {
                readRow(s, rec);
                return true;
            }
            break;
        }
        default:
            appendSeek(sql, rec, c == '>');
            appendOrder(sql, c == '>');
            if (openAndRead(sql, c == '>', rec)) return true;
            break;
        }
    }
    cursor_.close();
    return false;
}

// Continues the open cursor if it stands on this record and runs in this direction; otherwise
// seeks from the key values in rec. That also works after the record was deleted.
bool TableView::stepOnce(Record& rec, bool forward) {
    if (cursor_.continues(rec.rowid, forward)) {
        if (!cursor_.step()) return false;
        readRow(cursor_.row(), rec);
        cursor_.noteRow(rec.rowid);
        return true;
    }
    SqlBuilder sql;
    appendSelect(sql);
    appendSeek(sql, rec, forward);
    appendOrder(sql, forward);
    return openAndRead(sql, forward, rec);
}

// Zero counts as one step forward. When the records run out, rec stays on the last one reached:
// asking for -3 with two records before it answers -2.
int TableView::next(Record& rec, int steps) {
    bool forward = steps >= 0;
    int wanted = std::abs(steps == 0 ? 1 : steps);
    int moved = 0;
    while (moved < wanted && stepOnce(rec, forward)) ++moved;
    return forward ? moved : -moved;
}

int64_t TableView::count() {
    SqlBuilder sql;
    sql << "SELECT COUNT(*) FROM " << table_.sqlName() << " AS o";
    appendWhere(sql);
    Statement s = db_.prepare(sql.sql);
    s.bind(sql.params);
    s.step();
    return s.integer(0);
}

void TableView::requireTransaction(const char* what) const {
    if (!db_.inTransaction())
        throw ErpError(ErrorCode::WriteOutsideTransaction,
                       std::string("You cannot ") + what + " a record of the " + table_.name +
                           " table outside a write transaction.");
}

// Looks by primary key within the company and ignores the filters, so a write also reaches a
// record that the view currently hides.
std::optional<TableView::Location> TableView::locate(const Record& rec) {
    SqlBuilder sql;
    sql << "SELECT rowid, ver FROM " << table_.sqlName() << " WHERE co = ";
    sql.param(companyParam());
    for (int32_t k : table_.primaryKey()) {
        const FieldDef& f = *table_.field(k);
        sql << " AND " << f.column() << " = ";
        sql.param(paramOf(f, rec.at(f)));
    }
    Statement s = db_.prepare(sql.sql);
    s.bind(sql.params);
    if (!s.step()) return std::nullopt;
    return Location{s.integer(0), s.integer(1)};
}

void TableView::insert(Record& rec) {
    requireTransaction("insert");
    SqlBuilder sql;
    const int64_t version = db_.writeVersion();
    sql << "INSERT INTO " << table_.sqlName() << " (co, ver";
    for (const FieldDef* f : stored_) sql << ", " << f->column();
    sql << ") VALUES (";
    sql.param(companyParam());
    sql << ", ";
    sql.param(SqlParam::of(version));
    for (const FieldDef* f : stored_) {
        sql << ", ";
        sql.param(paramOf(*f, rec.at(*f)));
    }
    sql << ")";
    Statement s = db_.prepare(sql.sql);
    s.bind(sql.params);
    try {
        s.step();
    } catch (const ErpError& e) {
        if (e.code() != ErrorCode::DuplicateRecord) throw;
        // Unless its primary key is taken, it was its write key.
        if (const std::string& key = rec.at(*table_.field(WriteKeyField)).bytes; !key.empty() && !locate(rec))
            throw ErpError(ErrorCode::DuplicateRecord,
                           "A " + table_.name + " with the write key " + key + " already exists.");
        throw ErpError(ErrorCode::DuplicateRecord, "The " + table_.name +
                                                       " already exists. Identification fields and values: " +
                                                       describeKey(table_, rec));
    }
    rec.rowid = db_.lastInsertRowid();
    // rec takes the version written to the row, so a modify straight afterwards passes the version
    // check.
    rec.version = version;
    db_.changed();
}

// Writes all stored fields, not just changed ones, to the row that has rec's primary key.
void TableView::modify(Record& rec) {
    requireTransaction("modify");
    auto at = locate(rec);
    if (!at)
        throw ErpError(ErrorCode::RecordNotFound, "The " + table_.name +
                                                      " does not exist. Identification fields and values: " +
                                                      describeKey(table_, rec));
    // Versions are compared only if rec was read from this very row. If it was read at version 7
    // and the row now has 9, the write is refused. A record filled in by hand has another rowid
    // and skips the comparison.
    if (rec.rowid == at->rowid && rec.version != at->version)
        throw ErpError(ErrorCode::RecordChanged, "Another user has modified the record for this " + table_.name +
                                                     " after you retrieved it from the database.");
    const int64_t version = db_.writeVersion();
    SqlBuilder sql;
    sql << "UPDATE " << table_.sqlName() << " SET ver = ";
    sql.param(SqlParam::of(version));
    for (const FieldDef* f : stored_) {
        sql << ", " << f->column() << " = ";
        sql.param(paramOf(*f, rec.at(*f)));
    }
    sql << " WHERE rowid = ";
    sql.param(SqlParam::of(at->rowid));
    Statement s = db_.prepare(sql.sql);
    s.bind(sql.params);
    s.step();
    rec.rowid = at->rowid;
    rec.version = version;
    db_.changed();
}

void TableView::remove(Record& rec) {
    requireTransaction("delete");
    auto at = locate(rec);
    if (!at)
        throw ErpError(ErrorCode::RecordNotFound, "The " + table_.name +
                                                      " does not exist. Identification fields and values: " +
                                                      describeKey(table_, rec));
    if (rec.rowid == at->rowid && rec.version != at->version)
        throw ErpError(ErrorCode::RecordChanged, "Another user has modified the record for this " + table_.name +
                                                     " after you retrieved it from the database.");
    Statement s = db_.prepare("DELETE FROM " + table_.sqlName() + " WHERE rowid = ?");
    s.bind({SqlParam::of(at->rowid)});
    s.step();
    // Only the link to the deleted row is cleared; the field values stay, so next can still move
    // on from this key.
    rec.rowid = 0;
    rec.version = 0;
    db_.changed();
}

// Runs one query per field, with rec's own values bound as parameters, so the record need not be
// stored. Of the view's filters only those on FlowFilter fields take part.
void TableView::calcFields(Record& rec, const std::vector<int32_t>& fields) {
    for (int32_t no : fields) {
        const FieldDef* f = table_.field(no);
        if (!f) throw unknownField(table_, no);
        if (f->fieldClass != FieldClass::FlowField)
            throw ErpError(ErrorCode::FieldNotAllowed, "The field " + f->name + " of the " + table_.name +
                                                           " table is not a calculated field.");
        SqlBuilder sql;
        sql << "SELECT ";
        auto ctx = flowContext([&](const FieldDef& own, SqlBuilder& b) { b.param(paramOf(own, rec.at(own))); });
        appendFlowSql(ctx, *f, sql);
        Statement s = db_.prepare(sql.sql);
        s.bind(sql.params);
        s.step();
        Value& v = rec.at(*f);
        if (isTextual(f->type)) v.bytes.assign(s.text(0));
        else v.number = s.integer(0);
    }
}

}  // namespace quellon::erp
