#pragma once
// What the cross-process tests share: a private registry and runtime folder
// per test, the test servers registered by their own /regserver, and waits
// that are bounded so a failure ends the test instead of hanging it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/automation/classinfo.h"
#include "platform/automation/factory.h"
#include "platform/rpc/tests/value_bag.h"

namespace quellon::rpctest {

namespace fs = std::filesystem;

inline const char* const stProbe = "QuellonRpcTest.StProbe";
inline const char* const mtProbe = "QuellonRpcTest.MtProbe";
inline const char* const stClsid = "{5E0C3B71-3F2A-4B8E-9C61-0A7D2E4F1B01}";
inline const char* const mtClsid = "{5E0C3B71-3F2A-4B8E-9C61-0A7D2E4F1B02}";

inline int32_t threadId() { return static_cast<int32_t>(::syscall(SYS_gettid)); }

// A letter and a number ("C1234"): g++ 12 warns falsely about "C" + text in Release builds.
inline std::string tagged(char letter, long number) {
    std::string s(1, letter);
    s += std::to_string(number);
    return s;
}

// Runs a program to its end; its exit status, or -1.
inline int runProgram(const std::vector<std::string>& argv) {
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> a;
        for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        ::execv(a[0], a.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether the process ends within the time (it need not be our child).
inline bool exitsWithin(pid_t pid, std::chrono::milliseconds limit) {
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(limit.count()));
    ::close(fd);
    return n == 1;
}

class Event {
public:
    void set() {
        std::lock_guard lock(m_);
        set_ = true;
        cv_.notify_all();
    }
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, limit, [&] { return set_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool set_ = false;
};

// The caller's side of callbacks: records where it ran and signals entry.
class Tracker final : public Object {
public:
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info = ClassInfo::of<Tracker>("", "", "Tracker")
                                          .method("bounce", 1, &Tracker::bounce)
                                          .method("entered", 2, &Tracker::entered);
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    Event enteredEvent;

private:
    std::string bounce(Ref<Object> peer, int32_t depth) {
        std::string me = tagged('C', threadId());
        if (depth <= 0) return me;
        me += ',';
        me += peer->call("bounce", {Ref<Object>(this), depth - 1}).toText();
        return me;
    }
    void entered() { enteredEvent.set(); }
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int n = 0;
        dir_ = fs::path("/tmp") / ("qrpc-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ::setenv("QUELLON_REGISTRY", (dir_ / "test.reg").c_str(), 1);
        ::setenv("QUELLON_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        registerClassObject(Bag::staticClassInfo());
        for (const char* server : {QUELLON_RPC_SERVER_ST, QUELLON_RPC_SERVER_MT})
            ASSERT_EQ(runProgram({server, "/RegServer"}), 0) << server;
    }
    void TearDown() override {
        ::unsetenv("QUELLON_REGISTRY");
        ::unsetenv("QUELLON_RUNTIME_DIR");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

// Runs fn and returns the code of the AutomationError it throws (S_OK when none).
template <class Fn>
HRESULT codeOf(Fn&& fn, std::string* description = nullptr) {
    try {
        fn();
    } catch (const AutomationError& e) {
        if (description) *description = e.description();
        return e.code();
    }
    return S_OK;
}

}  // namespace quellon::rpctest
