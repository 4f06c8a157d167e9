#pragma once
// A runtime folder (QUELLON_RUNTIME_DIR) of the test's own, so that its running objects meet no
// other process's and what it keeps there is gone with it: empty at first, removed at the end.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

struct PrivateRuntimeDir {
    explicit PrivateRuntimeDir(const std::string& prefix)
        : path(std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        ::setenv("QUELLON_RUNTIME_DIR", path.c_str(), 1);
    }
    ~PrivateRuntimeDir() {
        ::unsetenv("QUELLON_RUNTIME_DIR");
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    PrivateRuntimeDir(const PrivateRuntimeDir&) = delete;
    PrivateRuntimeDir& operator=(const PrivateRuntimeDir&) = delete;
    std::filesystem::path path;
};
