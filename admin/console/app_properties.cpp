/*
 * Gathers the data of the properties dialog and carries out its commands. load decides by the
 * application's state which pages remain and fills them from the application's information, its
 * server object and the files on disk. The initialization path found for one page leads to the log
 * directory of another, and the log commands work on the directory and rows stored by that step. A
 * changed name or path stays in the fields here; ok only validates the name and sets the result
 * marker.
 */
#include "admin/console/app_properties.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "admin/console/console_model.h"
#include "platform/automation/variant.h"
#include "platform/os/paths.h"
#include "platform/os/programs.h"
#include "platform/registry/registry.h"
#include "platform/text/casefold.h"

namespace console {
namespace ui = quellon::ui;
namespace fs = std::filesystem;

namespace {

const std::string crlf = "\r\n";

// Spaces and control characters off both ends.
std::string trimControl(std::string_view s) {
    // The casts to unsigned char matter: bytes above 127, as in UTF-8 text, would be negative
    // where char is signed and would be cut off as control characters.
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return std::string(s.substr(b, e - b));
}

// Replaces one occurrence at most and leaves the text alone when there is none.
void replaceFirst(std::string& s, const std::string& what, const std::string& with) {
    if (auto at = s.find(what); at != std::string::npos) s.replace(at, what.size(), with);
}

// Turns a byte count into whole kilobytes, rounded down: 2047 gives "1 KB". A missing value counts
// as 0, while text that does not start with a number makes stoll throw.
std::string kb(const Variant& table, const char* key) {
    Variant v = tableValue(table, key);
    return std::to_string((v.isEmpty() ? 0 : std::stoll(v.toText())) / 1024) + " KB";
}

std::vector<std::string> readLines(const fs::path& file) {
    std::vector<std::string> lines;
    // Lines ending in LF or CRLF come out the same, since the carriage return is removed by hand.
    // A file that cannot be opened gives no lines.
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string fileDate(const fs::path& p) {
    std::error_code ec;
    auto t = fs::last_write_time(p, ec);
    if (ec) return "";
    // The file clock may count from another epoch than the system clock, so the time is carried
    // over as its distance from now.
    auto sys = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        t - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
    std::time_t tt = std::chrono::system_clock::to_time_t(sys);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// The first match wins, whatever section it stands in. The name is everything before the first
// "=", blanks included, so "WebPath =x" does not match; for "a=b=c" the value is "b=c".
std::string valueOf(const std::vector<std::string>& lines, const std::string& name) {
    for (const std::string& l : lines) {
        auto eq = l.find('=');
        if (eq != std::string::npos && quellon::text::iequals(l.substr(0, eq), name)) return l.substr(eq + 1);
    }
    return "";
}

}  // namespace

std::string viewerProgram() {
    // A registry error is handled like a missing or empty value: the default opener is used.
    try {
        if (auto v = quellon::registry::Registry::system().text("HKEY_LOCAL_MACHINE\\Software\\Dravonix\\Quellon\\Central",
                                                                "Viewer");
            v && !v->empty())
            return *v;
    } catch (const std::exception&) {
    }
    return quellon::os::desktopOpener();
}

int viewFile(const std::string& path) {
    return quellon::os::startProgram({viewerProgram(), quellon::os::localPath(path).string()});
}

std::string logDirectoryOf(const std::vector<std::string>& lines) {
    size_t objects = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (quellon::text::iequals(lines[i], "[Objects]")) {
            objects = i;
            break;
        }
    const std::string webPath = valueOf(lines, "WebPath"), appPath = valueOf(lines, "QLAppPath");
    // Without an [Objects] line, objects still equals the line count and the search covers the
    // whole file.
    size_t from = objects < lines.size() ? objects + 1 : 0;
    for (size_t i = from; i < lines.size(); ++i) {
        if (!quellon::text::iequals(trimControl(lines[i]), "name=Log;")) continue;
        // The path is expected exactly three lines below the name; a block cut off by the end of
        // the file gives no directory.
        if (i + 3 >= lines.size()) return "";
        std::string p = lines[i + 3];
        // Removes the closing character before trimming, so it has to be the very last one on the
        // line.
        if (!p.empty()) p.pop_back();
        p = trimControl(p);
        replaceFirst(p, "param1=", "");
        replaceFirst(p, "<WebPath>", webPath);
        replaceFirst(p, "<QLAppPath>", appPath);
        // Both separators are accepted, and the later one in the text decides.
        auto cut = p.find_last_of("\\/");
        return cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
    }
    return "";
}

AppProperties::AppProperties(ui::UiServices& ui, ApplicationObject& app, Ref<Object> server)
    : ui_(ui), app_(app), server_(std::move(server)) {
    name = app_.name();
    caption = name + " - Properties";
    key = app_.key();
    status = statusText(app_.status());
}

// Refreshes the application on each call. The reference points into app_, so finish reading from
// it before calling info again.
const Variant& AppProperties::info() {
    app_.refresh();
    return app_.info();
}

// Removing a page that is already gone does nothing. No method of this class puts a page back.
void AppProperties::removePage(const std::string& page) { std::erase(pages, page); }

void AppProperties::load() {
    ui::CursorScope cursor(ui_, ui::Cursor::Hourglass);
    ui_.processEvents();
    Variant type = tableValue(info(), "StartupType");
    // The server counts from 1 and the dialog from 0: 1 to 3 become 0 to 2. A missing value is
    // taken as 2, giving index 1, Manual, and the clamp keeps other numbers inside the list.
    startupType = std::clamp((type.isEmpty() ? 2 : type.toI4()) - 1, 0, 2);
    started = app_.status() == statusStarted;
    if (started) {
        const Variant& i = info();
        startTime = tableValue(i, "StartTimeString").toText();
        totalHits = tableValue(i, "Hits").toText();
        usedMemory = kb(tableValue(i, "MemoryInfo"), "WorkingSetSize");
        references = app_.reference().toObject()->call("referencesCount").toText();
        loadSessionsPage();
        loadMemoryInfo();
    } else {
        startTime = totalHits = usedMemory = references = notAvailable;
        removePage("Sessions");
        removePage("Memory Info");
    }
    // The order matters: this call sets initPath, from which loadLogDirectory works.
    loadInitFilePage();
    loadLogDirectory();
}

void AppProperties::loadSessionsPage() {
    Ref<Object> ref = app_.reference().toObject();
    Variant all, running;
    // Both counts come back through the by-reference arguments.
    ref->call("getChannelsStatus", {Variant::byRef(all), Variant::byRef(running)});
    allSessions = all.toText();
    runningSessions = running.toText();
    sessionRows.clear();
    for (const SessionObject& s : loadSessions(app_)) {
        if (!s.active()) {
            sessionRows.push_back({"   <free>", 0, {"", "", ""}, nullptr});
            continue;
        }
        int locked = ref->call("isSessionLocked", {Variant(s.sid())}).toI4();
        // The image is 2 for a locked and 1 for an unlocked session; free ones above get 0.
        // Caption and values use cells 4, 2, 7 and 3, the same order in which sessionRow starts.
        sessionRows.push_back({s.columns[4], locked == 1 ? 2 : 1, {s.columns[2], s.columns[7], s.columns[3]}, nullptr});
    }
}

void AppProperties::loadInitFilePage() {
    initPath = tableValue(info(), "IniFile").toText();
    initLines.clear();
    fs::path local = quellon::os::localPath(initPath);
    std::error_code ec;
    // When the file is missing, the notice takes the place of its lines, so initLines is not proof
    // that a file was read.
    if (!initPath.empty() && fs::is_regular_file(local, ec)) initLines = readLines(local);
    else initLines = {"Specified file not found."};
}

void AppProperties::loadLogDirectory() {
    logRows.clear();
    std::error_code ec;
    fs::path ini = quellon::os::localPath(initPath);
    // Without a file the page is blanked. The empty logPathField also makes viewLog and deleteLogs
    // return at once.
    if (initPath.empty() || !fs::is_regular_file(ini, ec)) {
        logReportView = false;
        logDirectory.clear();
        logPathField.clear();
        return;
    }
    logDirectory = logDirectoryOf(readLines(ini));
    logReportView = true;
    fs::path dir = quellon::os::localPath(logDirectory);
    if (!logDirectory.empty() && fs::is_directory(dir, ec))
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            std::error_code sizeError;
            // Entries that are not regular files, such as subdirectories, are listed with size 0.
            auto size = e.is_regular_file(sizeError) ? e.file_size(sizeError) : 0;
            // Each entry goes to the front, so the rows stand in the reverse of the order the
            // directory iterator delivers.
            logRows.insert(logRows.begin(),
                           Row{e.path().filename().string(), 3, {std::to_string(size), fileDate(e.path())}, nullptr});
        }
    logPathField = logDirectory.empty() ? std::string() : logDirectory.substr(0, logDirectory.size() - 1);
}

void AppProperties::loadMemoryInfo() {
    Variant m = tableValue(info(), "MemoryInfo");
    Variant access = tableValue(m, "Access");
    // A missing or zero Access value means there are no figures to show, so the page goes before
    // any row is built.
    if (access.isEmpty() || access.toI4() == 0) {
        removePage("Memory Info");
        return;
    }
    auto n = [&](const char* k) { return tableValue(m, k).toText() + "      "; };
    auto physical = [&] {
        auto v = [&](const char* k) {
            Variant x = tableValue(m, k);
            return x.isEmpty() ? 0LL : std::stoll(x.toText());
        };
        // Derived rather than read: with Committ 8192000 and PagefileUsage 4096000 the row shows
        // 4000 KB.
        return std::to_string((v("Committ") - v("PagefileUsage")) / 1024) + " KB";
    };
    memoryRows.clear();
    auto row = [&](const char* caption, std::string value) { memoryRows.push_back({caption, imageNone, {std::move(value)}, nullptr}); };
    row("Process ID", n("ProcessID"));
    row("Physical process memory", physical());
    row("Virtual process memory", kb(m, "PagefileUsage"));
    row("Committed process memory", kb(m, "Committ"));
    row("Committed process memory (Image)", kb(m, "CommittImage"));
    row("Committed process memory (Mapped)", kb(m, "CommittMapped"));
    row("Committed process memory (Private)", kb(m, "CommittPrivate"));
    row("Reserved memory", kb(m, "Reserve"));
    row("Free system memory", kb(m, "Free"));
    row("All system memory", kb(m, "All"));
    row("PageFaultCount", n("PageFaultCount"));
    row("PeakWorkingSetSize (Max Mem Usage)", kb(m, "PeakWorkingSetSize"));
    row("WorkingSetSize (Mem Usage)", kb(m, "WorkingSetSize"));
    // These values have no wording of their own; the key serves as the caption.
    for (const char* k : {"QuotaPeakPagedPoolUsage", "QuotaPagedPoolUsage", "QuotaPeakNonPagedPoolUsage",
                          "QuotaNonPagedPoolUsage", "PagefileUsage", "PeakPagefileUsage"})
        row(k, kb(m, k));
}

void AppProperties::viewLog(int row) {
    if (row < 0 || row >= static_cast<int>(logRows.size()) || logPathField.empty()) return;
    // logDirectory keeps its final separator, so the file name can simply be appended.
    const std::string path = logDirectory + logRows[static_cast<size_t>(row)].caption;
    if (int code = viewFile(path))
        ui_.showMessage("Log file \"" + path + "\" cannot be opened." + crlf + std::strerror(code));
}

void AppProperties::deleteLogs(const std::vector<int>& rows) {
    if (rows.empty() || logPathField.empty()) return;
    if (ui_.messageBox("Are you sure you wish to delete selected file(s)" + crlf + "from the log directory of the application?",
                       "Delete log files", ui::Buttons::YesNo, ui::Icon::Question) != ui::Answer::Yes)
        return;
    // The indexes refer to logRows as displayed, so the rows must not change until the loop is
    // done. Indexes out of range are skipped.
    for (int r : rows)
        if (r >= 0 && r < static_cast<int>(logRows.size())) {
            std::error_code ec;
            fs::remove(quellon::os::localPath(logDirectory + logRows[static_cast<size_t>(r)].caption), ec);
        }
    // Errors of single removals are not reported; a file that could not be deleted simply appears
    // again in the reloaded list.
    loadLogDirectory();
}

void AppProperties::viewInitFile() {
    if (initPath.empty()) return;
    if (int code = viewFile(initPath))
        ui_.showMessage("Initialization file \"" + initPath + "\" cannot be opened." + crlf + std::strerror(code));
}

void AppProperties::changeInitFile() {
    // The path can be changed only while the application is not started; changeName has the same
    // condition.
    if (started) return;
    // The dialog opens in the folder of the last pick, or the first time in that of the current
    // file.
    ui::FileDialog d{"Select Initialization File...", initPath,
                     initFolder.empty() ? fs::path(initPath).parent_path().string() : initFolder, "ini",
                     "Application Init File (*.ini)|*.ini|All Files (*.*)|*.*"};
    auto picked = ui_.openFile(d);
    if (!picked) return;
    initPath = *picked;
    initFolder = fs::path(*picked).parent_path().string();
    initLines = readLines(quellon::os::localPath(initPath));
}

void AppProperties::changeName() {
    if (started) return;
    auto answer = ui_.inputBox("Edit application name", "Please, type new name of application", name);
    // An empty answer is accepted here; ok refuses it later.
    if (answer && *answer != name) name = *answer;
}

void AppProperties::optimize() {
    // Stays -1 when the call throws, so an exception is reported as a failure with that code.
    int32_t code = -1;
    try {
        code = server_->call("EmptyAppWorkingSet", {Variant(key)}).toI4();
    } catch (const std::exception&) {
    }
    ui_.showMessage(code == 0 ? std::string("The application memory working set has been optimized successfully.")
                              : "Unable to optimize application memory working set." + crlf +
                                    "The Quellon server has returned code: " + std::to_string(code));
}

bool AppProperties::ok() {
    if (name.empty()) {
        ui_.messageBox("Application name cannot be empty!", "Unable to refresh application values", ui::Buttons::Ok,
                       ui::Icon::Warning);
        return false;
    }
    result = 1;
    return true;
}

}  // namespace console
