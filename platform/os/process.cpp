#include "platform/os/process.h"

#include <signal.h>
#include <unistd.h>

namespace quellon::os {

std::filesystem::path programFolder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

int32_t processId() { return static_cast<int32_t>(::getpid()); }

bool endProcess(int32_t pid) { return pid > 0 && ::kill(pid, SIGKILL) == 0; }

}  // namespace quellon::os
