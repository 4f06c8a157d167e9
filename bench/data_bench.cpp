// One page through a session: a browse of 20 rows by 5 cells, read from an
// in-process module host, beside a page of the same 100 values in labels; the
// browse also through a second-generation session on a shared tree, whose
// components are made when first needed, as the back office runs.
#include <benchmark/benchmark.h>

#include "components/data/tests/data_fakes.h"
#include "lib/htable.h"
#include "runtime/apptree/app_tree_manager.h"
#include "runtime/session2/comp_table.h"
#include "runtime/session2/qlap_session2.h"

using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;

namespace {

// The main template in browsePage writes pageSize=20 as a literal, so a change to Rows has to be
// made there too; the header and data loops follow Columns by themselves.
constexpr int Rows = 20, Columns = 5;

// Built by appending: g++ 12 warns falsely (-Wrestrict) on a literal plus a temporary in Release.
std::string valueAt(int r, int c) { return std::string("v").append(std::to_string(r)).append(".").append(std::to_string(c)); }
// Keys run from K1 to K20. GridHost ignores its arguments, so these fill the key set but don't
// decide which values are shown.
std::string keyAt(int r) { return std::string("K").append(std::to_string(r)); }

// Answers every page with the same values the labels show.
class GridHost final : public quellon::Object {
public:
    // The static is built on the first call and the same object is returned after that. The class
    // name must stay equal to the ISConnClassInterface value in Application, which tells the
    // session which host to use.
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<GridHost>("Bench.GridHost", "{6C2F1E3B-7D40-4F9C-8B82-3E5D7F901B41}")
                .method("init", 1, &GridHost::init)
                .outMethod("makeCalcResultSet", 3, &GridHost::makeCalcResultSet);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void init(const Variant&) {}
    // None of the arguments is looked at: each call returns the full 20 by 5 matrix. Indexes start
    // at 0 and the texts at 1, so cell (0, 0) holds v1.1 and cell (19, 4) holds v20.5, the text
    // the benchmarks search for.
    Variant makeCalcResultSet(const Variant&, const Variant&, const Variant&, const Variant&) {
        SafeArray rows = SafeArray::matrix(0, Rows - 1, 0, Columns - 1);
        for (int r = 0; r < Rows; ++r)
            for (int c = 0; c < Columns; ++c) rows.at(r, c) = valueAt(r + 1, c + 1);
        return Variant(std::move(rows));
    }
};

struct Application {
    Ref<FakeTemplates> templates = quellon::make<FakeTemplates>();
    Ref<FakeTexts> texts = quellon::make<FakeTexts>();
    Ref<FakeLog> log = quellon::make<FakeLog>();
    Ref<TQApSession> session = quellon::make<TQApSession>();

    Ref<TAppTreeManager> manager;

    // Classes are registered and templates stored before the session gets its settings. With
    // secondGeneration the session also receives a tree manager, which is set up completely before
    // it is handed over.
    explicit Application(const std::map<std::string, std::string>& pages, bool secondGeneration = false) {
        registerDataClasses();
        quellon::registerClassObject(GridHost::staticClassInfo());
        for (const quellon::ClassInfo* c : {&TQLApSession2::staticClassInfo(), &qlap::TCompTable::staticClassInfo(),
                                            &qlap::TCompTreeData::staticClassInfo()})
            quellon::registerClassObject(*c);
        for (const auto& [name, text] : pages) templates->templates[name] = text;
        std::vector<Variant> values = {
            "LoadWholeSession=0", "ISConnClassInterface=Bench.GridHost", "DefaultLanguage=EN", "EN.DecimalSymbol=.",
            "EN.GroupingSymbol=,", "EN.AMSymbol=AM", "EN.PMSymbol=PM", "EN.TrueSymbol=Yes", "EN.FalseSymbol=No",
            "EN.TimeFormat=HH:mm", "EN.DateFormat=yyyy/m/d", "EN.DefaultIntegerFormat=###,###",
            "EN.DefaultRealFormat=###,###.##", "EN.DefaultCurrencyFormat=###,###.##", "EN.DefaultDateTimeFormat=DATE"};
        // One row per service, its name in column 0 and its object in column 4; columns 1 to 3
        // stay unset. Bounds are inclusive, so an upper bound of 3 gives four rows, the last one
        // for the tree manager.
        SafeArray g = SafeArray::matrix(0, secondGeneration ? 3 : 2, 0, 4);
        g.at(0, 0) = "Log";
        g.at(0, 4) = log;  // a page that logs a warning or an error is a failed run
        g.at(1, 0) = "Template";
        g.at(1, 4) = templates;
        g.at(2, 0) = "Text";
        g.at(2, 4) = texts;
        if (secondGeneration) {
            values.push_back("BelatedInstancing=true");
            values.push_back("BroadcastOnlyToListeners=true");
            manager = quellon::make<TAppTreeManager>();
            manager->initService("AppTreeManager|;", log);
            SafeArray services = SafeArray::matrix(0, 1, 0, 4);
            services.at(0, 0) = "Log";
            services.at(0, 4) = log;
            services.at(1, 0) = "Template";
            services.at(1, 4) = templates;
            manager->setGlobalObjects(Variant(std::move(services)));
            // Passes a copy, because values is moved into the session's settings below. The two
            // extra settings are appended before this, so manager and session get the same list.
            manager->setInitValues(quellon::makeArray(values));
            g.at(3, 0) = "AppTreeManager";
            g.at(3, 4) = manager;
        }
        session->SetSessionID("bench");
        session->SetGlobalObjects(Variant(g));
        session->SetInitValues(quellon::makeArray(std::move(values)));
    }

    // Calls getComponent by name on the inner session, so it needs no TSession pointer. The
    // returned reference does not keep the component alive.
    quellon::Object& component(const std::string& name) {
        return quellon::objectOf(quellon::objectOf(session->innerSession()).call("getComponent", {name}), name);
    }
    // Runs before the members are released, so the log, templates, texts and manager still exist
    // while the session quits.
    ~Application() { session->Quit(); }

    // Sends one request and returns the page text, element 0 of the response. The benchmarks pass
    // access 1 for the first request and 2 for the repeated ones. The request has 29 elements, set
    // to empty text first, then tables at 2, 7 and 12 and the method at 8.
    std::string serve(int16_t access) {
        SafeArray a = SafeArray::vector(0, 28);
        for (Variant& e : a.elements()) e = "";
        a.at(2) = quellon::make<THTable>();
        a.at(7) = quellon::make<THTable>();
        a.at(12) = quellon::make<THTable>();
        a.at(8) = "POST";
        Variant resp(SafeArray::vector(0, 7));
        std::string sid;
        session->GetResponse(Variant(std::move(a)), resp, sid, access);
        // Tests for the prefix "1|". The first log line without it is returned in place of the
        // page, so the check on the first page sees that line instead of the grid. The log is then
        // left uncleared, and a later call returns the same line.
        for (const std::string& line : log->lines)
            if (line.rfind("1|", 0) != 0) return line;
        // Emptied after each good page, so that the log neither grows nor is scanned again over
        // many iterations.
        log->lines.clear();
        return resp.array().at(0).toText();
    }
};

// In a name such as br.brt the part after the dot is the key of a template in this map: main leads
// to brt, brt to hrt and drt, and those to th and td for each cell.
std::map<std::string, std::string> browsePage() {
    std::string header = "<#tr>", data = "<#tr>";
    for (int c = 1; c <= Columns; ++c) {
        header += "<#Component name=h" + std::to_string(c) + ".th class=QApDataComp.CCell key=f" + std::to_string(c) + ">";
        data += "<#Component name=d" + std::to_string(c) + ".td class=QApDataComp.CCell>";
    }
    return {{"main", "<#Component name=ks class=QApDataComp.CKeySet pageSize=20 visible=false>"
                     "<table><#Component name=br.brt class=QApDataComp.CBrowse keyset=ks commandName=Grid></table>"},
            {"brt", "<#Component name=hr.hrt class=QApDataComp.CHeaderRow><#Component name=dr.drt class=QApDataComp.CRow>"},
            {"hrt", header + "</tr>\n"},
            {"drt", data + "</tr>\n"},
            {"th", "<th><#header></th>"},
            {"td", "<td><#value></td>"}};
}

// Needs just the main template: 100 labels from l1_1 to l20_5, with the same texts that GridHost
// returns.
std::map<std::string, std::string> labelPage() {
    std::string main = "<table>";
    for (int r = 1; r <= Rows; ++r) {
        main += "<tr>";
        for (int c = 1; c <= Columns; ++c)
            main += "<td><#Component name=l" + std::to_string(r) + "_" + std::to_string(c) +
                    " class=QApComp.CLabel translate=false text=" + valueAt(r, c) + "></td>";
        main += "</tr>\n";
    }
    return {{"main", main + "</table>"}};
}

void Browse(benchmark::State& state) {
    Application app(browsePage());
    Variant keys = Variant(SafeArray::vector(1, Rows));
    for (int r = 1; r <= Rows; ++r) keys.mutableArray().at(r) = keyAt(r);
    TSession* inner = quellon::query<TSession>(app.session->innerSession().object());
    quellon::objectOf(inner->getComponent("ks")).call("fillKeySet", {keys});
    // The last cell, v20.5, stands for a complete grid. This first page is served outside the
    // timed loop, and after SkipWithError the loop does not run.
    if (app.serve(1).find(valueAt(Rows, Columns)) == std::string::npos) state.SkipWithError("the grid is missing");
    for (auto _ : state) benchmark::DoNotOptimize(app.serve(2));
}

// The same with the page read again from the module host at each request.
void BrowseReloaded(benchmark::State& state) {
    Application app(browsePage());
    Variant keys = Variant(SafeArray::vector(1, Rows));
    for (int r = 1; r <= Rows; ++r) keys.mutableArray().at(r) = keyAt(r);
    TSession* inner = quellon::query<TSession>(app.session->innerSession().object());
    // Looked up once, outside the loop, so that finding the component is not timed.
    quellon::Object& ks = quellon::objectOf(inner->getComponent("ks"));
    ks.call("fillKeySet", {keys});
    if (app.serve(1).find(valueAt(Rows, Columns)) == std::string::npos) state.SkipWithError("the grid is missing");
    for (auto _ : state) {
        // Part of the timed work: the result covers filling the key set as well as serving the
        // page.
        ks.call("fillKeySet", {keys});
        benchmark::DoNotOptimize(app.serve(2));
    }
}

// The same through a second-generation session.
void BrowseReloadedSecondGeneration(benchmark::State& state) {
    Application app(browsePage(), true);
    Variant keys = Variant(SafeArray::vector(1, Rows));
    for (int r = 1; r <= Rows; ++r) keys.mutableArray().at(r) = keyAt(r);
    quellon::Object& ks = app.component("ks");
    ks.call("fillKeySet", {keys});
    if (app.serve(1).find(valueAt(Rows, Columns)) == std::string::npos) state.SkipWithError("the grid is missing");
    for (auto _ : state) {
        ks.call("fillKeySet", {keys});
        benchmark::DoNotOptimize(app.serve(2));
    }
}

void Labels(benchmark::State& state) {
    Application app(labelPage());
    if (app.serve(1).find(valueAt(Rows, Columns)) == std::string::npos) state.SkipWithError("the labels are missing");
    for (auto _ : state) benchmark::DoNotOptimize(app.serve(2));
}

}  // namespace

// The library may call a function several times while it settles on an iteration count. Each call
// builds its own Application, outside the timed loop.
BENCHMARK(Browse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BrowseReloaded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BrowseReloadedSecondGeneration)->Unit(benchmark::kMicrosecond);
BENCHMARK(Labels)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
