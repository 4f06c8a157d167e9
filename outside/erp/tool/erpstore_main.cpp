// erpstore: builds and inspects the ERP stand-in's databases.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "database.h"
#include "errors.h"
#include "manifest.h"
#include "object_import.h"
#include "tsv_data.h"

using namespace quellon::erp;

namespace {

// Status 2 marks a wrong command line, as opposed to 1 for a command that failed.
int usage() {
    std::fprintf(stderr,
                 "usage:\n"
                 "  erpstore create <db> <schema-file>           a new, empty database\n"
                 "  erpstore company <db> <name>                 adds a company\n"
                 "  erpstore user <db> <name> <password>         adds or replaces an ERP user\n"
                 "  erpstore load <db> <company> <file|folder>…  loads table data files (<table>*.tsv)\n"
                 "  erpstore dump <db> <company> <table> [field…] writes a table as a data file\n"
                 "  erpstore build <manifest> <db>               a database from a manifest\n"
                 "  erpstore import <db> <object-file>           imports the tables and forms of an ERP text-object file\n"
                 "  erpstore check-schema <schema-file>          reads a schema file and reports its faults\n"
                 "A server named S is the file $QUELLON_ERP_DIR/S.db.\n");
    return 2;
}

int64_t companyOf(Database& db, const std::string& name) {
    auto id = db.companyId(name);
    if (!id) throw ErpError(ErrorCode::UnknownCompany, "The company '" + name + "' does not exist.");
    return *id;
}

// A branch needs both the command word and a fitting argument count, so "create x.db" without a
// schema ends in the usage text just like an unknown command. Failures are not handled here: they
// leave as exceptions and main turns them into status 1.
int run(const std::vector<std::string>& a) {
    if (a.empty()) return usage();
    const std::string& cmd = a[0];
    if (cmd == "create" && a.size() == 3) {
        Database::create(a[1], Schema::load(a[2]));
    } else if (cmd == "company" && a.size() == 3) {
        Database::open(a[1])->addCompany(a[2]);
    } else if (cmd == "user" && a.size() == 4) {
        Database::open(a[1])->setUser(a[2], a[3]);
    } else if (cmd == "load" && a.size() >= 4) {
        auto db = Database::open(a[1]);
        int64_t co = companyOf(*db, a[2]);
        // Paths are loaded in the order given, and the first one that fails ends the loop, so the
        // ones after it are not attempted.
        for (size_t i = 3; i < a.size(); ++i) loadCompanyData(*db, co, a[i]);
    } else if (cmd == "dump" && a.size() >= 4) {
        auto db = Database::open(a[1]);
        std::vector<int32_t> fields;
        // Everything after the table number is a field number: "dump x.db Main 18 1 20" gives
        // table 18 and fields 1 and 20. With none given the list stays empty. A word that does not
        // start with a number makes stoi throw.
        for (size_t i = 4; i < a.size(); ++i) fields.push_back(std::stoi(a[i]));
        dumpTable(*db, companyOf(*db, a[2]), std::stoi(a[3]), std::cout, fields);
    } else if (cmd == "import" && a.size() == 3) {
        std::ifstream in(a[2], std::ios::binary);
        if (!in) throw ErpError(ErrorCode::BadValue, "cannot read " + a[2]);
        // The object file is read whole before the database is opened, so an unreadable file
        // leaves the database alone. The extra parentheses around the first iterator keep this
        // from being parsed as a function declaration.
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto db = Database::open(a[1]);
        for (const ImportedObject& o : importObjectFile(*db, text))
            std::printf("imported %s %d %s\n", o.kind.c_str(), o.number, o.name.c_str());
    } else if (cmd == "build" && a.size() == 3) {
        buildFromManifest(a[1], a[2]);
    } else if (cmd == "check-schema" && a.size() == 2) {
        // A faulty schema leaves by exception from load, so the totals are printed just for one
        // that could be read.
        Schema s = Schema::load(a[1]);
        size_t fields = 0;
        for (const auto& [no, t] : s.tables()) fields += t.fields.size();
        std::printf("%zu tables, %zu fields\n", s.tables().size(), fields);
    } else {
        return usage();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The program name is dropped, which makes args[0] the command and lets the sizes tested in
    // run count the command itself.
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return run(args);
    } catch (const ErpError& e) {
        std::fprintf(stderr, "erpstore: %s\n", e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "erpstore: %s\n", e.what());
    }
    // Reached from the two handlers alone; the 0 or 2 that run answers is returned inside the try
    // block.
    return 1;
}
