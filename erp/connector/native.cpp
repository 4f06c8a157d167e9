/*
 * Wraps the dynamic loader and the process queries of Linux.
 */
#include "erp/connector/native.h"

#include <dlfcn.h>
#include <unistd.h>

namespace quellon::cfgate::native {

void* openLibrary(const std::string& path, std::string& error) {
    // RTLD_NOW makes an unresolved function fail here and not at its first call.
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        // Reading dlerror clears it, so the pointer is kept.
        const char* why = ::dlerror();
        error = why ? why : "cannot be loaded";
    }
    return h;
}

void* librarySymbol(void* library, const char* name) { return library ? ::dlsym(library, name) : nullptr; }

std::filesystem::path programFolder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Falls back to the current directory when the link cannot be read.
    return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

int32_t processId() { return static_cast<int32_t>(::getpid()); }

}  // namespace quellon::cfgate::native
