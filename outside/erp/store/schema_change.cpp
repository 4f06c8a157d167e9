// Changes of a database's schema after it was made: tables imported from a
// text-object file, and other processes taking them up.
#include <algorithm>

#include "database.h"
#include "errors.h"

namespace quellon::erp {

// Compares the stored schema text with the one in memory and parses it only when the two differ,
// so repeated calls cost one small query. Answers false as well when the row is absent.
bool Database::refreshSchema() {
    Statement s = prepare("SELECT value FROM erp_meta WHERE key = 'schema'");
    if (!s.step() || s.text(0) == schema_.text()) return false;
    Schema fresh = Schema::parse(s.text(0));
    s = Statement();
    // Table views keep references into the schema they were opened with.
    retiredSchemas_.push_back(std::make_unique<Schema>(std::move(schema_)));
    schema_ = std::move(fresh);
    return true;
}

// Rebuilds each changed table by creating a staging table, copying the rows and taking over the
// old name. A number that the new schema lacks is skipped, so its SQL table stays.
void Database::replaceSchema(const Schema& schema, const std::vector<int32_t>& changedTables) {
    if (!inTransaction_) throw ErpError(ErrorCode::WriteOutsideTransaction, "A schema change needs a write transaction.");
    for (int32_t no : changedTables) {
        const TableDef* t = schema.table(no);
        if (!t) continue;
        const TableDef* old = schema_.table(no);
        const std::string name = t->sqlName(), staging = name + "_new";
        exec(tableStatements(*t, staging).front());
        if (old) {
            std::string columns = "co, ver";
            for (const FieldDef& f : t->fields) {
                const FieldDef* was = old->field(f.no);
                // A column is copied when both definitions store it and its kind (textual, binary
                // or number) is unchanged: Code to Text keeps its data, Text to Integer does not.
                if (f.stored() && was && was->stored() && isTextual(was->type) == isTextual(f.type) &&
                    isBinary(was->type) == isBinary(f.type))
                    columns += ", " + f.column();
            }
            exec("INSERT INTO " + staging + " (" + columns + ") SELECT " + columns + " FROM " + name);
            exec("DROP TABLE " + name);
        }
        exec("ALTER TABLE " + staging + " RENAME TO " + name);
        const std::vector<std::string> statements = tableStatements(*t, name);
        // The first statement already ran under the staging name. The others are built for the
        // final name, so they must follow the rename.
        for (size_t i = 1; i < statements.size(); ++i) exec(statements[i]);
    }
    // Other processes compare against this text in refreshSchema.
    Statement s = prepare("UPDATE erp_meta SET value = ? WHERE key = 'schema'");
    s.bind({SqlParam::text(schema.text())});
    s.step();
    s = Statement();
    retiredSchemas_.push_back(std::make_unique<Schema>(std::move(schema_)));
    schema_ = schema;
    changed();
}

}  // namespace quellon::erp
