#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/automation/factory.h"
#include "platform/registry/registry.h"
#include "platform/rpc/call_batch.h"
#include "platform/rpc/call_chain.h"
#include "platform/rpc/connection.h"
#include "platform/rpc/runtime_dir.h"
#include "platform/rpc/unix_socket.h"
#include "platform/rpc/tests/rpc_test_support.h"

using namespace quellon;
using namespace quellon::rpctest;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Waits until the process is stopped: a stop signal takes effect after kill returns.
bool stopped(pid_t pid) {
    for (auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(1ms)) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T') return true;
    }
    return false;
}

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> parts;
    std::stringstream in(s);
    for (std::string p; std::getline(in, p, ',');) parts.push_back(p);
    return parts;
}

}  // namespace

using Activation = ServerTest;
using Calls = ServerTest;
using Lifetime = ServerTest;

TEST_F(Activation, ServersRegisterAndUnregisterThemselves) {
    auto path = registry::Registry::system().text(std::string("HKEY_CLASSES_ROOT\\CLSID\\") + stClsid + "\\LocalServer32", "");
    ASSERT_TRUE(path);
    EXPECT_EQ(fs::path(*path), fs::canonical(QUELLON_RPC_SERVER_ST));
    ASSERT_EQ(runProgram({QUELLON_RPC_SERVER_ST, "-unregserver"}), 0);
    EXPECT_EQ(codeOf([] { createObject(stProbe); }), CO_E_CLASSSTRING);
}

TEST_F(Activation, SingleUseStartsAProcessPerCreationMultiUseShares) {
    Ref<Object> s1 = createObject(stProbe), s2 = createObject(stProbe);
    Ref<Object> m1 = createObject(mtProbe), m2 = createObject(mtProbe);
    EXPECT_TRUE(rpc::isProxy(s1.get()));
    EXPECT_NE(s1->get("pid"), s2->get("pid"));
    EXPECT_EQ(m1->get("pid"), m2->get("pid"));
    EXPECT_NE(s1->get("pid"), Variant(int32_t(::getpid())));
}

TEST_F(Activation, ProgramsThatCannotServeFailClearly) {
    auto point = [](const std::string& clsid, const std::string& program) {
        registry::Registry::system().setValue("HKEY_CLASSES_ROOT\\CLSID\\" + clsid + "\\LocalServer32", "", program);
    };
    point("{00000000-0000-0000-0000-0000000000A1}", (dir_ / "missing").string());
    point("{00000000-0000-0000-0000-0000000000A2}", "/bin/true");
    std::string why;
    EXPECT_EQ(codeOf([] { createObject("{00000000-0000-0000-0000-0000000000A1}"); }, &why), CO_E_SERVER_EXEC_FAILURE);
    EXPECT_NE(why.find("missing"), std::string::npos) << why;
    EXPECT_EQ(codeOf([] { createObject("{00000000-0000-0000-0000-0000000000A2}"); }), CO_E_SERVER_EXEC_FAILURE);
}

TEST_F(Calls, EveryVariantKindCrossesBothWays) {
    Ref<Object> probe = createObject(mtProbe);
    auto tracker = make<Tracker>();
    SafeArray vec = SafeArray::vector(-3, -1);
    vec.at(-2) = Variant(Bytes{9, 8});
    SafeArray mat = SafeArray::matrix(1, 2, 5, 6);
    mat.at(1, 5) = Variant("ß");
    mat.at(1, 6) = Variant(Currency{-5});
    mat.at(2, 5) = makeArray({Variant(int16_t{3}), Variant::null()});
    const Variant values[] = {
        Variant(), Variant::null(), Variant(int16_t{-2}), Variant(int32_t{-70000}), Variant(0.5f), Variant(1e300),
        Variant(Currency{123456789012}), Variant(Date{45000.25}), Variant(true), Variant("žluťoučký kůň"),
        Variant(ErrorCode{DISP_E_PARAMNOTFOUND}), Variant::nothing(), Variant(Bytes{0, 1, 255}), Variant(Bytes{}),
        Variant(std::move(vec)), Variant(std::move(mat)),
    };
    for (const Variant& v : values) EXPECT_EQ(probe->call("echo", {v}), v) << varTypeName(v.type());
    // Objects keep their identity on the way out and back: ours come back as
    // themselves, the server's as the proxy we hold.
    EXPECT_EQ(probe->call("echo", {Ref<Object>(tracker)}).object().get(), tracker.get());
    EXPECT_EQ(probe->call("echo", {probe}).object().get(), probe.get());
    EXPECT_EQ(probe->call("isSelf", {probe}), Variant(true));
    Variant inArray = probe->call("echo", {makeArray({Variant(Ref<Object>(tracker)), Variant(probe)})});
    EXPECT_EQ(inArray.array().at(0).object().get(), tracker.get());
    EXPECT_EQ(inArray.array().at(1).object().get(), probe.get());
}

TEST_F(Calls, OutParametersErrorsAndDispatchIds) {
    Ref<Object> probe = createObject(mtProbe);
    Variant text, number(int32_t{21});
    probe->call("writeOut", {Variant::byRef(text), Variant::byRef(number)});
    EXPECT_EQ(text, Variant("written"));
    EXPECT_EQ(number, Variant(int32_t{42}));

    try {
        probe->call("fail");
        ADD_FAILURE() << "no error";
    } catch (const AutomationError& e) {
        EXPECT_EQ(e.code(), E_INVALIDARG);
        EXPECT_EQ(e.description(), "the argument is wrong");
        EXPECT_EQ(e.source(), "TProbe.fail");
    }
    clearErrorInfo();
    probe->call("setError");
    ASSERT_TRUE(errorInfo());
    EXPECT_EQ(errorInfo()->description, "reported without raising");
    EXPECT_EQ(errorInfo()->source, "TProbe.setError");

    EXPECT_EQ(probe->dispIdOf("ADD"), 2);
    Variant args[] = {Variant(2), Variant(3)};
    EXPECT_EQ(probe->invoke(2, Method, args), Variant(5));
    EXPECT_EQ(probe->typeName(), mtProbe);
    EXPECT_EQ(codeOf([&] { probe->call("noSuchMember"); }), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(codeOf([&] { probe->invoke(99, Method, {}); }), DISP_E_MEMBERNOTFOUND);
}

// probe.bounce(tracker, 6) goes server, caller, server, caller, server, caller,
// server: three callbacks into the caller, each inside a call of its own.
TEST_F(Calls, CallbacksNestThreeDeepOnTheWaitingThreads) {
    for (const char* progId : {stProbe, mtProbe}) {
        SCOPED_TRACE(progId);
        Ref<Object> probe = createObject(progId);
        auto tracker = make<Tracker>();
        auto trail = split(probe->call("bounce", {Ref<Object>(tracker), 6}).toText());
        ASSERT_EQ(trail.size(), 7u);
        std::string caller = tagged('C', threadId());
        for (size_t i = 0; i < trail.size(); ++i) {
            if (i % 2) EXPECT_EQ(trail[i], caller) << "callbacks run on the thread that waits for them";
            else EXPECT_EQ(trail[i], trail[0]) << "the server's chain stays on one thread";
        }
        if (progId == stProbe) {
            EXPECT_EQ(trail[0], tagged('S', probe->get("pid").toI4()));
        }
    }
}

// Relays a late call on to a process that holds it there, as a pool forwards a connector's late
// line to the application's log manager; and is called back by the chain's next call.
class Relay final : public Object {
public:
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info = ClassInfo::of<Relay>("", "", "Relay")
                                          .method("relay", 1, &Relay::relay)
                                          .method("entered", 2, &Relay::entered)
                                          .method("bounce", 3, &Relay::bounce)
                                          .method("done", 4, &Relay::done);
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    explicit Relay(Ref<Object> holder) : holder_(std::move(holder)) {}
    Event relaying, relayed, lateServed;

private:
    void relay() {
        holder_->call("hang", {Ref<Object>(this)});
        relayed.set();
    }
    void entered() { relaying.set(); }
    // Lets the relayed call go and waits until its thread has left its wait, so that this one's outlasts it.
    std::string bounce(Ref<Object>, int32_t) {
        std::thread unhang([holder = holder_] { holder->call("unhang"); });
        const bool left = relayed.wait();
        unhang.join();
        return left ? tagged('C', threadId()) : "the relaying thread never left its wait";
    }
    void done() { lateServed.set(); }
    Ref<Object> holder_;
};

// A late call of a chain is served beside the chain's thread, which meanwhile calls on in the same
// chain, and the late call's thread leaves its wait first: the callback of the next call reaches the
// thread that made it, and a call of the chain that comes when nobody waits is served.
TEST_F(Calls, ALateCallServedBesideItsChainLeavesEachWaitToItsOwnThread) {
    Ref<Object> late = createObject(stProbe);  // a single-threaded server calls back on a lane of its own
    Ref<Object> next = createObject(stProbe);
    auto relay = make<Relay>(createObject(mtProbe));
    const uint64_t chain = rpc::newChainId();
    {
        rpc::ChainScope scope(chain);
        late->call("later", {Ref<Object>(relay), "relay"});
    }
    late->call("unhang");
    ASSERT_TRUE(relay->relaying.wait()) << "the late call is not held";
    rpc::ChainScope scope(chain);
    const auto trail = split(next->call("bounce", {Ref<Object>(relay), 1}).toText());
    ASSERT_EQ(trail.size(), 2u);
    EXPECT_EQ(trail[1], tagged('C', threadId())) << "the callback reaches the thread whose call it serves";

    next->call("later", {Ref<Object>(relay), "done"});
    {
        rpc::ChainScope none(0);
        next->call("unhang");
    }
    EXPECT_TRUE(relay->lateServed.wait()) << "a call of the chain that came when nobody waited";
}

// A batch is one exchange; the server runs its calls one after the other,
// each with its own outcome, and callbacks still reach the waiting thread.
TEST_F(Calls, BatchedCallsRunInOrderWithOutcomesOfTheirOwn) {
    auto tracker = make<Tracker>();
    std::string caller = tagged('C', threadId());
    for (const char* progId : {stProbe, mtProbe, ""}) {
        SCOPED_TRACE(*progId ? progId : "in process");
        Ref<Object> probe = *progId ? createObject(progId) : Ref<Object>(tracker);
        if (*progId) {
            std::vector<std::vector<Variant>> sums = {{1, 2}, {"x", 1}, {5, 6}};
            auto r = rpc::callEach(*probe, "add", sums);
            ASSERT_EQ(r.size(), 3u);
            EXPECT_EQ(r[0].result, Variant(3));
            ASSERT_TRUE(r[1].error);
            EXPECT_TRUE(failed(r[1].error->code()));
            EXPECT_EQ(r[2].result, Variant(11));
        }
        std::vector<std::vector<Variant>> bounces = {{Ref<Object>(tracker), 2}, {Ref<Object>(tracker), 0}};
        auto r = rpc::callEach(*probe, "bounce", bounces);
        ASSERT_EQ(r.size(), 2u);
        ASSERT_FALSE(r[0].error);
        auto trail = split(r[0].result.toText());
        ASSERT_EQ(trail.size(), 3u);
        EXPECT_EQ(trail[1], caller) << "the callback ran on the waiting thread";
        EXPECT_EQ(split(r[1].result.toText()).size(), 1u);
        EXPECT_TRUE(rpc::callEach(*probe, "add", std::span<std::vector<Variant>>{}).empty());
    }
}

namespace {

// Gives out objects of its kind the way the test server's probe does, for a batch run in process.
class Family final : public Object {
public:
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info = ClassInfo::of<Family>("", "", "Family")
                                          .method("sibling", 1, &Family::sibling)
                                          .method("siblingInto", 2, &Family::siblingInto)
                                          .method("isSelf", 3, &Family::isSelf)
                                          .method("fail", 4, &Family::fail);
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

private:
    Ref<Object> sibling() { return make<Family>(); }
    void siblingInto(Out<Variant> o) { o = Variant(sibling()); }
    bool isSelf(Ref<Object> o) { return o.get() == this; }
    Ref<Object> fail() { throw AutomationError(E_INVALIDARG, "no sibling today"); }
};

}  // namespace

// Calls on what an earlier call of the batch gives back, as its result or in
// a by-reference argument, still in one exchange; a call whose target did not
// come fails alone.
TEST_F(Calls, BatchedCallsReachWhatEarlierCallsGaveBack) {
    for (const char* progId : {mtProbe, ""}) {
        SCOPED_TRACE(*progId ? progId : "in process");
        Ref<Object> probe = *progId ? createObject(progId) : Ref<Object>(make<Family>());
        Variant into, text, number = 4;
        std::vector<rpc::BatchCall> calls = {
            {probe, 0, -1, "sibling", {}},
            {nullptr, 0, -1, "isSelf", {Variant(probe)}},  // on the sibling: not the probe
            {probe, 0, -1, "siblingInto", {Variant::byRef(into)}},
            {nullptr, 2, 0, "isSelf", {Variant(probe)}},
            {probe, 0, -1, "fail", {}},
            {nullptr, 4, -1, "isSelf", {Variant(probe)}},  // the call failed
            {nullptr, 2, -1, "isSelf", {Variant(probe)}},  // gave its object in an argument, not as result
            {probe, 0, -1, "isSelf", {Variant(probe)}},
        };
        auto r = rpc::callBatch(calls);
        ASSERT_EQ(r.size(), calls.size());
        ASSERT_FALSE(r[0].error);
        EXPECT_TRUE(r[0].result.isObject());
        ASSERT_FALSE(r[1].error) << r[1].error->description();
        EXPECT_EQ(r[1].result, Variant(false));
        ASSERT_FALSE(r[3].error) << r[3].error->description();
        EXPECT_EQ(r[3].result, Variant(false));
        EXPECT_TRUE(calls[2].args[0].deref().isObject()) << "the by-reference argument came back";
        EXPECT_TRUE(r[4].error);
        for (size_t i : {5u, 6u}) {
            ASSERT_TRUE(r[i].error) << i;
            EXPECT_EQ(r[i].error->code(), E_POINTER) << i;
        }
        EXPECT_EQ(r[7].result, Variant(true));
    }
}

// A release by a thread outside any call rides with its next call, or goes
// on its own a little later when no call follows.
TEST_F(Lifetime, ReleaseWithoutAFollowingCallStillArrives) {
    Ref<Object> probe = createObject(mtProbe);
    Ref<Object> sibling = probe->call("sibling").toObject();
    int32_t before = probe->get("live").toI4();
    sibling.reset();
    int32_t after = before;
    std::thread([&] {
        for (auto until = Clock::now() + 5s; Clock::now() < until && after != before - 1; std::this_thread::sleep_for(1ms))
            after = probe->get("live").toI4();
    }).join();
    EXPECT_EQ(after, before - 1);
}

TEST_F(Calls, MultithreadedServerServesSixteenThreadsAtOnce) {
    Ref<Object> probe = createObject(mtProbe);
    constexpr int threads = 16, calls = 1000;
    std::atomic<int> wrong{0}, met{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            try {
                // Every caller must be inside at once for this to return 16.
                if (probe->call("meet", {threads}).toI4() >= threads) ++met;
                for (int i = 0; i < calls; ++i)
                    if (probe->call("add", {i, t * 100000}).toI4() != i + t * 100000) ++wrong;
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
                wrong += calls;
            }
        });
    }
    for (auto& th : pool) th.join();
    EXPECT_EQ(met.load(), threads);
    EXPECT_EQ(wrong.load(), 0);
}

// Value objects arrive as local copies: the receiver calls its own copy, what
// it changes stays with it, and objects inside them still cross by reference.
TEST_F(Calls, ValueObjectsCrossAsCopies) {
    for (const char* server : {mtProbe, stProbe}) {
        SCOPED_TRACE(server);
        Ref<Object> probe = createObject(server);
        auto tracker = make<Tracker>();
        auto bag = make<Bag>();
        bag->call("add", {Variant("first")});
        bag->call("add", {Ref<Object>(tracker)});

        EXPECT_EQ(probe->call("isLocal", {Ref<Object>(bag)}), Variant(true));
        EXPECT_EQ(probe->call("addTo", {Ref<Object>(bag), Variant(3)}), Variant(3));
        EXPECT_EQ(bag->get("count"), Variant(2)) << "the server changed its own copy";

        Ref<Object> back = probe->call("echo", {Ref<Object>(bag)}).toObject();
        ASSERT_TRUE(back);
        EXPECT_FALSE(rpc::isProxy(back.get()));
        EXPECT_NE(back.get(), static_cast<Object*>(bag.get()));
        EXPECT_EQ(back->get("count"), Variant(2));
        EXPECT_EQ(back->call("item", {0}), Variant("first"));
        EXPECT_EQ(back->call("item", {1}).toObject().get(), static_cast<Object*>(tracker.get()))
            << "an object inside comes home as itself";
    }
}

TEST_F(Calls, SingleThreadedServerRunsEveryCallOnItsOneThread) {
    Ref<Object> probe = createObject(stProbe);
    const Variant serverThread = probe->get("pid");
    std::atomic<int> elsewhere{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < 8; ++t)
        pool.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                if (probe->get("tid") != serverThread) ++elsewhere;
        });
    for (auto& th : pool) th.join();
    EXPECT_EQ(elsewhere.load(), 0);
}

// A name lookup is the cheap question of a supervisor: a single-threaded server whose one thread is
// busy in a call answers it on the lane's own thread, and a stopped one leaves it unanswered.
TEST_F(Calls, ASingleThreadedServerBusyInACallStillAnswersANameLookup) {
    Ref<Object> probe = createObject(stProbe);
    const pid_t pid = probe->get("pid").toI4();
    auto tracker = make<Tracker>();
    std::thread busy([&] { codeOf([&] { probe->call("hang", {Ref<Object>(tracker)}); }); });
    ASSERT_TRUE(tracker->enteredEvent.wait());
    DispId id = DISPID_UNKNOWN;
    {
        rpc::ReplyTimeout limit(10s);
        EXPECT_EQ(codeOf([&] { id = probe->dispIdOf("add"); }), S_OK);
    }
    EXPECT_EQ(id, 2);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(stopped(pid)) << "the server did not stop";
    {
        rpc::ReplyTimeout limit(300ms);
        EXPECT_EQ(codeOf([&] { probe->dispIdOf("add"); }), RPC_E_TIMEOUT);
    }
    ::kill(pid, SIGKILL);
    busy.join();
}

TEST_F(Calls, CallerCanBoundItsWait) {
    Ref<Object> probe = createObject(mtProbe);
    auto tracker = make<Tracker>();
    auto start = Clock::now();
    {
        rpc::ReplyTimeout limit(200ms);
        EXPECT_EQ(codeOf([&] { probe->call("hang", {Ref<Object>(tracker)}); }), RPC_E_TIMEOUT);
    }
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_TRUE(tracker->enteredEvent.wait());
    probe->call("unhang");  // the late reply is dropped
    EXPECT_EQ(probe->call("add", {1, 2}), Variant(3));
}

// A bounded caller's time left travels with its call: the callee's own calls end before the caller
// gives up. One whose time has run out sends nothing, so nothing it asked runs after it gave up.
TEST_F(Calls, ACallCarriesTheTimeItsCallerHasLeft) {
    Ref<Object> probe = createObject(mtProbe);
    EXPECT_EQ(probe->get("timeLeft"), Variant(-1)) << "an unbounded caller";
    rpc::ReplyTimeout limit(8000ms);
    const int32_t left = probe->get("timeLeft").toI4();
    EXPECT_GT(left, 5000);
    EXPECT_LE(left, 7000) << "8 s less the margin for the answer's way back";
    {
        rpc::ReplyTimeout inner(60000ms);
        EXPECT_LE(probe->get("timeLeft").toI4(), 7000) << "an inner scope never reaches past the outer one";
    }
    auto tracker = make<Tracker>();
    {
        rpc::ReplyTimeout spent(0ms);
        EXPECT_EQ(codeOf([&] { probe->call("hang", {Ref<Object>(tracker)}); }), RPC_E_TIMEOUT);
    }
    EXPECT_FALSE(tracker->enteredEvent.wait(300ms)) << "a call without time left reached the server";
}

// A caller's party travels with each of its calls, as its deadline does. A caller in no party's
// scope sends none, and the thread that served an earlier call keeps nothing of that caller's.
TEST_F(Calls, ACallCarriesItsCallersParty) {
    for (const char* progId : {mtProbe, stProbe}) {
        SCOPED_TRACE(progId);
        Ref<Object> probe = createObject(progId);
        {
            rpc::PartyScope party(0x1234567890ABull);
            EXPECT_EQ(probe->get("party"), Variant(std::to_string(0x1234567890ABull)));
            {
                rpc::PartyScope inner(7);
                EXPECT_EQ(probe->get("party"), Variant("7"));
            }
            EXPECT_EQ(probe->get("party"), Variant(std::to_string(0x1234567890ABull)));
        }
        EXPECT_EQ(probe->get("party"), Variant("0"));
    }
}

// A served call learns whether its caller still waits for the answer: not once the caller's time,
// less the margin for the answer's way back, is gone (also for a call that waited in a socket while
// the server was stopped: it keeps its caller's deadline), nor once the caller's connection has ended.
TEST_F(Calls, AServedCallSeesItsCallerStopWaiting) {
    Ref<Object> probe = createObject(mtProbe);
    auto tracker = make<Tracker>();
    {
        // The served call gives up within the margin, so its answer normally still comes in time.
        rpc::ReplyTimeout limit(1000ms);
        codeOf([&] { probe->call("outwait", {Ref<Object>(tracker)}); });
    }
    EXPECT_EQ(probe->call("outwaited"), Variant(1 | 2)) << "waited at first, then stopped";

    const pid_t pid = probe->get("pid").toI4();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(stopped(pid)) << "the server did not stop";
    {
        rpc::ReplyTimeout limit(300ms);
        EXPECT_EQ(codeOf([&] { probe->call("outwait", {Ref<Object>(tracker)}); }), RPC_E_TIMEOUT);
    }
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    EXPECT_EQ(probe->call("outwaited"), Variant(2)) << "a call read after its caller gave up finds it gone";

    Ref<Object> other = createObject(mtProbe);
    auto closing = make<Tracker>();
    std::thread caller([&] { codeOf([&] { other->call("outwait", {Ref<Object>(closing)}); }); });
    ASSERT_TRUE(closing->enteredEvent.wait());
    dynamic_cast<rpc::Proxy&>(*other).connection()->close();
    caller.join();
    EXPECT_EQ(probe->call("outwaited"), Variant(1 | 2)) << "an unbounded caller whose connection ended";
}

// A server that stops reading (SIGSTOP) holds a bounded caller no longer than
// its bound, also while the call's bytes are still being written: the call
// ends while the server is still stopped.
TEST_F(Calls, StoppedServerDoesNotHoldABoundedCallerInItsWrite) {
    Ref<Object> probe = createObject(mtProbe);
    pid_t pid = probe->get("pid").toI4();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(stopped(pid)) << "the server did not stop";
    // A caller that waits for the server gets it back after a while, so that the test ends.
    Event returned;
    std::atomic<bool> resumed{false};
    std::thread guard([&] {
        if (returned.wait()) return;
        resumed = true;
        ::kill(pid, SIGCONT);
    });
    Variant big(Bytes(8u << 20, 7));  // more than the socket takes at once
    {
        rpc::ReplyTimeout limit(300ms);
        EXPECT_EQ(codeOf([&] { probe->call("echo", {big}); }), RPC_E_TIMEOUT);
    }
    returned.set();
    guard.join();
    EXPECT_FALSE(resumed) << "the caller waited for the stopped server";
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    // The server reads the half call that was given up, then that lane's end:
    // the lane ends, not the connection.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(probe->call("add", {1, 2}), Variant(3)) << "a new lane replaces the one given up";
}

// The call that reached the server may have been done: it is not told as one never sent. A call
// after the server is gone never reaches it, and says so.
TEST_F(Lifetime, KilledServerFailsTheWaitingCallAtOnce) {
    Ref<Object> probe = createObject(stProbe);
    auto tracker = make<Tracker>();
    pid_t pid = probe->get("pid").toI4();
    HRESULT code = S_OK;
    bool notSent = false;
    Clock::time_point returned;
    std::thread caller([&] {
        try {
            probe->call("hang", {Ref<Object>(tracker)});
        } catch (const AutomationError& e) {
            code = e.code();
            notSent = dynamic_cast<const rpc::NotSent*>(&e) != nullptr;
        }
        returned = Clock::now();
    });
    ASSERT_TRUE(tracker->enteredEvent.wait());
    auto killed = Clock::now();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    caller.join();
    EXPECT_EQ(code, RPC_E_DISCONNECTED);
    EXPECT_FALSE(notSent);
    EXPECT_LT(returned - killed, 1s);
    try {
        probe->call("add", {1, 2});
        ADD_FAILURE() << "a killed server answered";
    } catch (const rpc::NotSent& e) {
        EXPECT_EQ(e.code(), RPC_E_DISCONNECTED);
    }
}

TEST_F(Lifetime, ReleasingProxiesReleasesObjectsOnTheOtherSide) {
    // The single-threaded server handles the release before the next call.
    Ref<Object> probe = createObject(stProbe);
    Ref<Object> sibling = probe->call("sibling").toObject();
    EXPECT_EQ(probe->get("live"), Variant(2));
    sibling.reset();
    EXPECT_EQ(probe->get("live"), Variant(1));

    auto tracker = make<Tracker>();
    probe->call("keep", {Ref<Object>(tracker)});
    EXPECT_EQ(tracker->refCount(), 2);
    probe->call("drop");  // the release arrives within the call's chain
    EXPECT_EQ(tracker->refCount(), 1);
}

TEST_F(Lifetime, IdleServerExitsOnlyAfterItsLastObjectIsGone) {
    registry::Registry::system().setValue(std::string("HKEY_CLASSES_ROOT\\CLSID\\") + stClsid + "\\LocalServer32",
                                          "IdleTimeout", uint32_t{200});
    Ref<Object> probe = createObject(stProbe);
    pid_t pid = probe->get("pid").toI4();
    EXPECT_FALSE(exitsWithin(pid, 600ms)) << "a server with a live object must stay";
    probe.reset();
    EXPECT_TRUE(exitsWithin(pid, 10s));
}

// Malformed input on one connection of a multi-use server closes that
// connection only; the server goes on serving its other clients.
TEST_F(Lifetime, MalformedInputClosesOnlyThatConnection) {
    Ref<Object> probe = createObject(mtProbe);
    auto le32 = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    auto frame = [&](std::vector<uint8_t> body) {
        auto f = le32(static_cast<uint32_t>(body.size()));
        f.insert(f.end(), body.begin(), body.end());
        return f;
    };
    std::vector<uint8_t> callUnknownObject = {1};
    callUnknownObject.insert(callUnknownObject.end(), 20, 0);  // call id, chain, time left
    callUnknownObject.insert(callUnknownObject.end(), {77, 0, 0, 0, 0, 0, 0, 0, Method, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool closeWrite;
    } cases[] = {
        {"oversized length", le32(0x7fffffff), false},
        {"zero length", le32(0), false},
        {"unknown message type", frame({42, 1, 2, 3}), false},
        {"call on an object never handed out", frame(callUnknownObject), false},
        {"truncated message", {20, 0, 0, 0, 1, 2}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int fd = rpc::connectUnix(rpc::classSocketPath(mtClsid));
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(rpc::sendAll(fd, c.bytes));
        if (c.closeWrite) ::shutdown(fd, SHUT_WR);
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        char b;
        EXPECT_EQ(::recv(fd, &b, 1, 0), 0) << "the server closes the connection";
        ::close(fd);
        EXPECT_EQ(probe->call("add", {2, 2}), Variant(4));
    }
}
