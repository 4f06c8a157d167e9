// A file's properties: what is read, and the texts of a file that cannot be.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/ui/file_properties.h"

using namespace quellon::ui;
namespace fs = std::filesystem;

TEST(FileProperties, SizeDateAndVersionOrWhyNot) {
    fs::path dir = fs::temp_directory_path() / ("file-props-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "plain.txt") << "12345";
    auto r = readFileProperties((dir / "plain.txt").string());
    ASSERT_TRUE(r.properties);
    EXPECT_EQ(r.properties->size, 5u);
    EXPECT_EQ(r.properties->date.size(), 19u);
    EXPECT_EQ(r.properties->version, "");  // no stamped version in a text file

    EXPECT_EQ(readFileProperties((dir / "missing.so").string()).error, "The specified file was not found.");
    EXPECT_EQ(readFileProperties((dir / "no" / "missing.so").string()).error, "The specified path was not found.");
    EXPECT_FALSE(readFileProperties((dir / "no" / "missing.so").string()).properties);
    fs::remove_all(dir);
}
