#pragma once
// One record of a table as the store holds it: a value per field, plus where it
// came from (row id and version) so that a later change can be checked against
// what another process did meanwhile.
#include <cstdint>
#include <string>
#include <vector>

#include "schema.h"

namespace quellon::erp {

// The value of one field. Numbers of every kind (integer, option, boolean,
// date, time, decimal units) live in `number`; texts (UTF-8) and binary data in `bytes`.
struct Value {
    int64_t number = 0;
    std::string bytes;
    friend bool operator==(const Value&, const Value&) = default;
};

class Record {
public:
    explicit Record(const TableDef& table);

    const TableDef& table() const { return *table_; }
    Value& at(const FieldDef& f) { return values_[static_cast<size_t>(f.index)]; }
    const Value& at(const FieldDef& f) const { return values_[static_cast<size_t>(f.index)]; }
    Value& operator[](int32_t fieldNo);  // throws ErpError(UnknownField)
    const Value& operator[](int32_t fieldNo) const;

    // Every field at its initial value; the record no longer stands for a stored row.
    void init();
    void clearCalculated();

    int64_t rowid = 0;    // 0: not read from the database
    int64_t version = 0;

private:
    const TableDef* table_;
    std::vector<Value> values_;
};

}  // namespace quellon::erp
