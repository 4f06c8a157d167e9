// Reading 10,000 filtered records in key order through the ERP client library's
// entry points, beside the same query in plain SQLite on the same database file.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "cfront/cfront_api.h"
#include "database.h"
#include "tsv_data.h"

namespace {

using namespace quellon::erp;

// The fixture writes twice this many rows and gives BLUE to the odd ones, so exactly this many
// match. Both benchmarks check their row count against it.
constexpr int kMatching = 10000;

// A server with 20,000 item ledger entries, half of them at the location BLUE.
struct Fixture {
    std::string dir;
    void* lib = nullptr;
    CFGetProc proc = nullptr;

    Fixture() {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/erp-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        // Set before the library is loaded and connected, so that it is in place when the server
        // name bench is used.
        setenv("QUELLON_ERP_DIR", dir.c_str(), 1);
        std::ifstream schemaFile(ERP_SCHEMA_FILE);
        std::stringstream schema;
        schema << schemaFile.rdbuf();
        auto db = Database::create(dir + "/bench.db", Schema::parse(schema.str()));
        // PlainSqlite binds 1 as the company, so it relies on this first company getting the
        // number 1.
        int64_t co = db->addCompany("Main");
        db->setUser("BENCH", "bench");
        std::ostringstream rows;
        rows << "1\t2\t3\t8\t12\t29\n";
        // Row 1 becomes item I1001, date 2024-2-2, BLUE, 1.1 and Yes. Days stop at 28, so each
        // date exists in any month.
        for (int i = 1; i <= 2 * kMatching; ++i)
            rows << i << "\tI" << (1000 + i % 50) << "\t2024-" << (1 + i % 12) << "-" << (1 + i % 28) << "\t"
                 << (i % 2 ? "BLUE" : "RED") << "\t" << (i % 17) << "." << (i % 100) << "\t" << (i % 3 ? "Yes" : "No")
                 << "\n";
        std::string text = rows.str();
        // Dates need two digits in the data-file form.
        std::istringstream in(normaliseDates(text));
        loadTableData(*db, co, readTableData(in, 32, "bench"), "bench");

        // Just one symbol is looked up by name; the other entry points are reached through it by
        // number. RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded
        // later.
        lib = dlopen(ERP_CFRONT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        proc = reinterpret_cast<CFGetProc>(dlsym(lib, CFRONT_GETPROC_SYMBOL));
        // The order matters: initialise, connect, log in as the user created above, then open the
        // company.
        fn<CFrontInit_t>(CF_INIT)();
        fn<CFrontConnectServer_t>(CF_CONNECT_SERVER)("bench", "tcp");
        fn<CFrontLogin_t>(CF_LOGIN)("BENCH", "bench");
        fn<CFrontOpenCompany_t>(CF_OPEN_COMPANY)("Main");
    }
    ~Fixture() {
        // Ends the client library's work before the directory holding the database is deleted.
        fn<CFrontExit_t>(CF_EXIT)();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    template <class F>
    F fn(int ordinal) const {
        // The cast is unchecked, so the type F has to belong to the entry point with this number.
        return reinterpret_cast<F>(proc(ordinal));
    }
    // Pads the date in the third column: 2024-2-2 becomes 2024-02-02. The first line, with the
    // field numbers, is copied as it is, and so is a line whose third column is no date. A line
    // with a date needs a further column after it, as substr would throw without a third tab.
    static std::string normaliseDates(const std::string& s) {
        std::string out;
        std::istringstream in(s);
        std::string line;
        while (std::getline(in, line)) {
            int y, m, d;
            size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1), tab3 = line.find('\t', tab2 + 1);
            if (out.empty() || std::sscanf(line.c_str() + tab2 + 1, "%d-%d-%d", &y, &m, &d) != 3) {
                out += line + "\n";
                continue;
            }
            char date[16];
            std::snprintf(date, sizeof date, "%04d-%02d-%02d", y, m, d);
            out += line.substr(0, tab2 + 1) + date + line.substr(tab3) + "\n";
        }
        return out;
    }
};

Fixture& fixture() {
    // Built on the first call and shared by both benchmarks, so they read the same file. The call
    // comes before their timed loops, which leaves loading the rows out of the results.
    static Fixture f;
    return f;
}

// The connector's record-set loop: filter, key, first record, count, then per
// record the columns (entry no., item no. as a code, posting date, quantity).
void EntryPoints(benchmark::State& state) {
    Fixture& f = fixture();
    auto open = f.fn<CFrontOpenTable_t>(CF_OPEN_TABLE);
    auto alloc = f.fn<CFrontAllocRecord_t>(CF_ALLOC_RECORD);
    auto setFilter = f.fn<CFrontSetFilter_t>(CF_SET_FILTER);
    auto setKey = f.fn<CFrontSetCurrentKey_t>(CF_SET_CURRENT_KEY);
    auto allow = f.fn<CFrontAllowError_t>(CF_ALLOW_ERROR);
    auto find = f.fn<CFrontFindRecord_t>(CF_FIND_RECORD);
    auto count = f.fn<CFrontCountRecords_t>(CF_COUNT_RECORDS);
    auto next = f.fn<CFrontNextRecord_t>(CF_NEXT_RECORD);
    auto calc = f.fn<CFrontCalcFields_t>(CF_CALC_FIELDS);
    auto data = f.fn<CFrontGetFieldData_t>(CF_GET_FIELD_DATA);
    auto dataSize = f.fn<CFrontFieldDataSize_t>(CF_FIELD_DATA_SIZE);
    auto format = f.fn<CFrontFormatField_t>(CF_FORMAT_FIELD);
    auto split = f.fn<CFrontSplitDate_t>(CF_SPLIT_DATE);
    auto toDouble = f.fn<CFrontDecimalToDouble_t>(CF_DECIMAL_TO_DOUBLE);
    auto freeRec = f.fn<CFrontFreeRecord_t>(CF_FREE_RECORD);
    auto close = f.fn<CFrontCloseTable_t>(CF_CLOSE_TABLE);
    // Field lists end with 0: the key is fields 2 and 3, and none is an empty list.
    const int32_t key[] = {2, 3, 0}, none[] = {0};
    for (auto _ : state) {
        // Opening the table and setting filter and key are inside the loop, so they are timed with
        // the reading.
        HTABLE t = nullptr;
        open(&t, 32);
        HREC r = alloc(t);
        setFilter(t, 8, "BLUE", 0);
        setKey(t, key);
        allow(CF_ALLOW_ERROR_KEY);
        int rows = 0;
        double sum = 0;
        if (find(t, r, "-")) {
            int32_t n = count(t);
            for (int32_t i = 0; i < n; ++i) {
                calc(t, r, none);
                int32_t entry;
                // Field data comes back as an untyped pointer, so the value is copied out instead
                // of read through a cast.
                std::memcpy(&entry, data(t, r, 1), 4);
                void* item = data(t, r, 2);
                char code[64];
                format(code, dataSize(t, 2, item), item);
                int32_t date, y, m, d, x;
                std::memcpy(&date, data(t, r, 3), 4);
                split(&y, &m, &d, &x, date);
                double qty;
                toDouble(&qty, data(t, r, 12));
                // Uses a part of each column, so that no read can be dropped as unused.
                // PlainSqlite adds up the same four parts.
                sum += qty + entry + d + code[1];
                ++rows;
                // Doesn't step past the last record. If next finds nothing earlier, the loop ends
                // with too few rows and the check below reports it.
                if (i + 1 < n && next(t, r, 1) == 0) break;
            }
        }
        freeRec(r);
        close(t);
        if (rows != kMatching) state.SkipWithError("wrong number of records");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kMatching);
}

// The same query and columns straight from SQLite.
void PlainSqlite(benchmark::State& state) {
    Fixture& f = fixture();
    sqlite3* db = nullptr;
    sqlite3_open_v2((f.dir + "/bench.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    // Prepared once, outside the loop. f1 settles ties in item and date, which do occur: entries 1
    // and 2101 share both.
    sqlite3_prepare_v2(db,
                       "SELECT f1, f2, f3, f12 FROM t32 WHERE co = ? AND f8 = ? ORDER BY f2, f3, f1", -1, &s, nullptr);
    for (auto _ : state) {
        sqlite3_bind_int64(s, 1, 1);
        // The text is a literal that outlives the statement, so SQLite need not copy it.
        sqlite3_bind_text(s, 2, "BLUE", 4, SQLITE_STATIC);
        int rows = 0;
        double sum = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            int32_t entry = sqlite3_column_int(s, 0);
            std::string code(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)),
                             static_cast<size_t>(sqlite3_column_bytes(s, 1)));
            int32_t date = sqlite3_column_int(s, 2);
            // Decimals are stored as integers scaled by 1e8: 110000000 is 1.1.
            double qty = static_cast<double>(sqlite3_column_int64(s, 3)) / 1e8;
            sum += qty + entry + date % 100 + code[1];
            ++rows;
        }
        // Rewinds the statement so that the next iteration can bind and run it again.
        sqlite3_reset(s);
        if (rows != kMatching) state.SkipWithError("wrong number of records");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kMatching);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

BENCHMARK(EntryPoints)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainSqlite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
