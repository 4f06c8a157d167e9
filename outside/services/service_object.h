#pragma once
// What the four application service objects share: the way the application
// server configures them (init values, then "name|param1;param2"), the
// placing of data paths on this machine, and cheap change detection of the
// files they serve from.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/automation/classinfo.h"
#include "platform/text/casefold.h"

namespace quellon::services {

namespace fs = std::filesystem;

struct ServiceSettings {
    std::vector<std::string> lines;  // the init values in their order, as given
    std::unordered_map<std::string, std::string, text::IHash, text::IEqual> values;
    std::string name, param1, param2;
    bool initialised = false;

    std::string value(std::string_view key) const;
    // A whole number, or nullopt when absent or not a number ("1500.5" reads 1500).
    std::optional<int64_t> number(std::string_view key) const;
    // A data path ("<QLAppPath>\Logs\a.log", "C:\App\x", "Logs\a.log") as a path
    // of this machine: "<Name>" placeholders take the init value Name, and a
    // relative path lies under the folder of the init value baseKey. nullopt
    // when the path is empty, names an unknown placeholder, or is relative
    // without a base.
    std::optional<fs::path> localFile(std::string_view dataPath, std::string_view baseKey = "QLAppPath") const;
    // The same with relative paths under the given folder.
    std::optional<fs::path> localFileUnder(std::string_view dataPath, const std::optional<fs::path>& base) const;
    // The folder of an init value that holds a path (QLAppPath, WebPath).
    std::optional<fs::path> folderOf(std::string_view key) const;
};

// Splits "name|param1;param2" (a text without "|" is all parameters).
void parseInitText(std::string_view text, ServiceSettings& into);
// Fills lines and values from an array of "name=value" texts; false when
// the variant is neither Empty nor a one-dimensional array.
bool parseInitValues(const Variant& initValues, ServiceSettings& into);

// Identifies one version of a file: any rewrite changes the modification
// time (nanoseconds), the size, or the inode (a file renamed over it).
// File systems stamp times from a coarse clock, so two writes within one
// tick can share a time: a stamp taken that soon after the last change is
// "recent" and proves nothing, and the file must be read again.
struct FileStamp {
    int64_t mtimeNs = 0;
    int64_t size = 0;
    uint64_t inode = 0;
    bool recent = false;
    friend bool operator==(const FileStamp& a, const FileStamp& b) {
        return a.mtimeNs == b.mtimeNs && a.size == b.size && a.inode == b.inode;
    }
};
// Whether a file with the stamp old is surely still the same as now.
inline bool unchanged(const std::optional<FileStamp>& old, const std::optional<FileStamp>& now) {
    return old == now && !(old && old->recent);
}
// nullopt unless the path is a regular file (or with folder set, a folder).
std::optional<FileStamp> stampOf(const fs::path& file, bool folder = false);
// The whole file, a leading UTF-8 byte order mark dropped.
std::optional<std::string> readTextFile(const fs::path& file);

// How long a cached file is trusted before it is looked at again, from the
// init value FileCheckInterval in milliseconds (0: at every call).
std::chrono::milliseconds checkIntervalOf(const ServiceSettings& s);
int64_t clockMillis();  // quellon::os::now() in milliseconds, so tests can move it

// What a manager answers from: one immutable snapshot of what it read from
// its files, which a lookup reads without a lock while it is fresh (the check
// interval has not passed since the last look at the files), and which the
// manager replaces whole under its own lock after a look, a reload, a
// Refresh or a release. A snapshot handed out stays as it was.
template <class T>
class FileSnapshot {
public:
    // The snapshot while it is fresh at now; null when a look is due or there is none.
    std::shared_ptr<const T> fresh(int64_t now) const {
        return due(now) ? nullptr : current_.load(std::memory_order_acquire);
    }
    bool due(int64_t now) const {
        const int64_t at = checkedAt_.load(std::memory_order_relaxed);
        return now < at || now - at >= intervalMs_.load(std::memory_order_relaxed);
    }
    // Under the manager's lock.
    std::shared_ptr<const T> current() const { return current_.load(std::memory_order_relaxed); }
    void looked(int64_t now) { checkedAt_.store(now, std::memory_order_relaxed); }
    void replace(std::shared_ptr<const T> next) { current_.store(std::move(next), std::memory_order_release); }
    void setInterval(std::chrono::milliseconds interval) {
        intervalMs_.store(interval.count(), std::memory_order_relaxed);
    }

private:
    std::atomic<std::shared_ptr<const T>> current_;
    std::atomic<int64_t> checkedAt_{0};
    std::atomic<int64_t> intervalMs_{1000};
};

// The service members of every service object. SetInitValues keeps the
// values for Init; Init (and a later SetInitValues or Refresh) applies them
// through configure. Quit and KillGlobalObjects release files and caches; the
// object stays usable and takes them up again on the next call.
class ServiceObject : public Object {
public:
    bool SetInitValues(const Variant& initValues);
    bool Init(const std::string& initText, const Variant& logManager);
    bool SetGlobalObjects(const Variant& globalObjects);
    bool Refresh(std::optional<std::string> ignored);
    bool Quit();
    bool KillGlobalObjects();

    // The settings applied last (a copy, for tests and diagnostics).
    ServiceSettings settings() const;

protected:
    // Called under the configuration lock; false when the object cannot serve.
    virtual bool configure(const ServiceSettings& s) = 0;
    virtual void releaseResources() = 0;

    template <class T>
    static ClassBuilder<T> withServiceMembers(ClassBuilder<T>&& b) {
        using M1 = bool (T::*)(const Variant&);
        using M2 = bool (T::*)(const std::string&, const Variant&);
        using M3 = bool (T::*)(std::optional<std::string>);
        using M0 = bool (T::*)();
        // The ids follow the log manager's slots, where WriteLogLine must be 2.
        return std::move(b)
            .outMethod("Init", 1, static_cast<M2>(&ServiceObject::Init))
            .outMethod("Refresh", 4, static_cast<M3>(&ServiceObject::Refresh))
            .outMethod("Quit", 5, static_cast<M0>(&ServiceObject::Quit))
            .outMethod("SetInitValues", 6, static_cast<M1>(&ServiceObject::SetInitValues))
            .outMethod("SetGlobalObjects", 7, static_cast<M1>(&ServiceObject::SetGlobalObjects))
            .outMethod("KillGlobalObjects", 8, static_cast<M0>(&ServiceObject::KillGlobalObjects))
            .threading("Free");
    }

private:
    mutable std::mutex configMutex_;
    ServiceSettings settings_;
};

}  // namespace quellon::services
