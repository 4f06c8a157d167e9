#pragma once
// A manifest names everything a server database is built from:
//   schema <file>                  the schema file
//   user <name> <password>         an ERP user (may repeat)
//   company "<name>" <folder>      a company and the folder of its data files (may repeat)
//   omit <table>[-<table>]         leaves tables (a range of numbers) out of the schema
//                                  and their data files out of every company (may repeat)
// Paths are relative to the manifest's folder; '#' starts a comment line.
#include <cstdint>
#include <set>
#include <string>

namespace quellon::erp {

// Creates the database file and loads everything the manifest names; on a
// failure the half-built file is removed and the error passed on.
void buildFromManifest(const std::string& manifestPath, const std::string& databasePath);

// Loads every data file (*.tsv) of a folder, or one file, into a company,
// passing over the files of the omitted tables.
void loadCompanyData(class Database& db, int64_t companyId, const std::string& path,
                     const std::set<int32_t>& omitted = {});

}  // namespace quellon::erp
