/*
 * Draws random bytes from getrandom, or from a replacement set at run time, and turns them into
 * hex. The atomic flag chooses the path: while it is false no lock is taken, and once it is true
 * the replacement is called under the mutex.
 */
#include "platform/os/random.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/text/hex.h"

namespace quellon::os {
namespace {
std::mutex mutex;
// Whether a replacement is set, so that the system's source is read without the lock.
std::atomic<bool> replaced{false};
RandomSource& override() {
    static RandomSource f;
    return f;
}

ssize_t fill(void* buffer, std::size_t length) {
    if (!replaced.load(std::memory_order_acquire)) return ::getrandom(buffer, length, 0);
    std::lock_guard lock(mutex);
    // The replacement may have been taken away between the flag's read and the lock, so it is
    // tested again here.
    return override() ? override()(buffer, length) : ::getrandom(buffer, length, 0);
}
}  // namespace

std::string randomHex(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    for (std::size_t got = 0; got < count;) {
        const ssize_t n = fill(bytes.data() + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("no secure random source");
        got += static_cast<std::size_t>(n);
    }
    return text::hexOf(bytes.data(), bytes.size());
}

void setRandomSource(RandomSource source) {
    std::lock_guard lock(mutex);
    override() = std::move(source);
    replaced.store(static_cast<bool>(override()), std::memory_order_release);
}

}  // namespace quellon::os
