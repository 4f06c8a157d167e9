// qapreg: registers deliverables into the registry (QUELLON_REGISTRY, or the
// build's own registry beside build/bin). In-process servers are loaded and
// asked to register themselves; local servers are run with /regserver.
//
//   qapreg [/u] file...
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/automation/factory.h"
#include "platform/registry/registry.h"

namespace {

// A file that cannot be opened or is shorter than 18 bytes also gives false, so main tries to run
// it and the failure is reported there.
bool isSharedLibrary(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char hdr[18] = {};
    size_t n = std::fread(hdr, 1, sizeof hdr, f);
    std::fclose(f);
    // ELF e_type at offset 16: 3 is a shared object; executables built as PIE
    // are also type 3, so the name decides between them.
    return n == sizeof hdr && std::memcmp(hdr, "\x7f" "ELF", 4) == 0 && hdr[16] == 3 &&
           path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0;
}

int registerLibrary(const std::string& path, bool unregister) {
    // RTLD_NOW resolves function symbols here, so a missing one is reported by dlerror instead of
    // stopping the process midway through registration. RTLD_LOCAL keeps one server's symbols from
    // satisfying those of libraries loaded later.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::fprintf(stderr, "qapreg: cannot load %s: %s\n", path.c_str(), dlerror());
        return 1;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto fn = reinterpret_cast<quellon::DllFn>(dlsym(h, entry));
    if (!fn) {
        std::fprintf(stderr, "qapreg: %s has no %s entry point\n", path.c_str(), entry);
        return 1;
    }
    // The entry point reports failure by its result code; the description is fetched separately
    // and may be absent.
    quellon::HRESULT hr = fn();
    if (quellon::failed(hr)) {
        auto info = quellon::takeErrorInfo();
        std::fprintf(stderr, "qapreg: %s of %s failed (%s): %s\n", entry, path.c_str(), quellon::hresultText(hr).c_str(),
                     info ? info->description.c_str() : "no further information");
        return 1;
    }
    return 0;
}

int registerProgram(const std::string& path, bool unregister) {
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("qapreg: fork");
        return 1;
    }
    if (pid == 0) {
        const char* flag = unregister ? "/unregserver" : "/regserver";
        // execl returns only when it fails, so the lines after it run just in that case. _exit
        // leaves without running the exit handlers or flushing the stdio buffers copied from the
        // parent.
        execl(path.c_str(), path.c_str(), flag, static_cast<char*>(nullptr));
        std::fprintf(stderr, "qapreg: cannot run %s: %s\n", path.c_str(), std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A program killed by a signal has no exit code and counts as failed, as does the 127 from a
    // failed execl.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "qapreg: %s %s failed\n", path.c_str(), unregister ? "/unregserver" : "/regserver");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    std::vector<std::string> files;
    // All arguments are read before any work starts, so /u applies to every file wherever it
    // stands on the line.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "/u" || a == "-u") unregister = true;
        else files.push_back(a);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: qapreg [/u] file...\n");
        return 2;
    }
    int failures = 0;
    try {
        // A file that fails is counted and the next one is still tried; an exception ends the run
        // at once.
        for (const std::string& f : files)
            failures += isSharedLibrary(f) ? registerLibrary(f, unregister) : registerProgram(f, unregister);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qapreg: %s\n", e.what());
        return 1;
    }
    return failures ? 1 : 0;
}
