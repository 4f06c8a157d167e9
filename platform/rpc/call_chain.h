#pragma once
// A call chain is the logical thread of a synchronous call as it travels
// between processes: A calls B, B calls back into A, A calls B again. Every
// call carries its chain's id; a call that reaches a process in which a
// thread waits for a reply in that chain runs on that waiting thread, so
// callbacks find the locks their caller holds and a single-threaded server
// serves them although it is busy with the outer call.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/rpc/message_codec.h"

namespace quellon::rpc {

using Task = std::function<void()>;

// The chain the current thread works for, 0 when it is in none.
uint64_t currentChain() noexcept;
// A new id, unique across the processes of the machine.
uint64_t newChainId() noexcept;

// Makes the current thread work for a chain until the scope ends.
class ChainScope {
public:
    explicit ChainScope(uint64_t chain) noexcept;
    ~ChainScope();
    ChainScope(const ChainScope&) = delete;
    ChainScope& operator=(const ChainScope&) = delete;

private:
    uint64_t saved_;
};

// On whose behalf the current thread calls, 0 for nobody in particular: a party that a service
// serves in turn with the others (the connector pool gives a free connector to the waiting caller
// whose party holds the fewest), however many calls one party makes at once. It travels with each
// call, as the caller's deadline does, and the callee's thread calls on the same behalf while it
// serves it. What a party is, is its caller's to say (the module host: the session's user).
uint64_t currentParty() noexcept;

// Makes the current thread call on behalf of a party until the scope ends.
class PartyScope {
public:
    explicit PartyScope(uint64_t party) noexcept;
    ~PartyScope();
    PartyScope(const PartyScope&) = delete;
    PartyScope& operator=(const PartyScope&) = delete;

private:
    uint64_t saved_;
};

// A thread waiting for the replies to its calls (ids callId to callId +
// count - 1), and the calls of its chain that it serves meanwhile.
struct Waiter {
    uint64_t chain = 0;
    uint64_t callId = 0;
    uint32_t count = 1;
    uint32_t received = 0;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Task> inbox;
    bool done = false;
    HRESULT failure = S_OK;
    std::string failureText;
    ReplyMessage reply;              // of the first call
    std::vector<ReplyMessage> more;  // of the others, in order
    // While the thread blocks on a socket instead of cv, a task for it must
    // also be signalled on wakeFd.
    bool polling = false;
    int wakeFd = -1;
    // What its calls go to (their connection): a call of the chain from there serves them.
    const void* via = nullptr;

    // Kept by the chain table, under its lock.
    std::thread::id thread;    // whose wait it is
    Waiter* outer = nullptr;   // the same thread's wait in the chain that this one is nested in
    Waiter* beside = nullptr;  // the innermost wait of the next thread that waits in the chain
};

// Registers the waiter as its thread's innermost wait in its chain. Several threads of a process
// may wait in one chain (a call of the chain that came while none waited runs beside the chain's
// thread); each thread's waits are kept apart.
void enterWait(Waiter& w);
// Unregisters it; tasks that reached it too late go to the same thread's outer wait, else the executor.
void leaveWait(Waiter& w);
// Hands the task to a thread waiting in the chain; false when none waits. Of several, the one
// whose calls, or outer calls, went to via (the process the task came from serves them), else
// the one that began waiting first.
bool deliverToChain(uint64_t chain, Task& task, const void* via = nullptr);
// Hands the task to that wait's thread (a call read by the thread itself, on the lane of its call).
void deliverTo(Waiter& w, Task& task);

// How long the current thread waits for replies: unbounded unless a scope says otherwise. The
// bound is a deadline for every call the scope makes, and a scope inside another never reaches
// past the outer one's. A call carries its caller's deadline (the processes of a machine share
// the steady clock, so time a call spends in a socket counts), and the callee's calls are bounded
// by it, less a margin for the answer's way back: a caller that gives up finds nothing it asked
// still waiting behind it.
//
// Upkeep is work that must outlive its caller (a log line, a pool's start, a repair): it is
// detached from the caller's deadline and starts with a bound of its own, so that it is done even
// when the caller's time is gone, and takes no longer than that. Every scope inside it, another
// upkeep included, only shortens that bound; so does a call it serves while it waits. An upkeep
// inside is bound by the enclosing upkeep's deadline, not by the scopes in between: work that
// leaves itself a margin (handedOnBound) still has that margin for its own log line.
class ReplyTimeout {
public:
    enum class Scope { Within, Upkeep };
    explicit ReplyTimeout(std::chrono::milliseconds limit, Scope scope = Scope::Within) noexcept;
    ~ReplyTimeout();
    ReplyTimeout(const ReplyTimeout&) = delete;
    ReplyTimeout& operator=(const ReplyTimeout&) = delete;

    // A thread's bounds: its current scope's deadline, and that of the innermost upkeep it is in.
    struct Bounds {
        std::optional<std::chrono::steady_clock::time_point> deadline;
        std::optional<std::chrono::steady_clock::time_point> upkeep;
    };

private:
    Bounds saved_;
};
// The time left to the current scope's deadline (zero once it has passed); nullopt without one.
std::optional<std::chrono::milliseconds> replyTimeout() noexcept;
// The bound on calls that must leave time within timeLeft for what follows them: a served call's
// answer on its way back, a start's clean-up of what did not answer.
std::chrono::milliseconds handedOnBound(std::chrono::milliseconds timeLeft) noexcept;

// A bound longer than this is as good as none; limits and deadlines are kept within it, so that
// no sum of times overflows, whatever a peer sends.
constexpr std::chrono::milliseconds longestBound{std::chrono::hours(24 * 365)};
// The time left to a deadline that a call carries: zero once it has passed, longestBound at most.
std::chrono::milliseconds timeLeftUntil(uint64_t deadlineMs) noexcept;

}  // namespace quellon::rpc
