#pragma once
// The application properties dialog as plain C++: five pages read from the
// application's information, its object on the server, its initialization
// file and its log directory. The Qt dialog shows it.
#include <string>
#include <vector>

#include "admin/console/console_tree.h"
#include "platform/ui/ui_services.h"

namespace console {

inline constexpr const char* notAvailable = "(not available)";

// The viewer of log, initialization and event files: the program of the
// value Viewer of the console's key, by default the desktop's opener. It gets
// the file as one argument of its own.
std::string viewerProgram();
// 0 or the errno of a failed start.
int viewFile(const std::string& path);

// The log directory named by the Log block of an initialization file, up to
// and including the last "\" or "/"; empty when there is none.
std::string logDirectoryOf(const std::vector<std::string>& lines);

class AppProperties {
public:
    // server: the administration object (for "Optimize").
    AppProperties(quellon::ui::UiServices& ui, ApplicationObject& app, Ref<Object> server);

    void load();
    void loadSessionsPage();
    void loadInitFilePage();
    void loadLogDirectory();
    void loadMemoryInfo();

    void viewLog(int row);
    void deleteLogs(const std::vector<int>& rows);
    void viewInitFile();
    void changeInitFile();
    void changeName();
    void optimize();
    bool ok();  // false (after the message) for an empty name

    std::string caption, name, key, status;
    int startupType = 0;  // index: 0 Automatic, 1 Manual, 2 Disabled
    bool started = false;
    std::vector<std::string> pages{"General", "Sessions", "Init File", "Log Directory", "Memory Info"};
    std::string startTime, totalHits, usedMemory, references;
    std::string allSessions, runningSessions;
    std::vector<Row> sessionRows, logRows, memoryRows;
    std::vector<std::string> initLines;
    std::string initPath, initFolder;
    std::string logDirectory;  // with its final separator
    std::string logPathField;  // without it
    bool logReportView = false;
    int result = 0;

private:
    void removePage(const std::string& page);
    const Variant& info();
    quellon::ui::UiServices& ui_;
    ApplicationObject& app_;
    Ref<Object> server_;
};

}  // namespace console
