/*
 * Formats log and error lines and appends them to files that are renamed when full. WriteLogLine
 * and WriteErrorLine build a whole line and pass it to record, which holds it until configure has
 * named the files; after that it checks the level and either counts the line as a repeat or emits
 * it. LogFile has no lock of its own: LogManager's mutex_ covers both files, the held lines and
 * the repeat counts, and methods ending in Locked expect it to be held. A process-wide list of
 * managers lets outstanding counts be written at a normal process end.
 */
#include "outside/services/log_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "platform/os/clock.h"

namespace quellon::services {

namespace {

// A write or show level from this value up switches that output off.
constexpr int never = 4;

// A line is written whole or not at all: what a full disk took of it is taken back.
bool writeAll(int fd, std::string_view data) {
    size_t written = 0;
    while (written < data.size()) {
        ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved because lseek and ftruncate may change errno, which append reports.
            const int error = errno;
            // With O_APPEND the bytes just written lie at the end of the file: if 30 of 100 got
            // through, the file is cut back by 30.
            if (written > 0)
                if (off_t end = ::lseek(fd, 0, SEEK_END); end >= static_cast<off_t>(written))
                    if (::ftruncate(fd, end - static_cast<off_t>(written)) != 0) {}
            errno = error;
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

std::string timeStamp(os::Clock::time_point t = os::now()) {
    std::time_t secs = os::Clock::to_time_t(t);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    // For a time before 1970 the remainder is negative: -250 becomes 750.
    if (ms < 0) ms += 1000;
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

// Keeps one call on one line of the file, and a text of any length (a posted value that a
// message quotes) to a marked excerpt.
void appendField(std::string& out, std::string_view s) {
    // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx). cut falls on
    // the first byte of character 301, so no sequence is split. Counting goes on past it for the
    // full length: 302 ASCII letters give cut 300 and the mark "[300 of 302 characters]".
    size_t chars = 0, cut = s.size();
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == LogManager::quotedChars && cut == s.size()) cut = i;
    for (size_t i = 0; i < cut; ++i) {
        char c = s[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
            out += " | ";
        } else if (c == '\t') {
            out += ' ';
        } else {
            out += c;
        }
    }
    if (cut < s.size()) out += "... [" + std::to_string(LogManager::quotedChars) + " of " + std::to_string(chars) + " characters]";
}

std::string levelName(int level) {
    switch (level) {
        case 1: return "Info";
        case 2: return "Warning";
        case 3: return "Error";
        default: return std::to_string(level);
    }
}

fs::path defaultLogFile(const ServiceSettings& s) {
    std::string key = s.value("AppKey");
    // The key becomes a file name, and one with a slash could lead out of the log folder, so such
    // keys and the dot names give way to the default.
    if (key.empty() || key.find_first_of("/\\") != std::string::npos || key == "." || key == "..") key = "Quellon";
    if (auto app = s.folderOf("QLAppPath")) return *app / "Logs" / (key + ".log");
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local/share/quellon/logs" / (key + ".log");
}

// Counts line ends, so a last line without one is left out. pread leaves the descriptor's own
// position alone.
int64_t countLines(int fd) {
    int64_t lines = 0;
    off_t at = 0;
    char buf[65536];
    ssize_t n;
    while ((n = ::pread(fd, buf, sizeof buf, at)) > 0) {
        for (ssize_t i = 0; i < n; ++i) lines += buf[i] == '\n';
        at += n;
    }
    return lines;
}

// The log managers of this process. What one holds (the counts of repeated lines) is written when
// the process ends normally, also for one that outlives its users: a peer process that was given it
// (a connector pool) keeps it through its proxy until the connection closes, after the host has
// ended.
struct LiveManagers {
    std::mutex mutex;
    std::unordered_set<LogManager*> managers;
};

LiveManagers& liveManagers() {
    static LiveManagers* live = new LiveManagers;  // a manager may still go after the process's end
    return *live;
}

// The destructor runs with the other static destructors at a normal exit; after a crash or _exit
// the held counts are lost.
struct AtProcessEnd {
    ~AtProcessEnd() {
        LiveManagers& live = liveManagers();
        std::lock_guard lock(live.mutex);
        for (LogManager* m : live.managers) m->writeHeld();
    }
} atProcessEnd;

}  // namespace

// ---- LogFile ----

void LogFile::setPath(std::optional<fs::path> path, int64_t maxLines, int64_t maxBytes) {
    close();
    path_ = std::move(path);
    maxLines_ = maxLines > 0 ? maxLines : 0;
    maxBytes_ = maxBytes;
}

bool LogFile::open() {
    // write calls this for each line: it returns at once while the file is open, and tries again
    // after an earlier failure.
    if (fd_ >= 0) return true;
    if (!path_) return false;
    std::error_code ec;
    fs::create_directories(path_->parent_path(), ec);
    // Read access too: a line limit needs the count of the lines already there.
    fd_ = ::open(path_->c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
    lines_ = maxLines_ ? countLines(fd_) : 0;
    struct stat st{};
    bytes_ = ::fstat(fd_, &st) == 0 ? st.st_size : 0;
    return true;
}

void LogFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Replaces an older ".1" file. If the rename fails, open() takes the same file again and the line
// is still added to it.
bool LogFile::rotate() {
    close();
    std::error_code ec;
    fs::rename(*path_, fs::path(path_->string() + ".1"), ec);
    return open();
}

bool LogFile::write(std::string_view line) {
    if (!open()) return false;
    // With maxLines 3, the fourth line starts a new file. The size test asks for bytes_ > 0
    // because a line longer than the limit would otherwise rotate an empty file; it is written
    // whole instead.
    const bool full = (maxLines_ && lines_ >= maxLines_) || (bytes_ > 0 && bytes_ + static_cast<int64_t>(line.size()) > maxBytes_);
    if (full && !rotate()) return false;
    if (!writeAll(fd_, line)) return false;
    ++lines_;
    bytes_ += static_cast<int64_t>(line.size());
    return true;
}

bool LogFile::append(std::string_view line) {
    if (write(line)) {
        failing_ = false;
        return true;
    }
    // Said once: the lines that follow would only say it again.
    if (!std::exchange(failing_, true))
        std::fprintf(stderr, "quellon log manager: cannot write %s (%s); its lines are lost until it can be written again\n",
                     path_ ? path_->c_str() : "the log", std::strerror(errno));
    return false;
}

// ---- LogManager ----

const ClassInfo& LogManager::staticClassInfo() {
    static const ClassInfo info =
        withServiceMembers(ClassInfo::of<LogManager>("QAPLGM.QAPLogManager20", "{2451E121-E0A1-4105-8A84-ACCE1226B949}",
                                                     "QAPLogManager")
                               .method("WriteLogLine", 2, &LogManager::WriteLogLine)
                               .method("WriteErrorLine", 3, &LogManager::WriteErrorLine));
    return info;
}

bool LogManager::configure(const ServiceSettings& s) {
    std::lock_guard lock(mutex_);
    int64_t maxLines = s.number("MaxLinesCount").value_or(0);
    writeLevel_ = static_cast<int>(s.number("WriteLogLevel").value_or(0));
    showLevel_ = static_cast<int>(s.number("ShowLogLevel").value_or(never));
    auto logPath = s.localFile(s.param1);
    // A log path that can't be used falls back to the default file, while a missing error path
    // sends error lines to the log.
    log_.setPath(logPath ? *logPath : defaultLogFile(s), maxLines);
    auto errorPath = s.localFile(s.param2);
    hasErrorFile_ = errorPath.has_value();
    errors_.setPath(errorPath, maxLines);
    configured_ = true;
    bool ok = log_.open() && (!hasErrorFile_ || errors_.open());
    // Held lines are filtered only now, as the level was not known when they came. They go
    // straight to the files, oldest first, without repeat counting.
    while (!pending_.empty()) {
        Pending& p = pending_.front();
        if (p.level >= writeLevel_ && writeLevel_ < never) writeLocked(p.error, p.line);
        pending_.pop_front();
    }
    return ok;
}

LogManager::LogManager() {
    LiveManagers& live = liveManagers();
    std::lock_guard lock(live.mutex);
    live.managers.insert(this);
}

LogManager::~LogManager() {
    {
        // Before its own lock: the process's end holds the list's lock, then each manager's.
        LiveManagers& live = liveManagers();
        std::lock_guard lock(live.mutex);
        live.managers.erase(this);
    }
    // This object is off the list by now, so the process's end can't reach it while its last
    // counts are written.
    writeHeld();
}

void LogManager::writeHeld() {
    std::lock_guard lock(mutex_);
    writeAllCountsLocked();
}

void LogManager::releaseResources() {
    std::lock_guard lock(mutex_);
    // Counts go out before the files close, since a later append would open them again.
    writeAllCountsLocked();
    log_.close();
    errors_.close();
}

bool LogManager::writeLocked(bool error, const std::string& line) {
    return error && hasErrorFile_ ? errors_.append(line) : log_.append(line);
}

void LogManager::emitLocked(int level, bool error, const std::string& line) {
    // The second test is needed because levels have no upper limit here: at threshold 4, a line of
    // level 5 would pass the first.
    if (level >= writeLevel_ && writeLevel_ < never) writeLocked(error, line);
    if (level >= showLevel_ && showLevel_ < never) std::fwrite(line.data(), 1, line.size(), stderr);
}

void LogManager::writeCountsLocked(std::vector<RepeatedLines::Count>& due) {
    for (const RepeatedLines::Count& c : due) {
        std::string line = timeStamp();
        line += '\t';
        line += c.body;
        // substr(11) drops the date and the space after it, leaving the time of day.
        line += " [" + std::to_string(c.copies) + " more times since " + timeStamp(c.since).substr(11) + "]\n";
        emitLocked(c.level, c.error, line);
    }
    due.clear();
}

void LogManager::writeAllCountsLocked() {
    std::vector<RepeatedLines::Count> due;
    repeats_.takeAll(due);
    writeCountsLocked(due);
}

void LogManager::record(int level, bool error, std::string line) {
    std::lock_guard lock(mutex_);
    if (!configured_) {
        // At the limit the oldest held line gives way to the new one.
        if (pending_.size() >= pendingLimit) pending_.pop_front();
        pending_.push_back({level, error, std::move(line)});
        return;
    }
    const bool recorded = (level >= writeLevel_ && writeLevel_ < never) || (level >= showLevel_ && showLevel_ < never);
    if (!recorded) return;
    // The body: the line after its time, without its end.
    const size_t tab = line.find('\t');
    // Without its time, a repeated call compares equal. In a line of "T", tab, "abc" and line end,
    // tab is 1 and the length 6, so 3 characters from index 2 are taken: "abc".
    const std::string_view body = std::string_view(line).substr(tab + 1, line.size() - tab - 2);
    std::vector<RepeatedLines::Count> due;
    const bool copy = repeats_.counted(body, level, error, os::now(), due);
    // Counts that have fallen due are written before the new line, so they don't appear to include
    // it.
    writeCountsLocked(due);
    if (!copy) emitLocked(level, error, line);
}

// The line gets its time and text before record takes the lock, so threads format in parallel and
// their lines may reach the file slightly out of time order.
void LogManager::WriteLogLine(int16_t level, const std::string& source, int16_t code, const std::string& text) {
    std::string line = timeStamp();
    line += '\t';
    line += levelName(level);
    line += '\t';
    appendField(line, source);
    line += '\t';
    line += std::to_string(code);
    line += '\t';
    appendField(line, text);
    line += '\n';
    record(level, false, std::move(line));
}

void LogManager::WriteErrorLine(int32_t id, const std::string& text) {
    std::string line = timeStamp();
    line += '\t';
    line += std::to_string(id);
    line += '\t';
    appendField(line, text);
    line += '\n';
    // Level 3 puts error lines through the same thresholds as log lines; the flag picks the error
    // file if there is one.
    record(3, true, std::move(line));
}

}  // namespace quellon::services
