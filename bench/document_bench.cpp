// SalesOrderHeaderData for a page of 20 orders with all 18 computed columns:
// 123 connector calls (the headers, company and setup, then per order its
// header, four code descriptions and its lines). Three ways in one run on a
// company built for it: through the module host, the QLTellmar module and the
// connector pool; the same 123 calls made on the pool directly; and the same
// calls straight to one connector process. The module should cost at most
// 1.25 times the calls on the pool.
//
// SalesOrderStatisticsData on the general page of an order of 200 lines
// through the module host, the module and the pool, beside its two reads (the
// header and the lines) straight to one connector, which it should cost at
// most 1.5 times; and the totals of the 200 lines alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "modules/backoffice/document_statistics.h"
#include "modules/backoffice/tests/backoffice_environment.h"
#include "platform/automation/factory.h"

namespace fs = std::filesystem;
using quellon::makeArray;
using quellon::Object;
using quellon::Ref;
using quellon::Variant;

namespace {

// Orders fixes the number of calls: 3 for the page and 6 for each order, so 3 + 20 * 6 = 123. The
// benchmark names spell out 20, 123 and 200 and have to follow a change here.
constexpr int Orders = 20, StatisticsLines = 200;
// Lies outside SO2001 to SO2020, the numbers orderNo gives, so the long order never enters the
// header page.
const char* const StatisticsOrder = "SO3000";

std::string orderNo(int n) { return "SO" + std::to_string(2000 + n); }

// The demo company's code tables, company information and setup, and 20
// orders of two lines each.
std::string writeCompany(const fs::path& dir) {
    // Returns the path of the manifest. The two table streams are flushed and closed as the
    // function returns, so the files are complete before the caller builds an environment on them.
    const std::string demo = std::string(QUELLON_SOURCE_DIR) + "/demo/erp/data/";
    fs::create_directories(dir / "data");
    for (const char* t : {"3-payment-terms.tsv", "9-country.tsv", "10-shipment-method.tsv",
                          "13-salesperson-purchaser.tsv", "79-company-information.tsv", "98-general-ledger-setup.tsv",
                          "50000-quellon-users.tsv"})
        fs::copy_file(demo + t, dir / "data" / t, fs::copy_options::overwrite_existing);
    std::ofstream headers(dir / "data" / "36-sales-header.tsv"), lines(dir / "data" / "37-sales-line.tsv");
    // The second line of a data file lists the field numbers, and the values below follow that
    // order. In each header row field 32 is empty, and 23, 27, 43 and 87 hold 14D, POST, SP and
    // GB, the codes that Calls::run looks up.
    headers << "# 36 Sales Header\n1\t3\t2\t20\t23\t27\t32\t33\t43\t87\n";
    lines << "# 37 Sales Line\n1\t3\t4\t5\t6\t15\t23\t29\t30\t34\t35\t36\t37\t69\n";
    for (int n = 1; n <= Orders; ++n) {
        headers << "1\t" << orderNo(n) << "\tC10000\t2024-03-01\t14D\tPOST\t\t0\tSP\tGB\n";
        // Line numbers are 10000 and 20000, and field 69 is 5 and 10.
        for (int line = 1; line <= 2; ++line)
            lines << "1\t" << orderNo(n) << "\t" << line * 10000 << "\t2\t1000\t1\t4\t100\t125\t2\t1.5\t2.5\t0.25\t"
                  << line * 5 << "\n";
    }
    headers << "1\t" << StatisticsOrder << "\tC10000\t2024-03-01\t14D\tPOST\t\t0\tSP\tGB\n";
    for (int line = 1; line <= StatisticsLines; ++line)
        lines << "1\t" << StatisticsOrder << "\t" << line * 10000 << "\t2\t1000\t" << line % 7 + 1
              << "\t4\t100\t125\t2\t1.5\t2.5\t0.25\t5\n";
    std::ofstream(dir / "bench.manifest") << "schema " << QUELLON_SOURCE_DIR << "/outside/erp/schema/erp.schema\n"
                                          << "user QUELLON demo\ncompany \"Demo Company\" data\n";
    return (dir / "bench.manifest").string();
}

Variant textArray(const std::vector<std::string>& texts) {
    std::vector<Variant> v(texts.begin(), texts.end());
    return makeArray(std::move(v));
}

// Field numbers go out as 16-bit values, the same type that filter uses for its field numbers.
Variant fields(std::initializer_list<int> numbers) {
    std::vector<Variant> v;
    for (int n : numbers) v.emplace_back(static_cast<int16_t>(n));
    return makeArray(std::move(v));
}

// Builds an array of pairs, each a field number and a filter text: {{1, "1"}, {3, "SO2001"}} asks
// for field 1 equal to 1 and field 3 equal to SO2001.
Variant filter(std::initializer_list<std::pair<int, std::string>> rows) {
    std::vector<Variant> v;
    for (const auto& [field, text] : rows) v.push_back(makeArray({static_cast<int16_t>(field), text}));
    return makeArray(std::move(v));
}

// The 123 calls the command makes, on any object that answers the connector's members by name.
struct Calls {
    // A plain reference: the target must outlive this object. ok is never set back to true, so
    // after one failed call each later run returns -1.
    Object& target;
    Variant keys;
    bool ok = true;

    // The rows and the return code both come back through by-reference arguments. A code other
    // than 0 clears ok, but the result is still returned and the run goes on.
    Variant set(int32_t table, const Variant& filters, const Variant& columns, const Variant& key) {
        Variant result, ret;
        target.call("GetRecordsetCols", {table, filters, columns, Variant::byRef(result), key, Variant::byRef(ret)});
        ok = ok && ret.toI4() == 0;
        return result;
    }
    Variant record(int32_t table, const Variant& filters, const Variant& columns) {
        Variant result, ret;
        target.call("GetRecordCols", {table, filters, columns, "-", Variant::byRef(result), Variant(), Variant::byRef(ret)});
        ok = ok && ret.toI4() == 0;
        return result;
    }
    // Returns the number of orders whose header was found, or -1 if a call failed or the page read
    // gave no array. Callers compare it with Orders, so both a failure and a missing order show
    // up.
    int run() {
        std::string page;
        // Joins the numbers as SO2001|SO2002 and so on, so one filter on field 3 covers the whole
        // page. The module's KeySet uses commas instead.
        for (int n = 1; n <= Orders; ++n) page += (n > 1 ? "|" : "") + orderNo(n);
        Variant rows = set(36, filter({{1, "1"}, {3, page}}), fields({3}), keys);
        record(79, Variant(), fields({2, 4, 5, 6, 7, 10, 11, 12, 14, 19, 30}));
        record(98, Variant(), fields({71}));
        int found = 0;
        for (int n = 1; n <= Orders; ++n) {
            const std::string no = orderNo(n);
            found += !record(36, filter({{1, "1"}, {3, no}}), fields({23, 27, 32, 43, 60, 61, 87})).isEmpty();
            // The codes GB, 14D, SP and POST are written out here, not taken from the header just
            // read. They must change together with the rows in writeCompany.
            record(9, filter({{1, "GB"}}), fields({2}));
            set(37, filter({{1, "1"}, {3, no}}), fields({69}), Variant());
            record(3, filter({{1, "14D"}}), fields({5}));
            record(13, filter({{1, "SP"}}), fields({2}));
            record(10, filter({{1, "POST"}}), fields({2}));
        }
        return ok && rows.isArray() ? found : -1;
    }
};

// Gives -1 for anything but a two-dimensional array, so a failed read can't be taken for an empty
// one. Bounds are inclusive: rows 0 to 19 give 19 - 0 + 1 = 20.
int32_t rowsOf(const Variant& v) {
    if (!v.isArray() || v.array().dims() != 2) return -1;
    return v.array().ubound(1) - v.array().lbound(1) + 1;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The process number in the name keeps runs at the same time apart.
    const fs::path dir = fs::temp_directory_path() / ("document-bench-" + std::to_string(::getpid()));
    // Held by pointer so that it can be destroyed before its directory is removed. host and pool
    // are references into it and are not to be used after the reset below.
    auto env = std::make_unique<BackofficeEnvironment>(writeCompany(dir));
    Object& host = env->host();
    Object& pool = env->connectorService();

    std::string keySet;
    for (int n = 1; n <= Orders; ++n) keySet += (n > 1 ? "," : "") + orderNo(n);
    Ref<Object> params = quellon::createObject("QApLib.HTable");
    params->call("add", {"KeySet", keySet});
    Ref<Object> calcTable = quellon::createObject("QApLib.HTable");
    // One normal field and the 18 calculated ones, so 19 ids in all.
    std::vector<Variant> ids = {"norm.3"};
    for (const char* c : {"Address", "Address2", "BankAccountNo", "BankName", "City", "FaxNo", "GiroNo", "Name",
                          "PhoneNo", "VATRegNo", "ZIP", "Country", "Currency", "DiscountAmount", "PaymentTerms",
                          "SalesPerson", "ShipmentMethod", "VATAmount"})
        ids.push_back(std::string("calc.") + c);
    const Variant idList = makeArray(std::move(ids));
    auto throughModule = [&] {
        return host.call("makeCalcResultSet", {"SalesOrderHeaderData", Variant(params), Variant(calcTable), idList});
    };

    // One connector process of its own, initialised as the pool initialises its connectors.
    Ref<Object> connector = quellon::createObject("CFGateway.CFGateway");
    Ref<Object> log = quellon::createObject("QAPLGM.QAPLogManager20");
    Variant ret;
    connector->call("Init", {textArray(BackofficeEnvironment::initValues(env->folder())), Variant(log), Variant::byRef(ret)});
    Calls onPool{pool, makeArray({int16_t(1), int16_t(3)})}, onConnector{*connector, makeArray({int16_t(1), int16_t(3)})};

    Variant sample = throughModule();
    // Each way is run once before timing and must answer all 20 orders, so the benchmarks don't
    // compare a working way with a failing one. A failed Init of the connector surfaces here too,
    // with its code in the message.
    if (rowsOf(sample) != Orders || onPool.run() != Orders || onConnector.run() != Orders) {
        std::fprintf(stderr, "document_bench: a way did not answer %d orders (connector Init %d)\n%s", Orders,
                     ret.toI4(), env->logText().c_str());
        return 1;
    }

    // The statistics: the module's command, its two reads on one connector, the totals alone.
    Ref<Object> statParams = quellon::createObject("QApLib.HTable");
    statParams->call("add", {"KeySet", StatisticsOrder});
    // figures and statIds hold the same 15 names in the same order, the second with the calc.
    // prefix. The comparison by index below depends on that.
    std::vector<std::string> figures = {"page_general"};
    std::vector<Variant> statIds = {"calc.page_general"};
    for (const char* f : {"amount", "invDiscountAmount", "total", "VAT", "totalInclVAT", "amountLCY", "costLCY",
                          "profitLCY", "profitPerc", "quantity", "parcels", "netWeight", "grossWeight", "volume"}) {
        figures.emplace_back(f);
        statIds.push_back(std::string("calc.") + f);
    }
    const Variant statFields = makeArray(std::move(statIds));
    auto statisticsThroughModule = [&] {
        return host.call("makeCalcResultSet",
                         {"SalesOrderStatisticsData", Variant(statParams), Variant(calcTable), statFields});
    };
    Calls reads{*connector, makeArray({int16_t(1), int16_t(3), int16_t(4)})};
    Calls poolReads{pool, reads.keys};
    const Variant statFilter = filter({{1, "1"}, {3, StatisticsOrder}});
    // The header record is read for its cost alone; the lines are returned.
    auto twoReadsOn = [&](Calls& on) {
        on.record(36, statFilter, fields({20, 32, 33}));
        // Field 15 is asked for twice because lineNames has both Quantity and LineQuantity. The 11
        // columns here must stay in the order of those 11 names.
        return on.set(37, statFilter, fields({5, 15, 15, 23, 29, 30, 34, 35, 36, 37, 69}), on.keys);
    };
    auto twoReads = [&] { return twoReadsOn(reads); };
    // Read once and kept, so that the totals benchmark works on rows in memory and times no reads.
    const Variant statLines = twoReads();
    quellon::modules::CMLibrary unbound("QLTellmar");
    const quellon::modules::DocumentContext local;
    const std::vector<std::string> lineNames = {"Type",        "Quantity",  "LineQuantity",   "UnitCostLCY",
                                                "Amount",      "AmountInclVAT", "GrossWeight", "NetWeight",
                                                "UnitsPerParcel", "Volume", "Inv. Discount Amount"};
    auto totalsAlone = [&] {
        return quellon::modules::CalcDocumentTotals(unbound, local, true, figures, lineNames, statLines);
    };
    Variant statSample = statisticsThroughModule();
    // Index 10 is quantity, counting page_general as 0. The module's figure must have the same
    // text as the one calculated directly from the lines.
    if (!statSample.isArray() || rowsOf(statLines) != StatisticsLines || !totalsAlone() ||
        statSample.array().at(0, 10).toText() != (*totalsAlone())[10].toText()) {
        std::fprintf(stderr, "document_bench: the statistics ways disagree\n%s", env->logText().c_str());
        return 1;
    }

    // The lambdas capture locals of main by reference, so those must live until the benchmarks
    // have run. Real time is used because work done in a connector process would not show in this
    // process's CPU time.
    benchmark::RegisterBenchmark("Module_SalesOrderHeaderData_20x18", [&](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(throughModule());
    })->UseRealTime();
    benchmark::RegisterBenchmark("Pool_SameCalls_123", [&](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(onPool.run());
    })->UseRealTime();
    benchmark::RegisterBenchmark("Connector_SameCalls_123", [&](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(onConnector.run());
    })->UseRealTime();
    benchmark::RegisterBenchmark("Module_SalesOrderStatisticsData_200", [&](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(statisticsThroughModule());
    })->UseRealTime();
    // The same two reads as on the single connector, so the difference between the two results is
    // the cost of going through the pool.
    benchmark::RegisterBenchmark("Pool_StatisticsTwoReads_200", [&](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(twoReadsOn(poolReads));
    })->UseRealTime();
    benchmark::RegisterBenchmark("Connector_StatisticsTwoReads_200", [&](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(twoReads());
    })->UseRealTime();
    benchmark::RegisterBenchmark("Totals_200", [&](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(totalsAlone());
    })->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    try {
        // A failure to quit is ignored, so that the rest of the clean-up still runs.
        connector->call("Quit", {Variant::byRef(ret)});
    } catch (const std::exception&) {
    }
    // The connector and the environment are let go before the directory with their data is
    // removed. The error code overload keeps a failed removal from throwing.
    connector.reset();
    env.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
