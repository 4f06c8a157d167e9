#include "outside/services/log_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "platform/os/clock.h"

namespace quellon::services {

namespace {

constexpr int never = 4;

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string timeStamp() {
    auto t = os::now();
    std::time_t secs = os::Clock::to_time_t(t);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    if (ms < 0) ms += 1000;
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

// Keeps one call on one line of the file.
void appendField(std::string& out, std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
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
    if (key.empty() || key.find_first_of("/\\") != std::string::npos || key == "." || key == "..") key = "Quellon";
    if (auto app = s.folderOf("QLAppPath")) return *app / "Logs" / (key + ".log");
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local/share/quellon/logs" / (key + ".log");
}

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

}  // namespace

// ---- LogFile ----

void LogFile::setPath(std::optional<fs::path> path, int64_t maxLines) {
    close();
    path_ = std::move(path);
    maxLines_ = maxLines > 0 ? maxLines : 0;
}

bool LogFile::open() {
    if (fd_ >= 0) return true;
    if (!path_) return false;
    std::error_code ec;
    fs::create_directories(path_->parent_path(), ec);
    // Read access too: a line limit needs the count of the lines already there.
    fd_ = ::open(path_->c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
    lines_ = maxLines_ ? countLines(fd_) : 0;
    return true;
}

void LogFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool LogFile::rotate() {
    close();
    std::error_code ec;
    fs::rename(*path_, fs::path(path_->string() + ".1"), ec);
    return open();
}

bool LogFile::append(std::string_view line) {
    if (!open()) return false;
    if (maxLines_ && lines_ >= maxLines_ && !rotate()) return false;
    if (!writeAll(fd_, line)) return false;
    ++lines_;
    return true;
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
    log_.setPath(logPath ? *logPath : defaultLogFile(s), maxLines);
    auto errorPath = s.localFile(s.param2);
    hasErrorFile_ = errorPath.has_value();
    errors_.setPath(errorPath, maxLines);
    configured_ = true;
    bool ok = log_.open() && (!hasErrorFile_ || errors_.open());
    while (!pending_.empty()) {
        Pending& p = pending_.front();
        if (p.level >= writeLevel_ && writeLevel_ < never) writeLocked(p.error, p.line);
        pending_.pop_front();
    }
    return ok;
}

void LogManager::releaseResources() {
    std::lock_guard lock(mutex_);
    log_.close();
    errors_.close();
}

bool LogManager::writeLocked(bool error, const std::string& line) {
    return error && hasErrorFile_ ? errors_.append(line) : log_.append(line);
}

void LogManager::record(int level, bool error, std::string line) {
    std::lock_guard lock(mutex_);
    if (!configured_) {
        if (pending_.size() >= pendingLimit) pending_.pop_front();
        pending_.push_back({level, error, std::move(line)});
        return;
    }
    if (level >= writeLevel_ && writeLevel_ < never) writeLocked(error, line);
    if (level >= showLevel_ && showLevel_ < never) std::fwrite(line.data(), 1, line.size(), stderr);
}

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
    record(3, true, std::move(line));
}

}  // namespace quellon::services
