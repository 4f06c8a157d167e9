/*
 * Starts programs detached from the caller through a double fork, and hands documents or addresses
 * to the desktop's opener the same way. The caller reaps the middle process at once, then reads a
 * close-on-exec pipe whose content or end tells whether the exec worked. Failures come back as
 * errno values.
 */
#include "platform/os/programs.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace quellon::os {

int startProgram(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return ENOENT;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    // Two forks: the program's parent ends at once, so the program is never
    // left as a zombie of this process; the exec's failure comes back on the pipe.
    pid_t middle = ::fork();
    if (middle < 0) {
        int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (middle == 0) {
        ::setsid();
        pid_t child = ::fork();
        if (child == 0) {
            ::execvp(args[0], args.data());
            int error = errno;
            (void)!::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        if (child < 0) {
            int error = errno;
            (void)!::write(report[1], &error, sizeof error);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    // A successful exec closes the last writing end, so the read meets the end of the pipe (n is
    // 0) and the answer is 0. A failed fork or exec sends its errno whole, ENOENT for example, and
    // that is the answer.
    return n == ssize_t(sizeof error) ? error : 0;
}

std::string desktopOpener() {
    const char* o = std::getenv("QUELLON_OPENER");
    return o && *o ? o : "xdg-open";
}

int openWithDesktop(const std::string& target) { return startProgram({desktopOpener(), target}); }

}  // namespace quellon::os
