#pragma once
// Memory of the running process and of the machine, from /proc. Figures that
// have no counterpart on this system are 0.
#include <cstdint>
#include <string>
#include <vector>

namespace quellon::os {

struct ProcessMemory {
    uint64_t virtualSize = 0;    // VmSize: every mapping of the process
    uint64_t imageSize = 0;      // VmExe + VmLib: the program and its libraries
    uint64_t privateSize = 0;    // VmData + VmStk: heap, anonymous mappings, stack
    uint64_t mappedSize = 0;     // the rest of VmSize: files and shared memory mapped
    uint64_t residentSize = 0;   // VmRSS
    uint64_t peakResident = 0;   // VmHWM
    uint64_t swapped = 0;        // VmSwap
    uint64_t pageFaults = 0;     // minor and major faults
    uint64_t systemFree = 0;     // MemAvailable of the machine
    uint64_t systemTotal = 0;    // MemTotal of the machine
};

ProcessMemory processMemory();

// Gives the heap's free pages back to the system; false when nothing could be returned.
bool trimHeap();

// For a server whose heap grows by hundreds of megabytes at once (a post of
// half a million fields): starts the program again (same process, same
// arguments) with the C library told to back its heap with transparent huge
// pages, a page fault per 2 MB instead of per 4 KB. Returns when that is done
// already, was turned off by the environment (GLIBC_TUNABLES naming
// glibc.malloc.hugetlb), or cannot be done. Call first thing in main.
void useHugePageHeap(char** argv);

// The files of the running program and of every library it has loaded, in load order.
std::vector<std::string> loadedModules();

}  // namespace quellon::os
