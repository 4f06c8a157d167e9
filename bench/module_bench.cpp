// Twenty records of the demo company's components, read two ways in one run on
// the same pool service and connector processes: through a session's module
// host and the tests' own ISC module (makeCalcResultSet), and straight on the
// connector service (GetRecordsetCols). The first should cost at most 1.2
// times the second: the host and the module are meant to add little.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/modules_e2e/modules_environment.h"

using quellon::Variant;

namespace {

// Prepares one logged-in session, then times the two ways of reading the same records against the
// wall clock. The key set comes from the module host, and its first keys become the filter of the
// straight call, so both ways ask for the same components. Each way must first answer the full
// number of rows, or the program ends without timing anything.
constexpr int Records = 20;

int32_t rowsOf(const Variant& v) {
    // Bounds are inclusive, so rows 0 to 19 give 19 - 0 + 1 = 20. The -1 for anything but a matrix
    // can never match the expected count.
    if (!v.isArray() || v.array().dims() != 2) return -1;
    return v.array().ubound(1) - v.array().lbound(1) + 1;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    auto env = std::make_unique<ModulesEnvironment>();
    Variant inner = env->innerSession();
    Variant user = quellon::objectOf(inner).call("getComponent", {"user"});
    quellon::objectOf(user).put("commandFields", quellon::makeArray({"login", "category"}));
    if (quellon::objectOf(user).call("login", {"admin", "Secret"}) != Variant(true)) {
        std::fprintf(stderr, "module_bench: the login failed\n%s", env->logText().c_str());
        return 1;
    }
    Variant hostVar = quellon::objectOf(inner).get("isconn");
    // host is a plain reference to the object that hostVar holds, so hostVar is cleared only after
    // the benchmarks have run.
    quellon::Object& host = quellon::objectOf(hostVar);
    quellon::Object& service = env->connectorService();

    Variant keySet = host.call("makeKeySet", {"ComponentKeys", table({{"filter", "bSale*"}})});
    // The loop below reads this many keys without checking again.
    if (!keySet.isArray() || keySet.array().size() < static_cast<size_t>(Records)) {
        std::fprintf(stderr, "module_bench: the key set has fewer than %d keys\n", Records);
        return 1;
    }
    std::string filter;
    // Keys A, B and C become "A|B|C". Counting from lbound works whatever index the array starts
    // at.
    for (int i = 0; i < Records; ++i) filter += (i ? "|" : "") + keySet.array().at(keySet.array().lbound(1) + i).toText();

    // first and count select the same leading keys that went into filter.
    Variant params = table({{"keyset", keySet}, {"first", 0}, {"count", Records}});
    Variant calc = table({});
    Variant fields = quellon::makeArray({"component", "object"});
    auto throughModule = [&] { return host.call("makeCalcResultSet", {"Components", params, calc, fields}); };

    Variant filters = quellon::makeArray({quellon::makeArray({int32_t(1), filter})});
    Variant columns = quellon::makeArray({int32_t(1), int32_t(2)});
    auto straight = [&] {
        Variant result;
        Variant ret = service.call("GetRecordsetCols", {int32_t(50002), filters, columns, Variant::byRef(result), Variant()});
        // The rows come back through result and the return value is a code. A code other than 0
        // yields an empty Variant, which rowsOf turns into -1.
        return ret.toI4() == 0 ? result : Variant();
    };
    // This also runs each way once before the clock starts, keeping first-call costs out of the
    // figures.
    if (rowsOf(throughModule()) != Records || rowsOf(straight()) != Records) {
        std::fprintf(stderr, "module_bench: a way did not answer %d records\n%s", Records, env->logText().c_str());
        return 1;
    }

    // The lambdas refer to locals of main, so the benchmarks must run before main returns.
    benchmark::RegisterBenchmark("ModuleHost_makeCalcResultSet_20", [&](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(throughModule());
    })->UseRealTime();
    benchmark::RegisterBenchmark("ConnectorService_GetRecordsetCols_20", [&](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(straight());
    })->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The session's objects are released while the environment they came from still exists.
    user = Variant();
    hostVar = Variant();
    inner = Variant();
    env.reset();
    return 0;
}
