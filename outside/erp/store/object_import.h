#pragma once
// Importing an ERP text-object file as the ERP's object designer would: its
// tables (fields with their types, NotBlank and InitValue, FlowField lookups,
// sums, counts and existence tests, keys, DataPerCompany=0 for tables shared
// by all companies) enter the database's schema, and every object (forms
// too) is kept by kind, number and name. An object of the same kind and
// number is replaced. Code and form layout are not run or read: the stand-in
// has no place for them.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"

namespace quellon::erp {

struct ImportedObject {
    std::string kind;  // "Table", "Form", …
    int32_t number = 0;
    std::string name;
};

// The tables of the file as schema text (the syntax of the schema file);
// throws ErpError(BadSchema) naming the line of a fault.
std::string importedTablesSchema(std::string_view objectFile, std::vector<ImportedObject>* objects = nullptr);

// Imports the file in one write transaction: all of it or, on a fault, nothing.
std::vector<ImportedObject> importObjectFile(Database& db, std::string_view objectFile);

// The schema text without the tables of those numbers.
std::string schemaWithout(const std::string& schemaText, const std::set<int32_t>& tables);

// The objects imported so far, by kind and number.
std::vector<ImportedObject> importedObjects(Database& db);

}  // namespace quellon::erp
