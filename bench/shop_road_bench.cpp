// The e-shop's catalogue page of 10 priced items through the whole road (HTTP,
// the web host, the application server's second-generation session, the data
// components, the page controller, the module host, the shop modules, the
// connector pool and a connector on the ERP stand-in), beside the same two
// module commands (the catalogue's key set and its priced rows) run directly
// through a module host on the same run's ERP server, in one run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include "modules/support/tests/support_doubles.h"
#include "platform/automation/factory.h"
#include "tests/e2e/demo_servers.h"
#include "tests/e2e/http_client.h"
#include "tests/e2e/page_rows.h"

namespace fs = std::filesystem;
using quellon::Variant;

namespace {

const std::string app = "/quellon/qlscall.dll";
constexpr int Items = 10;

// Ten more sellable items, each with its unit price, in the run's copy of the demo company; a search for
// "Bench" finds exactly them.
void addItems(const fs::path& run) {
    ::setenv("QUELLON_ERP_DIR", (run / "erp").c_str(), 1);
    const fs::path data = run / "bench-items";
    fs::create_directories(data);
    std::ofstream items(data / "27-bench.tsv");
    items << "1\t3\t4\t8\t11\t14\t15\t18\t54\t91\t99\t5425\n";
    for (int n = 1; n <= Items; ++n)
        items << "B" << 100 + n << "\tBench item " << n << "\tBENCH ITEM " << n << "\tPCS\tRESALE\tPARTS\tYes\t" << 10 * n
              << "\tNo\tRETAIL\tRETAIL\tPCS\n";
    items.close();
    const std::string load = std::string(QUELLON_ERP_TOOL) + " load '" + (run / "erp" / "demo.db").string() +
                             "' 'Demo Company' '" + data.string() + "' > /dev/null";
    if (std::system(load.c_str()) != 0) throw std::runtime_error("cannot add the bench items");
}

size_t rowCount(const std::string& page) {
    static const std::regex row("<tr class=data>");
    return static_cast<size_t>(std::distance(std::sregex_iterator(page.begin(), page.end(), row), std::sregex_iterator()));
}

// The init values of the run's shop.ini, as the application server hands them to the module host.
Variant shopInitList(const fs::path& ini) {
    Variant list(quellon::createObject("QApLib.HTable"));
    std::ifstream in(ini);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == '[' || line[0] == ' ' || eq == std::string::npos) continue;
        list.object()->call("add", {line.substr(0, eq), line.substr(eq + 1)});
    }
    return list;
}

struct Road {
    Road() {
        demo = std::make_unique<DemoServers>("shop-bench", false, 0, addItems);
        const fs::path ini = demo->runDir() / "shop.ini";
        Variant init = shopInitList(ini);
        std::vector<Variant> values;
        for (const char* k : {"Server", "Network", "User", "Password", "Company", "Webusers", "ConnectorsCount",
                              "Timeout", "MaxMem", "ReconnectInterval"})
            values.push_back(std::string(k) + "=" + init.object()->call("getValueByKey", {k}).toText());
        service = quellon::createObject("NF20Gateway.QApService");
        log = quellon::make<quellon::modules::testing::RecordingLog>();
        if (service->call("SetInitValues", {quellon::SafeArray::of(values)}).toI4() != 1 ||
            service->call("Init", {"", quellon::Ref<quellon::Object>(log)}).toI4() != 1)
            throw std::runtime_error("the bench's own pool did not start");
        Variant globals(quellon::createObject("QApLib.HTable"));
        globals.object()->call("add", {"LogManager", Variant(log)});
        globals.object()->call("add", {"NF20Gateway", Variant(service)});
        globals.object()->call("add", {"initList", init});
        host = quellon::createObject("QApISC.Connect");
        host->call("init", {globals});
    }
    ~Road() {
        host.reset();
        if (service) service->call("KillGlobalObjects");
        service.reset();
        demo.reset();
    }
    std::unique_ptr<DemoServers> demo;
    quellon::Ref<quellon::Object> service, host;
    quellon::Ref<quellon::modules::testing::RecordingLog> log;
};

// Made by the first benchmark and taken down by main, before the process's
// statics go (the module host's modules and the pool's objects use them).
std::unique_ptr<Road> theRoad;
Road& road() {
    if (!theRoad) theRoad = std::make_unique<Road>();
    return *theRoad;
}

Variant params(std::initializer_list<std::pair<const char*, Variant>> entries) {
    Variant t(quellon::createObject("QApLib.HTable"));
    for (const auto& [k, v] : entries) t.object()->call("add", {k, v});
    return t;
}

// A session of its own with bob logged in; answers its cookies.
// bob's session and its last page, whose token the next post carries as a browser does.
std::string bobsSession(HttpClient& c, std::string& page) {
    HttpResponse r;
    for (int i = 0; i < 300; ++i) {
        r = c.get(app + "?AppKey=Shop");
        if (r.status == 200 && r.body.find("Wait please") == std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string jar = cookiesOf(r);
    page = keepCookies(jar, c.post(app, withFormTokens(r.body, "loginName=bob&password=Secret&bLogin=Log+in"), jar)).body;
    return jar;
}

void CatalogueThroughTheRoad(benchmark::State& state) {
    HttpClient c(road().demo->port());
    std::string last;
    const std::string jar = bobsSession(c, last);
    for (auto _ : state) {
        HttpResponse page = c.post(app, withFormTokens(last, "searchText=Bench&bSearch=Search"), jar);
        if (page.status != 200 || rowCount(page.body) != Items) return state.SkipWithError("the catalogue came without its 10 rows");
        last = std::move(page.body);
    }
}

// The same page shown again without a module command (its rows are kept): what the road costs by itself.
void CataloguePageWithoutCommands(benchmark::State& state) {
    HttpClient c(road().demo->port());
    std::string last;
    const std::string jar = bobsSession(c, last);
    last = c.post(app, withFormTokens(last, "searchText=Bench&bSearch=Search"), jar).body;
    for (auto _ : state) {
        HttpResponse page = c.post(app, withFormTokens(last, "bToCatalog=Catalogue"), jar);
        if (page.status != 200 || rowCount(page.body) != Items) return state.SkipWithError("the catalogue lost its 10 rows");
        last = std::move(page.body);
    }
}

void SameCommandsOnTheModuleHost(benchmark::State& state) {
    quellon::Object& host = *road().host;
    std::vector<Variant> names;
    for (const char* f : {"webusers.1", "webusers.2", "webusers.3", "webusers.5", "webusers.6", "webusers.7",
                          "webusers.8", "webusers.9", "18.22", "18.24"})
        names.emplace_back(f);
    const Variant fields = quellon::makeArray(std::move(names));
    host.call("makeCalcResultSet", {"Login", params({{"LoginName", "bob"}, {"Password", "Secret"}}), Variant(), fields});
    const Variant columns = quellon::makeArray({Variant("norm.1"), Variant("calc.Description"), Variant("calc.Unit"),
                                                Variant("calc.UnitPrice"), Variant("calc.UnitPriceIncVAT"), Variant("norm.68")});
    for (auto _ : state) {
        Variant keys = host.call("makeKeySet", {"CatalogKeySet", params({{"GetFavorites", false}, {"ItemDesc", "Bench"}})});
        if (!keys.isArray() || keys.array().size() != Items) return state.SkipWithError("the key set did not hold 10 items");
        std::string list;
        for (int32_t i = keys.array().lbound(1); i <= keys.array().ubound(1); ++i)
            list += (list.empty() ? "" : ",") + keys.array().at(i).toText();
        Variant rows = host.call("makeCalcResultSet", {"CatalogData", params({{"KeySet", list}, {"Location", "BLUE|RED"}}),
                                                       Variant(quellon::createObject("QApLib.FTable")), columns});
        if (!rows.isArray()) return state.SkipWithError("no priced rows");
    }
}

}  // namespace

BENCHMARK(CatalogueThroughTheRoad)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(SameCommandsOnTheModuleHost)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(CataloguePageWithoutCommands)->Unit(benchmark::kMicrosecond)->UseRealTime();
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theRoad.reset();
    return 0;
}
