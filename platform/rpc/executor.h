#pragma once
// Where incoming calls run when no thread of their chain waits in this
// process: a pool of worker threads that grows with demand (the default), or,
// for a single-threaded server, the one serving thread, one call at a time in
// the order they arrived.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/rpc/call_chain.h"

namespace quellon::rpc {

class Executor {
public:
    static Executor& instance();

    // counted: the task is a call that keeps a server from counting as idle
    // (a connection's reader is not).
    void post(Task task, bool counted = true);
    // Runs a call on the current thread, counted like a posted one.
    void run(Task& task);
    // From now on tasks wait for the thread that calls runUntil.
    void setSingleThreaded();
    bool singleThreaded() const;

    // The serving thread: runs queued tasks (single-threaded mode) and returns
    // when some ran, when wake() is called, or at the deadline.
    void runUntil(std::chrono::steady_clock::time_point deadline);
    // Something that decides a server's lifetime changed.
    void wake();

    // Counts every task posted; a server is idle only while it stands still.
    uint64_t epoch() const { return epoch_.load(std::memory_order_relaxed); }
    int running() const { return running_.load(std::memory_order_relaxed); }

private:
    Executor() = default;
    void workerLoop();
    void runOne(Task& task, bool counted);

    mutable std::mutex mutex_;
    std::condition_variable workCv_;
    std::condition_variable serveCv_;
    std::deque<std::pair<Task, bool>> queue_;
    bool single_ = false;
    bool woken_ = false;
    int idleWorkers_ = 0;
    int workers_ = 0;
    std::atomic<uint64_t> epoch_{0};
    std::atomic<int> running_{0};
};

}  // namespace quellon::rpc
