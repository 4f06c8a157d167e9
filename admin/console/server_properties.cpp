/*
 * Collects a snapshot of the server for its properties dialog and opens the server's log in a
 * viewer. With a connection, the details come from calls on the server object; without one,
 * placeholders fill the same fields. The log is read from disk in both cases, so it can be shown
 * while the server is down.
 */
#include "admin/console/server_properties.h"

#include "admin/console/app_properties.h"
#include "platform/os/paths.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace console {

ServerProperties serverProperties(ServerObject& s) {
    ServerProperties p;
    const std::string name = s.displayName();
    p.caption = name + " - Properties";
    p.serverName = name;
    if (s.connected) {
        p.status = "The server is running";
        Variant info = s.readServerInfo();
        p.machine = tableValue(info, "RemoteMachine").toText();
        p.release = tableValue(info, "ReleaseName").toText();
        p.version = tableValue(info, "ReleaseStr").toText();
        Ref<Object> apps = s.server->call("getApplicationsList").toObject();
        // A missing list counts as zero applications, and the loop is skipped.
        int32_t n = apps ? apps->call("count").toI4() : 0;
        for (int32_t i = 0; i < n; ++i) {
            std::string key = apps->call("getKeyByIndex", {Variant(i)}).toText();
            Variant a = s.server->call("getApplicationInfo", {Variant(key)});
            Variant st = tableValue(a, "Status");
            // An entry without a Status value is shown as status 0, since an empty value is not
            // converted.
            int32_t status = st.isEmpty() ? 0 : st.toI4();
            p.applications.push_back({tableValue(a, "Name").toText(), statusImage(status), statusText(status)});
        }
        if (Ref<Object> mods = tableValue(info, "RequiredModules").toObject()) {
            int32_t m = mods->call("count").toI4();
            for (int32_t i = 0; i < m; ++i) {
                std::string path = mods->call("getKeyByIndex", {Variant(i)}).toText();
                std::string version = mods->call("getValueByIndex", {Variant(i)}).toText();
                std::filesystem::path fp(path);
                p.modules.push_back({fp.filename().string(), version == "0.0.0.0" ? "" : version,
                                     fp.parent_path().string(), path});
            }
        }
    } else {
        p.status = p.machine = p.release = p.version = "(not available)";
        p.applications.push_back({"(not available)", imageNone, ""});
        p.modulesPage = false;
    }
    p.eventFile = s.serverLogFileName();
    std::ifstream in(p.eventFile, std::ios::binary);
    // A log that exists but is empty leaves the events text empty; the explanation appears when
    // the file cannot be opened.
    if (in) {
        std::ostringstream all;
        all << in.rdbuf();
        p.events = all.str();
    } else {
        p.events = "Log events of " + name + " not available. " + "Log events file " + p.eventFile + " does not exist.";
    }
    return p;
}

}  // namespace console

#include <cstring>

#include "admin/console/run_command_line.h"
#include "platform/os/programs.h"

namespace console {

void showEventFile(const std::string& path, quellon::ui::UiServices& ui) {
    std::error_code ec;
    // An empty path, a missing file or a directory ends here without a message. The error_code
    // overload keeps a failed file check from throwing.
    if (path.empty() || !std::filesystem::is_regular_file(quellon::os::localPath(path), ec)) return;
    // The viewer gets the path as an argument of its own: no command line is split again.
    int rc = viewFile(path);
    if (rc != 0)
        ui.showMessage("Server log event file \"" + path + "\" cannot be opened.\r\nError: " + std::strerror(rc));
}

}  // namespace console
