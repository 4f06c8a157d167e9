/*
 * Collects the about texts for the console: version and date of the running executable, kernel
 * name and release, and two memory figures that meminfo reads from the proc file system. Each
 * source that fails leaves a placeholder, an empty text or a zero.
 */
#include <sys/stat.h>
#include <sys/utsname.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "admin/console/console_model.h"
#include "platform/os/file_version.h"

namespace console {
namespace {

// A value of /proc/meminfo in kB, 0 when it is missing.
long long meminfo(const std::string& name) {
    std::ifstream in("/proc/meminfo");
    std::string line;
    // The colon is part of the comparison, so a longer name with the same start does not match.
    // For "MemTotal:   16384 kB" stoll skips the blanks and stops before the unit, giving 16384.
    while (std::getline(in, line))
        if (line.compare(0, name.size() + 1, name + ":") == 0) return std::stoll(line.substr(name.size() + 1));
    return 0;
}

}  // namespace

ConsoleModel::AboutTexts ConsoleModel::aboutTexts() {
    AboutTexts t;
    const char* self = "/proc/self/exe";
    auto info = quellon::os::readFixedFileInfo(self);
    if (!info) {
        t.version = "<unknown product version>";
    } else {
        std::string date = "not specified";
        struct stat st{};
        if (::stat(self, &st) == 0) {
            char buf[32];
            std::tm tm{};
            // The date shown is the modification time of the executable file, in local time.
            localtime_r(&st.st_mtime, &tm);
            std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
            date = buf;
        }
        t.version = "Version:   " + quellon::os::FileVersion::of(*info).text() + "   (Build date: " + date + ")";
    }
    struct utsname u{};
    if (::uname(&u) == 0) t.system = std::string(u.sysname) + " " + u.release;
    t.memTotal = "Total physical memory: " + std::to_string(meminfo("MemTotal")) + " kB";
    t.memAvail = "Free available memory: " + std::to_string(meminfo("MemAvailable")) + " kB";
    return t;
}

}  // namespace console
