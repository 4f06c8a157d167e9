/*
 * Keeps a record's values in one vector laid out by FieldDef::index. Access by field number first
 * looks up the table definition, which is held by pointer and must outlive the record.
 */
#include "record.h"

#include "errors.h"
#include "value_text.h"

namespace quellon::erp {

Record::Record(const TableDef& table) : table_(&table), values_(table.fields.size()) { init(); }

Value& Record::operator[](int32_t fieldNo) {
    const FieldDef* f = table_->field(fieldNo);
    if (!f) throw unknownField(*table_, fieldNo);
    return at(*f);
}

const Value& Record::operator[](int32_t fieldNo) const {
    const FieldDef* f = table_->field(fieldNo);
    if (!f) throw unknownField(*table_, fieldNo);
    return at(*f);
}

void Record::init() {
    for (const FieldDef& f : table_->fields)
        values_[static_cast<size_t>(f.index)] = f.initValue.empty() ? Value{} : parseCanonical(f, f.initValue);
    rowid = 0;
    version = 0;
}

// Blanks flow fields and FlowFilter values alike, since neither counts as stored; normal fields,
// rowid and version stay.
void Record::clearCalculated() {
    for (const FieldDef& f : table_->fields)
        if (!f.stored()) values_[static_cast<size_t>(f.index)] = Value{};
}

}  // namespace quellon::erp
