/*
 * Simulates connector processes, their source and the application's log inside the test process.
 * The source creates connectors into a shared world, whose one mutex guards the flags a test sets
 * and the counters it watches. A call enters a connector through invoke, which settles whether the
 * process is hung or ended before dispatching to a handler. Handlers take the same mutex again, so
 * it has to be free at dispatch, and waiting tests are woken through the world's condition
 * variable.
 */
#include "erp/pool/tests/fake_connector.h"

#include <sstream>
#include <utility>

#include "platform/rpc/call_chain.h"

namespace quellon::nf20gate::test {

const ClassInfo& TestLog::staticClassInfo() {
    static const ClassInfo info =
        ClassInfo::of<TestLog>("", "", "TestLog").method("WriteLogLine", 2, &TestLog::WriteLogLine).notCreatable();
    return info;
}

// The hook is copied under the lock but runs without it, so it may call lines(), count() or dump()
// on this log without deadlocking. While it runs, its line is not yet among them. A hook already
// copied can still run after onLine() has replaced it.
void TestLog::WriteLogLine(int16_t level, const std::string& source, int16_t, const std::string& text) {
    LogLine line{level, source, text};
    std::function<void(const LogLine&)> hook;
    {
        std::lock_guard<std::mutex> g(mu_);
        hook = onLine_;
    }
    if (hook) hook(line);
    std::lock_guard<std::mutex> g(mu_);
    lines_.push_back(std::move(line));
    cv_.notify_all();
}

void TestLog::onLine(std::function<void(const LogLine&)> hook) {
    std::lock_guard<std::mutex> g(mu_);
    onLine_ = std::move(hook);
}

std::vector<LogLine> TestLog::lines() const {
    std::lock_guard<std::mutex> g(mu_);
    return lines_;
}

// An empty source matches lines from every source.
int TestLog::count(int level, const std::string& text, const std::string& source) const {
    std::lock_guard<std::mutex> g(mu_);
    int n = 0;
    for (const LogLine& l : lines_)
        if (l.level == level && l.text == text && (source.empty() || l.source == source)) ++n;
    return n;
}

// Counts from the start of the log, not from this call: after two connectors have logged their
// start, waiting for one replacement means n = 3. Gives false once RealBound has passed.
bool TestLog::awaitCount(int n, int level, const std::string& text) {
    std::unique_lock<std::mutex> g(mu_);
    return cv_.wait_for(g, RealBound, [&] {
        int k = 0;
        for (const LogLine& l : lines_)
            if (l.level == level && l.text == text) ++k;
        return k >= n;
    });
}

// Works on the copy that lines() returns; holding mu_ here would deadlock, as lines() locks it
// itself.
std::string TestLog::dump() const {
    std::ostringstream out;
    for (const LogLine& l : lines()) out << l.level << " " << l.source << ": " << l.text << "\n";
    return out.str();
}

std::optional<int64_t> FakeWorld::probe(int32_t pid) {
    std::lock_guard<std::mutex> g(mu);
    ++probes;
    cv.notify_all();
    auto it = memoryKb.find(pid);
    return it == memoryKb.end() ? 100 : it->second;
}

// Several names share Record, which takes the raw argument list and so can write into by-reference
// arguments; the dispatch id kept by invoke tells the operations apart.
const ClassInfo& FakeConnector::staticClassInfo() {
    static const ClassInfo info = ClassInfo::of<FakeConnector>("", "", "FakeConnector")
                                      .raw("GetTableInfo", CfGetTableInfo, Method, &FakeConnector::Record)
                                      .raw("GetRecordCols", CfGetRecordCols, Method, &FakeConnector::Record)
                                      .raw("GetRecordsetCols", CfGetRecordsetCols, Method, &FakeConnector::Record)
                                      .raw("PutRecordCols", CfPutRecordCols, Method, &FakeConnector::Record)
                                      .raw("AddOrder", CfAddOrder, Method, &FakeConnector::AddOrder)
                                      .method("FlushCache", CfFlushCache, &FakeConnector::FlushCache)
                                      .outMethod("IsInitialized", CfIsInitialized, &FakeConnector::IsInitialized)
                                      .outMethod("GetProcessId", CfGetProcessId, &FakeConnector::GetProcessId)
                                      .outMethod("Init", CfInit, &FakeConnector::Init)
                                      .raw("PutDocument", CfPutDocument, Method, &FakeConnector::Record)
                                      .outMethod("IsOk", CfIsOk, &FakeConnector::IsOk)
                                      .raw("DeleteRecordset", CfDeleteRecordset, Method, &FakeConnector::Record)
                                      .outMethod("Quit", CfQuit, &FakeConnector::Quit)
                                      .raw("GetCompanies", CfGetCompanies, Method, &FakeConnector::Record)
                                      .notCreatable();
    return info;
}

Variant FakeConnector::invoke(DispId id, CallKind kind, Args args) {
    {
        // The scope ends before Object::invoke because the handlers lock this non-recursive mutex
        // themselves.
        std::unique_lock<std::mutex> g(world_.mu);
        if (stopped) {
            ++world_.stuckCalls;
            world_.cv.notify_all();
            // Waiting releases the world's lock, so FakeSource::end can set dead and wake this
            // call, which then fails just below.
            world_.cv.wait_for(g, RealBound, [&] { return dead; });
        }
        if (dead) throw AutomationError(RPC_E_SERVER_DIED, "The connector process has ended");
        currentId_ = id;
    }
    return Object::invoke(id, kind, args);
}

// Counts the question and notes its bound before deciding, so unanswered ones are seen too. A
// stopped connector fails at once instead of using up the bound, which keeps tests fast.
DispId FakeConnector::dispIdOf(std::string_view name) const {
    {
        std::lock_guard<std::mutex> g(world_.mu);
        ++questions;
        questionBound = rpc::replyTimeout();
        world_.cv.notify_all();
        if (stopped && !dead) throw AutomationError(RPC_E_TIMEOUT, "No reply from the connector within the time");
    }
    return Object::dispIdOf(name);
}

// Every record operation: records its arguments as they came, writes
// "row <pid>" into its Result (the first out-parameter before Ret, where it
// has one) and the world's code into Ret.
Variant FakeConnector::Record(Args args) {
    std::unique_lock<std::mutex> g(world_.mu);
    if (world_.holdRecords) {
        ++world_.heldRecords;
        world_.cv.notify_all();
        // The flags below are read only after the hold ends, so a test can change them while the
        // operation is parked.
        world_.cv.wait_for(g, RealBound, [&] { return !world_.holdRecords; });
    }
    if (busy) throw AutomationError(RPC_E_TIMEOUT, "No reply from the connector within the time");
    // The exchange clears the flag, so just one connector dies of it, while dead makes invoke
    // refuse that connector's later calls. The fatal operation is not added to calls.
    if (std::exchange(world_.nextRecordDies, false)) {
        dead = true;
        throw AutomationError(RPC_E_SERVER_DIED, "The connector process has ended");
    }
    // Copied before any result is written, so calls keeps what the caller passed in.
    std::vector<Variant> copy;
    for (Variant& a : args) copy.push_back(a.deref());
    calls.push_back({currentId_, copy});
    // Stops short of the last argument, which is Ret; writing i + 1 < size also keeps an empty
    // list from wrapping around. With seven arguments, by-reference at 4 and 6, process 1000 puts
    // "row 1000" into 4. With five and only the last by-reference, no row is written.
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i].isByRef()) {
            args[i].deref() = Variant("row " + std::to_string(pid_));
            break;
        }
    int32_t ret = world_.nextRet;
    // A connector that is not ok outranks breaksWith, which outranks nextRet. With breaksWith = 17
    // the first operation answers 17 and clears ok, and the next answers 4004.
    if (!ok) {
        ret = 4004;
    } else if (breaksWith != 0) {
        ret = breaksWith;
        ok = false;
    }
    if (!args.empty() && args.back().isByRef()) args.back().deref() = ret;
    world_.cv.notify_all();
    return Variant();
}

Variant FakeConnector::AddOrder(Args) { throw AutomationError(E_NOTIMPL, "AddOrder is obsolete"); }

void FakeConnector::FlushCache() {
    std::lock_guard<std::mutex> g(world_.mu);
    ++flushes;
    world_.cv.notify_all();
}

int32_t FakeConnector::IsInitialized() {
    std::lock_guard<std::mutex> g(world_.mu);
    return initialized ? 1 : 0;
}

// Answers 1 even when the session fails; that failure shows only in IsInitialized.
int32_t FakeConnector::Init(const Variant& values, const Variant&) {
    std::lock_guard<std::mutex> g(world_.mu);
    initValues = values;
    initTimeLeft = rpc::replyTimeout();
    initialized = !world_.sessionFails;
    return 1;
}

int32_t FakeConnector::IsOk() {
    std::unique_lock<std::mutex> g(world_.mu);
    // Counted and announced before any hold, so a test can wait for the check to arrive and then
    // change what it will answer.
    ++isOkCalls;
    world_.cv.notify_all();
    if (world_.holdChecks) {
        ++world_.heldChecks;
        world_.cv.notify_all();
        world_.cv.wait_for(g, RealBound, [&] { return !world_.holdChecks; });
    }
    if (checkTimesOut) throw AutomationError(RPC_E_TIMEOUT, "No reply from the connector within the time");
    return ok ? 1 : 0;
}

// Only counts the request: the connector goes on answering until FakeSource::end marks it dead.
int32_t FakeConnector::Quit() {
    std::lock_guard<std::mutex> g(world_.mu);
    ++quits;
    world_.cv.notify_all();
    return 1;
}

std::string FakeSource::classOf(const std::string& progId) {
    std::lock_guard<std::mutex> g(world_.mu);
    if (world_.unknownProgId) throw AutomationError(CO_E_CLASSSTRING, "unknown progID " + progId);
    return "{CB20E550-ECC0-11D2-9772-00A0247B35C4}";
}

// Process ids run upwards from 1000, and a failed creation uses none up. The world keeps its own
// reference, so a test can still inspect a connector its pool has let go.
Ref<Object> FakeSource::create(const std::string&) {
    std::lock_guard<std::mutex> g(world_.mu);
    if (world_.creationFails) throw AutomationError(REGDB_E_CLASSNOTREG, "class not registered");
    Ref<FakeConnector> c = make<FakeConnector>(world_, nextPid_++);
    world_.created.push_back(c);
    world_.cv.notify_all();
    return Ref<Object>(c);
}

// The connector must have come from create(), since the cast is unchecked. The notification
// releases calls parked in invoke on a stopped connector.
bool FakeSource::end(Object& connector, std::chrono::milliseconds) {
    std::lock_guard<std::mutex> g(world_.mu);
    static_cast<FakeConnector&>(connector).dead = true;
    world_.cv.notify_all();
    return true;
}

Variant texts(const std::vector<std::string>& values) {
    std::vector<Variant> v(values.begin(), values.end());
    return SafeArray::of(std::move(v));
}

}  // namespace quellon::nf20gate::test
