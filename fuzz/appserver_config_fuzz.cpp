// libFuzzer target for the application server's files: the same text as an
// application's initialization file (read, or refused with the file and
// line) and as the server's own configuration file, which, when it reads,
// writes back as a file that reads into the same configuration.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <unistd.h>

#include "outside/appserver/init_file.h"
#include "outside/appserver/server_config.h"

namespace fs = std::filesystem;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

const fs::path& folder() {
    static const fs::path dir = [] {
        fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path d = base / ("appserver-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

bool same(const ServerConfig& a, const ServerConfig& b) {
    if (a.applications.size() != b.applications.size() || a.expiryCheckSeconds != b.expiryCheckSeconds ||
        a.loadDelayMs != b.loadDelayMs)
        return false;
    for (size_t i = 0; i < a.applications.size(); ++i) {
        const auto &x = a.applications[i], &y = b.applications[i];
        if (x.key != y.key || x.initFile != y.initFile || x.displayName != y.displayName || x.startupType != y.startupType)
            return false;
    }
    return true;
}

void checkInitFile(std::string_view text) {
    InitFile f;
    try {
        f = parseInitFile(text, "app.ini");
    } catch (const std::runtime_error& e) {
        check(std::string_view(e.what()).starts_with("app.ini:"));
        return;
    }
    for (const GlobalObjectBlock& b : f.objects) check(!b.name.empty() && !b.progId.empty());
}

void checkServerConfig(std::string_view text) {
    const fs::path file = folder() / "appserver.conf";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    ServerConfig first;
    try {
        first = readServerConfig(file);
    } catch (const std::runtime_error&) {
        return;
    }
    for (const auto& a : first.applications) {
        if (!isValidApplicationKey(a.key) || !isValidDisplayName(a.displayName)) return;
    }
    writeServerConfig(file, first);
    check(same(first, readServerConfig(file)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    checkInitFile(text);
    checkServerConfig(text);
    return 0;
}
