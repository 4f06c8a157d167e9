#pragma once
// What the server properties dialog shows, filled from the server node.
#include <string>
#include <vector>

#include "admin/console/console_model.h"

namespace console {

struct ServerProperties {
    struct AppRow {
        std::string name;
        int image = imageNone;
        std::string status;
    };
    struct ModuleRow {
        std::string file, version, folder, path;  // path: the whole key, not shown
    };
    std::string caption, status, serverName, machine, release, version;
    std::vector<AppRow> applications;
    bool modulesPage = true;
    std::vector<ModuleRow> modules;
    std::string eventFile;
    std::string events;  // the log, or why there is none
};

ServerProperties serverProperties(ServerObject& server);

}  // namespace console

namespace console {

// "Show event log file...": the desktop's opener shows an existing log file;
// a failure is reported with the system's text of its code.
void showEventFile(const std::string& path, quellon::ui::UiServices& ui);

}  // namespace console
