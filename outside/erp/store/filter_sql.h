#pragma once
// Turns a filter tree into an SQL condition on one column, reading each literal
// as a value of the field's type. Every value becomes a bound parameter.
#include <string>
#include <string_view>

#include "filter_parser.h"
#include "schema.h"
#include "sql.h"

struct sqlite3;

namespace quellon::erp {

// A field's filter: its text (as set, UTF-8) and its tree.
struct FieldFilter {
    std::string text;
    FilterNode tree;
};

// Parses a filter text for a field; throws ErpError(BadFilter) naming the field and the fault.
FieldFilter compileFilter(const TableDef& table, const FieldDef& field, std::string_view text);

// Appends a condition on the column expression (a column name, or a calculation
// with its own parameters); throws ErpError(BadFilter) for a literal that is no
// value of the field's type.
void appendFilterSql(const FilterNode& tree, const FieldDef& field, const SqlBuilder& column, SqlBuilder& out);

// erp_match(value, pattern, ignoreCase) and erp_icmp(a, b) for the conditions above.
void registerFilterFunctions(sqlite3* db);

}  // namespace quellon::erp
