// libFuzzer target for the registry file: any bytes as the file read into a
// tree or give RegistryError; a tree read writes back (through a change that
// adds a key) as a file that reads into the same tree with that key; a change
// to a file that cannot be read is refused and leaves the file as it was.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "platform/registry/registry.h"

using namespace quellon::registry;
namespace fs = std::filesystem;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool sameKey(const Key& a, const Key& b) {
    if (a.values.size() != b.values.size() || a.subkeys.size() != b.subkeys.size()) return false;
    for (auto i = a.values.begin(), j = b.values.begin(); i != a.values.end(); ++i, ++j)
        if (i->first != j->first || i->second != j->second) return false;
    for (auto i = a.subkeys.begin(), j = b.subkeys.begin(); i != a.subkeys.end(); ++i, ++j)
        if (i->first != j->first || !sameKey(i->second, j->second)) return false;
    return true;
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const fs::path& folder() {
    static const fs::path dir = [] {
        fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path d = base / ("registry-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

constexpr const char* kAdded = "HKEY_FUZZ_ADDED";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path file = folder() / "quellon.reg";
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

    Key first;
    try {
        first = Registry(file).snapshot();
    } catch (const RegistryError&) {
        try {
            Registry(file).setValue(kAdded, "v", uint32_t{1});
            std::abort();  // a change to an unreadable file must not succeed
        } catch (const RegistryError&) {
        }
        check(readAll(file) == bytes);
        return 0;
    }
    if (first.subkeys.count(kAdded)) return 0;
    Registry(file).update([](Key& root) { root.subkeys[kAdded]; });
    Key second = Registry(file).snapshot();
    check(second.subkeys.erase(kAdded) == 1);
    check(sameKey(first, second));
    return 0;
}
