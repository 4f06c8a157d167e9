// Validate of a plain header field of a sales order with 100 lines, beside one
// bare GetRecordCols, in one run on the same connector pool service over the
// validation tests' fixture company. The command reads the General Ledger
// Setup once (the currency step) and copies the record and the lines; it
// should cost at most 1.5 times the bare read. SaveData of a sales order with
// three lines (one PutRecords of four records on the update company) beside the
// same four writes made bare, one PutRecordCols each: the command adds its
// write list and no round trip.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "lib/htable.h"
#include "modules/support/tests/price_pool.h"
#include "modules/support/tests/support_doubles.h"
#include "modules/validation/validate.h"

using namespace quellon;
using namespace quellon::modules;

namespace {

// Number of rows that orderLines puts below its row of field numbers.
constexpr int Lines = 100;

// Holds two separate sets of service and module, one for the Validate pair of benchmarks and one
// for the SaveData pair. Within a pair, the command and the bare calls use the same service.
struct Setup {
    Ref<Object> service, updService;
    Ref<Validate> module = make<Validate>(), updModule = make<Validate>();
    Ref<THTable> saveParams = make<THTable>();
    Ref<quellon::modules::testing::RecordingLog> log = make<quellon::modules::testing::RecordingLog>();
    Ref<THTable> params = make<THTable>();
};

// Points at the Setup local to main and is set only while the benchmarks run. They dereference it
// without a check, so none may run outside that span.
Setup* setup = nullptr;

// Row 0 holds the field numbers and row 1 the values, matched by column. Column 8, for example,
// pairs field 43 with "Old", the value that the Validate parameters replace with "New".
Variant salesOrder() {
    const int32_t fields[] = {1, 2, 3, 4, 20, 23, 32, 33, 43, 79};
    SafeArray h = SafeArray::matrix(0, 1, 0, 9);
    const Variant values[] = {1, "C10000", "SO1", "C10000", Date{46000}, "", "", 1.0, "Old", "North"};
    for (int32_t c = 0; c < 10; ++c) {
        h.at(0, c) = fields[c];
        h.at(1, c) = values[c];
    }
    return Variant(std::move(h));
}

// Uses the same layout as salesOrder, with one row per line from row 1 on. Field 4 grows with the
// row, from 10000 in row 1 to 1000000 in row 100, so each line has its own number. The other
// values repeat, with 2.0 times 125.0 giving the 250.0 in field 29.
Variant orderLines() {
    const int32_t fields[] = {1, 3, 4, 5, 6, 11, 15, 22, 27, 29, 30, 91};
    SafeArray l = SafeArray::matrix(0, Lines, 0, 11);
    for (int32_t c = 0; c < 12; ++c) l.at(0, c) = fields[c];
    for (int32_t r = 1; r <= Lines; ++r) {
        const Variant values[] = {1, "SO1", r * 10000, 2, "1000", "Bicycle", 2.0, 125.0, 0.0, 250.0, 312.5, ""};
        for (int32_t c = 0; c < 12; ++c) l.at(r, c) = values[c];
    }
    return Variant(std::move(l));
}

// Each pass sends the same parameters. Only the last result is checked, after the loop, so the
// check adds nothing to the timing.
void ValidateHeaderField(benchmark::State& state) {
    Setup& s = *setup;
    Variant result;
    for (auto _ : state) {
        result = s.module->call("SelectResultSet", {"Validate", Variant(s.params), Variant::nothing(), Variant()});
        benchmark::DoNotOptimize(result);
    }
    // Success needs an array whose element 2 is empty text. A result that is no array also counts
    // as a failure.
    if (!result.isArray() || result.array().at(2).toText() != "") state.SkipWithError("Validate failed");
}

void BareGetRecordCols(benchmark::State& state) {
    Setup& s = *setup;
    Variant columns = makeArray({56, 68, 69, 73, 74});
    for (auto _ : state) {
        // Fresh in each pass, so a return code or result from the pass before cannot be taken for
        // this one's.
        Variant result, ret;
        // The argument list is rebuilt inside the loop, so its small cost is part of the measured
        // time, while columns is made once outside.
        std::vector<Variant> a{98, Variant(), columns, "-", Variant::byRef(result), Variant(), Variant::byRef(ret)};
        s.service->invokeByName("GetRecordCols", Method, a);
        benchmark::DoNotOptimize(result);
        if (ret.toI4() != 0) state.SkipWithError("GetRecordCols failed");
    }
}

// Builds an array with the field numbers in row 0 and the given rows from row 1 on. Values are
// matched to fields by position, so the fields need no ascending order, but a row must not be
// longer than the field list. Four fields and one row give bounds 0 to 1 by 0 to 3.
Variant record(std::initializer_list<int32_t> fields, const std::vector<std::vector<Variant>>& rows) {
    SafeArray a = SafeArray::matrix(0, static_cast<int32_t>(rows.size()), 0, static_cast<int32_t>(fields.size()) - 1);
    int32_t c = 0;
    for (int32_t f : fields) a.at(0, c++) = f;
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t i = 0; i < rows[r].size(); ++i) a.at(static_cast<int32_t>(r + 1), static_cast<int32_t>(i)) = rows[r][i];
    return Variant(std::move(a));
}

void SaveDataOrderWithThreeLines(benchmark::State& state) {
    Setup& s = *setup;
    Variant result;
    for (auto _ : state) {
        result = s.updModule->call("UpdateRecordSet", {"SaveData", Variant(s.saveParams), Variant::nothing()});
        benchmark::DoNotOptimize(result);
    }
    // The type is tested first, so toBool is asked only of a real Bool; anything else counts as a
    // failure.
    if (result.type() != VarType::Bool || !result.toBool()) state.SkipWithError("SaveData failed");
}

// Takes its data from the parameters of the SaveData benchmark, so both write the same values. The
// splitting into single records is done before the timed loop.
void BarePutRecordColsFourTimes(benchmark::State& state) {
    Setup& s = *setup;
    const Variant lines = s.saveParams->call("getValueByKey", {"Lines"});
    const Variant header = s.saveParams->call("getValueByKey", {"Rec"});
    // Cuts one record out as a two-row array, repeating the field numbers in row 0. For the lines,
    // row 2 gives the values 1, "SO1", 20000, "Two", 2.0 under the fields 1, 3, 4, 11, 15. Row 0
    // is not a record, so callers count from 1.
    auto rowOf = [](const Variant& rec, int32_t row) {
        const SafeArray& a = rec.array();
        SafeArray one = SafeArray::matrix(0, 1, 0, a.ubound(2));
        for (int32_t c = 0; c <= a.ubound(2); ++c) {
            one.at(0, c) = a.at(0, c);
            one.at(1, c) = a.at(row, c);
        }
        return Variant(std::move(one));
    };
    std::vector<std::pair<int32_t, Variant>> writes;
    for (int32_t r = 1; r <= 3; ++r)
        writes.emplace_back(37, rowOf(lines, r));
    // The header has to come after the lines, because the loop uses one index for writes and
    // lineNos. Index 1 is the second line and finds 20000; index 3 is the header, for which
    // lineNos has no entry.
    writes.emplace_back(36, rowOf(header, 1));
    // Must agree with field 4 of the lines that main puts into saveParams, in the same order.
    const Variant lineNos[] = {10000, 20000, 30000};
    for (auto _ : state) {
        for (size_t i = 0; i < writes.size(); ++i) {
            // The key is a list of field and value pairs. A header needs two of them, and a line
            // gets its line number as a third. The list is moved into the call's arguments, so it
            // is built anew for each write.
            std::vector<Variant> rows{makeArray({1, "1"}), makeArray({3, "SO1"})};
            if (writes[i].first == 37) rows.push_back(makeArray({4, lineNos[i].toText()}));
            Variant ret;
            std::vector<Variant> a{writes[i].first, makeArray(std::move(rows)), writes[i].second, Variant(), Variant::byRef(ret)};
            s.updService->invokeByName("PutRecordCols", Method, a);
            if (ret.toI4() != 0) state.SkipWithError("PutRecordCols failed");
        }
    }
}

}  // namespace

BENCHMARK(ValidateHeaderField)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareGetRecordCols)->Unit(benchmark::kMicrosecond);
BENCHMARK(SaveDataOrderWithThreeLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BarePutRecordColsFourTimes)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Setup s;
    s.service = quellon::modules::testing::PricePool::service("Valid");
    Ref<THTable> initList = make<THTable>();
    initList->add("LanguageVersion", "EN");
    Ref<THTable> globals = make<THTable>();
    globals->add("LogManager", s.log);
    globals->add("NF20Gateway", s.service);
    globals->add("InitList", initList);
    s.module->put("Globals", Variant(globals));
    s.params->add("TableNo", 36);
    s.params->add("Record", salesOrder());
    s.params->add("FieldNo", 43);
    s.params->add("NewValue", "New");
    s.params->add("Lines", orderLines());
    s.updService = quellon::modules::testing::PricePool::service("Upd");
    Ref<THTable> updInit = make<THTable>();
    updInit->add("LanguageVersion", "EN");
    updInit->add("Keys", "no");
    Ref<THTable> updGlobals = make<THTable>();
    updGlobals->add("LogManager", s.log);
    updGlobals->add("NF20Gateway", s.updService);
    updGlobals->add("InitList", updInit);
    s.updModule->put("Globals", Variant(updGlobals));
    // The same header serves as Rec and xRec, so the two records handed to SaveData do not differ.
    const Variant header = record({1, 3, 2, 11}, {{1, "SO1", "C1", "Bench"}});
    s.saveParams->add("TableNo", 36);
    s.saveParams->add("Rec", header);
    s.saveParams->add("xRec", header);
    s.saveParams->add("Lines", record({1, 3, 4, 11, 15}, {{1, "SO1", 10000, "One", 1.0},
                                                          {1, "SO1", 20000, "Two", 2.0},
                                                          {1, "SO1", 30000, "Three", 3.0}}));
    // Set only once both modules have their globals and both parameter tables are filled, as the
    // benchmarks start from this pointer.
    setup = &s;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    setup = nullptr;
    s.service.reset();
    s.updService.reset();
    quellon::modules::testing::PricePool::shutDown();
    return 0;
}
