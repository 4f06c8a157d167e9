#pragma once
// The administration object of the application server: operators (the
// console, scripts) list, start, stop, register, change and unregister the
// server's applications through it, and consoles register to be told when the
// server goes. It is in the running object table under "!" and its class id,
// the value CLSID of HKEY_LOCAL_MACHINE\Software\Dravonix\Quellon\Server.
//
// Members that act answer 0 or one of the codes below; members that read
// fail with an automation error for a key that names no application.
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outside/appserver/application_holder.h"
#include "outside/appserver/server_config.h"
#include "outside/appserver/server_log.h"

namespace admin {
enum Code : int32_t {
    Done = 0,
    UnknownApplication = 1,
    WrongState = 2,        // started where it must be stopped, or the other way round
    Disabled = 3,          // a Disabled application is not started
    StartFailed = 4,       // its initialization file or global objects failed (see the server log)
    EmptyKeyOrName = 5,    // also a key or name that cannot stand in the configuration
    KeyExists = 6,
    InitFileMissing = 7,
    BadArgument = 8,       // a startup type out of 1..3, a modify table that is none or lacks its keys
    ConfigNotWritten = 9,  // nothing changed
    UnknownConsole = 10,
};
// The status of a stopped application that is not started at all.
inline constexpr int32_t statusDisabled = 15;
// The progress messages of starting and stopping an application.
inline constexpr uint32_t startProgressMessage = 0xC000;
inline constexpr uint32_t stopProgressMessage = 0xC001;
}  // namespace admin

class ApplicationServerAdmin final : public quellon::Object {
public:
    // Posts a progress message (message, step) to the operator's windows.
    using Progress = std::function<void(uint32_t message, int32_t step)>;
    // The version of a loaded file, "0.0.0.0" when it carries none.
    using VersionOf = std::function<std::string(const std::string& path)>;

    ApplicationServerAdmin(std::filesystem::path configFile, ServerConfig config, quellon::Ref<ApplicationHolder> holder,
                           ServerLog& log, Progress progress, VersionOf versionOf);

    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    static constexpr const char* clsid = "{4B0E6F3A-8C21-4D7E-9A5B-2F6C1D3E8A70}";
    static std::string rotName() { return std::string("!") + clsid; }

    // ---- the server's own use ----
    // Starts every Automatic application (in the background after delay).
    void startAutomatic(std::chrono::milliseconds delay);
    // Tells every kept console that the server goes, then stops the applications.
    void shutDown();
    // Drops the consoles whose process has ended.
    void dropDeadConsoles();
    size_t consoleCount();

    // ---- members ----
    quellon::Variant getServerInfo();
    quellon::Variant getApplicationsList();
    quellon::Variant getApplicationInfo(const std::string& key);
    int32_t startApplication(const std::string& key);
    int32_t stopApplication(const std::string& key);
    int32_t registerApplication(const std::string& key, const std::string& displayName, const std::string& initFile,
                                int32_t startupType);
    int32_t unregisterApplication(const std::string& key);
    int32_t modifyApplication(const std::string& key, const quellon::Variant& table);
    int32_t registerCentral(const quellon::Variant& central);
    int32_t unregisterCentral(const quellon::Variant& central);
    int32_t EmptyAppWorkingSet(const std::string& key);

private:
    struct Entry {
        ServerConfig::Application config;
        quellon::Ref<ServerApplication> app;  // the last run, null before the first
    };
    // Under dataMutex_.
    Entry* find(const std::string& key);
    int32_t statusOf(const Entry& e) const;
    // Under dataMutex_: writes the configuration as entries_ stand.
    void persist();
    int32_t start(const std::string& key);
    // The members' work; the members log a refusal with its reason.
    int32_t stopApplicationChecked(const std::string& key);
    int32_t unregisterApplicationChecked(const std::string& key);
    int32_t EmptyAppWorkingSetChecked(const std::string& key);
    int32_t registerChecked(const std::string& key, const std::string& displayName, const std::string& initFile,
                            int32_t startupType);
    int32_t modifyChecked(const std::string& key, const quellon::Variant& table);
    int32_t logged(const char* member, const std::string& key, int32_t code);

    const std::filesystem::path configFile_;
    ServerConfig settings_;  // the [Server] settings; applications live in entries_
    const quellon::Ref<ApplicationHolder> holder_;
    ServerLog& log_;
    const Progress progress_;
    const VersionOf versionOf_;

    std::mutex operationMutex_;  // one start, stop or change at a time
    std::mutex dataMutex_;       // entries_ and consoles_; never held across a call out
    std::vector<Entry> entries_;
    std::vector<quellon::Ref<quellon::Object>> consoles_;
    std::vector<std::thread> starters_;
};
