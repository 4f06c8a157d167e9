/*
 * Converts text to OEM bytes and puts finished bytes on disk through POSIX calls. A failed
 * conversion comes back as an empty string and a failed system call as a message with the path, so
 * the caller has to look at the result.
 */
#include "wizard/objectfile/object_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/text/codepage.h"

namespace quellon::wizard::objectfile {

std::string toOemString(const std::string& utf8) {
    try {
        return text::fromUtf8(utf8, text::oemCodePage(), '0');
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<std::string> writeObjectFile(const std::string& path, const std::string& bytes) {
    auto failure = [&](int error) { return std::string(std::strerror(error)) + ": " + path; };
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return failure(errno);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal that interrupts the write before any byte went out is no failure; the same
        // range is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // errno is kept before close can overwrite it. A write of zero bytes sets no errno, so
            // EIO stands in.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            return failure(error);
        }
        done += static_cast<size_t>(n);
    }
    // close can still report a delayed write error, so success is told only after it.
    if (::close(fd) != 0) return failure(errno);
    return std::nullopt;
}

}  // namespace quellon::wizard::objectfile
