// What a page costs the service objects: template and text look-ups at every
// rendering, a log line now and then. Run in Release: build/bench/services_bench.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "outside/services/log_manager.h"
#include "outside/services/template_manager.h"
#include "outside/services/text_manager.h"

namespace fs = std::filesystem;
using namespace quellon;
using namespace quellon::services;

namespace {

// A fresh folder with one template and one text file, removed with its contents when the object is
// destroyed.
struct Folder {
    fs::path root;
    Folder() {
        // mkdtemp replaces the six X in place, so it needs a writable string.
        std::string t = (fs::temp_directory_path() / "services-bench-XXXXXX").string();
        root = ::mkdtemp(t.data());
        fs::create_directories(root / "Templates");
        std::ofstream(root / "Templates" / "main.html") << std::string(4000, 'x');
        std::ofstream(root / "Texts.txt") << "[EN]\nhint.panel1=Click to open\n";
    }
    ~Folder() { fs::remove_all(root); }
};

template <class T>
Ref<T> service(const Folder& f, const std::string& initText, const std::string& interval) {
    auto s = make<T>();
    // The init values go in before Init, which sets the service up from them.
    s->call("SetInitValues", {SafeArray::of({Variant("QLAppPath=" + f.root.string()), Variant("FileCheckInterval=" + interval)})});
    s->call("Init", {initText, Variant()});
    return s;
}

// Argument: FileCheckInterval in milliseconds (0: a stat of file and folder at every call).
void BM_GetTemplate(benchmark::State& state) {
    static Folder f;
    // The statics are built once, by whichever thread comes first, and shared by all threads. f is
    // declared before tm, so the folder is removed only after tm is destroyed.
    static Ref<TemplateManager> tm[2] = {service<TemplateManager>(f, "Template|", "0"),
                                         service<TemplateManager>(f, "Template|", "1000")};
    TemplateManager& t = *tm[state.range(0) ? 1 : 0];
    for (auto _ : state) {
        Variant text;
        benchmark::DoNotOptimize(t.call("GetTemplate", {"main", Variant::byRef(text)}));
    }
}
// Runs with 1, 2, 4, 8 and 16 threads. Wall-clock time includes the waiting on shared locks, which
// CPU time would hide.
BENCHMARK(BM_GetTemplate)->Arg(0)->Arg(1000)->ThreadRange(1, 16)->UseRealTime();

void BM_GetText(benchmark::State& state) {
    static Folder f;
    static Ref<TextManager> tm = service<TextManager>(f, "Text|", "1000");
    for (auto _ : state) {
        Variant text;
        benchmark::DoNotOptimize(tm->call("getText", {"hint.panel1", "EN", Variant::byRef(text)}));
    }
}
BENCHMARK(BM_GetText)->ThreadRange(1, 16)->UseRealTime();

void BM_WriteLogLine(benchmark::State& state) {
    static Folder f;
    static Ref<LogManager> lm = service<LogManager>(f, "Log|" + (f.root / "bench.log").string(), "1000");
    // Each line has the same body, and the log manager counts a copy that comes within a second
    // instead of writing it, so this mostly times formatting and counting, not file writes.
    for (auto _ : state)
        lm->call("WriteLogLine", {int16_t(1), "TBench.run", int16_t(0), "a log line of a typical length for a request"});
}
BENCHMARK(BM_WriteLogLine)->ThreadRange(1, 16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
