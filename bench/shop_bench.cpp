// The catalogue's item page: CatalogData for 20 items with the ten computed
// columns through ISCNav20.Catalog and the real connector pool (one connector
// process on the ERP stand-in), beside the very connector calls that command
// makes, recorded once and replayed straight on the same pool. The difference
// is what the module, its support library and the price calculator add.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lib/htable.h"
#include "modules/shop/shop_classes.h"
#include "modules/support/tests/price_pool.h"
#include "modules/support/tests/support_doubles.h"
#include "platform/automation/factory.h"

namespace {

using namespace quellon;
using modules::testing::PricePool;
using modules::testing::RecordingLog;

// Passes every call on to the pool's service and, while recording, keeps the
// calls made by name with their in-arguments.
class Recorder final : public Object {
public:
    // The two vectors run in parallel: out[i] tells whether args[i] is only a placeholder, and
    // replay reads both by the same index, so they must stay the same length.
    struct Call {
        std::string member;
        std::vector<Variant> args;  // Empty where the caller passed an out-parameter
        std::vector<bool> out;
    };
    explicit Recorder(Ref<Object> target) : target_(std::move(target)) {}
    DispId dispIdOf(std::string_view name) const override { return target_->dispIdOf(name); }
    // Calls made by id are passed on but not kept, so replay repeats only what came in through
    // invokeByName.
    Variant invoke(DispId id, CallKind kind, Args args) override { return target_->invoke(id, kind, args); }
    // The call is noted before it is forwarded, so it is listed even if the target throws.
    Variant invokeByName(std::string_view name, CallKind kind, Args args) override {
        if (recording) {
            Call c{std::string(name), {}, {}};
            for (const Variant& a : args) {
                const bool isOut = a.type() == VarType::ByRef;
                // A by-reference argument points at a variable of the caller that may be gone by
                // replay time, so an empty value takes its place and only its position is
                // remembered.
                c.args.push_back(isOut ? Variant() : a);
                c.out.push_back(isOut);
            }
            calls.push_back(std::move(c));
        }
        return target_->invokeByName(name, kind, args);
    }
    // Off except around the one page that Shop asks for. The timed pages also pass through the
    // recorder, but they add nothing to calls.
    bool recording = false;
    std::vector<Call> calls;

private:
    Ref<Object> target_;
};

struct Shop {
    Shop() {
        registerClassObject(THTable::staticClassInfo());
        service = PricePool::service("Bench");
        recorder = make<Recorder>(service);
        const std::pair<const char*, const char*> values[] = {
            {"Webusers", "50005"}, {"Keys", "use"}, {"NaviNo", "No"}, {"Discount", "0"}, {"Key27:1-67", "1"},
            {"Key279:1-2-3-5-6", "1,2,3"}, {"Key279:1-2-3-7-5-6", "1,2,3"}};
        for (const auto& [k, v] : values) initList->add(k, v);
        userInfo->add("webusers.1", "jdoe");
        userInfo->add("webusers.3", "C1");
        userInfo->add("18.24", "DEU");
        globals->add("LogManager", make<RecordingLog>());
        // The module gets the recorder as its gateway, not the service. Its calls could not be
        // captured otherwise.
        globals->add("NF20Gateway", recorder);
        globals->add("InitList", initList);
        globals->add("UserInfo", userInfo);
        catalog = make<modules::shop::Catalog>();
        catalog->put("Globals", Variant(globals));
        std::string keys;
        // Builds B01,B02 and so on to B20: n = 1 adds no comma, n = 9 gives B09 and n = 10 gives
        // B10.
        for (int n = 1; n <= 20; ++n) keys += (n > 1 ? "," : "") + std::string(n < 10 ? "B0" : "B") + std::to_string(n);
        params = make<THTable>();
        params->add("KeySet", keys);
        params->add("Location", "BLUE|''");
        std::vector<Variant> ids{"norm.1", "norm.3"};
        for (const char* c : {"Description", "Description2", "ExtendedText", "QtyDisc", "QtyDiscAllowed", "Unit",
                              "UnitPrice", "UnitPriceIncVAT", "UnitVAT", "VATGroup"})
            ids.emplace_back(std::string("calc.") + c);
        fields = makeArray(std::move(ids));
        // Everything the page needs must be in place by here, since this single request supplies
        // the whole replay list. Calls made only for a first page would be in that list too.
        recorder->recording = true;
        Variant page = catalogPage();
        recorder->recording = false;
        // Rows count from 0, so an upper bound of 19 means 20 rows. A throw here leaves the static
        // in shop() unbuilt, and the next call to shop() constructs it again.
        if (!page.isArray() || page.array().ubound(1) != 19) throw std::runtime_error("the bench page is not 20 rows");
    }
    Variant catalogPage() { return catalog->call("SelectResultSet", {"CatalogData", Variant(params), Variant(), fields}); }
    // Sends the recorded calls in their original order to the service itself, not to the recorder,
    // and ignores the results.
    void replay() {
        for (const Recorder::Call& c : recorder->calls) {
            // Sized in full before references to its elements are taken, because a later growth
            // would move them. Each call gets fresh output variables.
            std::vector<Variant> outs(c.args.size());
            std::vector<Variant> args;
            args.reserve(c.args.size());
            for (size_t i = 0; i < c.args.size(); ++i) args.push_back(c.out[i] ? Variant::byRef(outs[i]) : c.args[i]);
            service->invokeByName(c.member, Method, args);
        }
    }
    Ref<Object> service;
    Ref<Recorder> recorder;
    Ref<THTable> initList = make<THTable>(), userInfo = make<THTable>(), globals = make<THTable>();
    Ref<THTable> params;
    Ref<modules::shop::Catalog> catalog;
    Variant fields;
};

Shop& shop() {
    // Built on the first call, which a benchmark makes ahead of its timed loop, so neither the
    // set-up nor the recorded page is measured.
    static Shop s;
    return s;
}

void BM_CatalogDataThroughTheModule(benchmark::State& state) {
    Shop& s = shop();
    for (auto _ : state) benchmark::DoNotOptimize(s.catalogPage());
    // This is the number of calls recorded for one page, not a total over the iterations.
    state.counters["connector_calls"] = static_cast<double>(s.recorder->calls.size());
    state.SetItemsProcessed(state.iterations() * 20);
}

void BM_TheSameConnectorCallsOnThePool(benchmark::State& state) {
    Shop& s = shop();
    for (auto _ : state) s.replay();
    state.counters["connector_calls"] = static_cast<double>(s.recorder->calls.size());
    state.SetItemsProcessed(state.iterations() * 20);
}

BENCHMARK(BM_TheSameConnectorCallsOnThePool)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CatalogDataThroughTheModule)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PricePool::shutDown();
    return 0;
}
