/*
 * Reads a release's version text line by line and either rewrites it with a higher build number or
 * turns it into a stored release record. Both paths read the whole file, split its second line at
 * commas and hand the finished text to replaceFile with a ".tmp" sibling of the target. Building
 * also looks up the version of each listed file that exists on this machine.
 */
#include "setup/versions/version_input.h"

#include <filesystem>

#include "platform/os/file_version.h"
#include "platform/os/paths.h"
#include "setup/common/c_text.h"
#include "setup/common/file_text.h"
#include "setup/versions/release_info.h"

namespace quellon::setup {
namespace {

struct Line2 {
    // Views into the caller's line, so that line must outlive them.
    std::string_view field[4];
};

// Only the first three commas separate: the fourth field may hold more.
Line2 splitVersionLine(std::string_view line) {
    Line2 out;
    for (int i = 0; i < 3; ++i) {
        size_t comma = line.find(',');
        if (comma == std::string_view::npos) {
            // With too few commas the remainder lands here and later fields stay empty: "5,0"
            // gives "5", "0", "", "".
            out.field[i] = line;
            return out;
        }
        out.field[i] = line.substr(0, comma);
        line.remove_prefix(comma + 1);
    }
    out.field[3] = line;
    return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

const std::string& lineAt(const std::vector<std::string>& lines, size_t i) {
    // Static, so the returned reference, and views taken from it, stay valid when the line is
    // absent.
    static const std::string empty;
    return i < lines.size() ? lines[i] : empty;
}

}  // namespace

std::string nextField(std::string_view& rest) {
    while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == '"') {
        rest.remove_prefix(1);
        size_t close = rest.find('"');
        // Without a closing quote, close is npos and the field takes all that is left.
        std::string field(rest.substr(0, close));
        rest = close == std::string_view::npos ? std::string_view() : rest.substr(close + 1);
        return field;
    }
    size_t space = rest.find(' ');
    std::string field(rest.substr(0, space));
    // The space stays in rest; the next call skips it. From `a.dll "x y"` the calls yield `a.dll`,
    // then `x y`.
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space);
    return field;
}

int bumpBuildNumber(const std::string& inputPath) {
    const std::filesystem::path input = os::localPath(inputPath);
    auto text = readWholeFile(input);
    if (!text) return errno;
    const auto lines = textLines(*text);
    std::string out = lineAt(lines, 0) + "\r\n";
    Line2 v = splitVersionLine(lineAt(lines, 1));
    // Only the third field is reparsed; the others are copied as text, so "5,0,17,2" becomes
    // "5,0,18,2".
    out += std::string(v.field[0]) + ',' + std::string(v.field[1]) + ',' +
           std::to_string(int64_t(readDecimal(v.field[2])) + 1) + ',' + std::string(v.field[3]) + "\r\n";
    out += lineAt(lines, 2) + "\r\n";
    // Starts after the three lines written above, which come out blank if the input was shorter.
    for (size_t i = 3; i < lines.size(); ++i) out += lines[i] + "\r\n";
    std::filesystem::path temporary = input;
    temporary += ".tmp";
    return replaceFile(input, temporary, out);
}

BuildResult buildVersionFile(const std::string& inputPath, const std::string& outputPath) {
    BuildResult result;
    auto text = readWholeFile(os::localPath(inputPath));
    if (!text) {
        result.error = errno;
        return result;
    }
    const auto lines = textLines(*text);
    ReleaseInfo release;
    release.name = lineAt(lines, 0);
    Line2 v = splitVersionLine(lineAt(lines, 1));
    for (int i = 0; i < 4; ++i) release.rv[i] = readDecimal(v.field[i]);
    for (size_t i = 3; i < lines.size(); ++i) {
        std::string_view rest = lines[i];
        std::string source = nextField(rest);
        std::string stored = nextField(rest);
        // With an error code exists() does not throw; a failed check counts as missing.
        std::error_code ec;
        const std::filesystem::path local = os::localPath(source);
        if (source.empty() || !std::filesystem::exists(local, ec)) {
            // A missing source is reported but leaves error alone, and the release is still stored
            // without that entry. Blank lines are skipped silently.
            if (!source.empty()) result.missing += (result.missing.empty() ? "" : "; ") + source;
            continue;
        }
        FileInfo entry;
        entry.path = std::move(stored);
        os::FileVersion version = os::fileVersion(local);
        for (int p = 0; p < 4; ++p) entry.fv[p] = version.parts[size_t(p)];
        release.entries.push_back(std::move(entry));
    }
    const std::filesystem::path output = os::localPath(outputPath);
    std::filesystem::path temporary = output;
    temporary += ".tmp";
    result.error = replaceFile(output, temporary, release.store());
    return result;
}

}  // namespace quellon::setup
