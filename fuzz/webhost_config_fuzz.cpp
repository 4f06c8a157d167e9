// libFuzzer target for the web host's configuration file: any text reads into
// a configuration or gives ConfigError naming the line. What reads keeps the
// file's promises: URL prefixes in their normal form, limits in range,
// redirect targets and content types without blanks or control characters.
// Any text as a URL prefix normalises to "" or to a form that stays itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "outside/webhost/config.h"

using namespace quellon::webhost;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void checkPrefix(std::string_view url) {
    std::string n = normalizeUrlPrefix(url);
    if (n.empty()) return;
    check(n.front() == '/' && normalizeUrlPrefix(n) == n);
    check(n == "/" || n.back() != '/');
    check(n.find("//") == std::string::npos && n.find("/../") == std::string::npos && !n.ends_with("/..") &&
          n.find("/./") == std::string::npos && !n.ends_with("/."));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    checkPrefix(text);
    Config c;
    try {
        c = parseConfig(text, "/srv/site");
    } catch (const ConfigError& e) {
        check(*e.what() != '\0');
        return 0;
    }
    check(c.limits.headerBytes >= 256 && c.limits.callTimeout.count() > 0);
    for (const auto& e : c.extensions) check(normalizeUrlPrefix(e.url) == e.url && !e.library.empty());
    for (const auto& v : c.virtualDirectories) check(normalizeUrlPrefix(v.url) == v.url && !v.folder.empty());
    for (const auto& r : c.redirects) {
        check(!r.to.empty());
        for (unsigned char ch : r.to) check(ch > 0x20 && ch != 0x7f);
    }
    for (const auto& [ext, type] : c.contentTypes) {
        check(ext.size() >= 2 && ext.front() == '.' && !type.empty());
        for (unsigned char ch : type) check(ch >= 0x20 && ch != 0x7f);
    }
    return 0;
}
