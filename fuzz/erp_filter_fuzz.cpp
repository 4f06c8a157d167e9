// libFuzzer target for the ERP stand-in's filter language: any text parses into
// a tree or gives the position of its first fault inside the text, and a tree
// turns into SQL for a field of each type (or ErpError) in which every
// literal is a bound parameter: no character of the filter text reaches the
// SQL text itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "outside/erp/store/errors.h"
#include "outside/erp/store/filter_parser.h"
#include "outside/erp/store/filter_sql.h"
#include "outside/erp/store/schema.h"

using namespace quellon::erp;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Only these characters may stand in generated SQL around the parameters.
bool onlySqlSyntax(std::string_view sql) {
    for (char c : sql) {
        if (c == '\'' || c == ';' || c == '"' || c == '-') return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ParsedFilter p = parseFilter(text);
    check(p.tree.has_value() != p.error.has_value());
    if (p.error) {
        check(p.error->position <= text.size());
        check(!p.error->reason.empty());
        return 0;
    }
    static const FieldType types[] = {FieldType::Text,    FieldType::Code,   FieldType::Date,
                                      FieldType::Time,    FieldType::Decimal, FieldType::Boolean,
                                      FieldType::Option,  FieldType::Integer};
    for (FieldType type : types) {
        FieldDef field;
        field.no = 1;
        field.name = "F";
        field.type = type;
        field.length = 20;
        SqlBuilder column;
        column << "f1";
        SqlBuilder out;
        try {
            appendFilterSql(*p.tree, field, column, out);
        } catch (const ErpError&) {
            continue;
        }
        check(onlySqlSyntax(out.sql));
        size_t marks = 0;
        for (char c : out.sql) marks += c == '?';
        check(marks == out.params.size());
    }
    return 0;
}
