// One page of the demo through the whole road that exists so far: HTTP to the
// web host, the extension, the application server's session across processes,
// the components, back — on one kept-alive connection.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "tests/e2e/demo_servers.h"
#include "tests/e2e/http_client.h"

namespace {

void FormPost(benchmark::State& state) {
    DemoServers demo("bench");
    HttpClient c(demo.port());
    HttpResponse r;
    for (int i = 0; i < 100; ++i) {
        r = c.get("/quellon/qlscall.dll?AppKey=Demo");
        if (r.body.find("Wait please") == std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string jar = cookiesOf(r);
    c.post("/quellon/qlscall.dll", "panLinkmain_main=form.form", jar);
    for (auto _ : state) {
        HttpResponse page = c.post("/quellon/qlscall.dll", "name=Ann&note=hello&colour=blue", jar);
        if (page.status != 200) state.SkipWithError("the page failed");
        benchmark::DoNotOptimize(page);
    }
}

}  // namespace

BENCHMARK(FormPost)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_MAIN();
