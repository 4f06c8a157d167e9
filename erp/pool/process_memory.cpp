#include "erp/pool/process_memory.h"

#include <fstream>
#include <sstream>
#include <string>

namespace quellon::nf20gate {

std::optional<int64_t> committedPrivateKb(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    if (!in) return std::nullopt;
    // The private anonymous pages in use (resident or swapped out). VmData would
    // count every thread's whole stack mapping (8 MB each) though only a few
    // pages of it are ever touched: a connector that serves a handful of callers
    // then looks ten times its size and is restarted at every watchdog wake.
    std::optional<int64_t> anon, swapped;
    std::string line;
    while (std::getline(in, line)) {
        auto read = [&](const char* key, std::optional<int64_t>& into) {
            std::string k(key);
            if (line.compare(0, k.size(), k) != 0) return;
            std::istringstream s(line.substr(k.size()));
            int64_t kb = 0;
            if (s >> kb) into = kb;
        };
        read("RssAnon:", anon);
        read("VmSwap:", swapped);
    }
    if (!anon) return std::nullopt;  // a zombie has no memory lines
    return *anon + swapped.value_or(0);
}

}  // namespace quellon::nf20gate
