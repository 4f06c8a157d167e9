#include "platform/os/process.h"

#include <unistd.h>

namespace quellon::os {

std::filesystem::path programFolder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

int32_t processId() { return static_cast<int32_t>(::getpid()); }

}  // namespace quellon::os
