#include "platform/rpc/executor.h"

#include <cstdio>
#include <exception>
#include <thread>

namespace quellon::rpc {
namespace {
// Enough for many chains blocked in outgoing calls at once; beyond it calls queue.
constexpr int maxWorkers = 512;
// A worker with nothing to do for this long ends.
constexpr auto workerIdleLimit = std::chrono::seconds(30);
}  // namespace

Executor& Executor::instance() {
    static Executor* e = new Executor;  // workers may run past static destruction
    return *e;
}

void Executor::setSingleThreaded() {
    std::lock_guard lock(mutex_);
    single_ = true;
}

bool Executor::singleThreaded() const {
    std::lock_guard lock(mutex_);
    return single_;
}

void Executor::post(Task task, bool counted) {
    if (counted) epoch_.fetch_add(1, std::memory_order_relaxed);
    std::unique_lock lock(mutex_);
    queue_.emplace_back(std::move(task), counted);
    if (single_) {
        serveCv_.notify_one();
        return;
    }
    // Idle workers each take one queued task, so a task waits for no other
    // only while they outnumber the queue.
    if (idleWorkers_ >= static_cast<int>(queue_.size()) || workers_ >= maxWorkers) {
        workCv_.notify_one();
        return;
    }
    ++workers_;
    lock.unlock();
    std::thread([this] { workerLoop(); }).detach();
}

void Executor::run(Task& task) {
    epoch_.fetch_add(1, std::memory_order_relaxed);
    runOne(task, true);
}

void Executor::runOne(Task& task, bool counted) {
    if (!counted) {
        task();
        task = nullptr;
        return;
    }
    running_.fetch_add(1, std::memory_order_relaxed);
    try {
        task();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quellon rpc: a call ended with an exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "quellon rpc: a call ended with an unknown exception\n");
    }
    task = nullptr;  // what the task held is released before the server may count itself idle
    // The serving thread looks for idleness on its own (see local_server.cpp):
    // waking it after every call would cost a thread wake-up per call.
    running_.fetch_sub(1, std::memory_order_relaxed);
}

void Executor::workerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idleWorkers_;
        bool got = workCv_.wait_for(lock, workerIdleLimit, [&] { return single_ || !queue_.empty(); });
        --idleWorkers_;
        if (!got || single_) {
            --workers_;
            return;
        }
        auto [task, counted] = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        runOne(task, counted);
        lock.lock();
    }
}

void Executor::runUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!single_) {
        serveCv_.wait_until(lock, deadline, [&] { return woken_; });
        woken_ = false;
        return;
    }
    serveCv_.wait_until(lock, deadline, [&] { return woken_ || !queue_.empty(); });
    woken_ = false;
    while (!queue_.empty()) {
        auto [task, counted] = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        runOne(task, counted);
        lock.lock();
    }
    woken_ = false;
}

void Executor::wake() {
    std::lock_guard lock(mutex_);
    woken_ = true;
    serveCv_.notify_all();
}

}  // namespace quellon::rpc
