#pragma once
// CConnectorsPool: a fixed number of connector processes, each in a slot that
// one caller at a time holds, and the watchdog thread (ConnectorStateChecker)
// that checks them every minute, or at once on request, restarts the ones that
// fail or have grown too big and now and then makes all of them flush. A thread
// of its own asks every connector a cheap question every second, which a
// connector answers whatever call it is busy with: one that leaves it
// unanswered within the bound hangs (stopped, stuck), and is ended and replaced.
// A call that merely takes long ends no connector.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "erp/pool/pool_clock.h"
#include "erp/pool/service_log.h"
#include "platform/automation/object.h"

namespace quellon::nf20gate {

// Dispatch ids of the connector (ICFGateway).
enum ConnectorDispatch : DispId {
    CfGetTableInfo = 1,
    CfGetRecordCols = 2,
    CfGetRecordsetCols = 3,
    CfPutRecordCols = 4,
    CfAddOrder = 11,
    CfFlushCache = 12,
    CfIsInitialized = 13,
    CfGetProcessId = 14,
    CfInit = 15,
    CfPutDocument = 16,
    CfIsOk = 17,
    CfDeleteRecordset = 18,
    CfQuit = 19,
    CfGetCompanies = 20,
    CfPutRecords = 21
};

enum ConnectorStatus : int32_t {
    StatusNotStarted = 0,  // or its creation failed
    StatusStarted = 1,     // created, but it has no ERP session
    StatusReady = 2,       // free
    StatusBusy = 3,        // taken
    StatusRestarting = 4
};

struct PoolSettings {
    int32_t connectorsCount = 1;
    int32_t timeoutMs = -1;          // -1: a caller waits as long as it takes
    int64_t maxMemKb = 1048576;
    int32_t reconnectInterval = -1;  // -1: never flush on the watchdog's account
};

constexpr const char* ConnectorProgId = "CFGateway.CFGateway";
// A pool starts all its connectors within this, however many there are: its start is work of its own,
// which goes on when Init's caller gives up, and ends at this bound.
constexpr std::chrono::milliseconds PoolStartBound{20000};
constexpr std::chrono::milliseconds WatchdogFirstWake{1000};
constexpr std::chrono::milliseconds WatchdogPeriod{60000};
// Each connector is asked the question this long after the last round of questions ended, and one
// that leaves it unanswered for the bound is ended and replaced.
constexpr std::chrono::milliseconds QuestionPeriod{1000};
constexpr std::chrono::milliseconds AnswerBound{10000};

// Whether a call into a connector failed for want of an answer (it did not come in time, or the
// connector's process or connection ended): what it asked may or may not have been done. A call
// that was never sent (no time was left for it) is not one: it was not done.
bool unanswered(const AutomationError& e);

// Where connectors come from; tests put in-process objects in their place.
class ConnectorSource {
public:
    virtual ~ConnectorSource() = default;
    // The class id of a progID; raises AutomationError when it is unknown.
    virtual std::string classOf(const std::string& progId);
    // A new connector (a new process); raises AutomationError.
    virtual Ref<Object> create(const std::string& clsid);
    // Ends the process of a connector it made and waits up to `wait` for it to be gone; false when
    // that process cannot be ended (or is still there).
    virtual bool end(Object& connector, std::chrono::milliseconds wait);
};

struct PoolEnvironment {
    ConnectorSource* source = nullptr;                              // null: the registry's connector program
    std::function<std::optional<int64_t>(int32_t pid)> memoryKb;  // empty: committedPrivateKb
    PoolClock* clock = nullptr;                                     // null: the system's clock
    std::chrono::milliseconds startBound = PoolStartBound;         // of the start of all connectors
};

class CConnectorsPool {
public:
    // Starts every connector with these init values and log manager, then the watchdog.
    CConnectorsPool(PoolSettings settings, Variant initValues, Variant logManager, const ServiceLog& log,
                    PoolEnvironment env = {});
    ~CConnectorsPool();
    CConnectorsPool(const CConnectorsPool&) = delete;
    CConnectorsPool& operator=(const CConnectorsPool&) = delete;

    // A free slot (the lowest-numbered), waiting up to the time-out; -1 when none. The caller takes
    // it for its thread's party (rpc::currentParty: the session's user, or the session, that its
    // call came for). Callers are served in turn by party, not in order of arrival: a slot given
    // back goes to the waiting caller whose party holds the fewest slots now (see handOut), so
    // that one party's many callers keep no other's waiting behind all of them.
    int AllocConnector();
    // That slot, waiting up to the time-out, in the same turn; -1 when it stays taken.
    int AllocConnector(int slot);
    // Gives a slot back: its party holds one fewer, and it goes to whoever's turn it is.
    void release(int slot);
    // Gives the slot back but keeps it from callers until the watchdog has
    // checked it: its connector answered a C/FRONT code, after which a real
    // connector answers 4004 to everything. Whoever calls it wakes the watchdog.
    void releaseForCheck(int slot);

    bool StartConnector(int slot);
    void RestartConnector(int slot);
    bool IsConnectorGood(int slot);
    void FlushCache();
    void Quit();
    // Wakes the watchdog now.
    void checkNow();

    // A member of the connector in a slot the caller holds. Raises what the
    // call raises; a connector found dead, or that did not answer within its
    // caller's time, is kept from callers and wakes the watchdog, so that it is
    // replaced (or found free again) at once rather than at the next minute.
    Variant call(int slot, DispId id, std::vector<Variant>& args);

    const PoolSettings& settings() const { return settings_; }
    int32_t status(int slot) const;
    int32_t processId(int slot) const;
    int slotCount() const { return static_cast<int>(slots_.size()); }

private:
    struct Slot {
        bool free = false;
        int32_t status = StatusNotStarted;
        Ref<Object> connector;
        int32_t pid = 0;
        // Free for the watchdog (and pool-wide flushes) only, until a check
        // finds the connector good or a restart replaces it.
        bool suspect = false;
        // The party of the caller that holds it; none while free or held for the pool's own work.
        std::optional<uint64_t> party;
    };
    // A thread in take(), until a slot is handed to it or it gives up.
    struct Waiter {
        int slot;  // the one it wants; -1: any
        bool maintenance;
        uint64_t party;
        int granted = -1;  // the slot handed to it
    };
    // Takes a slot (any when slot < 0). A maintenance take does not wait for a
    // slot that nobody holds and nobody will free (its connector failed).
    int take(int slot, bool maintenance);
    // Under mu_: hands every free slot to the waiter whose turn it is. The pool's own work on a
    // slot (a check, a flush: short, and a repair must not queue behind callers) goes first; then
    // the caller whose party holds the fewest slots; of those, the party whose last turn came
    // longest ago (one that held none and waited for none since, first), then the earliest caller.
    // A caller never gets a suspect slot.
    void handOut();
    // Under mu_: how many slots the callers of a party hold.
    int heldBy(uint64_t party) const;
    // Under mu_: a party that holds no slot and has no caller waiting leaves no trace: its next call
    // is served as a newcomer's.
    void forgetIfIdle(uint64_t party);
    // Starts every connector, within the start's bound.
    void startAll(std::chrono::milliseconds bound);
    // A connector that did not answer in time (its start, or the question): ended before anything
    // else happens, so that what it was asked cannot be done later. Logged under source, with why.
    void endConnector(const Ref<Object>& connector, int32_t pid, const char* source, const char* why);
    // The connector of a slot the caller holds, called by dispatch id; raises what the call raises.
    Variant invokeConnector(int slot, DispId id, std::vector<Variant>& args);
    void stopSlot(int slot);
    void setStatus(int slot, int32_t status);
    void setSuspect(int slot, bool suspect);
    void forEachConnector(DispId id, const char* source);
    void watchdog();
    void checkRound();
    // The question thread: asks every running connector, in turn, every QuestionPeriod.
    void askConnectors();
    // Asks the connector of a slot the question; ends one that does not answer within the bound.
    void ask(int slot);

    PoolSettings settings_;
    Variant initValues_;
    Variant logManager_;
    const ServiceLog& log_;
    ConnectorSource defaultSource_;
    ConnectorSource* source_;
    std::function<std::optional<int64_t>(int32_t)> memoryKb_;
    PoolClock& clock_;

    mutable std::mutex mu_;
    std::condition_variable cv_;  // callers waiting for a slot
    std::list<Waiter*> waiters_;  // in order of arrival
    // The turn at which each party that holds a slot or waits for one was last handed one, so that
    // parties that hold as few are served in turn; as many entries as slots and waiters at most.
    std::unordered_map<uint64_t, uint64_t> servedAt_;
    uint64_t turns_ = 0;
    // The watchdog's own: a slot given back (every call) must not wake it.
    std::condition_variable watchdogCv_;
    std::condition_variable questionCv_;  // the question thread's, woken only to stop
    std::vector<Slot> slots_;
    bool stopping_ = false;
    bool checkNow_ = false;
    int wakes_ = 0;  // the watchdog's wakes since the last pool-wide flush
    std::thread watchdog_;
    std::thread questions_;
};

}  // namespace quellon::nf20gate
