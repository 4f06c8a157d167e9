#include "erp/pool/connector_pool.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "erp/pool/process_memory.h"
#include "platform/automation/factory.h"
#include "platform/rpc/call_chain.h"
#include "platform/rpc/connection.h"

namespace quellon::nf20gate {

namespace {

constexpr const char* SrcPool = "CConnectorsPool::CConnectorsPool";
constexpr const char* SrcStart = "CConnectorsPool::StartConnector";
constexpr const char* SrcAlloc = "CConnectorsPool::AllocConnector";
constexpr const char* SrcGood = "CConnectorsPool::IsConnectorGood";
constexpr const char* SrcRestart = "CConnectorsPool::RestartConnector";
constexpr const char* SrcWatchdog = "ConnectorStateChecker";
// What waiting on no slots at all answers: the wait failure of an empty pool.
constexpr uint32_t WaitFailed = 0xFFFFFFFF;

bool isDisconnect(HRESULT code) { return code == RPC_E_SERVER_DIED || code == RPC_E_DISCONNECTED; }

// A connector's start (its creation, Init, GetProcessId and IsInitialized) has this long, within
// what is left of the pool's start.
constexpr std::chrono::milliseconds ConnectorStartBound{10000};
// The pool's own calls into a running connector (the watchdog's checks, the flushes, Quit) wait this
// long at most, whatever time the caller that led to them has left. Only a guard: it is longer than
// a connector may leave the question unanswered, so that whether a connector hangs is for the
// question to tell, and a connector busy with a long call is never taken for a broken one.
constexpr std::chrono::milliseconds MaintenanceCallBound = AnswerBound + 5 * QuestionPeriod;
// The question: where the connector's IsOk is. Its process looks it up in its class's table on the
// thread that reads the pool's lane, which waits for no call of the connector; any answer, an error
// included, shows that it serves.
constexpr std::string_view Question = "IsOk";
// How long a connector that is ended may take to be gone.
constexpr std::chrono::milliseconds EndWait{2000};

bool noTimeLeft() {
    const std::optional<std::chrono::milliseconds> left = rpc::replyTimeout();
    return left && left->count() <= 0;
}

}  // namespace

bool unanswered(const AutomationError& e) {
    return (isDisconnect(e.code()) || e.code() == RPC_E_TIMEOUT) && !dynamic_cast<const rpc::NotSent*>(&e);
}

std::string ConnectorSource::classOf(const std::string& progId) { return clsidFromProgId(progId); }

Ref<Object> ConnectorSource::create(const std::string& clsid) { return createObject(clsid); }

bool ConnectorSource::end(Object& connector, std::chrono::milliseconds wait) {
    return rpc::endProcessOf(&connector, wait);
}

CConnectorsPool::CConnectorsPool(PoolSettings settings, Variant initValues, Variant logManager, const ServiceLog& log,
                                 PoolEnvironment env)
    : settings_(settings),
      initValues_(std::move(initValues)),
      logManager_(std::move(logManager)),
      log_(log),
      source_(env.source ? env.source : &defaultSource_),
      memoryKb_(env.memoryKb ? std::move(env.memoryKb) : std::function<std::optional<int64_t>(int32_t)>(committedPrivateKb)),
      clock_(env.clock ? *env.clock : systemPoolClock()) {
    slots_.resize(static_cast<size_t>(std::max(settings_.connectorsCount, 0)));
    startAll(env.startBound);
    watchdog_ = std::thread([this] { watchdog(); });
    questions_ = std::thread([this] { askConnectors(); });
}

void CConnectorsPool::startAll(std::chrono::milliseconds bound) {
    std::vector<int> failed;
    bool cutShort = false;
    {
        rpc::ReplyTimeout start(bound, rpc::ReplyTimeout::Scope::Upkeep);
        for (int i = 0; i < slotCount(); ++i) {
            cutShort = cutShort || noTimeLeft();
            if (!cutShort && StartConnector(i)) release(i);
            else failed.push_back(i);
        }
    }
    // Said once the start is over: its bound may have passed.
    if (cutShort)
        log_.write(LogError, SrcPool,
                   format("The connectors were not all started within %lld ms", static_cast<long long>(bound.count())));
    for (size_t n = 0; n < failed.size(); ++n) log_.write(LogError, SrcPool, "Cannot start the connector");
}

CConnectorsPool::~CConnectorsPool() {
    {
        std::lock_guard<std::mutex> g(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    watchdogCv_.notify_all();
    questionCv_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
    if (questions_.joinable()) questions_.join();
    std::vector<Ref<Object>> connectors;
    {
        std::lock_guard<std::mutex> g(mu_);
        for (Slot& s : slots_) connectors.push_back(std::move(s.connector));
    }
    connectors.clear();  // each release ends that connector's process
}

int CConnectorsPool::take(int slot, bool maintenance) {
    std::string source = slot < 0 ? SrcAlloc : format("%s(%d)", SrcAlloc, slot);
    if (slot < 0 && slots_.empty()) {
        log_.write(LogError, source, format("WaitForMultipleObjects has returned 0x%08X", WaitFailed));
        return -1;
    }
    if (slot >= slotCount()) {
        log_.write(LogError, source, format("WaitForSingleObject has returned 0x%08X", WaitFailed));
        return -1;
    }
    Waiter me{slot, maintenance, maintenance ? 0 : rpc::currentParty()};
    // The waiter is on this stack: it is in waiters_ until it is handed a slot or leaves below.
    std::unique_lock<std::mutex> lk(mu_);
    const bool limited = settings_.timeoutMs >= 0;
    const TimePoint deadline = clock_.now() + std::chrono::milliseconds(limited ? settings_.timeoutMs : 0);
    const auto place = waiters_.insert(waiters_.end(), &me);
    handOut();
    bool timedOut = false;
    for (;;) {
        if (me.granted >= 0) return me.granted;
        if (stopping_) break;
        if (maintenance) {
            int32_t st = slots_[static_cast<size_t>(slot)].status;
            if (st != StatusBusy && st != StatusRestarting) break;  // would never be freed
        }
        if (!limited) {
            clock_.wait(lk, cv_);
        } else if (clock_.now() >= deadline) {
            timedOut = true;
            break;
        } else {
            clock_.waitUntil(lk, cv_, deadline);
        }
    }
    waiters_.erase(place);
    if (!maintenance) forgetIfIdle(me.party);
    lk.unlock();
    if (timedOut) log_.write(LogWarning, source, format("Timeout (%d ms)", settings_.timeoutMs));
    return -1;
}

void CConnectorsPool::handOut() {
    bool any = false;
    for (int i = 0; i < slotCount() && !waiters_.empty(); ++i) {
        Slot& s = slots_[static_cast<size_t>(i)];
        if (!s.free) continue;
        auto chosen = std::find_if(waiters_.begin(), waiters_.end(),
                                   [i](const Waiter* w) { return w->maintenance && w->slot == i; });
        if (chosen == waiters_.end() && !s.suspect) {
            // Fewest held first, then the party whose turn came longest ago (one not served since it
            // last held nothing, first), then the earliest caller: waiters_ is in order of arrival.
            std::pair<int, uint64_t> best{INT_MAX, 0};
            for (auto w = waiters_.begin(); w != waiters_.end(); ++w) {
                if ((*w)->maintenance || ((*w)->slot >= 0 && (*w)->slot != i)) continue;
                const auto turn = servedAt_.find((*w)->party);
                const std::pair<int, uint64_t> rank{heldBy((*w)->party), turn == servedAt_.end() ? 0 : turn->second};
                if (rank < best) {
                    best = rank;
                    chosen = w;
                }
            }
        }
        if (chosen == waiters_.end()) continue;
        Waiter& w = **chosen;
        s.free = false;
        s.status = StatusBusy;
        if (!w.maintenance) {
            s.party = w.party;
            servedAt_[w.party] = ++turns_;
        }
        w.granted = i;
        waiters_.erase(chosen);  // the waiter's own place, which it leaves alone once granted
        any = true;
    }
    if (any) cv_.notify_all();
}

int CConnectorsPool::heldBy(uint64_t party) const {
    return static_cast<int>(std::count_if(slots_.begin(), slots_.end(), [party](const Slot& s) { return s.party == party; }));
}

void CConnectorsPool::forgetIfIdle(uint64_t party) {
    if (heldBy(party) > 0) return;
    if (std::any_of(waiters_.begin(), waiters_.end(), [party](const Waiter* w) { return !w->maintenance && w->party == party; }))
        return;
    servedAt_.erase(party);
}

int CConnectorsPool::AllocConnector() { return take(-1, false); }

int CConnectorsPool::AllocConnector(int slot) { return take(slot, false); }

void CConnectorsPool::release(int slot) {
    std::lock_guard<std::mutex> g(mu_);
    Slot& s = slots_.at(static_cast<size_t>(slot));
    s.status = StatusReady;
    s.free = true;
    const std::optional<uint64_t> party = std::exchange(s.party, std::nullopt);
    handOut();
    if (party) forgetIfIdle(*party);
}

void CConnectorsPool::releaseForCheck(int slot) {
    setSuspect(slot, true);
    release(slot);
}

void CConnectorsPool::setSuspect(int slot, bool suspect) {
    std::lock_guard<std::mutex> g(mu_);
    slots_.at(static_cast<size_t>(slot)).suspect = suspect;
}

void CConnectorsPool::setStatus(int slot, int32_t status) {
    std::lock_guard<std::mutex> g(mu_);
    slots_.at(static_cast<size_t>(slot)).status = status;
}

int32_t CConnectorsPool::status(int slot) const {
    std::lock_guard<std::mutex> g(mu_);
    return slots_.at(static_cast<size_t>(slot)).status;
}

int32_t CConnectorsPool::processId(int slot) const {
    std::lock_guard<std::mutex> g(mu_);
    return slots_.at(static_cast<size_t>(slot)).pid;
}

bool CConnectorsPool::StartConnector(int slot) {
    // The pool's own work: bounded on its own, whatever time the caller that led to it has left, and
    // within what is left of the pool's start.
    rpc::ReplyTimeout bound(ConnectorStartBound, rpc::ReplyTimeout::Scope::Upkeep);
    std::string clsid;
    try {
        clsid = source_->classOf(ConnectorProgId);
    } catch (const AutomationError& e) {
        log_.write(LogError, SrcStart,
                   format("Unknown ProgID (\"CFGateway.CFGateway\"). CLSIDFromProgID has returned 0x%08X",
                          static_cast<uint32_t>(e.code())));
        setStatus(slot, StatusNotStarted);
        return false;
    }
    Ref<Object> connector;
    int32_t initialized = 0;
    int32_t pid = 0;
    bool outOfTime = false, gone = false;
    {
        // Its calls leave time to end a connector that does not answer, and to say so.
        rpc::ReplyTimeout calls(rpc::handedOnBound(*rpc::replyTimeout()));
        try {
            connector = source_->create(clsid);
        } catch (...) {
            HRESULT code = E_FAIL;
            try {
                throw;
            } catch (const AutomationError& e) {
                code = e.code();
            } catch (...) {
            }
            log_.write(LogError, SrcStart,
                       format("Cannot create instance of \"CFGateway.CFGateway\". CoCreateInstance has returned 0x%08X",
                              static_cast<uint32_t>(code)));
            setStatus(slot, StatusNotStarted);
            return false;
        }
        if (!connector) {
            log_.write(LogError, SrcStart,
                       format("QueryInterface (\"CFGateway.CFGateway\") has returned 0x%08X",
                              static_cast<uint32_t>(E_NOINTERFACE)));
            setStatus(slot, StatusNotStarted);
            return false;
        }
        {
            std::lock_guard<std::mutex> g(mu_);
            Slot& s = slots_.at(static_cast<size_t>(slot));
            s.connector = connector;
            s.status = StatusStarted;
        }
        // The process its launcher started: the one to end, also when the connector cannot tell its own.
        pid = rpc::processOf(connector.get());
        try {
            Variant ret;
            std::vector<Variant> init{initValues_, logManager_, Variant::byRef(ret)};
            connector->invoke(CfInit, Method, init);
            std::vector<Variant> none;
            const int32_t reported = connector->invoke(CfGetProcessId, Method, none).toI4();
            if (pid == 0) pid = reported;
            initialized = connector->invoke(CfIsInitialized, Method, none).toI4();
        } catch (const AutomationError& e) {
            // It did not answer in time, or no time was left to ask it.
            outOfTime = e.code() == RPC_E_TIMEOUT;
            gone = isDisconnect(e.code());
            log_.write(LogError, SrcStart, currentExceptionText());
        } catch (...) {
            log_.write(LogError, SrcStart, currentExceptionText());
        }
    }
    if (outOfTime || gone) {
        // Nothing of a start runs past its bound: a connector whose start ran out of time is ended,
        // one whose process ended is gone; the slot waits for the watchdog's next start.
        if (outOfTime) endConnector(connector, pid, SrcStart, "did not start in time");
        stopSlot(slot);
        return false;
    }
    // A connector that answered with an error is left for the watchdog to replace.
    std::lock_guard<std::mutex> g(mu_);
    Slot& s = slots_.at(static_cast<size_t>(slot));
    s.pid = pid;
    s.status = initialized != 0 ? StatusReady : StatusStarted;
    return initialized != 0;
}

void CConnectorsPool::endConnector(const Ref<Object>& connector, int32_t pid, const char* source, const char* why) {
    if (source_->end(*connector, EndWait))
        log_.write(LogError, source, format("The connector (process %d) %s: it was ended and is replaced", pid, why));
    else
        log_.write(LogError, source,
                   format("The connector (process %d) %s and could not be ended: it is replaced", pid, why));
}

void CConnectorsPool::stopSlot(int slot) {
    Ref<Object> old;
    {
        std::lock_guard<std::mutex> g(mu_);
        Slot& s = slots_.at(static_cast<size_t>(slot));
        old = std::move(s.connector);
        s.status = StatusNotStarted;
        s.pid = 0;
        s.suspect = false;
    }
    old.reset();  // the last reference ends that connector's process
}

void CConnectorsPool::RestartConnector(int slot) {
    if (take(slot, true) < 0) {
        int32_t st = status(slot);
        if (st == StatusBusy || st == StatusRestarting) {
            log_.write(LogWarning, SrcRestart, format("Cannot restart this time (connector status: %d)", st));
            return;
        }
    }
    stopSlot(slot);
    setStatus(slot, StatusRestarting);
    if (StartConnector(slot)) release(slot);
    else log_.write(LogError, SrcRestart, "Cannot start connector");
}

bool CConnectorsPool::IsConnectorGood(int slot) {
    if (take(slot, true) < 0) {
        int32_t st = status(slot);
        return st == StatusBusy || st == StatusRestarting;
    }
    bool good = false;
    try {
        rpc::ReplyTimeout bound(MaintenanceCallBound);
        std::vector<Variant> none;
        good = invokeConnector(slot, CfIsOk, none).toI4() != 0;
    } catch (const AutomationError& e) {
        log_.write(LogError, SrcGood, currentExceptionText());
        // Still busy, for the whole bound, with a call whose caller gave up: slow, not broken. One
        // that hangs is found by the question, which ends it.
        good = e.code() == RPC_E_TIMEOUT;
    } catch (...) {
        log_.write(LogError, SrcGood, currentExceptionText());
    }
    // Between this check and the restart that follows, callers must not get a bad one.
    setSuspect(slot, !good);
    release(slot);
    return good;
}

Variant CConnectorsPool::invokeConnector(int slot, DispId id, std::vector<Variant>& args) {
    Ref<Object> connector;
    {
        std::lock_guard<std::mutex> g(mu_);
        connector = slots_.at(static_cast<size_t>(slot)).connector;
    }
    if (!connector) throw AutomationError(E_POINTER, "The connector of this slot is not running");
    // A caller whose time has run out asks nothing: its connector is sound.
    if (noTimeLeft()) throw rpc::NotSent("No time was left for the call to the connector");
    return connector->invoke(id, Method, args);
}

Variant CConnectorsPool::call(int slot, DispId id, std::vector<Variant>& args) {
    try {
        return invokeConnector(slot, id, args);
    } catch (const AutomationError& e) {
        // One found gone, whether or not the call reached it, is replaced at once. One whose answer
        // did not come within its caller's time is slow or hangs: it is ended for neither, but is
        // handed to no caller until the watchdog's check finds it free again (a caller would wait
        // behind the call it is still busy with, whose write it rolls back, its caller gone), and
        // the question ends it if it hangs.
        if (unanswered(e) || isDisconnect(e.code())) {
            setSuspect(slot, true);
            checkNow();
        }
        throw;
    }
}

void CConnectorsPool::forEachConnector(DispId id, const char* source) {
    for (int i = 0; i < slotCount(); ++i) {
        if (take(i, true) < 0) continue;
        try {
            rpc::ReplyTimeout bound(MaintenanceCallBound);
            std::vector<Variant> none;
            call(i, id, none);
        } catch (...) {
            log_.write(LogError, source, currentExceptionText());
        }
        release(i);
    }
}

void CConnectorsPool::FlushCache() { forEachConnector(CfFlushCache, "CConnectorsPool::FlushCache"); }

void CConnectorsPool::Quit() { forEachConnector(CfQuit, "CConnectorsPool::Quit"); }

void CConnectorsPool::checkNow() {
    {
        std::lock_guard<std::mutex> g(mu_);
        checkNow_ = true;
    }
    watchdogCv_.notify_all();
}

void CConnectorsPool::watchdog() {
    std::unique_lock<std::mutex> lk(mu_);
    TimePoint due = clock_.now() + WatchdogFirstWake;
    for (;;) {
        while (!stopping_ && !checkNow_ && clock_.now() < due) clock_.waitUntil(lk, watchdogCv_, due);
        if (stopping_) return;
        // One reason per wake: a timer and a check-now that come together make two wakes.
        TimePoint now = clock_.now();
        if (now >= due) {
            due += WatchdogPeriod;
            if (due <= now) due = now + WatchdogPeriod;
        } else {
            checkNow_ = false;
        }
        lk.unlock();
        checkRound();
        lk.lock();
    }
}

void CConnectorsPool::checkRound() {
    if (settings_.reconnectInterval == wakes_ + 1) {
        FlushCache();
        wakes_ = 0;
    } else {
        ++wakes_;
    }
    for (int i = 0; i < slotCount(); ++i) {
        {
            std::lock_guard<std::mutex> g(mu_);
            if (stopping_) return;
        }
        if (!IsConnectorGood(i)) {
            log_.write(LogWarning, SrcWatchdog,
                       "Reestablishing connection (the C/FRONT exception has occured or the former connection was "
                       "incorrect)");
            RestartConnector(i);
        }
        int32_t pid = processId(i);
        if (pid == 0) continue;
        std::optional<int64_t> kb = memoryKb_(pid);
        if (kb && *kb > settings_.maxMemKb) {
            log_.write(LogWarning, SrcWatchdog, "Reestablishing connection (too much memory allocated)");
            RestartConnector(i);
        }
    }
}

void CConnectorsPool::askConnectors() {
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
        const TimePoint due = clock_.now() + QuestionPeriod;
        while (!stopping_ && clock_.now() < due) clock_.waitUntil(lk, questionCv_, due);
        for (int i = 0; i < slotCount(); ++i) {
            if (stopping_) return;
            lk.unlock();
            ask(i);
            lk.lock();
        }
        if (stopping_) return;
    }
}

void CConnectorsPool::ask(int slot) {
    Ref<Object> connector;
    int32_t pid = 0;
    {
        // A connector in its start has the start's bound; it is asked once it runs.
        std::lock_guard<std::mutex> g(mu_);
        const Slot& s = slots_.at(static_cast<size_t>(slot));
        if (s.pid == 0) return;
        connector = s.connector;
        pid = s.pid;
    }
    if (!connector) return;
    try {
        rpc::ReplyTimeout bound(AnswerBound, rpc::ReplyTimeout::Scope::Upkeep);
        connector->dispIdOf(Question);
        return;
    } catch (const AutomationError& e) {
        // Any answer, an error included, shows that it serves.
        const bool silent = unanswered(e) && e.code() == RPC_E_TIMEOUT;
        if (!silent && !isDisconnect(e.code())) return;
        // Silent for the whole bound: it hangs, and is ended before anything else happens, so that
        // its callers fail at once (in doubt where their calls were sent) and nothing it was asked is
        // done later. Its locks in the ERP go with its process.
        if (silent) endConnector(connector, pid, SrcWatchdog, "did not answer in time");
    }
    // Gone, or ended just now: replaced at once, and handed to no caller meanwhile. A slot that got
    // another connector meanwhile is left as it is.
    {
        std::lock_guard<std::mutex> g(mu_);
        Slot& s = slots_.at(static_cast<size_t>(slot));
        if (s.connector != connector) return;
        s.suspect = true;
    }
    checkNow();
}

}  // namespace quellon::nf20gate
