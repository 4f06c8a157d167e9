// quellon-supervise [--watchdog <seconds>] <what> <program> [<argument>...]
// Runs the program as the server that `./quellon run` calls <what> ("the web host"), under a
// supervisor of its own (supervisor.h, README.md). --watchdog: how long a server that serves may
// go without a heartbeat (10 s).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "outside/supervisor/supervisor.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: quellon-supervise [--watchdog <seconds>] <what> <program> [<argument>...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Supervision s;
    int i = 1;
    if (i + 1 < argc && std::string(argv[i]) == "--watchdog") {
        char* end = nullptr;
        const double seconds = std::strtod(argv[i + 1], &end);
        if (end == argv[i + 1] || *end || !(seconds > 0 && seconds <= 3600)) return usage();
        s.watchdog = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
        i += 2;
    }
    if (argc - i < 2) return usage();
    s.what = argv[i++];
    for (; i < argc; ++i) s.command.emplace_back(argv[i]);
    return supervise(s);
}
