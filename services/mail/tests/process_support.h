#pragma once
// The mail manager as applications meet it: its own program, registered in a
// registry of the test's own and started through it.
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <set>
#include <string>

#include "services/mail/tests/test_support.h"

namespace quellon::mail::test {

// Registers the program into <dir>/test.reg and points this process at it.
inline void useOwnRegistry(const fs::path& dir) {
    ::setenv("QUELLON_REGISTRY", (dir / "test.reg").c_str(), 1);
    ::setenv("QUELLON_RUNTIME_DIR", (dir / "run").c_str(), 1);
    // The mail parameter tables cross to the program by value: their library too.
    std::string reg = std::string(QAPSMM_REGTOOL) + " " + QAPSMM_PROGRAM + " " + QAPSMM_QAPLIB;
    ASSERT_EQ(std::system(reg.c_str()), 0) << reg;
}

inline void leaveOwnRegistry() {
    ::unsetenv("QUELLON_REGISTRY");
    ::unsetenv("QUELLON_RUNTIME_DIR");
}

// The live mail manager processes started with that registry.
inline std::set<int> mailManagerProcesses(const fs::path& dir) {
    std::set<int> pids;
    const std::string wanted = "QUELLON_REGISTRY=" + (dir / "test.reg").string();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        if (fs::read_symlink(entry.path() / "exe", ec) != fs::path(QAPSMM_PROGRAM)) continue;
        std::ifstream env(entry.path() / "environ");
        std::string var;
        while (std::getline(env, var, '\0'))
            if (var == wanted) pids.insert(std::stoi(name));
    }
    return pids;
}

}  // namespace quellon::mail::test
