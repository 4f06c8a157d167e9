// What a failed login costs the throttle, its counts kept in the runtime folder's file or in memory
// alone: a flood of wrong passwords for made-up names from made-up clients, each a new key, so that
// every try makes a record, another makes room, and the file takes both. Run in Release:
// build/bench/login_throttle_bench.
#include <benchmark/benchmark.h>

#include <string>

#include "demo/control/login_throttle.h"
#include "platform/rpc/tests/private_runtime_dir.h"

namespace {

void BM_WrongPasswordOfAMadeUpName(benchmark::State& state) {
    PrivateRuntimeDir folder("throttle-bench");
    LoginThrottle throttle(LoginThrottle::Limits{}, {}, state.range(0) ? "Bench" : "");
    size_t n = 0;
    for (auto _ : state) {
        const std::string name = "made-up" + std::to_string(n);
        const std::string client =
            "10." + std::to_string(n >> 16 & 255) + "." + std::to_string(n >> 8 & 255) + "." + std::to_string(n & 255);
        ++n;
        LoginThrottle::Admission a = throttle.admit({name, client, {}});
        if (a.wait() == 0) a.failed();
    }
    state.SetLabel(state.range(0) ? "kept in the file" : "in memory alone");
}
BENCHMARK(BM_WrongPasswordOfAMadeUpName)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
