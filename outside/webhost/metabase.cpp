/*
 * Keeps the keys and values of virtual directories as entries in the web host's configuration
 * file. Handles live only in memory and stand for full key paths; an operation joins handle and
 * path, checks the directory's name, then locks the file, reads it into lines, edits them and
 * writes the whole file back. The object's mutex is taken first and held throughout, so it guards
 * the handle table, while the file lock keeps other processes that use the same lock out between
 * read and write. Checks that need no file come before the lock.
 */
#include "outside/webhost/metabase.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/os/paths.h"
#include "platform/text/casefold.h"

namespace quellon::webhost {
namespace {

using namespace metabase;
using text::iequals;

// Keys are matched against this without regard to case.
constexpr std::string_view kSiteRoot = "/lm/w3svc/1/root";
// An entry here or in the key types makes a directory's key exist; an access entry alone does not.
// In all three sections the entry is named by the directory's URL, such as /shop.
constexpr const char* kFolders = "VirtualDirectories";
constexpr const char* kKeyTypes = "VirtualDirectoryKeys";
constexpr const char* kAccess = "VirtualDirectoryAccess";

// A path below a key: one leading and one trailing "/" dropped; inner
// empty segments stay, for the name check to refuse.
std::string_view trimmedPath(std::string_view path) {
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

// The virtual directory's name of a key below the site root, "" otherwise.
std::string nameOf(const std::string& key) {
    // The length check comes first because it makes the index of the "/" valid and leaves at least
    // one character for the name. "/LM/W3SVC/1/Root/shop" gives "shop"; "/lm/w3svc/1/rootshop"
    // fails at the separator.
    if (key.size() <= kSiteRoot.size() + 1 || !iequals(std::string_view(key).substr(0, kSiteRoot.size()), kSiteRoot) ||
        key[kSiteRoot.size()] != '/')
        return "";
    return key.substr(kSiteRoot.size() + 1);
}

// These keys have no entry of their own in the file, so openKey asks only that the file exists.
bool isKeyAboveDirectories(const std::string& key) {
    for (std::string_view k : {std::string_view("/"), std::string_view("/lm"), std::string_view("/lm/w3svc"),
                               std::string_view("/lm/w3svc/1"), kSiteRoot})
        if (iequals(key, k)) return true;
    return false;
}

bool hasLineBreaking(std::string_view text) {
    // The bytes must be unsigned: as negative chars, the bytes of UTF-8 text would count as below
    // 0x20 and be refused.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// The configuration file as lines, edited in place.
struct ConfigText {
    std::vector<std::string> lines;

    static std::string sectionOf(std::string_view line) {
        std::string_view t = text::trim(line);
        if (t.size() < 2 || t.front() != '[' || t.back() != ']') return {};
        return std::string(text::trim(t.substr(1, t.size() - 2)));
    }
    // The URL of an entry line, "" for other lines.
    static std::string_view keyOf(std::string_view line) {
        std::string_view t = text::trim(line);
        if (t.empty() || t.front() == '#' || t.front() == ';' || t.front() == '[') return {};
        size_t eq = t.find('=');
        return eq == std::string_view::npos ? std::string_view() : text::trim(t.substr(0, eq));
    }
    // Calls f(index) for every entry line of `url` in `section`.
    template <class F>
    void forEntries(std::string_view section, std::string_view url, F f) {
        // A section may appear several times, and an entry may be repeated: each match is
        // reported. f gets an index into lines, so it must not insert or erase while the walk
        // runs.
        std::string current;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (auto s = sectionOf(lines[i]); !s.empty()) {
                current = s;
                continue;
            }
            if (iequals(current, section) && iequals(keyOf(lines[i]), url)) f(i);
        }
    }
    bool has(std::string_view section, std::string_view url) {
        bool found = false;
        forEntries(section, url, [&](size_t) { found = true; });
        return found;
    }
    bool remove(std::string_view section, std::string_view url) {
        std::vector<size_t> at;
        forEntries(section, url, [&](size_t i) { at.push_back(i); });
        // Erases from the back so that the indexes still to come stay right: with matches at 3 and
        // 7, erasing 3 first would move the other to 6.
        for (auto it = at.rbegin(); it != at.rend(); ++it) lines.erase(lines.begin() + long(*it));
        return !at.empty();
    }
    // The store's own sections go again when their last entry went.
    void dropIfEmpty(std::string_view section) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (!iequals(sectionOf(lines[i]), section)) continue;
            size_t end = i + 1;
            while (end < lines.size() && sectionOf(lines[end]).empty()) {
                // Anything but blank lines keeps the section, a comment included.
                if (!text::trim(lines[end]).empty()) return;
                ++end;
            }
            size_t begin = i;
            if (begin > 0 && text::trim(lines[begin - 1]).empty()) --begin;
            lines.erase(lines.begin() + long(begin), lines.begin() + long(end == lines.size() ? end : i + 1));
            return;
        }
    }
    // One line for the URL in the section, after the section's last entry.
    void set(std::string_view section, std::string_view url, std::string_view value) {
        // Removing first leaves one line for the URL even if it had several; a changed entry
        // therefore moves to the end of the section.
        remove(section, url);
        std::string line = std::string(url) + " =" + (value.empty() ? "" : " " + std::string(value));
        std::optional<size_t> at;
        bool inside = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (auto s = sectionOf(lines[i]); !s.empty()) {
                if (inside) break;
                inside = iequals(s, section);
                // A section with nothing in it takes the line directly below its header.
                if (inside) at = i + 1;
            } else if (inside && !text::trim(lines[i]).empty()) {
                // Blank lines do not move the place, so the new line lands before the gap to the
                // next section. For "[S]", "/a = 1", "", "[T]" it is inserted at index 2.
                at = i + 1;
            }
        }
        if (at) {
            lines.insert(lines.begin() + long(*at), line);
            return;
        }
        // No such section yet: it is added at the end, set off by one blank line.
        if (!lines.empty() && !text::trim(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(line);
    }
};

// Holds the file lock for its lifetime, so one object must span the read, the edit and the write;
// otherwise another process's change in between would be lost.
class LockedConfig {
public:
    explicit LockedConfig(const std::filesystem::path& file) : file_(file) {
        // The lock is on a file of its own because write replaces the configuration file: a lock
        // on that would stay with the replaced file, and a newcomer would lock the new one at
        // once.
        std::string lockPath = file.string() + ".lock";
        lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // Waits until the present holder lets go.
        if (lockFd_ >= 0) ::flock(lockFd_, LOCK_EX);
    }
    ~LockedConfig() {
        if (lockFd_ >= 0) ::close(lockFd_);  // closing drops the lock
    }
    bool read(ConfigText& config) {
        std::ifstream in(file_, std::ios::binary);
        if (!in) return false;
        std::string line;
        while (std::getline(in, line)) config.lines.push_back(line);
        return true;
    }
    bool write(const ConfigText& config) {
        std::string text;
        for (const auto& line : config.lines) text += line + "\n";
        // Written beside the target so that the rename stays within one directory and replaces the
        // file in one step: a reader finds the old text or the new, not half of it.
        std::string temporary = file_.string() + ".new";
        {
            // The inner block closes the stream before the rename.
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            if (!(out << text) || !out.flush()) return false;
        }
        if (std::rename(temporary.c_str(), file_.c_str()) != 0) {
            std::remove(temporary.c_str());
            return false;
        }
        return true;
    }

private:
    std::filesystem::path file_;
    int lockFd_ = -1;
};

constexpr int32_t kWriteFailed = hresultOf(29);  // ERROR_WRITE_FAULT

}  // namespace

const ClassInfo& Metabase::staticClassInfo() {
    static const ClassInfo info =
        ClassInfo::of<Metabase>("Quellon.Metabase", kAdminBaseClassId, "Web host configuration store");
    return info;
}

Metabase::Metabase() : file_(defaultConfigFile()) {}
Metabase::Metabase(std::filesystem::path configFile) : file_(std::move(configFile)) {}

std::filesystem::path Metabase::defaultConfigFile() {
    // A variable set to nothing counts as unset. The fallback is relative to the working
    // directory.
    if (const char* f = std::getenv("QUELLON_WEBHOST_CONFIG"); f && *f) return f;
    return "webhost.conf";
}

std::string Metabase::checkedName(std::string_view name) {
    if (name.empty()) return "";
    size_t pos = 0;
    // The bound includes name.size() so that a trailing "/" is seen as an empty last segment:
    // "shop/img" passes, "shop/" and "shop//img" do not.
    while (pos <= name.size()) {
        size_t end = name.find('/', pos);
        if (end == std::string_view::npos) end = name.size();
        std::string_view seg = name.substr(pos, end - pos);
        if (seg.empty() || seg == "." || seg == "..") return "";
        // The name becomes part of a configuration line, where a control character could break the
        // line and "=" would end the URL early in keyOf. Blanks are refused too.
        for (unsigned char c : seg)
            if (c < 0x21 || c == 0x7F || c == '\\' || c == '?' || c == '#' || c == '=' || c == ';' || c == '%' ||
                c == '[' || c == ']')
                return "";
        pos = end + 1;
    }
    return std::string(name);
}

// Fails only for an unknown handle; whether the key exists is for the caller to find out. A handle
// on "/lm/w3svc/1/root" with the path "shop/" gives "/lm/w3svc/1/root/shop".
bool Metabase::resolve(Handle key, std::string_view path, std::string& full) {
    std::string base;
    if (key != kMasterRootHandle) {
        auto it = handles_.find(key);
        if (it == handles_.end()) return false;
        base = it->second;
    }
    std::string_view below = trimmedPath(path);
    full = below.empty() ? (base.empty() ? "/" : base) : base + "/" + std::string(below);
    return true;
}

int32_t Metabase::openKey(Handle parent, std::string_view path, uint32_t, uint32_t, Handle& key) {
    key = 0;
    std::lock_guard guard(mutex_);
    std::string full;
    if (!resolve(parent, path, full)) return kInvalidHandle;
    if (!isKeyAboveDirectories(full)) {
        std::string name = checkedName(nameOf(full));
        if (name.empty()) return kPathNotFound;
        LockedConfig locked(file_);
        ConfigText config;
        if (!locked.read(config)) return kPathNotFound;
        if (!config.has(kFolders, "/" + name) && !config.has(kKeyTypes, "/" + name)) return kPathNotFound;
    } else if (!std::filesystem::exists(file_)) {
        return kPathNotFound;
    }
    // Two opens of the same key get separate handles, each closed on its own. A handle stores just
    // the path, so it outlives the deletion of its key, and later operations look in the file
    // again.
    key = next_++;
    handles_[key] = full;
    return 0;
}

int32_t Metabase::addKey(Handle key, std::string_view path) {
    std::lock_guard guard(mutex_);
    std::string full;
    if (!resolve(key, path, full)) return kInvalidHandle;
    std::string name = checkedName(nameOf(full));
    if (name.empty()) return kInvalidArgument;
    LockedConfig locked(file_);
    ConfigText config;
    if (!locked.read(config)) return kPathNotFound;
    const std::string url = "/" + name;
    if (config.has(kFolders, url) || config.has(kKeyTypes, url)) return kDuplicateName;
    // The empty type entry is what makes the key exist until setData gives it a folder.
    config.set(kKeyTypes, url, "");
    return locked.write(config) ? 0 : kWriteFailed;
}

int32_t Metabase::deleteKey(Handle key, std::string_view path) {
    std::lock_guard guard(mutex_);
    std::string full;
    if (!resolve(key, path, full)) return kInvalidHandle;
    std::string name = checkedName(nameOf(full));
    if (name.empty()) return kPathNotFound;
    LockedConfig locked(file_);
    ConfigText config;
    if (!locked.read(config)) return kPathNotFound;
    const std::string url = "/" + name;
    bool found = config.remove(kFolders, url);
    // remove stands before the "||" so that it runs even when an earlier section already had the
    // entry.
    found = config.remove(kKeyTypes, url) || found;
    found = config.remove(kAccess, url) || found;
    if (!found) return kPathNotFound;
    // Only these two sections are dropped when empty; the folders' section keeps its header.
    config.dropIfEmpty(kKeyTypes);
    config.dropIfEmpty(kAccess);
    return locked.write(config) ? 0 : kWriteFailed;
}

int32_t Metabase::setData(Handle key, std::string_view path, const DataItem& item) {
    std::lock_guard guard(mutex_);
    std::string full;
    if (!resolve(key, path, full)) return kInvalidHandle;
    std::string name = checkedName(nameOf(full));
    if (name.empty()) return kPathNotFound;
    const std::string url = "/" + name;
    // Each pointer is null when the item holds the other type, which the cases below refuse.
    const std::string* textValue = std::get_if<std::string>(&item.value);
    const uint32_t* numberValue = std::get_if<uint32_t>(&item.value);
    std::string line;
    const char* section = nullptr;
    switch (item.identifier) {
        case kVrPath:
            // A line break in the value would become further lines of the file, even a new
            // section. An empty path is refused, while an empty key type is allowed.
            if (!textValue || textValue->empty() || hasLineBreaking(*textValue)) return kInvalidArgument;
            section = kFolders;
            line = os::localPath(*textValue).string();
            break;
        case kKeyType:
            if (!textValue || hasLineBreaking(*textValue)) return kInvalidArgument;
            section = kKeyTypes;
            line = *textValue;
            break;
        case kAccessPerm:
            if (!numberValue) return kInvalidArgument;
            section = kAccess;
            line = std::to_string(*numberValue);
            break;
        default:
            return 0;  // kept by no web host: nothing to write
    }
    LockedConfig locked(file_);
    ConfigText config;
    if (!locked.read(config)) return kPathNotFound;
    // Data goes only to a key that exists, so addKey must come before the first setData on a new
    // directory.
    if (!config.has(kFolders, url) && !config.has(kKeyTypes, url)) return kPathNotFound;
    config.set(section, url, line);
    return locked.write(config) ? 0 : kWriteFailed;
}

int32_t Metabase::closeKey(Handle key) {
    std::lock_guard guard(mutex_);
    // Closing a handle a second time reports kInvalidHandle, as the first close erased it.
    return handles_.erase(key) ? 0 : kInvalidHandle;
}

}  // namespace quellon::webhost
