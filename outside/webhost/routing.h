#pragma once
// Which of the configured things a URL path reaches: a redirect, an
// extension, a static file of a virtual directory, or nothing. Static paths are
// resolved to real files whose canonical form lies inside the folder's
// canonical form, so neither ".." nor a symbolic link leads out of it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "outside/webhost/config.h"

namespace quellon::webhost {

struct Route {
    enum Kind { NotFound, Forbidden, Redirect, Extension, Static } kind = NotFound;
    size_t index = 0;              // into the configuration's redirects, extensions or virtual directories
    std::string pathInfo;          // Extension: the decoded path after the extension's URL
    std::filesystem::path file;    // Static: the canonical file
};

class Router {
public:
    // Folders that do not exist are left out, each with a line in warnings.
    explicit Router(const Config& config, std::vector<std::string>* warnings = nullptr);

    Route route(std::string_view decodedPath) const;
    std::string contentType(const std::filesystem::path& file) const;
    // A decoded URL path as a file path under the virtual directories, without
    // looking at the disk; "" when no folder maps it or it holds "..".
    std::string translate(std::string_view decodedPath) const;

private:
    struct Dir {
        std::string url;
        std::filesystem::path root;  // canonical
        bool readable = true;        // access permissions given without the read bit: forbidden
    };
    const Dir* longestDir(std::string_view decodedPath) const;

    std::vector<Redirect> redirects_;
    std::vector<std::string> extensionUrls_;
    std::vector<Dir> dirs_;
    std::vector<size_t> dirIndex_;  // dirs_[i] is the configuration's virtualDirectories[dirIndex_[i]]
    std::map<std::string, std::string> contentTypes_;
};

// The file a path relative to root names, if it is a regular file inside root.
Route resolveStatic(const std::filesystem::path& canonicalRoot, std::string_view relative);

}  // namespace quellon::webhost
