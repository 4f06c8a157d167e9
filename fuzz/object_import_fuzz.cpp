// libFuzzer target for the ERP stand-in's text-object import: any text gives
// the schema text of its tables, or ErpError(BadSchema) naming the fault.
// What the import gives the store reads, or refuses with BadSchema as the
// import into a database does; the tables it declares are those the import listed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "outside/erp/store/errors.h"
#include "outside/erp/store/object_import.h"
#include "outside/erp/store/schema.h"

using namespace quellon::erp;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<ImportedObject> objects;
    std::string schemaText;
    try {
        schemaText = importedTablesSchema(text, &objects);
    } catch (const ErpError& e) {
        check(e.code() == ErrorCode::BadSchema);
        return 0;
    }
    // A fault the reading lets through (a field number 0, a key of an unknown
    // field) is the store's to refuse, as the import does, with BadSchema.
    Schema schema;
    try {
        schema = Schema::parse(schemaText);
    } catch (const ErpError& e) {
        check(e.code() == ErrorCode::BadSchema);
        return 0;
    }
    size_t tables = 0;
    for (const ImportedObject& o : objects) {
        if (o.kind != "Table") continue;
        ++tables;
        check(schema.table(o.number) != nullptr);
    }
    check(schema.tables().size() <= tables);
    return 0;
}
