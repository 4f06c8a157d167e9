/*
 * Turns a command line into an argument vector, starts the program found through PATH and reports
 * one integer. The splitter's strings back the argv pointers, so they live until the spawn call
 * has returned. The caller then either blocks for the exit code or leaves the child to a detached
 * thread.
 */
#include "admin/console/run_command_line.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace console {

std::vector<std::string> splitCommandLine(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    const size_t n = s.size();
    for (;;) {
        while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || (s[i] != ' ' && s[i] != '\t'))) {
            if (s[i] == '\\') {
                size_t slashes = 0;
                while (i < n && s[i] == '\\') ++slashes, ++i;
                if (i < n && s[i] == '"') {
                    // Before a quote, two backslashes stand for one, and an odd one left over
                    // makes the quote literal. Three backslashes and a quote give one backslash
                    // and a quote character; two and a quote give one backslash, and the quote
                    // then opens or closes a group.
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(slashes, '\\');
                }
            } else if (s[i] == '"') {
                if (quoted && i + 1 < n && s[i + 1] == '"') {
                    arg += '"';  // "" inside quotes is one quote
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += s[i++];
            }
        }
        out.push_back(std::move(arg));
    }
    return out;
}

int runCommandLine(const std::string& commandLine, bool /*minimized*/, bool wait) {
    std::vector<std::string> args = splitCommandLine(commandLine);
    if (args.empty()) return ENOENT;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // spawnp reports a missing program through its result: nothing starts.
    int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return rc;
    if (!wait) {
        // Started is ready: a child that is not waited for must not stay a zombie.
        std::thread([pid] {
            int st = 0;
            ::waitpid(pid, &st, 0);
        }).detach();
        return 0;
    }
    int status = 0;
    // A signal handler can interrupt the wait while the child still runs, so EINTR repeats it.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return errno;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by signal 9 gives 137.
    return 128 + WTERMSIG(status);
}

}  // namespace console
