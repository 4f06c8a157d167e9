#pragma once
// The system registry: a hierarchical store of keys and typed values kept in
// one file. Key paths use backslashes ("HKEY_CLASSES_ROOT\\QApLib.HTable") and
// compare without regard to case, as do value names; the default value of a key
// has the empty name. Every change is atomic (a temporary file renamed over the
// old one) and serialised across processes by a lock file beside the store.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/text/casefold.h"

namespace quellon::registry {

using Bytes = std::vector<uint8_t>;
using Value = std::variant<std::string, uint32_t, Bytes>;

// A registry file that cannot be read, parsed or written. The message names the file.
struct RegistryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One key of the tree: values and subkeys, both ordered without regard to case.
struct Key {
    std::map<std::string, Value, text::ILess> values;
    std::map<std::string, Key, text::ILess> subkeys;
};

class Registry {
public:
    explicit Registry(std::filesystem::path file);

    // The registry of this process: QUELLON_REGISTRY when set, else "quellon.reg"
    // in the parent folder of the running program's folder (build/bin -> build/).
    static Registry& system();
    static std::filesystem::path defaultPath();

    const std::filesystem::path& path() const { return file_; }

    std::optional<Value> value(std::string_view key, std::string_view name) const;
    std::optional<std::string> text(std::string_view key, std::string_view name) const;
    std::optional<uint32_t> number(std::string_view key, std::string_view name) const;
    bool keyExists(std::string_view key) const;
    std::vector<std::string> subkeys(std::string_view key) const;
    std::vector<std::string> valueNames(std::string_view key) const;

    // Each writer takes the cross-process lock, rereads the file, changes it and
    // renames a new file over it; setValue creates missing keys on the way.
    void setValue(std::string_view key, std::string_view name, Value value);
    void deleteValue(std::string_view key, std::string_view name);
    void deleteKey(std::string_view key);  // with all its subkeys; no error when missing
    // Several changes as one atomic step.
    void update(const std::function<void(Key& root)>& change);

    // A copy of the whole tree as it is in the file now.
    Key snapshot() const;

private:
    std::shared_ptr<const Key> load() const;

    std::filesystem::path file_;
    struct Cache;
    std::shared_ptr<Cache> cache_;
};

// Walks a backslash path from root; nullptr when a part is missing.
const Key* findKey(const Key& root, std::string_view path);
Key& makeKey(Key& root, std::string_view path);

}  // namespace quellon::registry
