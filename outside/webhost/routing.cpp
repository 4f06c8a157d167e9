/*
 * Maps a decoded URL path to a redirect, an extension or a file on disk, and picks the content
 * type of that file. The Router copies what it needs from the configuration once and is then only
 * read, through const methods. route tries redirects first, then extensions, then the virtual
 * directory with the longest matching URL, whose remaining path goes to resolveStatic. translate
 * shares the directory choice and the segment rules but does not touch the disk.
 */
#include "outside/webhost/routing.h"

#include "platform/text/casefold.h"

namespace quellon::webhost {
namespace fs = std::filesystem;
using text::iequals;

namespace {

// Whether path lies under the URL prefix (a whole segment, case ignored, as
// URLs were on the system this host stands in for).
bool underPrefix(std::string_view path, std::string_view prefix) {
    // The root needs its own case: the general test below would look for a "/" at position 1 and
    // so miss "/a".
    if (prefix == "/") return !path.empty() && path.front() == '/';
    if (path.size() < prefix.size() || !iequals(path.substr(0, prefix.size()), prefix)) return false;
    // The prefix must end at a segment: "/app" covers "/app" and "/app/x" but not "/apple".
    return path.size() == prefix.size() || path[prefix.size()] == '/';
}

// Splits a relative path into its segments; false for a segment that could
// climb or that reads as a Windows separator.
bool segments(std::string_view rel, std::vector<std::string_view>& out) {
    size_t pos = 0;
    while (pos <= rel.size()) {
        size_t end = rel.find('/', pos);
        if (end == std::string_view::npos) end = rel.size();
        std::string_view seg = rel.substr(pos, end - pos);
        pos = end + 1;
        // Doubled slashes and "." vanish, so "/a//./b" gives "a" and "b". The segments are views
        // into rel and must not outlive it.
        if (seg.empty() || seg == ".") continue;
        if (seg == ".." || seg.find('\\') != std::string_view::npos) return false;
        out.push_back(seg);
    }
    return true;
}

// Keys are lower case with the dot, the form in which contentType looks them up.
const std::map<std::string, std::string>& defaultTypes() {
    static const std::map<std::string, std::string> types{
        {".html", "text/html"},         {".htm", "text/html"},         {".css", "text/css"},
        {".js", "text/javascript"},     {".mjs", "text/javascript"},   {".json", "application/json"},
        {".txt", "text/plain"},         {".csv", "text/csv"},          {".xml", "text/xml"},
        {".gif", "image/gif"},          {".png", "image/png"},         {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},        {".ico", "image/x-icon"},      {".svg", "image/svg+xml"},
        {".webp", "image/webp"},        {".bmp", "image/bmp"},         {".pdf", "application/pdf"},
        {".zip", "application/zip"},    {".woff", "font/woff"},        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},           {".wasm", "application/wasm"}, {".doc", "application/msword"},
        {".xls", "application/vnd.ms-excel"},
    };
    return types;
}

}  // namespace

// canonicalRoot must itself be canonical, since the inside test compares it as text with a
// canonical path.
Route resolveStatic(const fs::path& canonicalRoot, std::string_view relative) {
    Route r;
    std::vector<std::string_view> segs;
    if (!segments(relative, segs)) {
        r.kind = Route::Forbidden;
        return r;
    }
    if (segs.empty()) return r;  // the folder itself: no listings
    fs::path p = canonicalRoot;
    // A segment holds no "/", so it cannot be an absolute path, which the operator would put in
    // place of p.
    for (auto s : segs) p /= fs::path(std::string(s));
    std::error_code ec;
    // Resolves symbolic links and fails for a missing file, which leaves the route at NotFound.
    fs::path canon = fs::canonical(p, ec);
    if (ec) return r;
    const std::string& root = canonicalRoot.native();
    const std::string& got = canon.native();
    // The byte after the root must be a separator: with the root "/srv/www", "/srv/www2/x" has the
    // same first 8 characters but a "2" next. Only the root "/" already ends in one.
    bool inside = got.size() > root.size() && got.compare(0, root.size(), root) == 0 &&
                  (root.back() == '/' || got[root.size()] == '/');
    if (!inside) {
        r.kind = Route::Forbidden;
        return r;
    }
    if (!fs::is_regular_file(canon, ec)) return r;
    // A path that ends in "/" or "/." names a folder (the segments above drop
    // that ending), so a file there is not found, as open() would answer.
    std::string_view last = relative.substr(relative.rfind('/') + 1);
    // Without a "/" in relative, rfind gives npos and npos + 1 wraps to 0, so the whole path is
    // the last segment.
    if (last.empty() || last == ".") return r;
    r.kind = Route::Static;
    r.file = std::move(canon);
    return r;
}

Router::Router(const Config& config, std::vector<std::string>* warnings)
    : redirects_(config.redirects), contentTypes_(defaultTypes()) {
    for (const auto& e : config.extensions) extensionUrls_.push_back(e.url);
    for (size_t i = 0; i < config.virtualDirectories.size(); ++i) {
        const auto& d = config.virtualDirectories[i];
        std::error_code ec;
        fs::path root = fs::canonical(d.folder, ec);
        if (ec || !fs::is_directory(root, ec)) {
            if (warnings) warnings->push_back("virtual directory " + d.url + ": no folder " + d.folder.string());
            // The skipped URL is unknown from here on, so its paths fall to a shorter matching
            // directory if there is one.
            continue;
        }
        auto access = config.directoryAccess.find(d.url);
        // Bit 1 is the read permission; a directory without an access entry is readable.
        dirs_.push_back({d.url, root, access == config.directoryAccess.end() || (access->second & 1) != 0});
        // Skipped folders shift the positions: if the first of two is missing, dirs_[0] is the
        // second and dirIndex_[0] is 1.
        dirIndex_.push_back(i);
    }
    // Configured types replace the defaults of the same key.
    for (const auto& [ext, type] : config.contentTypes) contentTypes_[ext] = type;
}

// The pointer goes into dirs_, which does not change after construction. Of two URLs of equal
// length the first stays.
const Router::Dir* Router::longestDir(std::string_view decodedPath) const {
    const Dir* best = nullptr;
    for (const auto& d : dirs_)
        if (underPrefix(decodedPath, d.url) && (!best || d.url.size() > best->url.size())) best = &d;
    return best;
}

Route Router::route(std::string_view decodedPath) const {
    Route r;
    // A redirect needs the whole path to match: "/old" does not redirect "/old/x".
    for (size_t i = 0; i < redirects_.size(); ++i)
        if (iequals(decodedPath, redirects_[i].from)) {
            r.kind = Route::Redirect;
            r.index = i;
            return r;
        }
    // The first matching extension wins, not the longest, so the configured order decides between
    // nested URLs.
    for (size_t i = 0; i < extensionUrls_.size(); ++i)
        if (underPrefix(decodedPath, extensionUrls_[i])) {
            r.kind = Route::Extension;
            r.index = i;
            r.pathInfo = std::string(decodedPath.substr(extensionUrls_[i].size()));
            return r;
        }
    if (const Dir* d = longestDir(decodedPath)) {
        if (!d->readable) {
            r.kind = Route::Forbidden;
            r.index = dirIndex_[size_t(d - dirs_.data())];
            return r;
        }
        // "/docs/a.txt" under "/docs" leaves "/a.txt"; the leading slash is an empty segment and
        // is dropped later.
        std::string_view rel = d->url == "/" ? decodedPath : decodedPath.substr(d->url.size());
        r = resolveStatic(d->root, rel);
        // Set after the call, because resolveStatic's result replaces the whole route.
        r.index = dirIndex_[size_t(d - dirs_.data())];
    }
    return r;
}

// Only the last extension counts: "a.tar.gz" is looked up as ".gz". For a linked file it is that
// of the link's target, as route gives canonical paths.
std::string Router::contentType(const fs::path& file) const {
    std::string ext = text::toLower(file.extension().string());
    auto it = contentTypes_.find(ext);
    return it == contentTypes_.end() ? "application/octet-stream" : it->second;
}

// Unlike route, this ignores the read permission, answers the root for the folder itself and
// leaves links unresolved, so the result does not show that a file exists or lies inside the
// folder.
std::string Router::translate(std::string_view decodedPath) const {
    const Dir* d = longestDir(decodedPath);
    if (!d) return "";
    std::vector<std::string_view> segs;
    if (!segments(d->url == "/" ? decodedPath : decodedPath.substr(d->url.size()), segs)) return "";
    fs::path p = d->root;
    for (auto s : segs) p /= fs::path(std::string(s));
    return p.string();
}

}  // namespace quellon::webhost
