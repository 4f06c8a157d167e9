#pragma once
// In-process stand-ins for the connector processes, a recording log manager
// and the pieces the pool and service tests share.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "erp/pool/connector_pool.h"
#include "platform/automation/classinfo.h"

namespace quellon::nf20gate::test {

constexpr std::chrono::seconds RealBound{20};  // only a guard against a hang, never a pace
// The threads of a pool that sleep on its clock between rounds: the watchdog and the question thread.
constexpr int PoolSleepers = 2;

struct LogLine {
    int level = 0;
    std::string source;
    std::string text;
};

// The application's log manager: answers WriteLogLine under dispatch id 2,
// from any thread.
class TestLog final : public Object {
public:
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void WriteLogLine(int16_t level, const std::string& source, int16_t code, const std::string& text);

    std::vector<LogLine> lines() const;
    int count(int level, const std::string& text, const std::string& source = {}) const;
    bool has(int level, const std::string& text, const std::string& source = {}) const {
        return count(level, text, source) > 0;
    }
    // Waits until that line has been written n times.
    bool awaitCount(int n, int level, const std::string& text);
    std::string dump() const;
    // Called with each line before it is kept, on the writer's thread: the writer (a connector
    // process in the middle of a call) waits until it returns.
    void onLine(std::function<void(const LogLine&)> hook);

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<LogLine> lines_;
    std::function<void(const LogLine&)> onLine_;
};

class FakeConnector;

// What all fake connectors of a test share, and what the test sets up and watches.
struct FakeWorld {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Ref<FakeConnector>> created;  // in order of creation
    std::map<int32_t, int64_t> memoryKb;      // by process id; 100 when not set
    int probes = 0;                           // memory look-ups (the last step of a check per slot)
    bool unknownProgId = false;
    bool creationFails = false;
    bool sessionFails = false;  // new connectors answer IsInitialized with 0
    int32_t nextRet = 0;        // what record operations answer
    // The connector that gets the next record operation dies in it: that call and every later one
    // fail as calls into an ended process. (Marking a connector dead beforehand races with the
    // watchdog, which may replace it first.)
    bool nextRecordDies = false;
    // Record operations wait while this is set, as long calls would; heldRecords counts those that came.
    bool holdRecords = false;
    int heldRecords = 0;
    // IsOk waits while this is set, as it would behind a call still running; heldChecks counts them.
    bool holdChecks = false;
    int heldChecks = 0;
    int stuckCalls = 0;  // calls that reached a stopped connector

    // Waits (bounded) until pred() holds under the world's lock.
    template <class P>
    bool await(P pred) {
        std::unique_lock<std::mutex> g(mu);
        return cv.wait_for(g, RealBound, pred);
    }
    void changed() {
        std::lock_guard<std::mutex> g(mu);
        cv.notify_all();
    }
    int createdCount() {
        std::lock_guard<std::mutex> g(mu);
        return static_cast<int>(created.size());
    }
    std::optional<int64_t> probe(int32_t pid);
};

class FakeConnector final : public Object {
public:
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    FakeConnector(FakeWorld& world, int32_t pid) : world_(world), pid_(pid) {}

    Variant invoke(DispId id, CallKind kind, Args args) override;
    // The pool's question: answered from the class's table, unless the connector is stopped.
    DispId dispIdOf(std::string_view name) const override;

    Variant Record(Args args);
    Variant AddOrder(Args args);
    void FlushCache();
    int32_t IsInitialized();
    int32_t GetProcessId() { return pid_; }
    int32_t Init(const Variant& initValues, const Variant& logManager);
    int32_t IsOk();
    int32_t Quit();

    // Under the world's lock.
    bool dead = false;  // every call fails as a call into an ended process
    // Stopped, as a hung process is: the question goes unanswered, and a call waits until the
    // connector is ended, then fails as a call into an ended process.
    bool stopped = false;
    // Slow: a record operation fails as one whose answer did not come in its caller's time, while
    // the question is answered.
    bool busy = false;
    // IsOk fails the same way: the connector stayed busy for the whole bound of the check.
    bool checkTimesOut = false;
    mutable int questions = 0;                                       // asked, answered or not
    mutable std::optional<std::chrono::milliseconds> questionBound;  // the bound on the last one
    bool ok = true;
    // Like a C/FRONT error in a real connector: the next record operation
    // answers this code, and from then on the connector is not ok and answers 4004.
    int32_t breaksWith = 0;
    bool initialized = false;
    int flushes = 0;
    int quits = 0;
    int isOkCalls = 0;
    Variant initValues;
    std::optional<std::chrono::milliseconds> initTimeLeft;  // the bound on its Init
    std::vector<std::pair<DispId, std::vector<Variant>>> calls;  // record operations with their arguments

private:
    FakeWorld& world_;
    int32_t pid_;
    DispId currentId_ = DISPID_UNKNOWN;
};

class FakeSource final : public ConnectorSource {
public:
    explicit FakeSource(FakeWorld& world) : world_(world) {}
    std::string classOf(const std::string& progId) override;
    Ref<Object> create(const std::string& clsid) override;
    // Its process ends: it is dead from now on.
    bool end(Object& connector, std::chrono::milliseconds wait) override;

private:
    FakeWorld& world_;
    int32_t nextPid_ = 1000;
};

// A pool environment on fakes and a manual clock.
struct FakeSetup {
    FakeWorld world;
    FakeSource source{world};
    ManualPoolClock clock;
    PoolEnvironment env() {
        return {&source, [this](int32_t pid) { return world.probe(pid); }, &clock};
    }
};

Variant texts(const std::vector<std::string>& values);

}  // namespace quellon::nf20gate::test
