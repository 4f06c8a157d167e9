// Entering an item number on a line of a 50-line purchase order (Validate of
// table 39 field 6: the item, its unit, the vendor's price row and quantity
// discount, VAT setup, amounts and unit cost), beside the connector reads that
// the same Validate makes, recorded once and replayed straight through the
// pool's service, on the purchase-line tests' fixture company.
#include <benchmark/benchmark.h>

#include <vector>

#include "validate_replay.h"

using namespace quellon;
using quellon::bench::records;

namespace {

constexpr int Lines = 50;
constexpr int Row = 25;

quellon::bench::ValidateReplay* setup = nullptr;

// Order PO1 of vendor V1 in local currency.
Variant purchaseOrder() {
    return records({1, 2, 3, 19, 20, 32, 33, 41, 116, 117, 119}, 1, [](int32_t, int32_t f) -> Variant {
        switch (f) {
        case 1: return 1;
        case 2: return "V1";
        case 3: return "PO1";
        case 19:
        case 20: return Date{46023};
        case 33:
        case 119: return 0.0;
        case 116: return "DOM";
        case 117: return 2;
        default: return "";
        }
    });
}

// Fifty item lines of 10 pieces; the one at Row has its type and quantity but no number yet.
Variant orderLines() {
    return records({1,  2,  3,  4,  5,  6,  8,  11, 12, 13, 15, 16, 17, 18, 22, 23, 25, 26, 27, 28, 29,
                    30, 31, 32, 34, 35, 36, 37, 54, 57, 58, 59, 60, 61, 63, 69, 70, 72, 73, 75, 77, 87,
                    89, 90, 91, 92, 93, 95, 96, 99, 100, 5404, 5407, 5415, 5416, 5417, 5418, 5458, 5460, 5461, 5495},
                   Lines, [](int32_t r, int32_t f) -> Variant {
                       switch (f) {
                       case 1: return 1;
                       case 2: return "V1";
                       case 3: return "PO1";
                       case 4: return r * 10000;
                       case 5: return 2;
                       case 6: return r == Row ? Variant("") : Variant("1000");
                       case 15: return 10.0;
                       case 22: return r == Row ? 0.0 : 30.0;
                       case 89: return "DOM";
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
        argc, argv, setup, "Purchase", {{"LanguageVersion", "EN"}, {"Keys", "use"}, {"Key319:1-4", "1,4"}},
        {{"TableNo", 39}, {"Record", purchaseOrder()}, {"FieldNo", 6}, {"NewValue", "1000"}, {"Lines", orderLines()},
         {"RowNo", Row}});
}
