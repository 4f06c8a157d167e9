/*
 * Turns the texts the application server passes in into settings, and resolves paths, stamps and
 * file contents for the derived services. SetInitValues fills the named values and Init the name
 * and two parameters; once Init has run, both of them and Refresh apply the settings through the
 * derived class's configure. These calls and Quit hold one configuration mutex throughout, so
 * configure and releaseResources must not call back into a member that locks it. Quit leaves the
 * settings alone, so a later Refresh can configure again.
 */
#include "outside/services/service_object.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include "platform/os/clock.h"
#include "platform/os/paths.h"

namespace quellon::services {

std::string ServiceSettings::value(std::string_view key) const {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
}

std::optional<int64_t> ServiceSettings::number(std::string_view key) const {
    std::string v(text::trim(value(key)));
    int64_t n = 0;
    // Parsing stops at the first character that does not fit a whole number, and a value too large
    // for 64 bits sets ec, so it reads as absent rather than clipped.
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end == v.data()) return std::nullopt;
    return n;
}

std::optional<fs::path> ServiceSettings::folderOf(std::string_view key) const {
    std::string v = value(key);
    if (text::trim(v).empty()) return std::nullopt;
    fs::path p = os::localPath(text::trim(v));
    // A relative folder has nothing to lie under, so it counts as not set.
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

std::optional<fs::path> ServiceSettings::localFile(std::string_view dataPath, std::string_view baseKey) const {
    return localFileUnder(dataPath, folderOf(baseKey));
}

std::optional<fs::path> ServiceSettings::localFileUnder(std::string_view dataPath,
                                                        const std::optional<fs::path>& base) const {
    std::string p;
    // In "<QLAppPath>\Logs\a.log" the brackets are at 0 and 10, so the key is the 9 characters
    // from 1 and the scan goes on at 11. Inserted values are not scanned again, so a "<" inside
    // one stays as text.
    for (size_t i = 0; i < dataPath.size();) {
        size_t open = dataPath.find('<', i);
        if (open == std::string_view::npos) {
            p.append(dataPath.substr(i));
            break;
        }
        size_t close = dataPath.find('>', open);
        if (close == std::string_view::npos) return std::nullopt;
        auto it = values.find(dataPath.substr(open + 1, close - open - 1));
        if (it == values.end() || text::trim(it->second).empty()) return std::nullopt;
        p.append(dataPath.substr(i, open - i));
        p.append(text::trim(it->second));
        i = close + 1;
    }
    std::string_view t = text::trim(p);
    if (t.empty()) return std::nullopt;
    fs::path local = os::localPath(t);
    if (local.is_absolute()) return local.lexically_normal();
    if (!base) return std::nullopt;
    return (*base / local).lexically_normal();
}

// For "A|b;c;d" the name is "A", param1 "b" and param2 "c"; whatever follows the second ";" is
// dropped. The name is cleared first, so a text without "|" leaves none from an earlier call.
void parseInitText(std::string_view text, ServiceSettings& into) {
    std::string_view params = text;
    into.name.clear();
    if (size_t bar = text.find('|'); bar != std::string_view::npos) {
        into.name = std::string(text::trim(text.substr(0, bar)));
        params = text.substr(bar + 1);
    }
    size_t semi = params.find(';');
    into.param1 = std::string(text::trim(params.substr(0, semi)));
    std::string_view rest = semi == std::string_view::npos ? std::string_view() : params.substr(semi + 1);
    into.param2 = std::string(text::trim(rest.substr(0, rest.find(';'))));
}

bool parseInitValues(const Variant& initValues, ServiceSettings& into) {
    const Variant& v = initValues.deref();
    into.lines.clear();
    into.values.clear();
    if (v.isEmpty()) return true;
    if (!v.isArray() || v.array().dims() != 1) return false;
    const SafeArray& a = v.array();
    for (int32_t i = a.lbound(); i <= a.ubound(); ++i) {
        std::string line = a.at(i).toText();
        size_t eq = line.find('=');
        if (eq != std::string::npos) {
            // A repeated name keeps its last value.
            into.values[std::string(text::trim(std::string_view(line).substr(0, eq)))] =
                std::string(text::trim(std::string_view(line).substr(eq + 1)));
        }
        // A line without "=" gets no entry in values but is kept here in its place, which markers
        // such as "{ExChange}" rely on.
        into.lines.push_back(std::move(line));
    }
    return true;
}

std::optional<FileStamp> stampOf(const fs::path& file, bool folder) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !(folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))) return std::nullopt;
    FileStamp stamp{static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                    static_cast<int64_t>(st.st_size), static_cast<uint64_t>(st.st_ino)};
    // Against the file system's own time, not the process clock that tests move.
    int64_t realNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    // With a change at 10.0 s, a look at 11.5 s is recent and one at 12.0 s is not. A modification
    // time in the future gives a negative difference and counts as recent too.
    stamp.recent = realNs - stamp.mtimeNs < 2'000'000'000;
    return stamp;
}

std::optional<std::string> readTextFile(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            ::close(fd);
            // An error midway discards what was read, so the caller gets the whole file or
            // nothing.
            return std::nullopt;
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (data.starts_with("\xEF\xBB\xBF")) data.erase(0, 3);
    return data;
}

std::chrono::milliseconds checkIntervalOf(const ServiceSettings& s) {
    int64_t ms = s.number("FileCheckInterval").value_or(1000);
    return std::chrono::milliseconds(ms < 0 ? 0 : ms);
}

int64_t clockMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(os::now().time_since_epoch()).count();
}

bool ServiceObject::SetInitValues(const Variant& initValues) {
    std::lock_guard lock(configMutex_);
    // The parser clears lines and values before it checks the type, so it works on a copy: a
    // refused argument leaves the current settings as they were.
    ServiceSettings next = settings_;
    if (!parseInitValues(initValues, next))
        throw AutomationError(E_INVALIDARG, "SetInitValues expects a one-dimensional array of \"name=value\" texts");
    settings_ = std::move(next);
    // Before Init the values are only stored, and the answer is true.
    return settings_.initialised ? configure(settings_) : true;
}

bool ServiceObject::Init(const std::string& initText, const Variant&) {
    // The log manager argument is not kept: the stand-ins never write into
    // the application's log, and holding it could keep a cycle of objects alive.
    std::lock_guard lock(configMutex_);
    parseInitText(initText, settings_);
    settings_.initialised = true;
    return configure(settings_);
}

bool ServiceObject::SetGlobalObjects(const Variant&) {
    // Not kept: the global objects table holds this object itself.
    return true;
}

bool ServiceObject::Refresh(std::optional<std::string>) {
    std::lock_guard lock(configMutex_);
    releaseResources();
    return settings_.initialised ? configure(settings_) : true;
}

bool ServiceObject::Quit() {
    std::lock_guard lock(configMutex_);
    releaseResources();
    return true;
}

// Takes no lock itself: Quit locks configMutex_, which is not recursive.
bool ServiceObject::KillGlobalObjects() { return Quit(); }

ServiceSettings ServiceObject::settings() const {
    std::lock_guard lock(configMutex_);
    return settings_;
}

}  // namespace quellon::services
