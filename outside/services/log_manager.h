#pragma once
// The application's log manager: one log file and one error file per
// application, a line per call, safe to call from any number of threads.
//
// Files: Init's param1 is the log file, param2 the error file. Placeholders
// ("<QLAppPath>") take the init values; a relative path lies under
// QLAppPath. A log file that cannot be placed that way is
// <QLAppPath>/Logs/<AppKey>.log, or without QLAppPath
// $HOME/.local/share/quellon/logs/<AppKey>.log (AppKey defaults to
// "Quellon"). Without param2, error lines go to the log file.
//
// Log line (tab-separated, UTF-8):   time  level  source  code  text
//   time "yyyy-MM-dd HH:mm:ss.fff" (local time of the process clock); level
//   "Info", "Warning", "Error" for 1 to 3, else the number. Line breaks in
//   the source or text become " | " and tabs spaces, so each call is one line.
// Error line:                         time  id  text
//
// Settings (init values): WriteLogLevel n records lines of level >= n
// (0 and absent: all; 4 "Never": none); error lines count as level 3.
// ShowLogLevel n also copies lines of level >= n to standard error (absent
// or 4: none). MaxLinesCount n keeps a file to n lines: the full file
// becomes "<file>.1" (replacing the one before) and a new file starts
// (absent or 0: no limit). StopLogLevel has no meaning here.
//
// Before Init, lines are held in memory (the latest 1000) and written to the
// file when Init names it.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "outside/services/service_object.h"

namespace quellon::services {

// One append-only file that starts afresh after maxLines lines.
class LogFile {
public:
    ~LogFile() { close(); }
    void setPath(std::optional<fs::path> path, int64_t maxLines);
    const std::optional<fs::path>& path() const { return path_; }
    // Opens the file when needed; false when it cannot be written.
    bool open();
    bool append(std::string_view line);
    void close();

private:
    bool rotate();

    std::optional<fs::path> path_;
    int64_t maxLines_ = 0;
    int64_t lines_ = 0;
    int fd_ = -1;
};

class LogManager final : public ServiceObject {
public:
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void WriteLogLine(int16_t level, const std::string& source, int16_t code, const std::string& text);
    void WriteErrorLine(int32_t id, const std::string& text);

    static constexpr size_t pendingLimit = 1000;

protected:
    bool configure(const ServiceSettings& s) override;
    void releaseResources() override;

private:
    struct Pending {
        int level;
        bool error;
        std::string line;
    };
    void record(int level, bool error, std::string line);
    bool writeLocked(bool error, const std::string& line);

    std::mutex mutex_;
    LogFile log_;
    LogFile errors_;
    bool hasErrorFile_ = false;
    bool configured_ = false;
    int writeLevel_ = 0;
    int showLevel_ = 4;
    std::deque<Pending> pending_;
};

}  // namespace quellon::services
