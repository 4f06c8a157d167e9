#pragma once
// A release and the files it requires, and the version file that holds them:
// little-endian integers and length-prefixed texts in the single-byte code
// page, with no header and no trailer:
//   name, RV1..RV4, count, then count times: path, FV1..FV4.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quellon::setup {

// A version file that ends early or holds an impossible length.
struct MalformedVersionFile : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct FileInfo {
    std::string targetDir;  // set by the checker, never stored
    std::string path;       // may hold <system>, <targetdir>, <commonfiles>
    int32_t fv[4] = {0, 0, 0, 0};
};

struct ReleaseInfo {
    std::string name;
    int32_t rv[4] = {0, 0, 0, 0};
    std::vector<FileInfo> entries;

    std::string store() const;
    // Replaces name and version and appends the entries read; on
    // MalformedVersionFile what was read before stays.
    void load(std::string_view bytes);
};

// The text encoding of the file, exposed for the tests of its edge cases.
void storeText(std::string& out, std::string_view utf8);

}  // namespace quellon::setup
