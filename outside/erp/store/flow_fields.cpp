/*
 * Builds a FlowField's value as one SQL expression in three steps: the opening for its kind, the
 * company and link conditions, then the matching close. Parameters are added in the order in which
 * their placeholders appear. The formula must already fit the schema, since its table, its link
 * fields and, for sums and lookups, its value field are dereferenced without a test. The inner
 * table is named x, so a column that ownField takes from an outer query must not rely on that
 * name.
 */
#include "flow_fields.h"

#include "decimal.h"
#include "errors.h"
#include "value_text.h"

namespace quellon::erp {

void appendFlowSql(const FlowContext& ctx, const FieldDef& field, SqlBuilder& out) {
    const FlowFormula& formula = field.flow;
    const TableDef& target = *ctx.schema.table(formula.table);
    const FieldDef* value = formula.field ? target.field(formula.field) : nullptr;
    std::string from = " FROM " + target.sqlName() + " AS x WHERE x.co = ";

    switch (formula.kind) {
    case FlowFormula::Kind::Sum:
        out << "(SELECT COALESCE(SUM(x." << value->column() << "), 0)";
        // A Decimal is kept as a whole number of 1/kScale units, so a sum of plain integers has to
        // be scaled up.
        if (field.type == FieldType::Decimal && value->type != FieldType::Decimal)
            out << " * " << std::to_string(Decimal::kScale);
        break;
    case FlowFormula::Kind::Count: out << "(SELECT COUNT(*)"; break;
    case FlowFormula::Kind::Exists: out << "(SELECT EXISTS(SELECT 1"; break;
    case FlowFormula::Kind::Lookup:
        // With no matching row the subquery is NULL, which only a COALESCE outside it can replace.
        out << "COALESCE((SELECT x." << value->column();
        break;
    }
    out << from;
    out.param(SqlParam::of(target.perCompany ? ctx.companyId : 0));
    for (const FlowLink& link : formula.links) {
        const FieldDef& tf = *target.field(link.targetField);
        SqlBuilder column;
        column << "x." << tf.column();
        switch (link.kind) {
        case FlowLink::Kind::Field:
            out << " AND x." << tf.column() << " = ";
            ctx.ownField(*ctx.table.field(link.ownField), out);
            break;
        case FlowLink::Kind::Const: {
            Value v = parseCanonical(tf, link.constant);
            out << " AND x." << tf.column() << " = ";
            out.param(isTextual(tf.type) ? SqlParam::text(v.bytes) : SqlParam::of(v.number));
            break;
        }
        case FlowLink::Kind::Filter:
            // The filter was set on a field of this table, but its literals are read here as
            // values of the target field's type.
            if (const FieldFilter* filter = ctx.flowFilter(link.ownField);
                filter && filter->tree.kind != FilterNode::Kind::Any) {
                out << " AND ";
                appendFilterSql(filter->tree, tf, column, out);
            }
            break;
        }
    }
    switch (formula.kind) {
    case FlowFormula::Kind::Exists: out << "))"; break;
    case FlowFormula::Kind::Lookup: {
        out << " ORDER BY ";
        bool first = true;
        for (int32_t k : target.primaryKey()) {
            out << (first ? "x.f" : ", x.f") << std::to_string(k);
            first = false;
        }
        out << " LIMIT 1), " << (isTextual(field.type) ? "''" : "0") << ")";
        break;
    }
    default: out << ")"; break;
    }
}

}  // namespace quellon::erp
