/*
 * Turns the server's configuration text into a ServerConfig and writes one back. The reader goes
 * line by line under the last section header seen, and throws with file name and line number at
 * the first line it cannot place. An application must be listed before its own section appears,
 * and the writer keeps that order. The writer fills a temporary file and renames it over the old
 * one, so a reader opens either the old text or the new. Neither applies the validity checks for
 * keys and display names: callers do that before writing.
 */
#include "outside/appserver/server_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/text/casefold.h"

namespace text = quellon::text;

namespace {

constexpr std::string_view appSectionPrefix = "Application:";

// Takes the name in any case or its digit, so "manual" and "2" both mean Manual. Anything else
// gives nullopt, which the reader reports as an error.
std::optional<StartupType> parseStartupType(std::string_view v) {
    if (text::iequals(v, "Automatic") || v == "1") return StartupType::Automatic;
    if (text::iequals(v, "Manual") || v == "2") return StartupType::Manual;
    if (text::iequals(v, "Disabled") || v == "3") return StartupType::Disabled;
    return std::nullopt;
}

// The names must stay ones that parseStartupType accepts, or a written file could not be read
// again.
const char* startupTypeName(StartupType t) {
    switch (t) {
        case StartupType::Automatic: return "Automatic";
        case StartupType::Manual: return "Manual";
        case StartupType::Disabled: return "Disabled";
    }
    return "Automatic";
}

// The reader splits at line ends and trims, so text with a line break or outer blanks would not
// come back as it was written. The bytes are compared unsigned because those of UTF-8 letters
// could be negative as plain char and count as control characters.
bool plainLine(std::string_view s) {
    if (s.empty() || text::trim(s).size() != s.size()) return false;
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

bool isValidApplicationKey(std::string_view key) {
    // A key "a=b" would be read back as the key "a", and brackets could turn the line into a
    // section header.
    if (!plainLine(key) || key.find_first_of("=[]") != std::string_view::npos) return false;
    // The reader skips lines that begin with either sign as comments. front() needs a key that is
    // not empty, which plainLine has made sure of.
    return key.front() != ';' && key.front() != '#';
}

bool isValidDisplayName(std::string_view name) { return plainLine(name); }

std::optional<StartupType> startupTypeOf(int value) {
    // The range is checked before the cast, so 0 or 4 gives nullopt and not a StartupType without
    // a name.
    if (value < 1 || value > 3) return std::nullopt;
    return static_cast<StartupType>(value);
}

ServerConfig readServerConfig(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read the configuration file " + file.string());
    ServerConfig config;
    std::string section, raw;
    int lineNo = 0;
    auto fail = [&](const std::string& why) {
        throw std::runtime_error(file.string() + ":" + std::to_string(lineNo) + ": " + why);
    };
    // The pointer leads into the vector, and a later push_back may move the elements, so it must
    // not be kept beyond the current line.
    auto find = [&](std::string_view key) -> ServerConfig::Application* {
        for (auto& a : config.applications)
            if (text::iequals(a.key, key)) return &a;
        return nullptr;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string_view line = text::trim(raw);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            // The name is not checked here: an unknown section is noticed only at the first
            // setting below it.
            section = std::string(line.substr(1, line.size() - 2));
            continue;
        }
        // Only the first sign splits, so a value may contain more of them: "a=b=c" gives the key
        // "a" and the value "b=c".
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) fail("expected name=value");
        std::string key(text::trim(line.substr(0, eq)));
        std::string value(text::trim(line.substr(eq + 1)));
        if (text::iequals(section, "Applications")) {
            if (find(key)) fail("the application " + key + " is listed twice");
            std::filesystem::path p(value);
            // Relative paths start at the configuration file's directory, not at the process's
            // working directory.
            if (p.is_relative()) p = file.parent_path() / p;
            // The key serves as display name, and the start is automatic, until the application's
            // own section says otherwise.
            config.applications.push_back({key, p, key, StartupType::Automatic});
        } else if (section.size() > appSectionPrefix.size() &&
                   text::iequals(std::string_view(section).substr(0, appSectionPrefix.size()), appSectionPrefix)) {
            ServerConfig::Application* app = find(section.substr(appSectionPrefix.size()));
            if (!app) fail("[" + section + "] names an application that [Applications] does not list");
            if (text::iequals(key, "DisplayName")) {
                app->displayName = value;
            } else if (text::iequals(key, "StartupType")) {
                auto t = parseStartupType(value);
                if (!t) fail("StartupType is Automatic, Manual or Disabled, not " + value);
                app->startupType = *t;
            } else {
                fail("unknown setting " + key);
            }
        } else if (text::iequals(section, "Server") && text::iequals(key, "ExpiryCheckSeconds")) {
            // atoi gives 0 for text that is no number, so "abc" and "0" both become 1 second.
            config.expiryCheckSeconds = std::max(1, std::atoi(value.c_str()));
        } else if (text::iequals(section, "Server") && text::iequals(key, "LoadDelayMs")) {
            config.loadDelayMs = std::max(0, std::atoi(value.c_str()));
        } else {
            fail("unknown setting " + key);
        }
    }
    return config;
}

// Writes the configuration anew from the struct, so comments in the old file are not carried over.
// Throws on failure, and the old file stays as it was until the rename.
void writeServerConfig(const std::filesystem::path& file, const ServerConfig& config) {
    std::ostringstream out;
    out << "[Applications]\n";
    for (const auto& a : config.applications) out << a.key << "=" << a.initFile.string() << "\n";
    for (const auto& a : config.applications) {
        out << "[" << appSectionPrefix << a.key << "]\n";
        out << "DisplayName=" << a.displayName << "\n";
        out << "StartupType=" << startupTypeName(a.startupType) << "\n";
    }
    out << "[Server]\nExpiryCheckSeconds=" << config.expiryCheckSeconds << "\nLoadDelayMs=" << config.loadDelayMs << "\n";
    const std::string content = out.str();

    std::filesystem::path temp = file;
    // The temporary file sits beside the target because rename cannot cross file systems; the
    // process id keeps two processes from sharing one.
    temp += ".new-" + std::to_string(::getpid());
    auto fail = [&](const std::string& what) {
        // The reason is copied before unlink, which may change errno.
        std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        throw std::runtime_error("cannot " + what + " " + file.string() + ": " + why);
    };
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail("write a new");
    struct stat old{};
    // The rename brings the new file's mode along, so the old permission bits are copied first.
    // Without an old file it stays at 0600.
    if (::stat(file.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
    size_t done = 0;
    while (done < content.size()) {
        // write may take less than asked: of 1000 bytes it may take 600, and the next round sends
        // 400 from offset 600. An interrupted call is simply repeated.
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            fail("write");
        }
        done += static_cast<size_t>(n);
    }
    // The content must reach the disk before the rename, or a crash could leave the real name on
    // an incomplete file.
    if (::fsync(fd) != 0) {
        ::close(fd);
        fail("flush");
    }
    ::close(fd);
    if (::rename(temp.c_str(), file.c_str()) != 0) fail("replace");
}
