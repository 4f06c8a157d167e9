/*
 * Writes byte arrays to randomly named files and removes such files once they are old. configure
 * turns the settings into a Config stored under mutex_, and calls work on a copy of it, so new
 * settings don't alter a call already under way. makeBlobFile first runs a clean-up if one is due,
 * then creates the file and answers its address. clearMutex_ keeps clean-ups from overlapping, and
 * lastClear_ holds the start of the latest, or -1 for none yet.
 */
#include "outside/services/blob_storage.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace quellon::services {

namespace {

constexpr size_t nameBytes = 16;

// 128 bits from the kernel, or nothing: a weaker source would make names guessable.
std::optional<std::string> randomName() {
    unsigned char buf[nameBytes];
    size_t got = 0;
    while (got < sizeof buf) {
        // getrandom may be interrupted by a signal or return fewer bytes than asked, so the loop
        // runs until all 16 are there.
        ssize_t n = ::getrandom(buf + got, sizeof buf - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        got += static_cast<size_t>(n);
    }
    static const char hex[] = "0123456789abcdef";
    std::string name;
    for (unsigned char b : buf) {
        name += hex[b >> 4];
        name += hex[b & 15];
    }
    return name;
}

bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool startsWith(const Bytes& b, std::string_view magic, size_t at = 0) {
    // The length is tested first so that memcmp stays inside the data: WEBP at offset 8 needs at
    // least 12 bytes.
    return b.size() >= at + magic.size() && std::memcmp(b.data() + at, magic.data(), magic.size()) == 0;
}

constexpr int64_t minuteMs = 60 * 1000;

}  // namespace

const ClassInfo& BlobStorage::staticClassInfo() {
    static const ClassInfo info = withServiceMembers(
        ClassInfo::of<BlobStorage>("BlobManager.BlobStorage", "{937B98F0-D611-48FA-AC83-1170D2EDE008}", "BlobStorage")
            .method("makeBlobFile", 2, &BlobStorage::makeBlobFile));
    return info;
}

std::string_view BlobStorage::extensionOf(const Bytes& b) {
    using namespace std::literals;
    if (startsWith(b, "\x89PNG\r\n\x1a\n"sv)) return ".png";
    if (startsWith(b, "\xFF\xD8\xFF"sv)) return ".jpg";
    if (startsWith(b, "GIF87a"sv) || startsWith(b, "GIF89a"sv)) return ".gif";
    if (startsWith(b, "RIFF"sv) && startsWith(b, "WEBP"sv, 8)) return ".webp";
    if (startsWith(b, "II*\0"sv) || startsWith(b, "MM\0*"sv)) return ".tif";
    if (startsWith(b, "%PDF-"sv)) return ".pdf";
    // Two letters alone match too much other data, so a minimum length is asked as well.
    if (startsWith(b, "BM"sv) && b.size() >= 26) return ".bmp";
    return ".bin";
}

// Clean-up deletes by this test: 32 lower-case hex digits, then nothing or a dot with 1 to 5
// lower-case letters or digits. A new extension in extensionOf has to fit it, or files with that
// extension would never be removed.
bool BlobStorage::isBlobFileName(std::string_view name) {
    if (name.size() < nameBytes * 2) return false;
    for (char c : name.substr(0, nameBytes * 2))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    std::string_view ext = name.substr(nameBytes * 2);
    if (ext.empty()) return true;
    if (ext.front() != '.' || ext.size() < 2 || ext.size() > 6) return false;
    for (char c : ext.substr(1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

bool BlobStorage::configure(const ServiceSettings& s) {
    Config c;
    std::string path = s.value("BlobStoragePath");
    if (path.empty()) path = "BlobStorage";
    auto base = s.folderOf("WebPath");
    if (!base) base = s.folderOf("QLAppPath");
    c.folder = s.localFileUnder(path, base);
    std::string url = s.value("BlobStorageURL");
    if (!url.empty()) c.urlPrefix = url.back() == '/' ? url : url + "/";
    c.intervalMs = s.number("BlobStorageClearInterval").value_or(1) * minuteMs;
    c.olderThanMs = s.number("BlobStorageOlderThan").value_or(1) * minuteMs;
    {
        std::lock_guard lock(mutex_);
        config_ = c;
    }
    // With -1 the clean-up below is due at once, whenever the last one ran.
    lastClear_.store(-1);
    if (!c.folder) return false;
    std::error_code ec;
    fs::create_directories(*c.folder, ec);
    clearWhenDue(c, clockMillis());
    return fs::is_directory(*c.folder, ec);
}

BlobStorage::Config BlobStorage::config() {
    std::lock_guard lock(mutex_);
    return config_;
}

size_t BlobStorage::clear(const Config& c, int64_t now) {
    if (!c.folder || c.olderThanMs <= 0) return 0;
    size_t removed = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(*c.folder, ec)) {
        std::string name = e.path().filename().string();
        if (!isBlobFileName(name)) continue;
        auto stamp = stampOf(e.path());
        // With a limit of 1 minute, a file 59999 ms old stays and one 60000 ms old goes. A file
        // whose stamp can't be read is left alone.
        if (!stamp || now - stamp->mtimeNs / 1000000 < c.olderThanMs) continue;
        if (fs::remove(e.path(), ec)) ++removed;
    }
    return removed;
}

void BlobStorage::clearWhenDue(const Config& c, int64_t now) {
    if (c.intervalMs <= 0) return;
    auto due = [&] {
        int64_t last = lastClear_.load();
        // A clock that was set back also makes a clean-up due; otherwise none would run until the
        // old time had come round again.
        return last < 0 || now < last || now - last >= c.intervalMs;
    };
    if (!due()) return;
    // One thread clears; the others go on making files.
    std::unique_lock lock(clearMutex_, std::try_to_lock);
    // Asked again under the lock, since another thread may have finished a clean-up after the
    // first test.
    if (!lock || !due()) return;
    lastClear_.store(now);
    clear(c, now);
}

// Waits for a running clean-up and ignores the interval, but an age limit of 0 or less still
// removes nothing.
size_t BlobStorage::clearOldFiles() {
    std::lock_guard lock(clearMutex_);
    int64_t now = clockMillis();
    lastClear_.store(now);
    return clear(config(), now);
}

std::string BlobStorage::makeBlobFile(const Variant& bytes) {
    const Variant& v = bytes.deref();
    if (!v.isBytes() || v.bytes().empty()) return {};
    Config c = config();
    if (!c.folder) return {};
    clearWhenDue(c, clockMillis());
    const Bytes& data = v.bytes();
    std::string_view ext = extensionOf(data);
    // Each attempt draws a new name, which settles a clash (EEXIST); a missing folder (ENOENT) is
    // made again before the next try.
    for (int attempt = 0; attempt < 4; ++attempt) {
        auto name = randomName();
        if (!name) return {};
        *name += ext;
        fs::path file = *c.folder / *name;
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            int err = errno;
            if (err == ENOENT) {
                std::error_code ec;
                fs::create_directories(*c.folder, ec);
            }
            if (err == ENOENT || err == EEXIST) continue;
            return {};
        }
        bool ok = writeAll(fd, data.data(), data.size());
        // close stands first so that it runs even after a failed write. Its own failure counts
        // too, as some file systems report a write error only there.
        ok = ::close(fd) == 0 && ok;
        if (!ok) {
            ::unlink(file.c_str());
            return {};
        }
        return c.urlPrefix + *name;
    }
    return {};
}

}  // namespace quellon::services
