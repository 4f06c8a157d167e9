#pragma once
// The back-office modules on real processes: a private copy of the demo ERP
// company, the log manager, the connector pool service with its connector
// processes, and the module host that runs the QLTellmar classes.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/automation/object.h"

class BackofficeEnvironment {
public:
    // The ERP server is built from the manifest given (the demo company's by default).
    explicit BackofficeEnvironment(const std::string& manifest = QUELLON_DEMO_MANIFEST);
    ~BackofficeEnvironment();
    BackofficeEnvironment(const BackofficeEnvironment&) = delete;
    BackofficeEnvironment& operator=(const BackofficeEnvironment&) = delete;

    // The module host (QApISC.Connect), initialised with the modules.
    quellon::Object& host() { return *host_; }
    quellon::Object& connectorService() { return *service_; }
    // A module class of its own on the host's log, connector service and init values.
    quellon::Ref<quellon::Object> makeModule(const std::string& progId);
    const std::filesystem::path& folder() const { return dir_; }
    std::string logText() const;

    // The application's init values, as "name=value" texts.
    static std::vector<std::string> initValues(const std::filesystem::path& dir);
    // Builds a copy of the demo company (or the manifest's) into dir/demo.db.
    static void buildDemoCompany(const std::filesystem::path& dir, const std::string& manifest = QUELLON_DEMO_MANIFEST);

private:
    std::filesystem::path dir_;
    quellon::Ref<quellon::Object> log_;
    quellon::Ref<quellon::Object> service_;
    quellon::Ref<quellon::Object> host_;
    quellon::Ref<quellon::Object> initList_;
};
