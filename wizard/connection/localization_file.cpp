/*
 * Finds an entry's raw text by its key, then cuts that text into values. The two steps chain
 * through empty strings: a missing entry comes back empty, and the split turns it into an empty
 * list.
 */
#include "wizard/connection/localization_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace quellon::wizard {

std::string readStxEntry(const std::string& fileName, const std::string& key, std::string& error) {
    if (key.empty() || fileName.empty()) return {};
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        error = "Cannot read the file '" + fileName + "': " + std::strerror(errno);
        return {};
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
    }
    if (in.bad()) error = "Cannot read the file '" + fileName + "'";
    return {};
}

std::vector<std::string> stxValues(const std::string& entry, size_t count) {
    if (entry.empty()) return {};
    std::vector<std::string> parts;
    const std::string rest = entry.substr(1);
    size_t start = 0;
    for (;;) {
        const size_t comma = rest.find(',', start);
        // At the last value `comma` is npos, so the count is huge and substr simply stops at the
        // end of the text.
        parts.push_back(rest.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (parts.size() != count) return {};
    return parts;
}

}  // namespace quellon::wizard
