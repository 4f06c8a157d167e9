/*
 * Turns the configuration text into a Config, stopping at the first fault with a ConfigError.
 * loadConfig reads the file and hands its text to parseConfig, which walks it line by line,
 * remembers the current section and passes each name and value to that section's branch. The
 * [Server] names go on to parseServerKey, whose small parsers check ranges and report through
 * fail, so the line number travels down through them all. Settings that no line names keep the
 * defaults of Config and Limits, and URL keys pass through normalizeUrlPrefix before they are
 * stored or accepted.
 */
#include "outside/webhost/config.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "outside/webhost/forwarded.h"
#include "platform/text/casefold.h"

namespace quellon::webhost {
namespace {

using text::iequals;
using text::trim;

// Being noreturn, it lets callers such as parseBool end in a call to it without a return value.
[[noreturn]] void fail(int line, const std::string& what) {
    throw ConfigError("line " + std::to_string(line) + ": " + what);
}

uint64_t parseUnsigned(int line, std::string_view key, std::string_view v, uint64_t max) {
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The three tests catch different faults: ec an empty value, a sign or an overflow of 64 bits,
    // end trailing text as in "12x", and max a number too large for the setting.
    if (ec != std::errc() || end != v.data() + v.size() || n > max)
        fail(line, std::string(key) + ": not a number in range: " + std::string(v));
    return n;
}

// "16384", "16K", "4M": bytes.
uint64_t parseSize(int line, std::string_view key, std::string_view v) {
    uint64_t unit = 1;
    if (!v.empty() && (v.back() == 'K' || v.back() == 'k')) unit = 1024;
    if (!v.empty() && (v.back() == 'M' || v.back() == 'm')) unit = 1024 * 1024;
    if (unit != 1) v.remove_suffix(1);
    const uint64_t max = (uint64_t(1) << 32) - 1;  // the control block counts in 32 bits
    // The bound is divided before parsing, so the product below can neither overflow nor pass max:
    // with K the largest number taken is 4194303, with M 4095. A lone "K" leaves an empty number,
    // which parseUnsigned refuses.
    uint64_t n = parseUnsigned(line, key, v, max / unit);
    return n * unit;
}

// "30" and "30s" are seconds, "500ms" milliseconds.
std::chrono::milliseconds parseDuration(int line, std::string_view key, std::string_view v) {
    uint64_t factor = 1000;
    // "ms" must be tested before "s", as "500ms" ends with both; the other way round "500m" would
    // be left and refused.
    if (v.ends_with("ms")) {
        factor = 1;
        v.remove_suffix(2);
    } else if (v.ends_with("s")) {
        v.remove_suffix(1);
    }
    // The longest duration is a day in either unit: 86400 for seconds, 86400000 for milliseconds.
    // Zero passes here, so a setting that cannot bear it checks for itself.
    uint64_t n = parseUnsigned(line, key, v, 24ull * 3600 * 1000 / factor);
    return std::chrono::milliseconds(n * factor);
}

bool parseBool(int line, std::string_view key, std::string_view v) {
    for (auto t : {"1", "yes", "true", "on"})
        if (iequals(v, t)) return true;
    for (auto t : {"0", "no", "false", "off"})
        if (iequals(v, t)) return false;
    fail(line, std::string(key) + ": not a yes/no value: " + std::string(v));
}

// Zero is refused because in Limits it can mean "choose for me" (maxConnections,
// callsPerApplication); that choice is made by leaving the line out.
unsigned parseCount(int line, std::string_view key, std::string_view v, unsigned max) {
    auto n = unsigned(parseUnsigned(line, key, v, max));
    if (n == 0) fail(line, std::string(key) + ": must be at least 1");
    return n;
}

void parseListen(int line, std::string_view v, Config& c) {
    // The last colon parts the port, since an IPv6 address has colons of its own: "[::1]:8080"
    // gives "[::1]" and 8080, and the brackets are then taken off.
    auto colon = v.rfind(':');
    if (colon == std::string_view::npos) fail(line, "Listen: expected address:port");
    std::string_view host = v.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) fail(line, "Listen: missing address");
    c.listenAddress = std::string(host);
    c.port = uint16_t(parseUnsigned(line, "Listen", v.substr(colon + 1), 65535));
}

// "10.0.0.2, 10.0.0.3": addresses separated by commas or blanks.
std::vector<std::string> parseAddresses(int line, std::string_view key, std::string_view v) {
    std::vector<std::string> out;
    while (!v.empty()) {
        const size_t end = v.find_first_of(", \t");
        const std::string_view word = v.substr(0, end);
        v = end == std::string_view::npos ? std::string_view() : v.substr(end + 1);
        // A comma followed by a blank yields an empty word between them, which is skipped; an
        // empty value gives an empty list.
        if (word.empty()) continue;
        // Kept in canonical form, not as written, as Config::trustedProxies requires.
        std::optional<std::string> address = canonicalAddress(word);
        if (!address) fail(line, std::string(key) + ": not an IP address: " + std::string(word));
        out.push_back(std::move(*address));
    }
    return out;
}

// Names are compared without regard to case. A setting given twice takes its last value, as each
// branch simply assigns.
void parseServerKey(int line, std::string_view key, std::string_view v, Config& c) {
    Limits& l = c.limits;
    if (iequals(key, "Listen")) parseListen(line, v, c);
    else if (iequals(key, "HeaderBytes")) l.headerBytes = size_t(parseSize(line, key, v));
    else if (iequals(key, "BodyBytes")) l.bodyBytes = parseSize(line, key, v);
    else if (iequals(key, "PreloadBytes")) l.preloadBytes = size_t(parseSize(line, key, v));
    else if (iequals(key, "MaxConnections")) l.maxConnections = parseCount(line, key, v, 100000);
    else if (iequals(key, "IoThreads")) l.ioThreads = parseCount(line, key, v, 256);
    else if (iequals(key, "WorkerThreads")) l.workerThreads = parseCount(line, key, v, 1024);
    else if (iequals(key, "CallsPerApplication")) l.callsPerApplication = parseCount(line, key, v, 100000);
    else if (iequals(key, "IdleTimeout")) l.idleTimeout = parseDuration(line, key, v);
    else if (iequals(key, "ReadTimeout")) {
        l.readTimeout = parseDuration(line, key, v);
        // Zero would end every request that takes a second read.
        if (l.readTimeout.count() == 0) fail(line, "ReadTimeout: must be more than 0");
    }
    else if (iequals(key, "MinReadRate")) l.minReadRate = parseSize(line, key, v);
    else if (iequals(key, "MaxConnectionsPerClient")) l.maxConnectionsPerClient = parseCount(line, key, v, 100000);
    else if (iequals(key, "MaxSendingPerClient")) l.maxSendingPerClient = parseCount(line, key, v, 100000);
    else if (iequals(key, "MaxUnreadPerClient")) {
        l.maxUnreadPerClient = parseSize(line, key, v);
        // Zero would fail every answer the socket does not take at once.
        if (l.maxUnreadPerClient == 0) fail(line, "MaxUnreadPerClient: must be more than 0");
    }
    else if (iequals(key, "MaxFieldBytes")) {
        l.maxFieldBytes = parseSize(line, key, v);
        // Zero would refuse every form.
        if (l.maxFieldBytes == 0) fail(line, "MaxFieldBytes: must be more than 0");
    }
    else if (iequals(key, "RequestTimeout")) l.requestTimeout = parseDuration(line, key, v);
    else if (iequals(key, "StopTimeout")) l.stopTimeout = parseDuration(line, key, v);
    else if (iequals(key, "CallTimeout")) {
        l.callTimeout = parseDuration(line, key, v);
        // Zero would make every call into the application server fail at once.
        if (l.callTimeout.count() == 0) fail(line, "CallTimeout: must be more than 0");
    }
    else if (iequals(key, "AllowDebugPage")) c.allowDebugPage = parseBool(line, key, v);
    else if (iequals(key, "TrustedProxies")) c.trustedProxies = parseAddresses(line, key, v);
    else fail(line, "unknown setting in [Server]: " + std::string(key));
    // Runs after every setting, but the default is well above 256, so only a HeaderBytes line can
    // fail here and the line number reported is the right one.
    if (l.headerBytes < 256) fail(line, "HeaderBytes: at least 256");
}

std::filesystem::path resolvePath(std::string_view v, const std::filesystem::path& base) {
    std::filesystem::path p{std::string(v)};
    return p.is_absolute() ? p : base / p;
}

// An empty answer can only mean a refused path, since the root comes back as "/".
std::string urlKey(int line, std::string_view key) {
    std::string url = normalizeUrlPrefix(key);
    if (url.empty()) fail(line, "not a URL path: " + std::string(key));
    return url;
}

}  // namespace

unsigned callsPerApplication(const Limits& limits) {
    if (limits.callsPerApplication != 0) return limits.callsPerApplication;
    // With the default 8 workers this gives 6; with 1 worker the division gives 0, which max
    // raises to 1.
    return std::max(1u, limits.workerThreads * 3 / 4);
}

std::string normalizeUrlPrefix(std::string_view url) {
    if (url.empty() || url.front() != '/') return "";
    std::string out;
    size_t pos = 1;
    // The bound includes url.size(), so the empty piece after a trailing slash is seen too.
    // "/a/b/" yields "a", "b" and an empty last piece, and becomes "/a/b"; for "/" the only piece
    // is empty.
    while (pos <= url.size()) {
        size_t end = url.find('/', pos);
        if (end == std::string_view::npos) end = url.size();
        std::string_view seg = url.substr(pos, end - pos);
        if (seg.empty()) {
            if (end != url.size()) return "";  // "//" inside
        } else {
            if (seg == "." || seg == "..") return "";
            // Taken as unsigned char so that bytes above 0x7f, as in UTF-8 names, are not negative
            // and pass the first test. With '%' refused, a prefix is always written unescaped.
            for (unsigned char ch : seg)
                if (ch < 0x21 || ch == 0x7f || ch == '?' || ch == '#' || ch == '\\' || ch == '%') return "";
            out += '/';
            out += seg;
        }
        pos = end + 1;
    }
    return out.empty() ? "/" : out;
}

Config parseConfig(std::string_view text, const std::filesystem::path& baseDir) {
    Config c;
    std::string section;
    int lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // The last line need not end with a newline.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        // Counted before blank and comment lines are skipped, so that the numbers in messages
        // match the file.
        ++lineNo;
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            // This also stops a lone "[", so the line has at least two characters when the
            // brackets are cut off below.
            if (line.back() != ']') fail(lineNo, "unclosed section name");
            section = std::string(trim(line.substr(1, line.size() - 2)));
            bool known = false;
            for (auto s : {"Server", "Extensions", "VirtualDirectories", "VirtualDirectoryKeys", "VirtualDirectoryAccess",
                           "Redirects", "ContentTypes"})
                known = known || iequals(section, s);
            if (!known) fail(lineNo, "unknown section [" + section + "]");
            continue;
        }
        // Only the first '=' separates, so a value may hold more of them: "/old = /new?a=1" gives
        // "/new?a=1".
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) fail(lineNo, "expected name = value");
        std::string_view key = trim(line.substr(0, eq));
        std::string_view value = trim(line.substr(eq + 1));
        if (key.empty()) fail(lineNo, "empty name");
        if (section.empty()) fail(lineNo, "setting outside a section");
        if (iequals(section, "Server")) {
            parseServerKey(lineNo, key, value, c);
        } else if (iequals(section, "Extensions")) {
            if (value.empty()) fail(lineNo, "extension without a library");
            c.extensions.push_back({urlKey(lineNo, key), resolvePath(value, baseDir)});
        } else if (iequals(section, "VirtualDirectories")) {
            if (value.empty()) fail(lineNo, "virtual directory without a folder");
            std::string url = urlKey(lineNo, key);
            // A later line for the same URL replaces the earlier one, as an
            // installer re-run would expect.
            std::erase_if(c.virtualDirectories, [&](const VirtualDirectory& d) { return iequals(d.url, url); });
            c.virtualDirectories.push_back({url, resolvePath(value, baseDir)});
        } else if (iequals(section, "VirtualDirectoryKeys")) {
            // Only the URL is checked; the value is not stored.
            urlKey(lineNo, key);  // the key type is the store's own business
        } else if (iequals(section, "VirtualDirectoryAccess")) {
            uint32_t bits = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), bits);
            if (ec != std::errc() || end != value.data() + value.size()) fail(lineNo, "access permissions must be a number");
            // The map ignores case, so a later line for the same URL in other letters overwrites
            // the earlier permissions.
            c.directoryAccess[urlKey(lineNo, key)] = bits;
        } else if (iequals(section, "Redirects")) {
            if (value.empty()) fail(lineNo, "redirect without a target");
            for (unsigned char ch : value)
                if (ch < 0x21 || ch == 0x7f) fail(lineNo, "redirect target with a space or control character");
            c.redirects.push_back({urlKey(lineNo, key), std::string(value)});
        } else {  // ContentTypes
            if (key.front() != '.' || key.size() < 2 || value.empty()) fail(lineNo, "expected .ext = type");
            // Unlike a redirect target, a type may hold spaces, as in "text/html; charset=utf-8".
            for (unsigned char ch : value)
                if (ch < 0x20 || ch == 0x7f) fail(lineNo, "control character in a content type");
            // Stored under the lower-case extension, so ".HTM" and ".htm" are one entry and the
            // later line wins.
            c.contentTypes[text::toLower(key)] = std::string(value);
        }
    }
    // Extensions given twice are an error, not replaced as virtual directories are. Every pair is
    // compared once all lines are read, ignoring case, hence the message names the URL and no
    // line.
    for (size_t i = 0; i < c.extensions.size(); ++i)
        for (size_t j = i + 1; j < c.extensions.size(); ++j)
            if (iequals(c.extensions[i].url, c.extensions[j].url))
                throw ConfigError("extension URL given twice: " + c.extensions[j].url);
    return c;
}

Config loadConfig(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ConfigError("cannot read " + file.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    try {
        // The path is made absolute first, so that a bare file name still has a folder to resolve
        // relative paths from.
        return parseConfig(ss.str(), std::filesystem::absolute(file).parent_path());
    } catch (const ConfigError& e) {
        throw ConfigError(file.string() + ": " + e.what());
    }
}

}  // namespace quellon::webhost
