// getValueByKey on a table of 1,000 keys, reached the four ways callers use:
// a direct C++ call, the early-bound interface, dispatch id and name.
#include <benchmark/benchmark.h>

#include "lib/htable.h"

using quellon::Variant;

namespace {

quellon::Ref<THTable> makeTable() {
    quellon::Ref<THTable> t = quellon::make<THTable>();
    for (int i = 0; i < 1000; ++i) t->add("key" + std::to_string(i), i);
    return t;
}

const std::string probe = "Key517";

void Direct(benchmark::State& state) {
    auto t = makeTable();
    for (auto _ : state) benchmark::DoNotOptimize(t->THTable::getValueByKey(probe));
}

void EarlyBound(benchmark::State& state) {
    auto t = makeTable();
    IHTable* itf = quellon::query<IHTable>(quellon::Ref<quellon::Object>(t));
    for (auto _ : state) benchmark::DoNotOptimize(itf->getValueByKey(probe));
}

void ByDispatchId(benchmark::State& state) {
    auto t = makeTable();
    quellon::Object& o = *t;
    Variant result;
    Variant args[2] = {Variant(probe), Variant::byRef(result)};
    for (auto _ : state) {
        o.invoke(5, quellon::Method, args);
        benchmark::DoNotOptimize(result);
    }
}

void ByName(benchmark::State& state) {
    auto t = makeTable();
    quellon::Object& o = *t;
    Variant result;
    Variant args[2] = {Variant(probe), Variant::byRef(result)};
    for (auto _ : state) {
        o.invokeByName("getValueByKey", quellon::Method, args);
        benchmark::DoNotOptimize(result);
    }
}

}  // namespace

BENCHMARK(Direct);
BENCHMARK(EarlyBound);
BENCHMARK(ByDispatchId);
BENCHMARK(ByName);
BENCHMARK_MAIN();
