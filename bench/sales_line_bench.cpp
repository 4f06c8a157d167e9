// Entering an item number on a line of a 50-line sales order (Validate of
// table 37 field 6), beside the connector reads that the same Validate makes,
// recorded once and replayed straight through the pool's service, in one run
// on the sales-line tests' fixture company. The rule work around the reads
// should cost little: Validate at most 1.3 times the replay.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "validate_replay.h"

using namespace quellon;
using namespace quellon::modules;

namespace {

constexpr int Lines = 50;
constexpr int Row = 25;

quellon::bench::ValidateReplay* setup = nullptr;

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

void ValidateItemNumber(benchmark::State& state) { setup->timeValidate(state); }
void ReplayReads(benchmark::State& state) { setup->timeReplay(state); }

}  // namespace

BENCHMARK(ValidateItemNumber)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReplayReads)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    quellon::bench::ValidateReplay s;
    s.service = quellon::modules::testing::PricePool::service("Sales");
    for (auto [k, v] : {std::pair{"LanguageVersion", "EN"}, {"Keys", "use"}, {"Key28:1-2-5400-3-4", "1,2,5400,3,4"},
                        {"Key319:1-4", "1,4"}})
        s.initList->add(k, v);
    s.params->add("TableNo", 37);
    s.params->add("Record", salesOrder());
    s.params->add("FieldNo", 6);
    s.params->add("NewValue", "1000");
    s.params->add("Lines", orderLines());
    s.params->add("RowNo", Row);

    if (!s.record()) return 2;
    setup = &s;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    setup = nullptr;
    s.shutDown();
    return 0;
}
