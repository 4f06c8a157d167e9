/*
 * Checks how version blocks are found, decoded and compared. The helpers build a block byte by
 * byte, and the tests look for it in memory, then in temporary files, and last in a library whose
 * path is given at build time. Versions are mostly compared as four-part text, so a swapped half
 * or a wrong byte order shows at once.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/os/file_version.h"

using namespace quellon::os;

namespace {

std::string le(uint32_t v) {
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// Thirteen words make 52 bytes. ms carries the first two parts and ls the last two, high half
// first: 0x00050032 and 0x10260258 read as 5.50.4134.600.
std::string block(uint32_t ms, uint32_t ls, uint32_t structVersion = 0x00010000) {
    std::string b = le(0xFEEF04BD) + le(structVersion) + le(ms) + le(ls) + le(ms) + le(ls);
    for (uint32_t w : {0x3Fu, 0u, 0x40004u, 2u, 0u, 0u, 0u}) b += le(w);
    return b;
}

std::filesystem::path writeFile(const std::string& name, const std::string& bytes) {
    auto path = std::filesystem::temp_directory_path() / ("qfv-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

}  // namespace

TEST(FileVersion, FoundInBytes) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string version;  // "" when no block is found
    };
    // The second case has a signature followed by four wrong bytes, so the search must go on past
    // a false match. The cut block holds 51 of its 52 bytes.
    const Case cases[] = {
        {"at an odd offset", "abc" + block(0x00050032, 0x10260258) + "tail", "5.50.4134.600"},
        {"signature without structure version first", le(0xFEEF04BD) + "xxxx" + block(0x00020001, 0x00030004),
         "2.1.3.4"},
        {"wrong structure version only", block(0x00010000, 0, 0x00020000), ""},
        {"block cut short", block(0x00010000, 0).substr(0, 51), ""},
        {"no block", std::string(200, '\xBD'), ""},
        {"empty", "", ""},
        {"highest parts", block(0xFFFFFFFF, 0xFFFFFFFF), "65535.65535.65535.65535"},
    };
    for (const auto& c : cases) {
        auto info = findFixedFileInfo(c.bytes);
        EXPECT_EQ(info ? FileVersion::of(*info).text() : "", c.version) << c.what;
    }
}

TEST(FileVersion, ReadFromFiles) {
    // A block that straddles the reader's chunk boundary is still found.
    for (size_t offset : {size_t(0), size_t(65536 - 20), size_t(65536), size_t(200000)}) {
        // At 65536 - 20, the first 20 bytes of the block lie before the boundary and the other 32
        // after it.
        auto path = writeFile("straddle", std::string(offset, 'x') + block(0x00070008, 0x0009000A) + "zz");
        EXPECT_EQ(fileVersion(path).text(), "7.8.9.10") << offset;
        std::filesystem::remove(path);
    }
    auto none = writeFile("none", std::string(100000, '\0'));
    EXPECT_EQ(fileVersion(none), FileVersion{});
    EXPECT_FALSE(readFixedFileInfo(none));
    std::filesystem::remove(none);
    EXPECT_EQ(fileVersion("/nonexistent/file.dll").text(), "0.0.0.0");
}

TEST(FileVersion, ComparesPartByPart) {
    EXPECT_LT((FileVersion{{4, 99, 99, 99}}), (FileVersion{{5, 0, 0, 0}}));
    // As decimals 2.5 and 2.50 would be equal; as parts, 5 is less than 50.
    EXPECT_LT((FileVersion{{2, 5, 0, 0}}), (FileVersion{{2, 50, 0, 0}}));
    EXPECT_EQ((FileVersion{{5, 0, 0, 0}}), (FileVersion{{5, 0, 0, 0}}));
}

TEST(FileVersion, EveryDeliverableIsStamped) {
    auto info = readFixedFileInfo(QUELLON_STAMPED_LIBRARY);
    ASSERT_TRUE(info);
    EXPECT_EQ(FileVersion::of(*info).text(), QUELLON_FILE_VERSION);
    EXPECT_EQ(info->type, 2u);  // a library
}
