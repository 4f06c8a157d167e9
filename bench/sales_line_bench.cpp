// Entering an item number on a line of a 50-line sales order (Validate of
// table 37 field 6), beside the connector reads that the same Validate makes,
// recorded once and replayed straight through the pool's service, in one run
// on the sales-line tests' fixture company. The rule work around the reads
// should cost little: Validate at most 1.3 times the replay.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lib/htable.h"
#include "modules/support/tests/price_pool.h"
#include "modules/support/tests/support_doubles.h"
#include "modules/validation/validate.h"
#include "read_recorder.h"

using namespace quellon;
using namespace quellon::modules;
using quellon::bench::Recorder;

namespace {

constexpr int Lines = 50;
constexpr int Row = 25;

struct Setup {
    Ref<Object> service;
    Ref<Validate> module = make<Validate>();
    Ref<quellon::modules::testing::RecordingLog> log = make<quellon::modules::testing::RecordingLog>();
    Ref<THTable> params = make<THTable>();
    std::vector<Recorder::Call> reads;
};

Setup* setup = nullptr;

Variant salesOrder() {
    const int32_t fields[] = {1, 2, 3, 19, 20, 21, 32, 33, 34, 35, 36, 40, 41, 116, 117, 119};
    const Variant values[] = {1, "C1", "SO1", Date{46023}, Date{46023}, "", "", 0.0, "", false, true, "CD", "",
                              "DOM", 2, 0.0};
    constexpr int32_t n = std::size(fields);
    SafeArray h = SafeArray::matrix(0, 1, 0, n - 1);
    for (int32_t c = 0; c < n; ++c) {
        h.at(0, c) = fields[c];
        h.at(1, c) = values[c];
    }
    return Variant(std::move(h));
}

// Fifty item lines; the one at Row has its type and quantity but no number yet.
Variant orderLines() {
    const int32_t fields[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 15, 16, 17, 18, 22, 23, 25,
                              26, 27, 28, 29, 30, 32, 34, 35, 36, 37, 40, 41, 42, 43, 45, 52, 55, 57, 58, 59,
                              60, 61, 63, 69, 72, 75, 77, 85, 86, 87, 89, 90, 91, 92, 93, 95, 96, 99, 100, 101,
                              5404, 5405, 5407, 5415, 5416, 5417, 5418, 5458, 5460, 5461, 5495};
    constexpr int32_t n = std::size(fields);
    SafeArray l = SafeArray::matrix(0, Lines, 0, n - 1);
    for (int32_t c = 0; c < n; ++c) l.at(0, c) = fields[c];
    for (int32_t r = 1; r <= Lines; ++r) {
        for (int32_t c = 0; c < n; ++c) {
            Variant v;
            switch (fields[c]) {
            case 1: v = 1; break;
            case 3: v = "SO1"; break;
            case 4: v = r * 10000; break;
            case 5: v = 2; break;
            case 6: v = r == Row ? Variant("") : Variant("1000"); break;
            case 15: v = 4.0; break;
            case 22: v = r == Row ? 0.0 : 90.0; break;
            case 5404: v = 1.0; break;
            default: break;
            }
            l.at(r, c) = v;
        }
    }
    return Variant(std::move(l));
}

Variant runValidate(Setup& s) {
    return s.module->call("SelectResultSet", {"Validate", Variant(s.params), Variant::nothing(), Variant()});
}

void ValidateItemNumber(benchmark::State& state) {
    Setup& s = *setup;
    Variant result;
    for (auto _ : state) {
        result = runValidate(s);
        benchmark::DoNotOptimize(result);
    }
    if (!result.isArray() || result.array().at(2).toText() != "") state.SkipWithError("Validate stopped");
    state.counters["reads"] = static_cast<double>(s.reads.size());
}

void ReplayReads(benchmark::State& state) {
    Setup& s = *setup;
    for (auto _ : state) quellon::bench::replay(state, *s.service, s.reads);
    state.counters["reads"] = static_cast<double>(s.reads.size());
}

}  // namespace

BENCHMARK(ValidateItemNumber)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReplayReads)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Setup s;
    s.service = quellon::modules::testing::PricePool::service("Sales");
    Ref<THTable> initList = make<THTable>();
    for (auto [k, v] : {std::pair{"LanguageVersion", "EN"}, {"Keys", "use"}, {"Key28:1-2-5400-3-4", "1,2,5400,3,4"},
                        {"Key319:1-4", "1,4"}})
        initList->add(k, v);
    s.params->add("TableNo", 37);
    s.params->add("Record", salesOrder());
    s.params->add("FieldNo", 6);
    s.params->add("NewValue", "1000");
    s.params->add("Lines", orderLines());
    s.params->add("RowNo", Row);

    // One run through the recorder gives the reads; the timed runs go straight to the service.
    Ref<Recorder> recorder = make<Recorder>();
    recorder->service = s.service;
    auto globalsWith = [&](const Ref<Object>& gateway) {
        Ref<THTable> g = make<THTable>();
        g->add("LogManager", s.log);
        g->add("NF20Gateway", gateway);
        g->add("InitList", initList);
        return g;
    };
    {
        Ref<Validate> recorded = make<Validate>();
        recorded->put("Globals", Variant(globalsWith(recorder)));
        recorded->call("SelectResultSet", {"GetLong", Variant(make<THTable>()), Variant::nothing(), Variant()});
        recorder->recording = true;
        Variant r = recorded->call("SelectResultSet", {"Validate", Variant(s.params), Variant::nothing(), Variant()});
        recorder->recording = false;
        if (!r.isArray() || r.array().at(2).toText() != "") return 2;
        s.reads = recorder->calls;
        recorded->call("Terminate", {});
    }
    s.module->put("Globals", Variant(globalsWith(s.service)));
    setup = &s;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    setup = nullptr;
    s.module->call("Terminate", {});
    s.service.reset();
    quellon::modules::testing::PricePool::shutDown();
    return 0;
}
