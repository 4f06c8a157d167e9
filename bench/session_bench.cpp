// One request through the outer session's GetResponse on an application of
// 50 components: five panels with templates of nine components each.
#include <benchmark/benchmark.h>

#include "lib/htable.h"
#include "runtime/session/tests/session_fakes.h"

using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;

namespace {

// Times a posted request through a session whose templates, log and texts are fakes. Application
// wires the fakes into the session once, and request builds one input that is reused throughout.
// Each iteration passes a new response array, and Quit ends the session after the loop, outside
// the timing.
struct Application {
    Ref<FakeTemplates> templates = quellon::make<FakeTemplates>();
    Ref<FakeLog> log = quellon::make<FakeLog>();
    Ref<FakeTexts> texts = quellon::make<FakeTexts>();
    Ref<TQApSession> session = quellon::make<TQApSession>();

    Application() {
        registerSessionClasses();
        std::string main = "<h1>Bench</h1>";
        // Each name ends in .pt, the key of the nine-component template below: 5 panels + 5 × 9
        // inner components = 50.
        for (int p = 0; p < 5; ++p) main += "<div><#Component name=panel" + std::to_string(p) + ".pt class=Test.Comp></div>\n";
        std::string pt = "<table>";
        for (int c = 0; c < 9; ++c)
            pt += "<tr><td><#Label></td><td><#Component name=c" + std::to_string(c) + " class=Test.Comp></td></tr>\n";
        templates->templates["main"] = main + "</table>";
        templates->templates["pt"] = pt;
        // One row for each global object, with its name in column 0 and the object in column 4;
        // the columns between stay empty.
        SafeArray g = SafeArray::matrix(0, 2, 0, 4);
        g.at(0, 0) = "Log";
        g.at(0, 4) = Variant();  // logging would only measure the fake's vector
        g.at(1, 0) = "Template";
        g.at(1, 4) = templates;
        g.at(2, 0) = "Text";
        g.at(2, 4) = texts;
        session->SetSessionID("bench");
        session->SetGlobalObjects(Variant(g));
        session->SetInitValues(quellon::makeArray({"LoadWholeSession=0"}));
    }
};

Variant request() {
    SafeArray a = SafeArray::vector(0, 28);
    // Slots 0 to 28 start as empty text rather than empty Variants; the ones that need more are
    // overwritten below.
    for (Variant& e : a.elements()) e = "";
    Ref<THTable> content = quellon::make<THTable>();
    // c1 is also the name of a component in the panel template.
    content->add("c1", "posted");
    a.at(2) = content;
    a.at(7) = quellon::make<THTable>();
    a.at(12) = quellon::make<THTable>();
    a.at(8) = "POST";
    return Variant(std::move(a));
}

void GetResponse(benchmark::State& state) {
    Application app;
    Variant req = request();
    std::string sid;
    for (auto _ : state) {
        // callLog outlives the iteration, so it is cleared to keep it from growing with the number
        // of runs.
        callLog.clear();
        // Eight new slots, 0 to 7, so nothing of the previous answer is carried over; sid, in
        // contrast, is kept between requests.
        Variant resp(SafeArray::vector(0, 7));
        app.session->GetResponse(req, resp, sid, 2);
        benchmark::DoNotOptimize(resp);
    }
    app.session->Quit();
}

}  // namespace

BENCHMARK(GetResponse)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
