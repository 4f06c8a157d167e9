// The back office's next-page request of a 20-row item list through the whole
// road (HTTP, the web host, the application server's second-generation
// session, the data components, the module host, the connector pool and a
// connector on the ERP stand-in), on a company of 100 items of its own; beside
// it the one read that page needs, straight on a connector pool, and the
// component demo's form page from the same web host.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string_view>
#include <thread>

#include "platform/automation/factory.h"
#include "tests/e2e/demo_servers.h"
#include "tests/e2e/http_client.h"
#include "tests/e2e/page_rows.h"
#include "tests/modules_e2e/modules_environment.h"

namespace fs = std::filesystem;
using quellon::Variant;

namespace {

const std::string app = "/quellon/qlscall.dll";
constexpr int Items = 100, PageRows = 20;

std::string itemNo(int n) { return std::to_string(10000 + n); }

// The demo company's web tables and 100 items.
fs::path writeCompany(const fs::path& dir) {
    const std::string demo = std::string(QUELLON_SOURCE_DIR) + "/demo/erp/data/";
    fs::create_directories(dir / "data");
    for (const char* t : {"50000-quellon-users.tsv", "50001-quellon-permissions.tsv", "50002-quellon-components.tsv",
                          "50004-quellon-inventory-locations.tsv", "14-location.tsv"})
        fs::copy_file(demo + t, dir / "data" / t, fs::copy_options::overwrite_existing);
    std::ofstream items(dir / "data" / "27-item.tsv");
    items << "# 27 Item\n1\t3\t8\n";
    for (int n = 1; n <= Items; ++n) items << itemNo(n) << "\tItem number " << n << "\tPCS\n";
    std::ofstream(dir / "bench.manifest") << "schema " << QUELLON_SOURCE_DIR << "/outside/erp/schema/erp.schema\n"
                                          << "user QUELLON demo\ncompany \"Demo Company\" data\n";
    return dir / "bench.manifest";
}

std::string readAll(const fs::path& f) {
    std::ifstream in(f);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A plain search: the check runs on every measured page and must cost little beside it.
size_t rowCount(const std::string& page) {
    static constexpr std::string_view row = "<tr class=data>";
    size_t count = 0;
    for (size_t at = page.find(row); at != std::string::npos; at = page.find(row, at + row.size())) ++count;
    return count;
}

// One run for all three: the demo's processes with the back office on the
// bench company and items paged by 20, and a connector pool of its own.
struct Road {
    Road() : dir(fs::temp_directory_path() / ("backoffice-bench-" + std::to_string(::getpid()))) {
        manifest = writeCompany(dir);
        demo = std::make_unique<DemoServers>("backoffice-bench", false, 0, [this](const fs::path& run) {
            ::setenv("QUELLON_ERP_DIR", (run / "erp").c_str(), 1);
            const std::string build = std::string(QUELLON_ERP_TOOL) + " build " + manifest.string() + " " +
                                      (run / "erp" / "demo.db").string() + " > /dev/null";
            fs::remove(run / "erp" / "demo.db");
            if (std::system(build.c_str()) != 0) throw std::runtime_error("cannot build the bench company");
            const fs::path templates = run / "templates";
            fs::copy(std::string(QUELLON_SOURCE_DIR) + "/demo/backoffice/templates", templates);
            std::string items = readAll(templates / "items.html");
            items = std::regex_replace(items, std::regex("pageSize=[0-9]+"), "pageSize=" + std::to_string(PageRows));
            std::ofstream(templates / "items.html", std::ios::trunc) << items;
            std::string ini = readAll(run / "backoffice.ini");
            ini = std::regex_replace(ini, std::regex("param1=[^;\n]*/templates;"), "param1=" + templates.string() + ";");
            std::ofstream(run / "backoffice.ini", std::ios::trunc) << ini;
        });
    }
    ~Road() {
        pool.reset();
        demo.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    ModulesEnvironment& connectorPool() {
        if (!pool) {
            ModulesOptions o;
            o.manifest = manifest.string();
            pool = std::make_unique<ModulesEnvironment>(o);
        }
        return *pool;
    }

    fs::path dir, manifest;
    std::unique_ptr<DemoServers> demo;
    std::unique_ptr<ModulesEnvironment> pool;
};

// Made by the first benchmark and taken down by main, before the process's
// statics go.
std::unique_ptr<Road> theRoad;
Road& road() {
    if (!theRoad) theRoad = std::make_unique<Road>();
    return *theRoad;
}

HttpResponse firstPage(HttpClient& c, const std::string& key) {
    HttpResponse r;
    for (int i = 0; i < 200; ++i) {
        r = c.get(app + "?AppKey=" + key);
        if (r.status == 200 && r.body.find("Wait please") == std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return r;
}

void NextPageOfItems(benchmark::State& state) {
    HttpClient c(road().demo->port());
    std::string jar = cookiesOf(firstPage(c, "Backoffice"));
    HttpResponse items = keepCookies(jar, c.post(app, "loginName=admin&password=Secret&bLogin=Log+in", jar));
    if (rowCount(items.body) != PageRows) return state.SkipWithError("the items' first page did not come");
    bool forward = true;
    std::string last = std::move(items.body);
    for (auto _ : state) {
        // Forth and back over the first two pages: every request reads a page of its own, and
        // carries the token of the page before, as a browser does.
        HttpResponse page = c.post(app, withFormTokens(last, forward ? "NEXTitemsNav.nav.x=3&NEXTitemsNav.nav.y=3"
                                                                     : "PREVitemsNav.nav.x=3&PREVitemsNav.nav.y=3"), jar);
        if (page.status != 200 || rowCount(page.body) != PageRows) return state.SkipWithError("a page came without its rows");
        forward = !forward;
        last = std::move(page.body);
    }
}

void GetRecordsetColsOnThePool(benchmark::State& state) {
    quellon::Object& service = road().connectorPool().connectorService();
    std::string keys;
    for (int n = PageRows + 1; n <= 2 * PageRows; ++n) keys += (keys.empty() ? "" : "|") + itemNo(n);
    Variant filters = quellon::makeArray({quellon::makeArray({int16_t(1), keys})});
    Variant cols = quellon::makeArray({int16_t(1), int16_t(3), int16_t(8)});
    for (auto _ : state) {
        Variant rows, ret;
        service.call("GetRecordsetCols", {27, filters, cols, Variant::byRef(rows), Variant(), Variant::byRef(ret)});
        if (ret.toI4() != 0 || !rows.isArray() || rows.array().ubound(1) - rows.array().lbound(1) + 1 != PageRows)
            return state.SkipWithError("the read did not give 20 rows");
    }
}

void ComponentDemoFormPage(benchmark::State& state) {
    HttpClient c(road().demo->port());
    std::string jar = cookiesOf(firstPage(c, "Demo"));
    c.post(app, "panLinkmain_main=form.form", jar);
    for (auto _ : state) {
        HttpResponse page = c.post(app, "name=Ann&note=hello&colour=blue", jar);
        if (page.status != 200) return state.SkipWithError("the page failed");
    }
}

}  // namespace

BENCHMARK(NextPageOfItems)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(GetRecordsetColsOnThePool)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ComponentDemoFormPage)->Unit(benchmark::kMicrosecond)->UseRealTime();
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theRoad.reset();
    return 0;
}
