#pragma once
// The server's event log: one line per event (start, stop, applications,
// registrations, failures), "yyyy-mm-dd hh:mm:ss text", appended to
// QLServer.log in the server program's folder, where the console reads it.
#include <filesystem>
#include <mutex>
#include <string>

class ServerLog {
public:
    explicit ServerLog(std::filesystem::path file) : file_(std::move(file)) {}
    // Never throws: a log that cannot be written must not stop the server.
    void write(const std::string& text);
    const std::filesystem::path& path() const { return file_; }

private:
    std::filesystem::path file_;
    std::mutex mutex_;
};
