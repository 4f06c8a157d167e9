/*
 * Checks the memory figures of the running process against each other and against a load of known
 * size, then the list of loaded modules. Real figures differ between runs, so the tests compare
 * order and wide margins.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/os/memory.h"

using namespace quellon::os;

TEST(ProcessMemory, FiguresFromProcAndFreedHeapGivenBack) {
    ProcessMemory before = processMemory();
    EXPECT_GT(before.residentSize, 0u);
    EXPECT_GE(before.virtualSize, before.residentSize);
    EXPECT_GE(before.peakResident, before.residentSize);
    EXPECT_GT(before.imageSize, 0u);
    EXPECT_GT(before.pageFaults, 0u);
    EXPECT_GT(before.systemTotal, before.systemFree);
    EXPECT_GT(before.systemFree, 0u);

    // Many small blocks live in the heap itself, not in mappings of their own.
    std::vector<std::unique_ptr<char[]>> blocks;
    // 200000 blocks of 256 bytes are about 48.8 MiB, so the 40 MiB asked for below leaves room for
    // heap that was already resident.
    for (int i = 0; i < 200000; ++i) {
        blocks.emplace_back(new char[256]);
        // Writing to the blocks makes their pages resident; allocation alone may only reserve
        // addresses.
        std::memset(blocks.back().get(), 1, 256);
    }
    uint64_t grown = processMemory().residentSize;
    EXPECT_GT(grown, before.residentSize + 40u * 1024 * 1024);
    blocks.clear();
    // clear() keeps the vector's own array of pointers, which is released here before the trim.
    blocks.shrink_to_fit();
    trimHeap();
    EXPECT_LT(processMemory().residentSize, grown - 30u * 1024 * 1024);
}

TEST(ProcessMemory, LoadedModulesBeginWithTheProgram) {
    std::vector<std::string> modules = loadedModules();
    ASSERT_FALSE(modules.empty());
    EXPECT_EQ(modules.front(), std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_TRUE(std::any_of(modules.begin(), modules.end(),
                            [](const std::string& m) { return m.find("libquellon_platform") != std::string::npos; }));
    EXPECT_EQ(std::count(modules.begin(), modules.end(), modules.front()), 1);
}
