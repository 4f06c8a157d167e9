/*
 * Finds the file a path means when its case may differ from the disk's. A path that does not exist
 * as written is walked part by part from its root, or from "." when relative, and the result
 * carries the names found on disk.
 */
#include "setup/versions/found_path.h"

#include "platform/text/casefold.h"

namespace quellon::setup {

std::optional<std::filesystem::path> foundPath(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(path, ec)) return path;
    fs::path found = path.is_absolute() ? path.root_path() : fs::path(".");
    for (const fs::path& part : path.relative_path()) {
        fs::path exact = found / part;
        // The exact spelling wins over other entries that differ only in case.
        if (fs::exists(exact, ec)) {
            found = std::move(exact);
            continue;
        }
        bool matched = false;
        // Errors go to ec, so a directory that cannot be read counts as no match instead of
        // throwing.
        for (fs::directory_iterator it(found, ec), end; !ec && it != end; it.increment(ec)) {
            if (text::iequals(it->path().filename().string(), part.string())) {
                found = it->path();
                matched = true;
                break;
            }
        }
        if (!matched) return std::nullopt;
    }
    return found;
}

}  // namespace quellon::setup
