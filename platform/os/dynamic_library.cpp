/*
 * Wraps the loader's calls for opening a library, finding a symbol and naming an address's
 * library.
 */
#include "platform/os/dynamic_library.h"

#include <dlfcn.h>

namespace quellon::os {

void* openLibrary(const std::string& path, std::string& error) {
    // RTLD_NOW resolves the functions at once, so a missing one fails here and not at its first
    // call.
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* why = ::dlerror();
        error = why ? why : "cannot be loaded";
    }
    return h;
}

void* librarySymbol(void* library, const char* name) { return library ? ::dlsym(library, name) : nullptr; }

std::string libraryPathOf(const void* address) {
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_fname) return {};
    return info.dli_fname;
}

}  // namespace quellon::os
