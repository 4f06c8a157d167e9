// getValueByKey on a table of 1,000 keys, reached the four ways callers use:
// a direct C++ call, the early-bound interface, dispatch id and name.
#include <benchmark/benchmark.h>

#include "lib/htable.h"
#include "platform/rpc/message_codec.h"

using quellon::Variant;

namespace {

// Times key lookups over four call paths, then filling a large table and carrying it by value.
// Each lookup benchmark builds its own table with makeTable before its loop, so the clock sees
// lookups alone. The large-table benchmarks share the keys from bigKeys, made ahead of the timing,
// and construct their tables inside the loop, so creating and destroying a table counts in those
// figures.
quellon::Ref<THTable> makeTable() {
    quellon::Ref<THTable> t = quellon::make<THTable>();
    for (int i = 0; i < 1000; ++i) t->add("key" + std::to_string(i), i);
    return t;
}

// The capital K differs from the stored "key517", so the lookup has to deal with a difference in
// case.
const std::string probe = "Key517";

void Direct(benchmark::State& state) {
    auto t = makeTable();
    // The qualified name switches virtual dispatch off, leaving the bare cost of the function.
    for (auto _ : state) benchmark::DoNotOptimize(t->THTable::getValueByKey(probe));
}

void EarlyBound(benchmark::State& state) {
    auto t = makeTable();
    // The interface pointer is raw; t stays in scope and keeps the table alive through the loop.
    IHTable* itf = quellon::query<IHTable>(quellon::Ref<quellon::Object>(t));
    for (auto _ : state) benchmark::DoNotOptimize(itf->getValueByKey(probe));
}

void ByDispatchId(benchmark::State& state) {
    auto t = makeTable();
    quellon::Object& o = *t;
    Variant result;
    // The second argument refers to result, so result must outlive args. Both are built once and
    // reused by each call.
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

// A large post's field table: filled by name, then carried to another
// process by value (saved, encoded, decoded, rebuilt).
constexpr int bigFields = 500000;

std::vector<std::string> bigKeys() {
    std::vector<std::string> keys;
    char k[16];
    for (int i = 0; i < bigFields; ++i) {
        // Five hex digits hold the largest index, 499999 = 7a11f, so the keys are distinct and
        // equally long.
        std::snprintf(k, sizeof k, "%05x", i);
        keys.emplace_back(k);
    }
    return keys;
}

void FillLargeTable(benchmark::State& state) {
    auto keys = bigKeys();
    for (auto _ : state) {
        auto t = quellon::make<THTable>();
        for (const auto& k : keys) t->add(k, Variant("v"));
        benchmark::DoNotOptimize(t);
    }
}

// As the web extension fills a table: room made once, and the index place
// of the key state.range(0) adds ahead fetched (none for 0).
void FillLargeTableAhead(benchmark::State& state) {
    auto keys = bigKeys();
    const size_t ahead = static_cast<size_t>(state.range(0));
    size_t keyBytes = 0;
    // 500,000 keys of 5 characters make 2,500,000 bytes, summed here so that the timed loop only
    // reserves.
    for (const auto& k : keys) keyBytes += k.size();
    for (auto _ : state) {
        auto t = quellon::make<THTable>();
        t->reserve(keys.size(), keyBytes);
        for (size_t i = 0; i < keys.size(); ++i) {
            // Near the end there is no key left to fetch: with 8 ahead, i = 499991 fetches the
            // last key and i = 499992 fetches none.
            if (ahead && i + ahead < keys.size()) t->prefetch(keys[i + ahead]);
            t->add(keys[i], Variant("v"));
        }
        benchmark::DoNotOptimize(t);
    }
}

void CarryLargeTable(benchmark::State& state) {
    auto keys = bigKeys();
    auto t = quellon::make<THTable>();
    for (const auto& k : keys) t->add(k, Variant("v"));
    // encodeCall needs a Marshaler; this one answers an empty WireObject, so the copy is rebuilt
    // purely from the state in the frame.
    struct NoObjects final : quellon::rpc::Marshaler {
        quellon::rpc::WireObject marshal(const quellon::Ref<quellon::Object>&) override { return {}; }
    } none;
    for (auto _ : state) {
        Variant args[] = {Variant(quellon::Ref<quellon::Object>(t))};
        std::vector<uint8_t> frame;
        quellon::rpc::encodeCall(frame, {1, 1, 1, quellon::Method, false, 1, {}}, args, none);
        // decodeMessage is given the frame without its first four bytes. std::get throws if the
        // message is not a call.
        auto call = std::get<quellon::rpc::CallMessage>(quellon::rpc::decodeMessage(std::span<const uint8_t>(frame).subspan(4)));
        // ref points to an object held by call.args, so call must live until loadValue has read
        // the state.
        auto* ref = dynamic_cast<quellon::rpc::WireRef*>(call.args[0].object().get());
        auto copy = quellon::make<THTable>();
        copy->loadValue(ref->wire.state);
        benchmark::DoNotOptimize(copy);
    }
}

BENCHMARK(FillLargeTable)->Unit(benchmark::kMillisecond);
BENCHMARK(FillLargeTableAhead)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(CarryLargeTable)->Unit(benchmark::kMillisecond);
BENCHMARK(Direct);
BENCHMARK(EarlyBound);
BENCHMARK(ByDispatchId);
BENCHMARK(ByName);
BENCHMARK_MAIN();
