// libFuzzer target for the installer's inputs: the same bytes as an installer
// package (read, or refused with PackageError saying why; every table
// row has a field per column), as a version file (read, or refused with
// MalformedVersionFile; what reads stores as bytes that read back the same)
// and as the lines of a version input text, whose fields are taken one by one.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "outside/installer/package.h"
#include "setup/versions/release_info.h"
#include "setup/versions/version_input.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void checkPackage(std::string_view text) {
    using namespace quellon::installer_host;
    Package p;
    try {
        p = parsePackage(text, "/pkg");
    } catch (const PackageError& e) {
        check(*e.what() != '\0');
        return;
    }
    for (const auto& [name, table] : p.tables)
        for (const auto& row : table.rows) check(row.size() == table.columns.size());
}

bool same(const quellon::setup::ReleaseInfo& a, const quellon::setup::ReleaseInfo& b) {
    if (a.name != b.name || a.entries.size() != b.entries.size()) return false;
    for (int i = 0; i < 4; ++i)
        if (a.rv[i] != b.rv[i]) return false;
    for (size_t e = 0; e < a.entries.size(); ++e) {
        if (a.entries[e].path != b.entries[e].path) return false;
        for (int i = 0; i < 4; ++i)
            if (a.entries[e].fv[i] != b.entries[e].fv[i]) return false;
    }
    return true;
}

void checkVersionFile(std::string_view bytes) {
    using namespace quellon::setup;
    ReleaseInfo first;
    try {
        first.load(bytes);
    } catch (const MalformedVersionFile&) {
        return;
    }
    std::string stored = first.store();
    ReleaseInfo second;
    second.load(stored);
    check(same(first, second));
    check(second.store() == stored);
}

void checkVersionInput(std::string_view text) {
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view rest = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        while (!rest.empty()) {
            size_t before = rest.size();
            quellon::setup::nextField(rest);
            check(rest.size() < before);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    checkPackage(text);
    checkVersionFile(text);
    checkVersionInput(text);
    return 0;
}
