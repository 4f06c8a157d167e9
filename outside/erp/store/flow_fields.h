#pragma once
// Calculated fields: the SQL of a FlowField's formula (sum, count, exists or
// lookup over another table, restricted by links to this record's fields, by
// constants and by this table's FlowFilter fields).
#include <functional>

#include "filter_sql.h"
#include "schema.h"
#include "sql.h"

namespace quellon::erp {

struct FlowContext {
    const Schema& schema;
    const TableDef& table;
    int64_t companyId;
    // Appends this record's value of a field: a parameter, or a column of the outer query.
    std::function<void(const FieldDef&, SqlBuilder&)> ownField;
    // The filter set on a FlowFilter field of this table, or nullptr.
    std::function<const FieldFilter*(int32_t)> flowFilter;
};

// Appends "(SELECT …)" giving the field's value in the store's form.
void appendFlowSql(const FlowContext& ctx, const FieldDef& field, SqlBuilder& out);

}  // namespace quellon::erp
