#include "demo/control/throttle_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/os/clock.h"
#include "platform/rpc/runtime_dir.h"

struct ThrottleFile::Header {
    char magic[8];
    uint32_t version;
    uint32_t kinds;
    uint64_t regionBytes;
    char boot[48];          // the boot of the machine in which the times were written
    int64_t steady, wall;   // and when, in seconds
};

namespace {

constexpr char kMagic[8] = {'Q', 'L', 'T', 'H', 'R', 'O', 'T', '\n'};
constexpr uint32_t kVersion = 1;
// The regions begin on a page of their own.
constexpr size_t kHeaderBytes = 4096;

ThrottleFile::Moment momentOf(std::string boot) {
    return {std::move(boot), std::chrono::ceil<std::chrono::seconds>(quellon::os::steadyNow().time_since_epoch()).count(),
            std::chrono::floor<std::chrono::seconds>(quellon::os::now().time_since_epoch()).count()};
}

// Why the file cannot be had, told once as the throttle starts.
std::unique_ptr<ThrottleFile> unkept(std::string_view application, const std::string& why) {
    std::fprintf(stderr, "login: the failed logins of %.*s cannot be kept (%s): they end with this process\n",
                 static_cast<int>(application.size()), application.data(), why.c_str());
    return nullptr;
}

}  // namespace

std::chrono::seconds ThrottleFile::shift(const Moment& written, const Moment& now) {
    if (!now.boot.empty() && written.boot == now.boot) return {};
    // Another boot: its steady clock began again. The wall clock tells how long ago the times were written;
    // one set back tells nothing, and the pauses then last what they had left, never longer.
    const int64_t passed = std::max<int64_t>(0, now.wall - written.wall);
    return std::chrono::seconds(now.steady - passed - written.steady);
}

std::unique_ptr<ThrottleFile> ThrottleFile::open(std::string_view application, size_t kinds, size_t regionBytes) {
    const size_t stride = (regionBytes + 63) / 64 * 64, bytes = kHeaderBytes + kinds * stride;
    std::filesystem::path path;
    try {
        path = quellon::rpc::runtimeSubdir("login-throttle") / quellon::rpc::socketNameFor(application);
    } catch (const std::exception& e) {
        return unkept(application, e.what());
    }
    int fd = -1;
    struct stat st {};
    // Whatever else has the name (a link, a folder, another user's file) is taken away, once.
    for (int round = 0; round < 2 && fd < 0; ++round) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
            ::close(fd);
            fd = -1;
        }
        if (fd < 0 && round == 0) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    }
    if (fd < 0) return unkept(application, path.string() + " is not a file of this user's");
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return unkept(application, "another process keeps " + path.string());
    }
    if ((st.st_mode & 0777) != 0600) ::fchmod(fd, 0600);
    Header found{};
    const bool whole = static_cast<size_t>(st.st_size) == bytes &&
                       ::pread(fd, &found, sizeof found, 0) == static_cast<ssize_t>(sizeof found) &&
                       std::memcmp(found.magic, kMagic, sizeof kMagic) == 0 && found.version == kVersion &&
                       found.kinds == kinds && found.regionBytes == regionBytes;
    // Made afresh: zeros, which the tables take for new ones. The blocks are had now, so that no store
    // into the mapping ever meets a full disk.
    if (!whole && (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0)) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        return unkept(application, why);
    }
    if (const int e = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes)); e != 0) {
        ::close(fd);
        return unkept(application, std::strerror(e));
    }
    void* map = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        return unkept(application, why);
    }
    std::string boot = quellon::os::machineBoot();
    std::chrono::seconds moved{};
    if (whole) {
        found.boot[sizeof found.boot - 1] = 0;
        moved = shift({found.boot, found.steady, found.wall}, momentOf(boot));
    }
    auto file = std::unique_ptr<ThrottleFile>(new ThrottleFile(fd, static_cast<std::byte*>(map), bytes, stride, regionBytes, moved, std::move(boot)));
    Header& h = file->header();
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.version = kVersion;
    h.kinds = static_cast<uint32_t>(kinds);
    h.regionBytes = regionBytes;
    return file;
}

ThrottleFile::ThrottleFile(int fd, std::byte* map, size_t bytes, size_t stride, size_t regionBytes, std::chrono::seconds shift,
                           std::string boot)
    : fd_(fd), map_(map), bytes_(bytes), stride_(stride), regionBytes_(regionBytes), shift_(shift), boot_(std::move(boot)) {}

ThrottleFile::~ThrottleFile() {
    ::munmap(map_, bytes_);
    ::close(fd_);
}

ThrottleFile::Header& ThrottleFile::header() const {
    static_assert(sizeof(Header) <= kHeaderBytes);
    return *reinterpret_cast<Header*>(map_);
}

std::span<std::byte> ThrottleFile::region(size_t kind) const {
    return {map_ + kHeaderBytes + kind * stride_, regionBytes_};
}

void ThrottleFile::written() {
    const Moment now = momentOf(boot_);
    Header& h = header();
    std::memset(h.boot, 0, sizeof h.boot);
    std::memcpy(h.boot, now.boot.data(), std::min(now.boot.size(), sizeof h.boot - 1));
    h.steady = now.steady;
    h.wall = now.wall;
}
