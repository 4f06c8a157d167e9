#pragma once
// Table definitions of the ERP: fields by number with name, type, size, class and
// properties, keys, and the formulas of calculated fields. Read from the schema
// file (outside/erp/schema/erp.schema); its syntax is described at the top of that file.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "field_types.h"

namespace quellon::erp {

struct FlowLink {
    enum class Kind { Field, Const, Filter };
    int32_t targetField = 0;  // field of the table that the formula reads
    Kind kind = Kind::Field;
    int32_t ownField = 0;     // Field: this record's field; Filter: this table's FlowFilter field
    std::string constant;     // Const: the value, in the canonical text form of the target field
};

struct FlowFormula {
    enum class Kind { Sum, Count, Exists, Lookup };
    Kind kind = Kind::Sum;
    int32_t table = 0;
    int32_t field = 0;  // summed or looked-up field; 0 for Count and Exists
    std::vector<FlowLink> links;
};

// The write key: a hidden Code30 field of every table. A writer that must never make a record twice
// (an order sent again after its answer was lost) puts a key of its own into it; no two records of a
// table carry the same one, so a second insert of it is refused inside its own write, whoever sends it.
// A blank key claims nothing. Field numbers from 2000000000 on are the stand-in's own.
constexpr int32_t WriteKeyField = 2000000001;
constexpr int WriteKeyLength = 30;

// Attribute bits that the C library reports per field.
enum FieldAttribute : int16_t { AttrPrimaryKey = 1, AttrNotBlank = 2, AttrInitValue = 4 };

struct FieldDef {
    int32_t no = 0;
    std::string name;
    FieldType type = FieldType::Integer;
    int length = 0;  // characters of Text and Code, bytes of Binary
    FieldClass fieldClass = FieldClass::Normal;
    bool notBlank = false;
    std::string initValue;  // canonical text form; empty = the type's blank value
    FlowFormula flow;       // meaningful for FlowField only
    int16_t attribute = 0;
    int index = 0;          // position in TableDef::fields
    bool hidden = false;    // not in the field walk: the write key

    bool stored() const { return fieldClass == FieldClass::Normal; }
    std::string column() const { return std::string("f").append(std::to_string(no)); }
};

struct TableDef {
    int32_t no = 0;
    std::string name;
    bool perCompany = true;  // false: one set of rows shared by all companies
    std::vector<FieldDef> fields;  // ascending by number
    std::vector<std::vector<int32_t>> keys;  // keys[0] is the primary key

    const FieldDef* field(int32_t no) const;
    const std::vector<int32_t>& primaryKey() const { return keys.front(); }
    std::string sqlName() const { return std::string("t").append(std::to_string(no)); }
};

class Schema {
public:
    // Throws ErpError(BadSchema) naming the line of the first fault.
    static Schema parse(std::string_view text);
    static Schema load(const std::string& path);

    const TableDef* table(int32_t no) const;
    const std::map<int32_t, TableDef>& tables() const { return tables_; }
    const std::string& text() const { return text_; }

private:
    void check() const;
    std::map<int32_t, TableDef> tables_;
    std::string text_;
};

}  // namespace quellon::erp
