// A local server for the cross-process tests. Built twice: single-threaded
// single-use (QUELLON_TEST_SINGLE_THREADED) and multithreaded multi-use.
// With "--rot <name>" it registers a probe in the running object table,
// prints "ready" and lives until its standard input closes.
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/automation/classinfo.h"
#include "platform/automation/factory.h"
#include "platform/rot/rot.h"
#include "platform/rpc/connection.h"
#include "platform/rpc/local_server.h"
#include "platform/rpc/tests/value_bag.h"

using namespace quellon;

namespace {

#ifdef QUELLON_TEST_SINGLE_THREADED
constexpr const char* probeProgId = "QuellonRpcTest.StProbe";
constexpr const char* probeClsid = "{5E0C3B71-3F2A-4B8E-9C61-0A7D2E4F1B01}";
#else
constexpr const char* probeProgId = "QuellonRpcTest.MtProbe";
constexpr const char* probeClsid = "{5E0C3B71-3F2A-4B8E-9C61-0A7D2E4F1B02}";
#endif

constexpr auto bound = std::chrono::seconds(20);

struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    int meeting = 0;
};
Gate& gate() {
    static Gate g;
    return g;
}

int32_t threadId() { return static_cast<int32_t>(::syscall(SYS_gettid)); }

class Probe final : public Object {
public:
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info = ClassInfo::of<Probe>(probeProgId, probeClsid, "TProbe")
                                          .method("echo", 1, &Probe::echo)
                                          .method("add", 2, &Probe::add)
                                          .get("pid", 3, &Probe::pid)
                                          .get("tid", 4, &Probe::tid)
                                          .method("bounce", 5, &Probe::bounce)
                                          .method("writeOut", 6, &Probe::writeOut)
                                          .method("fail", 7, &Probe::fail)
                                          .method("setError", 8, &Probe::setError)
                                          .method("hang", 9, &Probe::hang)
                                          .method("unhang", 10, &Probe::unhang)
                                          .method("meet", 11, &Probe::meet)
                                          .method("keep", 12, &Probe::keep)
                                          .method("drop", 13, &Probe::drop)
                                          .get("live", 14, &Probe::live)
                                          .method("isSelf", 15, &Probe::isSelf)
                                          .method("sibling", 16, &Probe::sibling)
                                          .method("callRunning", 17, &Probe::callRunning)
                                          .method("callKept", 18, &Probe::callKept)
                                          .method("isLocal", 19, &Probe::isLocal)
                                          .method("addTo", 20, &Probe::addTo)
                                          .method("siblingInto", 21, &Probe::siblingInto)
                                          .get("timeLeft", 22, &Probe::timeLeft)
                                          .method("outwait", 23, &Probe::outwait)
                                          .method("outwaited", 24, &Probe::outwaited)
                                          .method("later", 25, &Probe::later)
                                          .get("party", 26, &Probe::party);
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

private:
    Variant echo(const Variant& v) { return v; }
    int32_t add(int32_t a, int32_t b) { return a + b; }
    // On whose behalf this call came, as a number in text (0: nobody's).
    std::string party() { return std::to_string(rpc::currentParty()); }
    int32_t pid() { return ::getpid(); }
    int32_t tid() { return threadId(); }
    // The bound on this call's own calls, in ms; -1 for none.
    int32_t timeLeft() {
        auto left = rpc::replyTimeout();
        return left ? static_cast<int32_t>(left->count()) : -1;
    }
    // Tells the caller it is inside, then waits (at most the bound) for its caller to stop waiting;
    // what it saw is kept for outwaited: 1 its caller waited when it looked first, 2 it stopped.
    void outwait(Ref<Object> notify) {
        const int32_t first = rpc::callerWaits() ? 1 : 0;
        try {
            notify->call("entered");
        } catch (const AutomationError&) {
            // a caller that gave up or went reads no callback
        }
        const auto until = std::chrono::steady_clock::now() + bound;
        while (rpc::callerWaits() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard lock(outwaits().mutex);
        outwaits().seen = first | (rpc::callerWaits() ? 0 : 2);
        outwaits().cv.notify_all();
    }
    // What the last outwait saw, once it has ended (-1 when none ended within the bound).
    int32_t outwaited() {
        std::unique_lock lock(outwaits().mutex);
        outwaits().cv.wait_for(lock, bound, [] { return outwaits().seen >= 0; });
        return std::exchange(outwaits().seen, -1);
    }
    struct Outwaits {
        std::mutex mutex;
        std::condition_variable cv;
        int32_t seen = -1;
    };
    static Outwaits& outwaits() {
        static Outwaits o;
        return o;
    }
    // Answers at once; once unhang is called, a thread of its own calls the peer's member in the
    // caller's chain, as a line written after its call was answered reaches the caller late.
    void later(Ref<Object> peer, const std::string& member) {
        std::thread([peer, member, chain = rpc::currentChain()] {
            {
                std::unique_lock lock(gate().mutex);
                gate().cv.wait_for(lock, bound, [] { return gate().open; });
            }
            rpc::ChainScope scope(chain);
            try {
                peer->call(member);
            } catch (const AutomationError&) {
                // a caller that went reads no line
            }
        }).detach();
    }
    // Leaves "S<thread>" and calls the peer back until depth runs out.
    std::string bounce(Ref<Object> peer, int32_t depth) {
        // Appended step by step: g++ 12 warns falsely about "S" + text here in Release builds.
        std::string me = "S";
        me += std::to_string(threadId());
        if (depth <= 0) return me;
        std::string trail = me;
        trail += ',';
        trail += peer->call("bounce", {Ref<Object>(this), depth - 1}).toText();
        return trail;
    }
    void writeOut(Out<Variant> text, InOut<int32_t> number) {
        int32_t n = number.value().toI4();
        text = Variant("written");
        number = n * 2;
    }
    void fail() { throw AutomationError(E_INVALIDARG, "the argument is wrong", "TProbe.fail"); }
    Variant setError() {
        setErrorInfo({E_FAIL, "TProbe.setError", "reported without raising"});
        return Variant();
    }
    // Tells the caller it is inside, then blocks until unhang or the bound.
    bool hang(Ref<Object> notify) {
        notify->call("entered");
        std::unique_lock lock(gate().mutex);
        return gate().cv.wait_for(lock, bound, [] { return gate().open; });
    }
    void unhang() {
        std::lock_guard lock(gate().mutex);
        gate().open = true;
        gate().cv.notify_all();
    }
    // Returns how many callers were inside at once, waiting (bounded) for n of them.
    int32_t meet(int32_t n) {
        std::unique_lock lock(gate().mutex);
        ++gate().meeting;
        gate().cv.notify_all();
        gate().cv.wait_for(lock, bound, [&] { return gate().meeting >= n; });
        return gate().meeting;
    }
    void keep(Ref<Object> o) { kept_ = std::move(o); }
    void drop() { kept_.reset(); }
    int32_t live() { return staticClassInfo().liveObjects(); }
    bool isSelf(Ref<Object> o) { return o.get() == this; }
    Ref<Object> sibling() { return staticClassInfo().createInstance(); }
    void siblingInto(Out<Variant> o) { o = Variant(sibling()); }
    // Reaches the object over a connection of this process's own.
    std::string callRunning(const std::string& name, const std::string& member) {
        return rot::getObject(name)->call(member).toText();
    }
    std::string callKept() { return kept_->call("bounce", {Ref<Object>(this), 0}).toText(); }
    bool isLocal(Ref<Object> o) { return o && !rpc::isProxy(o.get()); }
    // Adds to the object it was given and answers the count there.
    int32_t addTo(Ref<Object> bag, const Variant& v) {
        bag->call("add", {v});
        return bag->get("count").toI4();
    }

    Ref<Object> kept_;
};

int serveRot(const char* name) {
    rot::registerObject(name, Probe::staticClassInfo().createInstance());
    std::printf("ready\n");
    std::fflush(stdout);
    char buf[64];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    // Threads that served callers may still be ending: no static destructors under them.
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    registerClassObject(rpctest::Bag::staticClassInfo());
    if (argc == 3 && std::strcmp(argv[1], "--rot") == 0) return serveRot(argv[2]);
    static const ClassInfo* const classes[] = {&Probe::staticClassInfo()};
    rpc::ServerOptions options;
#ifdef QUELLON_TEST_SINGLE_THREADED
    options.threading = rpc::Threading::Single;
    options.use = rpc::ClassUse::SingleUse;
#else
    options.threading = rpc::Threading::Multi;
    options.use = rpc::ClassUse::MultiUse;
#endif
    return rpc::runLocalServer(argc, argv, classes, options);
}
