// A new currency entered on the header of a 50-line sales order (Validate of
// table 36 field 32), which rebuilds every line through the line rules,
// beside the connector reads that the same Validate makes, recorded once and
// replayed straight through the pool's service, in one run on the header
// tests' fixture company. The rule work around the reads should cost little:
// Validate at most 1.3 times the replay.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "validate_replay.h"

using namespace quellon;
using namespace quellon::modules;
using quellon::bench::records;

namespace {

constexpr int Lines = 50;

quellon::bench::ValidateReplay* setup = nullptr;

// Order SO1 of customer C1 in local currency, posted on 2026-01-01.
Variant salesOrder() {
    return records({1, 2, 3, 4, 19, 20, 21, 32, 33, 34, 35, 36, 40, 41, 116, 117, 119}, 1, [](int32_t, int32_t f) {
        switch (f) {
        case 1: return Variant(1);
        case 2:
        case 4: return Variant("C1");
        case 3: return Variant("SO1");
        case 19:
        case 20: return Variant(Date{46023});
        case 33:
        case 119: return Variant(0.0);
        case 35: return Variant(false);
        case 36: return Variant(true);
        case 40: return Variant("CD");
        case 116: return Variant("DOM");
        case 117: return Variant(2);
        default: return Variant("");
        }
    });
}

// Fifty lines of item 1000, four pieces each.
Variant orderLines() {
    return records({1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 15, 16, 17, 18, 22, 23, 25, 26, 27, 28, 29,
                   30, 32, 34, 35, 36, 37, 40, 41, 42, 43, 45, 52, 55, 57, 58, 59, 60, 61, 63, 69, 71, 72, 75, 77,
                   80, 85, 86, 87, 89, 90, 91, 92, 93, 95, 96, 97, 99, 100, 101, 5404, 5405, 5407, 5415, 5416,
                   5417, 5418, 5458, 5460, 5461, 5495},
                  Lines, [](int32_t r, int32_t f) {
                      switch (f) {
                      case 1: return Variant(1);
                      case 3: return Variant("SO1");
                      case 4: return Variant(r * 10000);
                      case 5: return Variant(2);
                      case 6: return Variant("1000");
                      case 15: return Variant(4.0);
                      case 22: return Variant(90.0);
                      case 5404: return Variant(1.0);
                      default: return Variant();
                      }
                  });
}

void ValidateCurrencyRebuild(benchmark::State& state) { setup->timeValidate(state); }
void ReplayReads(benchmark::State& state) { setup->timeReplay(state); }

}  // namespace

BENCHMARK(ValidateCurrencyRebuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReplayReads)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return quellon::bench::runValidateBenchmarks(
        argc, argv, setup, "Header",
        {{"LanguageVersion", "EN"},
         {"Keys", "use"},
         {"Key28:1-2-5400-3-4", "1,2,5400,3,4"},
         {"Key319:1-4", "1,4"},
         {"Key18:1", "1"}},
        {{"TableNo", 36}, {"Record", salesOrder()}, {"FieldNo", 32}, {"NewValue", "EUR"}, {"Lines", orderLines()}});
}
