/*
 * Builds one line from the current time and the text, in the system locale's short date and long
 * time formats, and appends it to a file. The file is opened and closed for each line, so no
 * handle is kept between calls.
 */
#include "runtime/session/helpers/log_file.h"

#include <cstdio>
#include <mutex>

#include "platform/automation/convert.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/text/locale.h"

namespace {
// Guards the default name, which threads may set and read at once.
std::mutex defaultMutex;
std::string& defaultFile() {
    static std::string name;
    return name;
}
}  // namespace

void setDefaultLogFile(std::string fileName) {
    std::lock_guard lock(defaultMutex);
    defaultFile() = std::move(fileName);
}

void writeLogFile(std::string_view text, std::string_view fileName) {
    std::string target(fileName);
    if (target.empty()) {
        // The lock covers only the copying of the name, not the file access.
        std::lock_guard lock(defaultMutex);
        target = defaultFile();
    }
    if (target.empty()) target = "unknown.log";

    const quellon::text::Locale& loc = quellon::text::systemLocale();
    quellon::text::DateParts now = quellon::partsFromDate(quellon::Date{quellon::os::nowAsDate()});
    std::string line = quellon::text::formatDate(now, loc.shortDate) + ", " +
                       quellon::text::formatTime(now, loc.longTime) + "; " + std::string(text) + "\r\n";
    std::FILE* f = std::fopen(quellon::os::localPath(target).c_str(), "ab");
    if (!f) return;
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
}
