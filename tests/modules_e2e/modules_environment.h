#pragma once
// One application with ISC modules on real processes: a private copy of the
// demo ERP company, the connector pool service with its connector processes,
// the module host and the tests' own module, loaded from an initialization
// file by the application server's own loader, and one outer session of it.
#include <filesystem>
#include <map>
#include <string>

#include "platform/automation/object.h"
#include "platform/automation/variant.h"

class ServerApplication;

// What an application may hold besides the demo company and the main template
// of the user component and the probe.
struct ModulesOptions {
    // The ERP server's database is built from this manifest; the application opens the company named here.
    std::string manifest = QUELLON_DEMO_MANIFEST;
    std::string company = "Demo Company";
    // Appended to the main template, and further templates by name.
    std::string mainTemplate;
    std::map<std::string, std::string> templates;
};

class ModulesEnvironment {
public:
    explicit ModulesEnvironment(const ModulesOptions& options = {});
    ~ModulesEnvironment();
    ModulesEnvironment(const ModulesEnvironment&) = delete;
    ModulesEnvironment& operator=(const ModulesEnvironment&) = delete;

    // The outer session (QAp.QApSession) as the application server made it.
    quellon::Object& session() { return *session_; }
    // The session its components see: the one that hands out isconn.
    quellon::Variant innerSession() const;
    // The application's connector pool service, the global object NF20Gateway.
    quellon::Object& connectorService() { return *service_; }
    // Ends the session as the application server does (Quit), then releases
    // the global objects.
    void quit();

    const std::filesystem::path& folder() const { return dir_; }
    std::filesystem::path terminateLog() const { return dir_ / "terminated.txt"; }
    // The application's log file.
    std::string logText() const;

private:
    std::filesystem::path dir_;
    quellon::Ref<ServerApplication> app_;
    quellon::Ref<quellon::Object> service_;
    quellon::Ref<quellon::Object> session_;
};

// A table of the system's own kind (QApLib.HTable) from pairs.
quellon::Variant table(std::initializer_list<std::pair<const char*, quellon::Variant>> entries);
quellon::Variant valueOf(const quellon::Variant& table, const char* key);
