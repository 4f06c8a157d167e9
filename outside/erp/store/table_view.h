#pragma once
// An open table of one company: its filters, its current key and its position.
// Searches, counts and writes go through it; writes need a write transaction.
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "database.h"
#include "filter_sql.h"
#include "flow_fields.h"
#include "record.h"
#include "record_cursor.h"

namespace quellon::erp {

class TableView {
public:
    TableView(Database& db, const TableDef& table, int64_t companyId);

    const TableDef& table() const { return table_; }
    Database& database() { return db_; }

    // An empty text removes the field's filter. A filter on a FlowFilter field
    // restricts no record; it parameterises the FlowFields that refer to it.
    void setFilter(int32_t fieldNo, std::string_view text);
    const FieldFilter* filter(int32_t fieldNo) const;
    // Sort by these fields, then by the rest of the primary key; an empty list is the primary key.
    void setCurrentKey(const std::vector<int32_t>& fields);
    std::vector<int32_t> currentKey() const;

    // method: "-" first, "+" last, "=" the record with the primary key in rec,
    // ">" / "<" the next / previous one after rec; several characters are tried in turn.
    bool find(Record& rec, std::string_view method);
    // Moves |steps| records forward (steps > 0) or back; answers the steps made (signed).
    int next(Record& rec, int steps);
    int64_t count();

    void insert(Record& rec);
    void modify(Record& rec);
    void remove(Record& rec);
    void calcFields(Record& rec, const std::vector<int32_t>& fields);

private:
    void appendSelect(SqlBuilder& out);
    void appendWhere(SqlBuilder& out);
    void appendOrder(SqlBuilder& out, bool forward);
    void appendSeek(SqlBuilder& out, const Record& rec, bool forward);
    bool openAndRead(SqlBuilder& sql, bool forward, Record& rec);
    bool stepOnce(Record& rec, bool forward);
    void readRow(const Statement& row, Record& rec);
    SqlParam paramOf(const FieldDef& f, const Value& v) const;
    SqlParam companyParam() const;
    void requireTransaction(const char* what) const;
    struct Location {
        int64_t rowid = 0, version = 0;
    };
    std::optional<Location> locate(const Record& rec);
    FlowContext flowContext(const std::function<void(const FieldDef&, SqlBuilder&)>& own);

    Database& db_;
    const TableDef& table_;
    int64_t companyId_;
    std::vector<const FieldDef*> stored_;
    std::map<int32_t, FieldFilter> filters_;      // on stored and FlowFields
    std::map<int32_t, FieldFilter> flowFilters_;  // on FlowFilter fields
    std::vector<const FieldDef*> sort_;
    RecordCursor cursor_;
};

}  // namespace quellon::erp
