/*
 * Locates the user's socket folders and derives socket names from keys. The environment is read at
 * each call, so a changed setting takes effect at once. Folders are made and checked parent first,
 * and a failed check throws.
 */
#include "platform/rpc/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/automation/error.h"
#include "platform/text/casefold.h"

namespace quellon::rpc {
namespace {

void ensurePrivateDir(const std::filesystem::path& dir) {
    // An existing folder is no failure here; the checks below decide whether it will do.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw AutomationError(E_ACCESSDENIED, "Cannot create the runtime folder " + dir.string() + ": " + std::strerror(errno));
    struct stat st{};
    // lstat reports on a link itself, not its target, so a path naming a link is refused. The mode
    // test below refuses any group or other bit: 0750 & 077 leaves 050.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw AutomationError(E_ACCESSDENIED, "The runtime folder " + dir.string() + " is not a folder");
    // Anyone else who can enter the folder could connect to our objects.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        throw AutomationError(E_ACCESSDENIED, "The runtime folder " + dir.string() +
                                                  " must belong to this user and be closed to others (mode 0700)");
}

}  // namespace

std::filesystem::path runtimeDirPath() {
    if (const char* q = std::getenv("QUELLON_RUNTIME_DIR"); q && *q) return q;
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) return std::filesystem::path(x) / "quellon";
    return "/tmp/quellon-" + std::to_string(::geteuid());
}

bool isRuntimeDir(const std::filesystem::path& dir) { return dir == runtimeDirPath(); }

std::filesystem::path runtimeDir() {
    std::filesystem::path dir = runtimeDirPath();
    // mkdir makes one level only, so missing parents of an explicit setting come first; an error
    // dropped here surfaces when ensurePrivateDir cannot make the folder.
    if (std::getenv("QUELLON_RUNTIME_DIR") && dir.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(dir.parent_path(), ec);
    }
    ensurePrivateDir(dir);
    return dir;
}

std::filesystem::path runtimeSubdir(std::string_view name) {
    std::filesystem::path dir = runtimeDir() / name;
    ensurePrivateDir(dir);
    return dir;
}

std::string socketNameFor(std::string_view key) {
    // FNV-1a over the folded key: short enough for a socket address under any sane folder.
    std::string folded = text::foldCase(key);
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : folded) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // 16 hex digits and the terminator; zero padding keeps every name the same length.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

}  // namespace quellon::rpc

namespace quellon::rpc {
std::filesystem::path classSocketPath(std::string_view clsid) {
    // Creates and checks both folder levels, but the socket itself need not exist.
    return runtimeSubdir("class") / (socketNameFor(clsid) + ".sock");
}
}  // namespace quellon::rpc
