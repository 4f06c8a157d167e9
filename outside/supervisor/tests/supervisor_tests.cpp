// The supervisor of a server of `./quellon run`, on a server that speaks to it as the real ones do
// (heartbeat_server): one that no longer answers its question is ended and started again, and the
// run's output says so; one that answers, slowly too, is never ended.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A supervisor of heartbeat_server <how>, its output in a file of its own.
struct Supervised {
    Supervised(const fs::path& dir, const std::string& how) : output(dir / (how + ".out")) {
        supervisor = ::fork();
        if (supervisor == 0) {
            ::setenv("QUELLON_RUNTIME_DIR", (dir / "rt").c_str(), 1);
            std::freopen(output.c_str(), "w", stdout);
            std::freopen(output.c_str(), "a", stderr);
            ::execl(QUELLON_SUPERVISE, QUELLON_SUPERVISE, "--watchdog", "6", "the test server", HEARTBEAT_SERVER,
                    how.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Its first server, held so that its end is seen whoever takes its number later.
        for (int i = 0; i < 2000 && server <= 0; ++i) {
            std::ifstream children("/proc/" + std::to_string(supervisor) + "/task/" + std::to_string(supervisor) + "/children");
            if (!(children >> server)) std::this_thread::sleep_for(10ms);
        }
        held = static_cast<int>(::syscall(SYS_pidfd_open, server, 0));
    }
    ~Supervised() {
        if (held >= 0) ::close(held);
    }
    std::string said() const {
        std::ifstream in(output);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool serverEnded() const {
        pollfd gone{held, POLLIN, 0};
        return ::poll(&gone, 1, 0) == 1;
    }
    // Asks it to end (SIGTERM).
    void ask() const { ::kill(supervisor, SIGTERM); }
    // Its exit code once it ended, -1 when it did not within 20 s or not by itself.
    int exitCode() {
        int status = 0;
        for (int i = 0; i < 2000 && ::waitpid(supervisor, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
        if (::kill(supervisor, SIGKILL) == 0) {
            ::waitpid(supervisor, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path output;
    pid_t supervisor = -1;
    pid_t server = 0;
    int held = -1;
};

}  // namespace

TEST(Supervisor, AServerThatNoLongerAnswersIsEndedAndStartedAgainOneThatAnswersSlowlyIsNot) {
    const fs::path dir = fs::temp_directory_path() / ("quellon-supervisor-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    struct Case {
        const char* how;
        bool replaced;
    } cases[] = {{"answers", false}, {"slow", false}, {"wedged", true}, {"stopped", true}};
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<Supervised>> all;
    for (const Case& k : cases) all.push_back(std::make_unique<Supervised>(dir, k.how));
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(cases[i].how);
        Supervised& s = *all[i];
        ASSERT_GT(s.server, 0);
        ASSERT_GE(s.held, 0);
        if (!cases[i].replaced) continue;
        const std::string again = "quellon run: the test server runs again as process ";
        for (int w = 0; w < 600 && s.said().find(again) == std::string::npos; ++w) std::this_thread::sleep_for(100ms);
        const std::string said = s.said(), old = std::to_string(s.server);
        EXPECT_NE(said.find("quellon run: the test server (process " + old +
                            ") did not answer within 6 s: it is ended and started again\n"
                            "quellon run: the test server (process " + old +
                            ") ended (killed by SIGKILL); starting it again in 0.25 s\n" + again),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find(" in place of process " + old + "\n"), std::string::npos) << said;
        EXPECT_TRUE(s.serverEnded());
    }
    // The sound ones, slow or not, have served more than twice the watchdog's bound.
    std::this_thread::sleep_until(began + 14s);
    for (size_t i = 0; i < all.size(); ++i) {
        if (cases[i].replaced) continue;
        SCOPED_TRACE(cases[i].how);
        EXPECT_FALSE(all[i]->serverEnded());
        EXPECT_EQ(all[i]->said(), "");
    }
    for (auto& s : all) s->ask();
    for (auto& s : all) EXPECT_EQ(s->exitCode(), 0) << s->said();
    fs::remove_all(dir);
}
