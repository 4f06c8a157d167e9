// The registry store is one UTF-8 text file, meant to be readable and, with
// care, editable by hand:
//
//   QuellonRegistry 1
//
//   [HKEY_CLASSES_ROOT]
//
//   [HKEY_CLASSES_ROOT\QApLib.HTable]
//   @=text:"Table of the QAp library"
//   "CLSID"=text:"{0A1B2C3D-...}"
//   "Port"=dword:00000010
//   "Blob"=hex:01,ff
//
// - The first line is the header "QuellonRegistry 1"; the number is the format
//   version. A UTF-8 byte order mark before it is skipped.
// - "[path]" starts the block of one key; the path is the full backslash path
//   from the root. Every key gets a block, so keys without values survive.
//   Blocks come parents first, siblings ordered without regard to case. A key
//   may appear in several blocks; their values are merged.
// - Each line of a block is one value: a quoted name (or @ for the default
//   value, which has the empty name; "" is read as the same), "=", then
//     text:"..."   a string; \" \\ \n \r \t and \xHH escape quotes,
//                  backslashes and control characters, all other bytes
//                  (UTF-8 included) are written as they are
//     dword:HHHHHHHH  a 32-bit number in hexadecimal (1 to 8 digits on reading)
//     hex:HH,HH,...   bytes in hexadecimal, empty for no bytes
// - Blank lines and lines starting with ';' or '#' are ignored; lines may be
//   indented and may end in CR LF.
// - A value name may appear only once per key. Key names cannot be empty or
//   hold backslashes or control characters, and the root holds only keys.
//
// Readers and writers agree through "<file>.lock": writers hold an exclusive
// flock on it while they reread, change and replace the file; readers hold a
// shared one while reading. The data file itself is never written in place but
// replaced by renaming "<file>.tmp.<pid>" over it.
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace quellon::registry {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeader = "QuellonRegistry 1";

// ---------------------------------------------------------------- key paths

std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('\\', pos);
        if (end == std::string_view::npos) end = path.size();
        if (end > pos) parts.push_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

template <class K>
K* walk(K& root, std::string_view path) {
    K* key = &root;
    for (std::string_view part : splitPath(path)) {
        auto it = key->subkeys.find(part);
        if (it == key->subkeys.end()) return nullptr;
        key = &it->second;
    }
    return key;
}

std::vector<std::string_view> requireKeyPath(std::string_view path) {
    auto parts = splitPath(path);
    if (parts.empty()) throw std::invalid_argument("registry key path \"" + std::string(path) + "\" names no key");
    return parts;
}

bool sameTree(const Key& a, const Key& b) {
    if (a.values != b.values || a.subkeys.size() != b.subkeys.size()) return false;
    for (auto i = a.subkeys.begin(), j = b.subkeys.begin(); i != a.subkeys.end(); ++i, ++j) {
        // Exact comparison of names: a change of spelling alone is a change.
        if (i->first != j->first || !sameTree(i->second, j->second)) return false;
    }
    return true;
}

// ---------------------------------------------------------------- writing the text

constexpr char kHexDigits[] = "0123456789abcdef";

void appendQuoted(std::string& out, std::string_view s) {
    out.push_back('"');
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\x";
                    out.push_back(kHexDigits[c >> 4]);
                    out.push_back(kHexDigits[c & 15]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

void appendValue(std::string& out, const std::string& name, const Value& value) {
    if (name.empty())
        out.push_back('@');
    else
        appendQuoted(out, name);
    out.push_back('=');
    if (auto* s = std::get_if<std::string>(&value)) {
        out += "text:";
        appendQuoted(out, *s);
    } else if (auto* n = std::get_if<uint32_t>(&value)) {
        out += "dword:";
        for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHexDigits[(*n >> shift) & 15]);
    } else {
        out += "hex:";
        const Bytes& bytes = std::get<Bytes>(value);
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (i) out.push_back(',');
            out.push_back(kHexDigits[bytes[i] >> 4]);
            out.push_back(kHexDigits[bytes[i] & 15]);
        }
    }
    out.push_back('\n');
}

void checkKeyName(const std::string& name, const std::string& parent) {
    bool bad = name.empty();
    for (unsigned char c : name) bad = bad || c == '\\' || c < 0x20 || c == 0x7f;
    if (bad) {
        std::string where = parent.empty() ? "the root" : "\"" + parent + "\"";
        throw std::invalid_argument("registry key name \"" + name + "\" under " + where +
                                    " is empty or holds a backslash or control character");
    }
}

void appendKey(std::string& out, const std::string& path, const Key& key) {
    out += "\n[" + path + "]\n";
    for (const auto& [name, value] : key.values) appendValue(out, name, value);
    for (const auto& [name, sub] : key.subkeys) {
        checkKeyName(name, path);
        appendKey(out, path + "\\" + name, sub);
    }
}

// Throws std::invalid_argument for a tree the format cannot hold, before any
// file is touched.
std::string serialize(const Key& root) {
    if (!root.values.empty()) throw std::invalid_argument("registry values cannot be stored on the root");
    std::string out(kHeader);
    out.push_back('\n');
    for (const auto& [name, sub] : root.subkeys) {
        checkKeyName(name, "");
        appendKey(out, name, sub);
    }
    return out;
}

// ---------------------------------------------------------------- reading the text

class Parser {
public:
    Parser(std::string_view data, const fs::path& file) : data_(data), file_(file) {}

    Key parse() {
        Key root;
        Key* current = nullptr;
        if (data_.substr(0, 3) == "\xEF\xBB\xBF") data_.remove_prefix(3);
        bool header = false;
        while (nextLine()) {
            std::string_view line = text::trim(line_);
            if (!header) {
                if (line != kHeader) fail("the first line must be \"" + std::string(kHeader) + "\"");
                header = true;
                continue;
            }
            if (line.empty() || line[0] == ';' || line[0] == '#') continue;
            if (line[0] == '[') {
                if (line.back() != ']') fail("a key line must end with ']'");
                std::string_view path = line.substr(1, line.size() - 2);
                auto parts = splitPath(path);
                if (parts.empty()) fail("the key line names no key");
                // What the writer could not store again is refused here, or
                // every later change to the file would fail.
                for (std::string_view part : parts)
                    for (unsigned char c : part)
                        if (c < 0x20 || c == 0x7f) fail("a key name cannot hold control characters");
                current = &makeKey(root, path);
            } else if (line[0] == '"' || line[0] == '@') {
                if (!current) fail("a value comes before the first key");
                parseValue(line, *current);
            } else {
                fail("expected a key in [brackets], a value, or a comment");
            }
        }
        return root;
    }

private:
    // An empty file still yields one empty line, so it fails the header check.
    bool nextLine() {
        if (pos_ > data_.size() || (pos_ == data_.size() && lineNo_ > 0)) return false;
        size_t end = data_.find('\n', pos_);
        if (end == std::string_view::npos) end = data_.size();
        line_ = data_.substr(pos_, end - pos_);  // a CR before the LF goes with the trimming
        pos_ = end + 1;
        ++lineNo_;
        return true;
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw RegistryError(file_.string() + ":" + std::to_string(lineNo_) + ": " + what);
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads a quoted string at s[pos] (the opening quote), leaving pos after the closing one.
    std::string quoted(std::string_view s, size_t& pos) const {
        std::string out;
        ++pos;
        while (pos < s.size()) {
            char c = s[pos++];
            if (c == '"') return out;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (pos >= s.size()) break;
            char e = s[pos++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'x': {
                    int hi = pos < s.size() ? hexDigit(s[pos]) : -1;
                    int lo = pos + 1 < s.size() ? hexDigit(s[pos + 1]) : -1;
                    if (hi < 0 || lo < 0) fail("\\x must be followed by two hexadecimal digits");
                    out.push_back(static_cast<char>(hi * 16 + lo));
                    pos += 2;
                    break;
                }
                default: fail(std::string("unknown escape \\") + e);
            }
        }
        fail("a quoted string is not closed");
    }

    void parseValue(std::string_view line, Key& key) {
        size_t pos = 0;
        std::string name;
        if (line[0] == '@')
            pos = 1;
        else
            name = quoted(line, pos);
        std::string_view rest = text::trim(line.substr(pos));
        if (rest.empty() || rest[0] != '=') fail("expected '=' after the value name");
        rest = text::trim(rest.substr(1));
        size_t colon = rest.find(':');
        if (colon == std::string_view::npos) fail("expected text:, dword: or hex: after '='");
        std::string_view type = text::trim(rest.substr(0, colon));
        std::string_view payload = text::trim(rest.substr(colon + 1));

        Value value;
        if (text::iequals(type, "text")) {
            if (payload.empty() || payload[0] != '"') fail("a text value must be quoted");
            size_t p = 0;
            std::string s = quoted(payload, p);
            if (p != payload.size()) fail("unexpected characters after the closing quote");
            value = std::move(s);
        } else if (text::iequals(type, "dword")) {
            if (payload.empty() || payload.size() > 8) fail("a dword needs 1 to 8 hexadecimal digits");
            uint32_t n = 0;
            for (char c : payload) {
                int d = hexDigit(c);
                if (d < 0) fail("a dword needs 1 to 8 hexadecimal digits");
                n = n << 4 | static_cast<uint32_t>(d);
            }
            value = n;
        } else if (text::iequals(type, "hex")) {
            Bytes bytes;
            size_t p = 0;
            while (p < payload.size()) {
                size_t comma = payload.find(',', p);
                std::string_view byte = text::trim(payload.substr(p, comma == std::string_view::npos ? comma : comma - p));
                if (byte.size() != 2 || hexDigit(byte[0]) < 0 || hexDigit(byte[1]) < 0)
                    fail("hex bytes are two hexadecimal digits each, separated by commas");
                bytes.push_back(static_cast<uint8_t>(hexDigit(byte[0]) * 16 + hexDigit(byte[1])));
                if (comma == std::string_view::npos) break;
                p = comma + 1;
                if (p == payload.size()) fail("hex bytes end with a comma");
            }
            value = std::move(bytes);
        } else {
            fail("unknown value type \"" + std::string(type) + "\"; expected text, dword or hex");
        }
        if (!key.values.emplace(std::move(name), std::move(value)).second)
            fail("the value is given twice in this key (names ignore case)");
    }

    std::string_view data_;
    const fs::path& file_;
    std::string_view line_;
    size_t pos_ = 0;
    size_t lineNo_ = 0;
};

// ---------------------------------------------------------------- files and locks

[[noreturn]] void failIo(const fs::path& file, const std::string& what, int err) {
    throw RegistryError(file.string() + ": " + what + ": " + std::strerror(err));
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// The identity of one version of the file. Versions are never changed in
// place, only replaced, and the cache keeps the version it parsed open, so
// the inode number cannot be handed to a newer version while it is cached.
// Size and mtime catch edits made in place by hand.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const FileId&) const = default;
};

FileId idOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

fs::path lockPathOf(const fs::path& file) { return fs::path(file.string() + ".lock"); }

// Holds an flock on "<file>.lock" for its lifetime. A reader that cannot open
// or lock it (read-only installation) reads anyway: replacement by rename
// already guarantees it sees one whole version.
class FileLock {
public:
    FileLock(const fs::path& file, bool exclusive) {
        fs::path lock = lockPathOf(file);
        fd_ = Fd(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
        if (!fd_) fd_ = Fd(::open(lock.c_str(), O_RDONLY | O_CLOEXEC));  // flock needs no write access
        if (!fd_) {
            if (exclusive) failIo(lock, "cannot open the lock file", errno);
            return;
        }
        while (::flock(fd_.get(), exclusive ? LOCK_EX : LOCK_SH) != 0) {
            if (errno == EINTR) continue;
            if (exclusive) failIo(lock, "cannot lock", errno);
            fd_.reset();
            return;
        }
    }

private:
    Fd fd_;
};

struct Stored {
    Key tree;
    bool exists = false;
    Fd fd;  // open on the version read
    FileId id;
    mode_t mode = 0;
};

// Reads and parses the file as it is now; the caller holds the lock.
Stored readStored(const fs::path& file) {
    Stored out;
    out.fd = Fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!out.fd) {
        if (errno == ENOENT) return out;
        failIo(file, "cannot open", errno);
    }
    struct stat st;
    if (::fstat(out.fd.get(), &st) != 0) failIo(file, "cannot read", errno);
    std::string data;
    data.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(out.fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failIo(file, "cannot read", errno);
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    out.tree = Parser(data, file).parse();
    out.exists = true;
    out.id = idOf(st);
    out.mode = st.st_mode & 07777;
    return out;
}

void writeAll(int fd, std::string_view data, const fs::path& file) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failIo(file, "cannot write", errno);
        data.remove_prefix(static_cast<size_t>(n));
    }
}

void syncFolder(const fs::path& file) {
    fs::path dir = file.parent_path();
    Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());  // best effort: the rename itself is already atomic
}

const std::shared_ptr<const Key>& emptyTree() {
    static const std::shared_ptr<const Key> empty = std::make_shared<const Key>();
    return empty;
}

}  // namespace

// ---------------------------------------------------------------- tree walking

const Key* findKey(const Key& root, std::string_view path) { return walk(root, path); }

Key& makeKey(Key& root, std::string_view path) {
    Key* key = &root;
    for (std::string_view part : splitPath(path)) {
        auto it = key->subkeys.find(part);
        if (it == key->subkeys.end()) it = key->subkeys.emplace(std::string(part), Key{}).first;
        key = &it->second;
    }
    return *key;
}

// ---------------------------------------------------------------- Registry

struct Registry::Cache {
    std::mutex mutex;  // guards tree, id and held; never held while waiting for the file lock
    std::shared_ptr<const Key> tree;
    FileId id;
    Fd held;
    std::mutex loadMutex;  // one thread parses a changed file, the others wait for its result

    std::shared_ptr<const Key> lookup(const FileId& current) {
        std::lock_guard lock(mutex);
        if (tree && id == current) return tree;
        return nullptr;
    }
    void store(std::shared_ptr<const Key> t, const FileId& i, Fd fd) {
        std::lock_guard lock(mutex);
        tree = std::move(t);
        id = i;
        held = std::move(fd);
    }
};

Registry::Registry(fs::path file) : file_(std::move(file)), cache_(std::make_shared<Cache>()) {}

fs::path Registry::defaultPath() {
    if (const char* env = std::getenv("QUELLON_REGISTRY"); env && *env) return fs::path(env).lexically_normal();
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        throw RegistryError("cannot find the running program in /proc/self/exe (" + ec.message() +
                            "); set QUELLON_REGISTRY to the registry file");
    return (exe.parent_path() / ".." / "quellon.reg").lexically_normal();
}

Registry& Registry::system() {
    static std::mutex mutex;
    // Never destroyed: objects torn down at exit may still look classes up.
    static auto* instances = new std::map<fs::path, std::unique_ptr<Registry>>();
    fs::path path = defaultPath();
    std::lock_guard lock(mutex);
    auto& slot = (*instances)[path];
    if (!slot) slot = std::make_unique<Registry>(path);
    return *slot;
}

std::shared_ptr<const Key> Registry::load() const {
    struct stat st;
    if (::stat(file_.c_str(), &st) != 0) {
        if (errno != ENOENT) failIo(file_, "cannot read", errno);
        cache_->store(nullptr, {}, Fd());
        return emptyTree();
    }
    if (auto tree = cache_->lookup(idOf(st))) return tree;

    std::lock_guard loading(cache_->loadMutex);
    if (auto tree = cache_->lookup(idOf(st))) return tree;  // another thread loaded it meanwhile
    Stored stored;
    {
        FileLock lock(file_, false);
        stored = readStored(file_);
    }
    if (!stored.exists) return emptyTree();  // removed since the stat
    auto tree = std::make_shared<const Key>(std::move(stored.tree));
    cache_->store(tree, stored.id, std::move(stored.fd));
    return tree;
}

std::optional<Value> Registry::value(std::string_view key, std::string_view name) const {
    auto root = load();
    const Key* k = findKey(*root, key);
    if (!k) return std::nullopt;
    auto it = k->values.find(name);
    if (it == k->values.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> Registry::text(std::string_view key, std::string_view name) const {
    auto v = value(key, name);
    if (!v || !std::holds_alternative<std::string>(*v)) return std::nullopt;
    return std::get<std::string>(std::move(*v));
}

std::optional<uint32_t> Registry::number(std::string_view key, std::string_view name) const {
    auto v = value(key, name);
    if (!v || !std::holds_alternative<uint32_t>(*v)) return std::nullopt;
    return std::get<uint32_t>(*v);
}

bool Registry::keyExists(std::string_view key) const { return findKey(*load(), key) != nullptr; }

std::vector<std::string> Registry::subkeys(std::string_view key) const {
    std::vector<std::string> names;
    auto root = load();
    if (const Key* k = findKey(*root, key))
        for (const auto& entry : k->subkeys) names.push_back(entry.first);
    return names;
}

std::vector<std::string> Registry::valueNames(std::string_view key) const {
    std::vector<std::string> names;
    auto root = load();
    if (const Key* k = findKey(*root, key))
        for (const auto& entry : k->values) names.push_back(entry.first);
    return names;
}

Key Registry::snapshot() const { return *load(); }

void Registry::setValue(std::string_view key, std::string_view name, Value value) {
    requireKeyPath(key);
    update([&](Key& root) { makeKey(root, key).values[std::string(name)] = std::move(value); });
}

void Registry::deleteValue(std::string_view key, std::string_view name) {
    update([&](Key& root) {
        if (Key* k = walk(root, key)) {
            auto it = k->values.find(name);
            if (it != k->values.end()) k->values.erase(it);
        }
    });
}

void Registry::deleteKey(std::string_view key) {
    auto parts = requireKeyPath(key);
    update([&](Key& root) {
        Key* parent = &root;
        for (size_t i = 0; parent && i + 1 < parts.size(); ++i) {
            auto it = parent->subkeys.find(parts[i]);
            parent = it == parent->subkeys.end() ? nullptr : &it->second;
        }
        if (!parent) return;
        auto it = parent->subkeys.find(parts.back());
        if (it != parent->subkeys.end()) parent->subkeys.erase(it);
    });
}

void Registry::update(const std::function<void(Key& root)>& change) {
    if (fs::path dir = file_.parent_path(); !dir.empty()) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) throw RegistryError(dir.string() + ": cannot create the registry folder: " + ec.message());
    }
    FileLock lock(file_, true);
    // Always from the file: another process may have written since our cache was filled.
    Stored stored = readStored(file_);
    Key tree = stored.tree;
    change(tree);
    if (sameTree(tree, stored.tree)) return;  // nothing to write; a missing file stays missing
    std::string data = serialize(tree);

    fs::path tmp(file_.string() + ".tmp." + std::to_string(::getpid()));
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) failIo(tmp, "cannot create", errno);
    struct stat st;
    try {
        if (stored.exists && ::fchmod(fd.get(), stored.mode) != 0) failIo(tmp, "cannot set permissions", errno);
        writeAll(fd.get(), data, tmp);
        if (::fsync(fd.get()) != 0) failIo(tmp, "cannot write", errno);
        if (::fstat(fd.get(), &st) != 0) failIo(tmp, "cannot read back", errno);
        if (::rename(tmp.c_str(), file_.c_str()) != 0) failIo(file_, "cannot replace with " + tmp.string(), errno);
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    syncFolder(file_);
    cache_->store(std::make_shared<const Key>(std::move(tree)), idOf(st), std::move(fd));
}

}  // namespace quellon::registry
