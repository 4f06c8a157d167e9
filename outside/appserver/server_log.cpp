#include "outside/appserver/server_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include "platform/os/clock.h"

void ServerLog::write(const std::string& text) {
    std::time_t t = quellon::os::Clock::to_time_t(quellon::os::now());
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
    std::string line = stamp;
    for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
    line += '\n';
    std::lock_guard lock(mutex_);
    // One write per line in append mode: servers sharing the folder do not mix their lines.
    int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
}
