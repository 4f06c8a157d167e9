#include "erp/pool/process_memory.h"

#include <fstream>
#include <sstream>
#include <string>

namespace quellon::nf20gate {

std::optional<int64_t> committedPrivateKb(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    if (!in) return std::nullopt;
    // VmData counts writable private mappings only, so reserved (inaccessible)
    // ranges stay out as uncommitted memory does; VmStk adds the main stack.
    std::optional<int64_t> data, stack;
    std::string line;
    while (std::getline(in, line)) {
        auto read = [&](const char* key, std::optional<int64_t>& into) {
            std::string k(key);
            if (line.compare(0, k.size(), k) != 0) return;
            std::istringstream s(line.substr(k.size()));
            int64_t kb = 0;
            if (s >> kb) into = kb;
        };
        read("VmData:", data);
        read("VmStk:", stack);
    }
    if (!data) return std::nullopt;  // a zombie has no memory lines
    return *data + stack.value_or(0);
}

}  // namespace quellon::nf20gate
