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
using quellon::bench::records;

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
    return records({1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 15, 16, 17, 18, 22, 23, 25,
                    26, 27, 28, 29, 30, 32, 34, 35, 36, 37, 40, 41, 42, 43, 45, 52, 55, 57, 58, 59,
                    60, 61, 63, 69, 72, 75, 77, 85, 86, 87, 89, 90, 91, 92, 93, 95, 96, 99, 100, 101,
                    5404, 5405, 5407, 5415, 5416, 5417, 5418, 5458, 5460, 5461, 5495},
                   Lines, [](int32_t r, int32_t f) -> Variant {
                       switch (f) {
                       case 1: return 1;
                       case 3: return "SO1";
                       case 4: return r * 10000;
                       case 5: return 2;
                       case 6: return r == Row ? Variant("") : Variant("1000");
                       case 15: return 4.0;
                       case 22: return r == Row ? 0.0 : 90.0;
                       case 5404: return 1.0;
                       default: return {};
                       }
                   });
}

void ValidateItemNumber(benchmark::State& state) { setup->timeValidate(state); }
void ReplayReads(benchmark::State& state) { setup->timeReplay(state); }

}  // namespace

BENCHMARK(ValidateItemNumber)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReplayReads)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return quellon::bench::runValidateBenchmarks(
        argc, argv, setup, "Sales",
        {{"LanguageVersion", "EN"}, {"Keys", "use"}, {"Key28:1-2-5400-3-4", "1,2,5400,3,4"}, {"Key319:1-4", "1,4"}},
        {{"TableNo", 37}, {"Record", salesOrder()}, {"FieldNo", 6}, {"NewValue", "1000"}, {"Lines", orderLines()},
         {"RowNo", Row}});
}
