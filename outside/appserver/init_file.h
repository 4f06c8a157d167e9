#pragma once
// An application's initialization file as the application server reads it:
// the init values (every key line and marker line, in file order, for the
// sessions and the service objects), the [Objects] blocks and the [Session]
// settings.
#include <filesystem>
#include <string>
#include <vector>

struct GlobalObjectBlock {
    std::string name;
    std::string progId;
    std::string param1;
    std::string param2;
    std::string description;
};

struct InitFile {
    std::vector<std::string> initValues;
    std::vector<GlobalObjectBlock> objects;

    // The value of a key line (without regard to case), "" when absent.
    std::string value(std::string_view key) const;
    int number(std::string_view key, int fallback) const;
};

// Fails with std::runtime_error naming the file and line for a file that
// cannot be read or a block that is not closed.
InitFile readInitFile(const std::filesystem::path& file);
InitFile parseInitFile(std::string_view text, const std::string& fileName);
