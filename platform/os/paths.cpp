/*
 * Turns paths as data writes them into paths of this machine, with a folder per drive letter, and
 * fills in placeholders.
 */
#include "platform/os/paths.h"

#include <cctype>
#include <cstdlib>

namespace quellon::os {

std::filesystem::path driveRoot() {
    // Set but empty counts as not set.
    if (const char* r = std::getenv("QUELLON_DRIVE_ROOT"); r && *r) return r;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local/share/quellon/drives";
}

std::filesystem::path localPath(std::string_view dataPath) {
    std::string p(dataPath);
    for (char& c : p)
        if (c == '\\') c = '/';
    if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
        std::string drive(1, static_cast<char>(std::tolower(static_cast<unsigned char>(p[0]))));
        // The leading slashes must go: joined with an absolute path, the drive's folder would be
        // dropped.
        std::string rest = p.substr(2);
        while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
        return driveRoot() / drive / rest;
    }
    return std::filesystem::path(p);
}

std::string expandPlaceholder(std::string_view text, std::string_view placeholder, std::string_view value) {
    std::string out(text);
    size_t at = 0;
    while ((at = out.find(placeholder, at)) != std::string::npos) {
        out.replace(at, placeholder.size(), value);
        // Goes on behind the inserted value, so a value that holds the placeholder is not expanded
        // again.
        at += value.size();
    }
    return out;
}

}  // namespace quellon::os
