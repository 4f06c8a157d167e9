/*
 * Brings up a complete back-office stack for tests in a fresh temporary directory and takes it
 * down again. The constructor builds the demo database, sets the environment variables, then
 * starts the log manager, the connector service and the module host, in that order, because each
 * later one is handed the earlier ones. One list of name=value texts configures them all: whole
 * for the log manager and the service, split into a table for the modules. Extra modules share the
 * same log, service and init table. The destructor releases the host first and deletes the
 * directory last.
 */
#include "modules/backoffice/tests/backoffice_environment.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "modules/backoffice/tests/module_fixture.h"
#include "platform/automation/factory.h"

namespace fs = std::filesystem;
using quellon::Object;
using quellon::Ref;
using quellon::Variant;

namespace {

std::string buildDir() {
    // The environment variable overrides the path compiled in under the same name. A variable that
    // is set but empty still counts as set.
    const char* dir = std::getenv("QUELLON_BUILD_DIR");
    return dir ? dir : QUELLON_BUILD_DIR;
}

Variant textArray(const std::vector<std::string>& texts) {
    std::vector<Variant> v(texts.begin(), texts.end());
    return quellon::makeArray(std::move(v));
}

}  // namespace

std::vector<std::string> BackofficeEnvironment::initValues(const fs::path& dir) {
    std::vector<std::string> values = {
        "AppKey=Backoffice", "QLAppPath=" + dir.string(), "server=demo", "network=tcp", "user=QUELLON",
        "password=demo", "company=Demo Company", "ConnectorsCount=2", "Timeout=20000", "MaxMem=4000000",
        "ReconnectInterval=60", "Webusers=50000", "Webpermissions=50001", "Webcomponents=50002",
        "Websetup=50003", "Weblocations=50004", "NaviYes=Yes", "TotalInventoryForBlankLocationCode=0",
        "ISCModule.1=QLTellmar.Login", "ISCModule.2=QLTellmar.Inventory", "ISCModule.3=QLTellmar.Resources",
        "ISCModule.4=QLTellmar.Lookup", "ISCModule.5=QLTellmar.Sales", "ISCModule.6=QLTellmar.Purchases",
        "Table36ToProcessField=50000", "Table38ToProcessField=50000", "Keys=use"};
    // Each setup key becomes one more text of the same form, since the constructor splits every
    // text at its equals sign.
    for (const auto& [name, fields] : quellon::modules::testing::SetupKeys) values.push_back(name + "=" + fields);
    return values;
}

void BackofficeEnvironment::buildDemoCompany(const fs::path& dir, const std::string& manifest) {
    // Only the tool's standard output is discarded, so its error messages still reach the test's
    // own error stream.
    std::string build = std::string(QUELLON_ERP_TOOL) + " build " + manifest + " " +
                        (dir / "demo.db").string() + " > /dev/null";
    if (std::system(build.c_str()) != 0) throw std::runtime_error("cannot build the demo company: " + build);
}

BackofficeEnvironment::BackofficeEnvironment(const std::string& manifest) {
    std::string tmpl = (fs::temp_directory_path() / "backoffice-e2e-XXXXXX").string();
    // mkdtemp creates the directory and overwrites the six X characters in place, so the template
    // must be a writable string, and the real name is known only after the call.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    buildDemoCompany(dir_, manifest);
    ::setenv("QUELLON_REGISTRY", (buildDir() + "/quellon.reg").c_str(), 1);
    ::setenv("QUELLON_ERP_DIR", dir_.c_str(), 1);
    ::setenv("QUELLON_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    ::unsetenv("QUELLON_CFRONT_LIBRARY");

    const std::vector<std::string> texts = initValues(dir_);
    Variant values = textArray(texts);
    log_ = quellon::createObject("QAPLGM.QAPLogManager20");
    // Init reports through this by-reference argument, not through a return value as the service
    // does below.
    Variant ok;
    log_->call("SetInitValues", {values, Variant::byRef(ok)});
    log_->call("Init", {"Log|" + (dir_ / "backoffice.log").string() + ";", Variant(), Variant::byRef(ok)});
    if (!ok.toBool()) throw std::runtime_error("the log manager did not start");

    service_ = quellon::createObject("NF20Gateway.QApService");
    // A failed SetInitValues skips Init. Either failure puts the log collected so far into the
    // exception, as the directory holding it is temporary.
    if (service_->call("SetInitValues", {values}).toI4() != 1 ||
        service_->call("Init", {"NF20Gateway|demo;Demo Company", Variant(log_)}).toI4() != 1)
        throw std::runtime_error("the connector service did not start:\n" + logText());

    initList_ = quellon::createObject("QApLib.HTable");
    for (const std::string& t : texts) {
        // The split is at the first equals sign, so a value may contain more of them:
        // "AppKey=Backoffice" gives the key AppKey and the value Backoffice.
        const size_t eq = t.find('=');
        initList_->call("add", {t.substr(0, eq), t.substr(eq + 1)});
    }
    Ref<Object> globals = quellon::createObject("QApLib.HTable");
    globals->call("add", {"LogManager", Variant(log_)});
    globals->call("add", {"NF20Gateway", Variant(service_)});
    globals->call("add", {"initList", Variant(initList_)});
    host_ = quellon::createObject("QApISC.Connect");
    host_->call("init", {Variant(globals)});
}

// Each call makes its own globals table and an empty UserInfo, so user data put there stays with
// one module, while the log, service and init table are shared with the host.
Ref<Object> BackofficeEnvironment::makeModule(const std::string& progId) {
    Ref<Object> globals = quellon::createObject("QApLib.HTable");
    globals->call("add", {"LogManager", Variant(log_)});
    globals->call("add", {"NF20Gateway", Variant(service_)});
    globals->call("add", {"InitList", Variant(initList_)});
    globals->call("add", {"UserInfo", Variant(quellon::createObject("QApLib.HTable"))});
    Ref<Object> module = quellon::createObject(progId);
    module->put("Globals", Variant(globals));
    return module;
}

BackofficeEnvironment::~BackofficeEnvironment() {
    host_.reset();  // terminates the modules
    initList_.reset();
    // An exception leaving a destructor would end the test process, so shutdown errors stop here
    // and the releases and clean-up below still run.
    try {
        if (service_) service_->call("KillGlobalObjects");
        if (log_) log_->call("Quit");
    } catch (const std::exception&) {
    }
    service_.reset();
    log_.reset();
    ::unsetenv("QUELLON_ERP_DIR");
    ::unsetenv("QUELLON_RUNTIME_DIR");
    // With an error code remove_all reports a failure instead of throwing it out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

// Reads the file afresh on each call; a log that does not exist yet gives an empty text.
std::string BackofficeEnvironment::logText() const {
    std::ifstream in(dir_ / "backoffice.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
