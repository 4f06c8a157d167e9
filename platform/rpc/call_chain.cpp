#include "platform/rpc/call_chain.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "platform/rpc/executor.h"

namespace quellon::rpc {
namespace {

thread_local uint64_t tlsChain = 0;
thread_local std::optional<std::chrono::steady_clock::time_point> tlsDeadline;

struct ChainTable {
    std::mutex mutex;
    std::unordered_map<uint64_t, Waiter*> waiting;
};

// Shards, so that threads of unrelated chains do not queue for one lock.
constexpr size_t shardCount = 64;

ChainTable& chains(uint64_t chain) {
    static ChainTable* t = new ChainTable[shardCount];  // used by threads that may outlive static destruction
    return t[(chain ^ (chain >> 40)) % shardCount];
}

std::atomic<uint64_t> processBits{0};

uint64_t pidBits() {
    uint64_t bits = processBits.load(std::memory_order_relaxed);
    if (bits == 0) {
        bits = static_cast<uint64_t>(::getpid()) << 40;
        processBits.store(bits, std::memory_order_relaxed);
    }
    return bits;
}
// A forked child is another process: its chains need its own id.
[[maybe_unused]] const int forkHook = ::pthread_atfork(nullptr, nullptr, [] { processBits.store(0); });

}  // namespace

uint64_t currentChain() noexcept { return tlsChain; }

uint64_t newChainId() noexcept {
    static std::atomic<uint64_t> counter{0};
    // The process id keeps chains of different processes apart; the counter
    // gives 2^40 chains per process.
    uint64_t n = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    return pidBits() | (n & ((uint64_t{1} << 40) - 1));
}

ChainScope::ChainScope(uint64_t chain) noexcept : saved_(tlsChain) { tlsChain = chain; }
ChainScope::~ChainScope() { tlsChain = saved_; }

void enterWait(Waiter& w) {
    ChainTable& t = chains(w.chain);
    std::lock_guard lock(t.mutex);
    Waiter*& slot = t.waiting[w.chain];
    w.outer = slot;
    slot = &w;
}

void leaveWait(Waiter& w) {
    std::deque<Task> left;
    ChainTable& t = chains(w.chain);
    {
        std::lock_guard lock(t.mutex);
        auto it = t.waiting.find(w.chain);
        if (it != t.waiting.end() && it->second == &w) {
            if (w.outer) it->second = w.outer;
            else t.waiting.erase(it);
        }
        std::lock_guard wl(w.mutex);
        left.swap(w.inbox);
        if (w.outer) {
            std::lock_guard ol(w.outer->mutex);
            for (Task& task : left) w.outer->inbox.push_back(std::move(task));
            w.outer->cv.notify_one();
            return;
        }
    }
    for (Task& task : left) Executor::instance().post(std::move(task));
}

bool deliverToChain(uint64_t chain, Task& task) {
    if (chain == 0) return false;
    ChainTable& t = chains(chain);
    std::lock_guard lock(t.mutex);
    auto it = t.waiting.find(chain);
    if (it == t.waiting.end()) return false;
    Waiter& w = *it->second;
    std::lock_guard wl(w.mutex);
    w.inbox.push_back(std::move(task));
    w.cv.notify_one();
    if (w.polling) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(w.wakeFd, &one, sizeof one);
    }
    return true;
}

ReplyTimeout::ReplyTimeout(std::chrono::milliseconds limit, Scope scope) noexcept : saved_(tlsDeadline) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    tlsDeadline = saved_ && scope == Scope::Within ? std::min(*saved_, deadline) : deadline;
}
ReplyTimeout::~ReplyTimeout() { tlsDeadline = saved_; }

std::optional<std::chrono::milliseconds> replyTimeout() noexcept {
    if (!tlsDeadline) return std::nullopt;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*tlsDeadline - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

std::chrono::milliseconds handedOnBound(std::chrono::milliseconds timeLeft) noexcept {
    // An eighth, 2 s at most: enough for an answer to travel back and a page to be drawn.
    return timeLeft - std::min(timeLeft / 8, std::chrono::milliseconds(2000));
}

}  // namespace quellon::rpc
