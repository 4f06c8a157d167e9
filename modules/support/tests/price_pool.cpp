/*
 * Sets up a private ERP server in a temporary directory and starts pool services on its companies
 * for the price tests. service() looks in the shared map first, builds the server while dir_ is
 * still empty, then starts the company's service and stores it. shutDown() goes the other way: it
 * ends the services, closes the connections, waits for running calls and only then deletes the
 * directory.
 */
#include "modules/support/tests/price_pool.h"

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include "modules/support/tests/support_doubles.h"
#include "platform/automation/factory.h"
#include "platform/rpc/connection.h"
#include "platform/rpc/executor.h"

namespace quellon::modules::testing {

namespace fs = std::filesystem;

void PricePool::build() {
    // mkdtemp replaces the six X in place, so it needs this writable string and not a temporary
    // one.
    std::string tmpl = (fs::temp_directory_path() / "shop-price-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    std::string build = std::string(SHOP_ERP_TOOL) + " build " + SHOP_FIXTURE_MANIFEST + " " +
                        (dir_ / "shop.db").string() + " > /dev/null";
    if (std::system(build.c_str()) != 0) throw std::runtime_error("cannot build the fixture companies: " + build);
    ::setenv("QUELLON_ERP_DIR", dir_.c_str(), 1);
    ::setenv("QUELLON_REGISTRY", (dir_ / "test.reg").c_str(), 1);
    ::setenv("QUELLON_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    ::unsetenv("QUELLON_CFRONT_LIBRARY");
    // The environment is set before this command, because the child process inherits it.
    std::string reg = std::string(SHOP_REGTOOL) + " " + SHOP_POOL_PROGRAM + " " + SHOP_CONNECTOR_PROGRAM + " > /dev/null";
    if (std::system(reg.c_str()) != 0) throw std::runtime_error("cannot register the pool: " + reg);
}

Ref<Object> PricePool::service(const std::string& company) {
    auto found = services_.find(company);
    if (found != services_.end()) return found->second;
    if (dir_.empty()) build();
    Ref<Object> service = createObject("NF20Gateway.QApService");
    std::vector<Variant> values{"server=shop",       "network=tcp",   "user=QUELLON",  "password=shop",
                                "company=" + company, "webusers=50000", "ConnectorsCount=1", "Timeout=20000",
                                "MaxMem=4000000",     "ReconnectInterval=60"};
    Ref<RecordingLog> log = make<RecordingLog>();
    // Both calls must answer 1. The service is stored only after that, so a failed start is tried
    // again at the next request.
    if (service->call("SetInitValues", {SafeArray::of(values)}).toI4() != 1 ||
        service->call("Init", {"", Ref<Object>(log)}).toI4() != 1)
        throw std::runtime_error("the pool on " + company + " did not start");
    services_[company] = service;
    return service;
}

void PricePool::shutDown() {
    for (auto& [company, service] : services_) {
        // One service that fails to end must not keep the others from being told, nor the
        // directory from being removed.
        try {
            service->call("KillGlobalObjects");
        } catch (const std::exception&) {
        }
    }
    services_.clear();
    // A pool may still be logging into this process's log while it ends: the
    // process must not exit under such a call, so it takes no more calls and
    // waits for those under way.
    rpc::Connection::closeAll();
    // The wait polls every 5 milliseconds and gives up after 10 seconds, so a hanging call cannot
    // block the end of the program.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (rpc::Executor::instance().running() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!dir_.empty()) {
        // With an error code, a failed removal does not throw. Clearing dir_ makes a second
        // shutDown() skip this step.
        std::error_code ec;
        fs::remove_all(dir_, ec);
        dir_.clear();
    }
}

}  // namespace quellon::modules::testing
