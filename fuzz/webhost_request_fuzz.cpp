// libFuzzer target for the web host's request reader: any bytes are either
// read into a request that keeps the host's promises (bounded body, clean
// path, static files only inside their folder) or refused with an HTTP status;
// the extension header-block parser gets the same bytes.
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DQUELLON_FUZZ=ON
//   cmake --build build-fuzz --target webhost_request_fuzz && build-fuzz/fuzz/webhost_request_fuzz -max_total_time=300
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "outside/webhost/extension_host.h"
#include "outside/webhost/request.h"
#include "outside/webhost/routing.h"

using namespace quellon::webhost;
namespace fs = std::filesystem;

namespace {

const ReadLimits kLimits{1024, 4096};

// A real folder tree on disk with routes over it. secret.txt lies beside site, so a request
// reaches it only by climbing out of the folder or by following the link escape.
struct Site {
    fs::path root;
    Config config;
    std::unique_ptr<Router> router;
    Site() {
        root = fs::temp_directory_path() / ("webhost-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(root / "site" / "sub");
        std::ofstream(root / "site" / "index.html") << "home";
        std::ofstream(root / "site" / "sub" / "a.txt") << "a";
        std::ofstream(root / "secret.txt") << "secret";
        std::error_code ec;
        // The error_code form does not throw, so a link that already exists or a file system
        // without links leaves the fuzzer running.
        fs::create_symlink(root / "secret.txt", root / "site" / "escape", ec);
        config.extensions.push_back({"/quellon/qlscall.dll", "/nonexistent.so"});
        config.virtualDirectories.push_back({"/files", root / "site"});
        // /files covers the whole site and / only its sub folder, so /files/escape is a request
        // that runs into the link.
        config.virtualDirectories.push_back({"/", root / "site" / "sub"});
        config.redirects.push_back({"/go", "/quellon/qlscall.dll?AppKey=Demo"});
        router = std::make_unique<Router>(config);
        // canonical needs an existing path, so it comes after the folders are made. checkRequest
        // compares a file's path with this resolved form, which matters where the temp folder is
        // itself reached through a link.
        root = fs::canonical(root);
    }
};

void check(bool ok) {
    if (!ok) std::abort();
}

void checkRequest(std::string_view in) {
    ReadResult r = readRequest(in, kLimits);
    if (r.outcome == ReadResult::Rejected) {
        check(r.rejection.status >= 400 && r.rejection.status <= 505);
        return;
    }
    if (r.outcome == ReadResult::NeedMore) return;
    // Zero has to be ruled out here: consumed - 1 below would wrap, and substr would then take the
    // whole input.
    check(r.consumed > 0 && r.consumed <= in.size());
    check(r.body.size() <= kLimits.bodyBytes);
    check(!r.head.path.empty() && r.head.path[0] == '/');
    check(r.head.decodedPath.find('\0') == std::string::npos);
    check(r.head.decodedPath.find('\\') == std::string::npos);
    check(r.head.decodedPath.find("/../") == std::string::npos && !r.head.decodedPath.ends_with("/.."));
    check(r.head.method == "GET" || r.head.method == "HEAD" || r.head.method == "POST");
    // One byte less is never a whole request.
    check(readRequest(in.substr(0, r.consumed - 1), kLimits).outcome != ReadResult::Complete);

    // Made at the first complete request and kept for later inputs, so a run of refused ones
    // creates no folders.
    static Site site;
    Route route = site.router->route(r.head.decodedPath);
    if (route.kind == Route::Static) {
        const std::string& f = route.file.native();
        check(f.compare(0, site.root.native().size(), site.root.native()) == 0);
        // The prefix test alone would pass secret.txt, which lies under root too; its name shows
        // that the link was followed.
        check(f.find("secret") == std::string::npos);
    }
    CallContext ctx;
    for (const auto& [name, value] : r.head.fields) (void)serverVariable("HTTP_" + name, r.head, r.body.size(), ctx);
    (void)serverVariable("ALL_HTTP", r.head, r.body.size(), ctx);
}

// The first NUL parts the status from the block: "404 Gone", NUL, "A: b" gives the status "404
// Gone" and the block "A: b". Without a NUL the status is empty and the whole input is the block.
void checkHeaderBlock(std::string_view in) {
    size_t nul = in.find('\0');
    std::string_view status = nul == std::string_view::npos ? std::string_view() : in.substr(0, nul);
    std::string_view block = nul == std::string_view::npos ? in : in.substr(nul + 1);
    auto b = parseHeaderBlock(status, block);
    if (!b) return;
    check(b->status >= 100 && b->status <= 599);
    check(b->statusLine.find_first_of("\r\n") == std::string::npos);
    for (const auto& l : b->lines) check(l.find_first_of("\r\n") == std::string::npos && l.find(':') != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    checkRequest(in);
    checkHeaderBlock(in);
    return 0;
}
