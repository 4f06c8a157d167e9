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
thread_local uint64_t tlsParty = 0;
// Beside the thread's deadline, the bound of the innermost upkeep it is in: every scope inside stays within it.
thread_local ReplyTimeout::Bounds tlsBounds;

// Each chain's waits: the innermost wait of each thread that waits in it, linked by beside in the
// order the threads began waiting, and from each the same thread's waits outwards.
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

uint64_t currentParty() noexcept { return tlsParty; }

PartyScope::PartyScope(uint64_t party) noexcept : saved_(tlsParty) { tlsParty = party; }
PartyScope::~PartyScope() { tlsParty = saved_; }

void enterWait(Waiter& w) {
    w.thread = std::this_thread::get_id();
    ChainTable& t = chains(w.chain);
    std::lock_guard lock(t.mutex);
    Waiter** link = &t.waiting[w.chain];
    while (*link && (*link)->thread != w.thread) link = &(*link)->beside;
    w.outer = *link;
    w.beside = *link ? (*link)->beside : nullptr;
    *link = &w;
}

void leaveWait(Waiter& w) {
    std::deque<Task> left;
    ChainTable& t = chains(w.chain);
    {
        std::lock_guard lock(t.mutex);
        // Waits of a thread end innermost first, so w is its thread's entry; found by identity all the same.
        if (auto it = t.waiting.find(w.chain); it != t.waiting.end()) {
            Waiter** link = &it->second;
            while (*link && *link != &w) link = &(*link)->beside;
            if (*link) {
                if (w.outer) w.outer->beside = w.beside;
                *link = w.outer ? w.outer : w.beside;
                if (!it->second) t.waiting.erase(it);
            }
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

void deliverTo(Waiter& w, Task& task) {
    std::lock_guard wl(w.mutex);
    w.inbox.push_back(std::move(task));
    w.cv.notify_one();
    if (w.polling) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(w.wakeFd, &one, sizeof one);
    }
}

bool deliverToChain(uint64_t chain, Task& task, const void* via) {
    if (chain == 0) return false;
    ChainTable& t = chains(chain);
    std::lock_guard lock(t.mutex);
    auto it = t.waiting.find(chain);
    if (it == t.waiting.end()) return false;
    Waiter* target = it->second;
    // Of several threads, the one whose call the sender serves: that thread holds what the
    // caller of the task holds.
    auto callsVia = [via](const Waiter* thread) {
        for (const Waiter* w = thread; w; w = w->outer)
            if (w->via == via) return true;
        return false;
    };
    if (target->beside && via)
        for (Waiter* thread = target; thread; thread = thread->beside)
            if (callsVia(thread)) {
                target = thread;
                break;
            }
    deliverTo(*target, task);
    return true;
}

ReplyTimeout::ReplyTimeout(std::chrono::milliseconds limit, Scope scope) noexcept
    : saved_(tlsBounds) {
    auto deadline = std::chrono::steady_clock::now() + std::clamp(limit, std::chrono::milliseconds(0), longestBound);
    if (scope == Scope::Upkeep) {
        // The caller's deadline is left behind; an enclosing upkeep's is not.
        if (saved_.upkeep) deadline = std::min(deadline, *saved_.upkeep);
        tlsBounds.upkeep = deadline;
    } else if (saved_.deadline) {
        deadline = std::min(deadline, *saved_.deadline);
    }
    tlsBounds.deadline = deadline;
}
ReplyTimeout::~ReplyTimeout() { tlsBounds = saved_; }

std::optional<std::chrono::milliseconds> replyTimeout() noexcept {
    if (!tlsBounds.deadline) return std::nullopt;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*tlsBounds.deadline - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

std::chrono::milliseconds handedOnBound(std::chrono::milliseconds timeLeft) noexcept {
    // An eighth, 2 s at most: enough for an answer to travel back and a page to be drawn.
    return timeLeft - std::min(timeLeft / 8, std::chrono::milliseconds(2000));
}

std::chrono::milliseconds timeLeftUntil(uint64_t deadlineMs) noexcept {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    const auto nowMs = static_cast<uint64_t>(now.count());
    if (deadlineMs <= nowMs) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(static_cast<int64_t>(std::min<uint64_t>(deadlineMs - nowMs, longestBound.count())));
}

}  // namespace quellon::rpc
