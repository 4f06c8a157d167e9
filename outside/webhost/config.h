#pragma once
// The web host's configuration file: INI sections of "name = value" lines, so
// that the installer's custom actions can add and remove virtual directories
// with plain line edits. The format is described in README.md.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/text/casefold.h"

namespace quellon::webhost {

struct ConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Limits {
    size_t headerBytes = 16 * 1024;
    uint64_t bodyBytes = 4 * 1024 * 1024;
    // Beyond it a new client takes the place of the connection that has waited
    // longest for a request header, else of the one whose request has been
    // arriving longest; only when every one is busy it gets a 503. 0: as many
    // as the process's open files allow (set at start).
    unsigned maxConnections = 0;
    // A connection alone on its I/O thread has its extension calls run there,
    // without a hand-off to a worker: a thread for each processor besides the
    // acceptor's lets as many busy clients as processors be served so.
    unsigned ioThreads = std::max(2u, std::thread::hardware_concurrency() + 1);
    unsigned workerThreads = 8;
    // The most extension calls of one application at once (the extension
    // counts them, as only it knows the application); 0: three quarters of
    // workerThreads, at least one, so that an application whose calls hang
    // leaves the other applications a quarter of the workers.
    unsigned callsPerApplication = 0;
    // Waiting for (the whole header of) the next request.
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(30)};
    // Once a request's first byte came, the longest pause between two reads of
    // it, and the grace before minReadRate counts (read_pace.h).
    std::chrono::milliseconds readTimeout{std::chrono::seconds(20)};
    // Bytes a second that a request must average from its first byte on; 0: no
    // bound on the rate.
    uint64_t minReadRate = 500;
    // What one client address may hold: connections, and connections whose
    // request is still arriving. A trusted proxy's connections carry many
    // clients and are not counted as its own.
    unsigned maxConnectionsPerClient = 128;
    unsigned maxSendingPerClient = 32;
    // Bytes of extension answers that one client's connections may hold in
    // the host because the client has not read them yet; an answer beyond it
    // fails and its connection is closed.
    uint64_t maxUnreadPerClient = 16 * 1024 * 1024;
    // The longest field (name or value) an extension accepts in a posted
    // form; the host passes it on as the server variable QUELLON_MAX_FIELD_BYTES.
    uint64_t maxFieldBytes = 64 * 1024;
    // Reading a request body.
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(60)};
    // How long a stop waits for running requests.
    std::chrono::milliseconds stopTimeout{std::chrono::seconds(10)};
    // How long the extension lets one of its calls into the application
    // server run (it reads it as a server variable; the host only passes it).
    std::chrono::milliseconds callTimeout{std::chrono::seconds(30)};
    // Body bytes handed to an extension in its control block; the rest comes
    // through ReadClient.
    size_t preloadBytes = 48 * 1024;
};

struct ExtensionMapping {
    std::string url;  // "/quellon/qlscall.dll"
    std::filesystem::path library;
};

struct VirtualDirectory {
    std::string url;  // "/quellon/images"; "/" for the root
    std::filesystem::path folder;
};

struct Redirect {
    std::string from;  // an exact URL path
    std::string to;    // any URL
};

struct Config {
    std::string listenAddress = "127.0.0.1";
    uint16_t port = 8080;
    Limits limits;
    bool allowDebugPage = false;
    // Addresses (canonical, see forwarded.h) of the load balancers whose
    // X-Forwarded-For names the client; from anyone else the field is ignored.
    std::vector<std::string> trustedProxies;
    std::vector<ExtensionMapping> extensions;
    std::vector<VirtualDirectory> virtualDirectories;
    // [VirtualDirectoryAccess]: URL -> access permissions; a virtual directory
    // with permissions is served only when they hold the read bit (1).
    std::map<std::string, uint32_t, text::ILess> directoryAccess;
    std::vector<Redirect> redirects;
    std::map<std::string, std::string> contentTypes;  // ".ext" (lower case) -> type
};

// The callsPerApplication in force.
unsigned callsPerApplication(const Limits& limits);

// Relative paths are taken from baseDir (the configuration file's folder).
// Throws ConfigError naming the line of the first fault.
Config parseConfig(std::string_view text, const std::filesystem::path& baseDir);
Config loadConfig(const std::filesystem::path& file);

// "/a/b" form: leading slash, no trailing slash (but the root), no empty, "."
// or ".." segment. Answers "" when the text cannot be a URL prefix.
std::string normalizeUrlPrefix(std::string_view url);

}  // namespace quellon::webhost
