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
//   A source or text of more than 300 characters (a posted value quoted in a
//   message, say) keeps its first 300 and says how long it was.
// Error line:                         time  id  text
//
// A line that comes again less than a second after it was written is
// counted, not written; the count is a line of its own once that second has
// passed (at the next line, or when the log closes: at Quit, at its release, and
// at its process's normal end). A file that cannot be
// written says so once on standard error, until it can be again.
//
// Settings (init values): WriteLogLevel n records lines of level >= n
// (0 and absent: all; 4 "Never": none); error lines count as level 3.
// ShowLogLevel n also copies lines of level >= n to standard error (absent
// or 4: none). MaxLinesCount n keeps a file to n lines: the full file
// becomes "<file>.1" (replacing the one before) and a new file starts
// (absent or 0: no limit). Whatever MaxLinesCount says, a file starts afresh
// so before it passes maxFileBytes. StopLogLevel has no meaning here.
//
// Before Init, lines are held in memory (the latest 1000) and written to the
// file when Init names it.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "outside/services/log_repeats.h"
#include "outside/services/service_object.h"

namespace quellon::services {

// One append-only file that starts afresh after maxLines lines (0: any number),
// or before it would pass maxBytes.
class LogFile {
public:
    static constexpr int64_t maxFileBytes = 64ll << 20;

    ~LogFile() { close(); }
    void setPath(std::optional<fs::path> path, int64_t maxLines, int64_t maxBytes = maxFileBytes);
    const std::optional<fs::path>& path() const { return path_; }
    // Opens the file when needed; false when it cannot be written.
    bool open();
    // False when the line could not be written whole; the first failure after a line that was
    // written says so on standard error.
    bool append(std::string_view line);
    void close();

private:
    bool rotate();
    bool write(std::string_view line);

    std::optional<fs::path> path_;
    int64_t maxLines_ = 0;
    int64_t maxBytes_ = maxFileBytes;
    int64_t lines_ = 0;
    int64_t bytes_ = 0;
    int fd_ = -1;
    bool failing_ = false;
};

class LogManager final : public ServiceObject {
public:
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void WriteLogLine(int16_t level, const std::string& source, int16_t code, const std::string& text);
    void WriteErrorLine(int32_t id, const std::string& text);

    static constexpr size_t pendingLimit = 1000;
    // The characters of a source or text that a line quotes.
    static constexpr size_t quotedChars = 300;

    LogManager();
    ~LogManager() override;
    // Writes the counts it holds, their second passed or not: the log closes, or its process ends.
    void writeHeld();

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
    // Writes (and shows) a line as its level asks.
    void emitLocked(int level, bool error, const std::string& line);
    void writeCountsLocked(std::vector<RepeatedLines::Count>& due);
    // Every count there is, its second passed or not: the log closes.
    void writeAllCountsLocked();

    std::mutex mutex_;
    LogFile log_;
    LogFile errors_;
    bool hasErrorFile_ = false;
    bool configured_ = false;
    int writeLevel_ = 0;
    int showLevel_ = 4;
    std::deque<Pending> pending_;
    RepeatedLines repeats_;
};

}  // namespace quellon::services
