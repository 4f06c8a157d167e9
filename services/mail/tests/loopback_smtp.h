/*
 * Runs a mail server as a child process and reads back what it recorded. The port is reserved when
 * the object is built, so a test can put it into its settings even while the server is down.
 * Starting forks the server and returns only once it has reported ready; stopping ends it and
 * waits for its exit. The recorded mails live in the folder, not in the object, so they outlast a
 * stop and a new start.
 */
#pragma once
// A real SMTP server on loopback for the tests: Debian's aiosmtpd run by
// smtp_server.py on a port of its own, recording each mail it accepts as a file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "services/mail/tests/test_support.h"
#include "tests/e2e/reserved_port.h"

namespace quellon::mail::test {

using ::ReservedPort;

class LoopbackSmtp {
public:
    explicit LoopbackSmtp(fs::path folder) : folder_(std::move(folder)) {
        fs::create_directories(folder_);
    }
    ~LoopbackSmtp() { stop(); }

    void start() {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            std::string port = std::to_string(port_.port());
            ::execl("/usr/bin/python3", "python3", QAPSMM_SMTP_SERVER, port.c_str(), folder_.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string got;
        pollfd p{fds[0], POLLIN, 0};
        // The ready line may arrive in pieces, so the text is gathered. The 15 seconds limit each
        // wait, not the whole start; a child that dies closes the pipe, and the read of 0 ends the
        // loop.
        while (got.find("ready\n") == std::string::npos && ::poll(&p, 1, 15000) > 0) {
            char buf[64];
            ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        if (got.find("ready\n") == std::string::npos) throw std::runtime_error("the SMTP server did not start");
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Makes a second stop do nothing, as when the destructor follows a stop by the test.
        pid_ = -1;
    }
    int port() const { return port_.port(); }

    // The recorded mails, oldest first.
    std::vector<std::string> mails() const {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(folder_))
            if (e.path().extension() == ".eml") files.push_back(e.path());
        std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
            // Equal write times fall back to the path, so the order is the same on each call.
            return fs::last_write_time(a) < fs::last_write_time(b) || (fs::last_write_time(a) == fs::last_write_time(b) && a < b);
        });
        std::vector<std::string> out;
        for (const auto& f : files) out.push_back(readFile(f));
        return out;
    }
    // True as soon as there are n or more mails; a test that wants exactly n has to check the size
    // afterwards.
    bool awaitMails(size_t n, int seconds = 20) const {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (mails().size() < n) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    fs::path folder_;
    ReservedPort port_;
    pid_t pid_ = -1;
};

}  // namespace quellon::mail::test
