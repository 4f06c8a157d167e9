#pragma once
// The Validate command of the validation module beside the connector reads it
// makes: one run through a recorder gives the reads; the timed runs of the
// command and of the reads go straight to the pool's service.
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "lib/htable.h"
#include "modules/support/tests/price_pool.h"
#include "modules/support/tests/support_doubles.h"
#include "modules/validation/validate.h"
#include "read_recorder.h"

namespace quellon::bench {

// A record array of the fields with rows 1 to rows, each value from the function.
inline Variant records(const std::vector<int32_t>& fields, int32_t rows,
                       const std::function<Variant(int32_t, int32_t)>& at) {
    const auto n = static_cast<int32_t>(fields.size());
    SafeArray a = SafeArray::matrix(0, rows, 0, n - 1);
    for (int32_t c = 0; c < n; ++c) {
        a.at(0, c) = fields[static_cast<size_t>(c)];
        for (int32_t r = 1; r <= rows; ++r) a.at(r, c) = at(r, fields[static_cast<size_t>(c)]);
    }
    return Variant(std::move(a));
}

struct ValidateReplay {
    Ref<Object> service;
    Ref<modules::Validate> module = make<modules::Validate>();
    Ref<modules::testing::RecordingLog> log = make<modules::testing::RecordingLog>();
    Ref<THTable> initList = make<THTable>();
    Ref<THTable> params = make<THTable>();
    std::vector<Recorder::Call> reads;

    Ref<THTable> globalsWith(const Ref<Object>& gateway) {
        Ref<THTable> g = make<THTable>();
        g->add("LogManager", log);
        g->add("NF20Gateway", gateway);
        g->add("InitList", initList);
        return g;
    }
    static Variant validate(modules::Validate& m, const Ref<THTable>& p) {
        return m.call("SelectResultSet", {"Validate", Variant(p), Variant::nothing(), Variant()});
    }
    static bool stopped(const Variant& r) { return !r.isArray() || r.array().at(2).toText() != ""; }
    // Records the reads of one Validate of params on a module of its own and
    // readies the timed module; false when that Validate stopped.
    bool record() {
        Ref<Recorder> recorder = make<Recorder>();
        recorder->service = service;
        Ref<modules::Validate> recorded = make<modules::Validate>();
        recorded->put("Globals", Variant(globalsWith(recorder)));
        recorded->call("SelectResultSet", {"GetLong", Variant(make<THTable>()), Variant::nothing(), Variant()});
        recorder->recording = true;
        const Variant r = validate(*recorded, params);
        recorder->recording = false;
        reads = recorder->calls;
        recorded->call("Terminate", {});
        module->put("Globals", Variant(globalsWith(service)));
        return !stopped(r);
    }
    void timeValidate(benchmark::State& state) {
        Variant result;
        for (auto _ : state) {
            result = validate(*module, params);
            benchmark::DoNotOptimize(result);
        }
        if (stopped(result)) state.SkipWithError("Validate stopped");
        state.counters["reads"] = static_cast<double>(reads.size());
    }
    void timeReplay(benchmark::State& state) {
        for (auto _ : state) replay(state, *service, reads);
        state.counters["reads"] = static_cast<double>(reads.size());
    }
    void shutDown() {
        module->call("Terminate", {});
        service.reset();
        modules::testing::PricePool::shutDown();
    }
};

// The main of a Validate benchmark: the pool's service on the fixture company,
// the init values and parameters, one recorded Validate, then the timed runs
// (which reach the replay through current). 2 when the recorded Validate stopped.
inline int runValidateBenchmarks(int argc, char** argv, ValidateReplay*& current, const char* company,
                                 std::initializer_list<std::pair<const char*, const char*>> init,
                                 std::initializer_list<std::pair<const char*, Variant>> params) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ValidateReplay s;
    s.service = modules::testing::PricePool::service(company);
    for (auto [k, v] : init) s.initList->add(k, v);
    for (const auto& [k, v] : params) s.params->add(k, v);
    if (!s.record()) return 2;
    current = &s;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    current = nullptr;
    s.shutDown();
    return 0;
}

}  // namespace quellon::bench
