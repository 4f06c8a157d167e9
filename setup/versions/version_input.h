#pragma once
// The version input text of a release and the version file built from it:
//   line 1  the release name
//   line 2  the release version, four comma-separated fields; the third is the build number
//   line 3  free text (a heading)
//   line 4… source path and stored path: the file on this machine whose
//           version is taken, and the text stored as the entry's path
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace quellon::setup {

// One field of a file line: blanks skipped, then a quoted text or a run up to
// the next space; `rest` moves past it.
std::string nextField(std::string_view& rest);

// Raises the build number of line 2 by one in place (a new file renamed
// over the input). 0 or the errno of the failing step.
int bumpBuildNumber(const std::string& inputPath);

struct BuildResult {
    int error = 0;        // errno of the failing step, 0 when the version file was written
    std::string missing;  // source paths that do not exist, joined by "; "
};
// Writes the version file from the version input text (a new file renamed over the output).
BuildResult buildVersionFile(const std::string& inputPath, const std::string& outputPath);

}  // namespace quellon::setup
