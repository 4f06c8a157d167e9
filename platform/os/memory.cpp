/*
 * Reads figures about the process and the machine from the text files under /proc, and adjusts the
 * heap of the C library. processMemory fills one struct from three files, where a line that is
 * missing leaves its figure at 0. useHugePageHeap can replace the running program by a fresh start
 * of itself, which loses everything held in memory, so it belongs before any other work.
 */
#include "platform/os/memory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <fstream>
#include <sstream>
#include <unordered_set>

namespace quellon::os {
namespace {

// "VmRSS:     1234 kB" -> bytes
void readKbLines(const char* file, const std::vector<std::pair<const char*, uint64_t*>>& wanted) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string_view name(line.data(), colon);
        // strtoull skips the blanks and stops at the unit, so 1234 kB becomes 1234 * 1024 =
        // 1263616.
        for (const auto& [key, target] : wanted)
            if (name == key) *target = std::strtoull(line.c_str() + colon + 1, nullptr, 10) * 1024;
    }
}

}  // namespace

ProcessMemory processMemory() {
    ProcessMemory m;
    uint64_t exe = 0, lib = 0, data = 0, stack = 0;
    readKbLines("/proc/self/status", {{"VmSize", &m.virtualSize},
                                      {"VmRSS", &m.residentSize},
                                      {"VmHWM", &m.peakResident},
                                      {"VmSwap", &m.swapped},
                                      {"VmExe", &exe},
                                      {"VmLib", &lib},
                                      {"VmData", &data},
                                      {"VmStk", &stack}});
    m.imageSize = exe + lib;
    m.privateSize = data + stack;
    uint64_t known = m.imageSize + m.privateSize;
    // The figures are unsigned: without the test a sum above VmSize would wrap to a huge number.
    m.mappedSize = m.virtualSize > known ? m.virtualSize - known : 0;
    readKbLines("/proc/meminfo", {{"MemAvailable", &m.systemFree}, {"MemTotal", &m.systemTotal}});
    // Fields 10 and 12 of /proc/self/stat, counted after the command name (which may hold blanks).
    std::ifstream stat("/proc/self/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = all.rfind(')');
    if (close != std::string::npos) {
        // Skips the parenthesis and the blank, so the first field read is number 3, which is where
        // i starts.
        std::istringstream fields(all.substr(close + 2));
        std::string f;
        uint64_t minor = 0, major = 0;
        for (int i = 3; fields >> f; ++i) {
            if (i == 10) minor = std::strtoull(f.c_str(), nullptr, 10);
            if (i == 12) {
                major = std::strtoull(f.c_str(), nullptr, 10);
                break;
            }
        }
        m.pageFaults = minor + major;
    }
    return m;
}

bool trimHeap() { return ::malloc_trim(0) != 0; }

void useHugePageHeap(char** argv) {
    constexpr const char* tunable = "glibc.malloc.hugetlb";
    const char* now = std::getenv("GLIBC_TUNABLES");
    std::string tunables = now ? now : "";
    // This also ends the cycle: the program started again finds the name in its environment and
    // returns here.
    if (tunables.find(tunable) != std::string::npos) return;
    std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(thp, modes);
    // An empty line means that the kernel's setting could not be read.
    if (modes.find("[never]") != std::string::npos || modes.empty()) return;
    // Settings are parted by colons, and those already there are kept.
    tunables += (tunables.empty() ? "" : ":") + std::string(tunable) + "=1";
    if (::setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
    // By its own path, so that the process keeps its program's name.
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Passes on the environment changed above, and returns only on failure.
    if (!ec) ::execv(self.c_str(), argv);
    // Not started again: the program goes on with the pages it has, and its
    // children do not get a setting this process does not have.
    if (now) ::setenv("GLIBC_TUNABLES", now, 1);
    else ::unsetenv("GLIBC_TUNABLES");
}

std::vector<std::string> loadedModules() {
    std::vector<std::string> modules;
    std::unordered_set<std::string> seen;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // address perms offset dev inode path: only executable mappings of files
        std::istringstream fields(line);
        std::string range, perms, offset, dev, inode, path;
        fields >> range >> perms >> offset >> dev >> inode;
        // Takes the rest of the line, so a path with blanks stays whole.
        std::getline(fields >> std::ws, path);
        if (perms.size() < 3 || perms[2] != 'x' || path.empty() || path.front() != '/') continue;
        // One file can have several executable mappings; the first one sets its place in the list.
        if (seen.insert(path).second) modules.push_back(path);
    }
    return modules;
}

}  // namespace quellon::os
