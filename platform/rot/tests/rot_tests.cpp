/*
 * Exercises the running object table from both sides: within one process, and against a child
 * process that registers an object and is then killed. Registrant forks and runs the test server
 * with pipes on its standard input and output; a test calls ready() before it looks the name up.
 * The last test checks the runtime folder comparison that lets a lookup reuse its cached proxy.
 */
#include <fcntl.h>
#include <signal.h>

#include <cstdlib>
#include <optional>

#include "platform/automation/factory.h"
#include "platform/rot/rot.h"
#include "platform/rpc/connection.h"
#include "platform/rpc/runtime_dir.h"
#include "platform/rpc/tests/rpc_test_support.h"

using namespace quellon;
using namespace quellon::rpctest;
using namespace std::chrono_literals;

namespace {

// The test server registering a probe under a name, in a process of its own;
// it lives until its standard input closes or it is killed.
class Registrant {
public:
    // Both pipes close on exec, and only the dup2 copies on descriptors 0 and 1 survive into the
    // server. The server therefore holds no write end of its own input, and closing stdin_ here
    // gives it end of file.
    explicit Registrant(const std::string& name) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execl(QUELLON_RPC_SERVER_MT, QUELLON_RPC_SERVER_MT, "--rot", name.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    // The input must be closed before the wait, because the child runs until it sees that end of
    // file; in the other order waitpid would block.
    ~Registrant() {
        ::close(stdin_);
        ::close(stdout_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    // Whether it said "ready" in time.
    bool ready() {
        // Waits up to ten seconds for output. The sixth byte of buf stays zero and terminates the
        // five that are read.
        pollfd p{stdout_, POLLIN, 0};
        char buf[6] = {};
        return ::poll(&p, 1, 10000) == 1 && ::read(stdout_, buf, 5) == 5 && std::string(buf) == "ready";
    }
    // Reaps the child, so it is really gone when this returns, and sets pid_ to -1 to keep the
    // destructor from waiting again. Read pid() before calling this.
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1;
};

size_t socketsIn(const fs::path& dir) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".sock";
    return n;
}

}  // namespace

using RunningObjects = ServerTest;

TEST_F(RunningObjects, SameProcessGetsTheObjectItself) {
    auto obj = make<Tracker>();
    rot::Cookie cookie = rot::registerObject("!Quellon.Holder", obj);
    EXPECT_EQ(rot::getObject("!quellon.holder").get(), obj.get());
    // Refused by the table's own name check, which ignores case, before any socket is made.
    EXPECT_EQ(codeOf([&] { rot::registerObject("!QUELLON.HOLDER", make<Tracker>()); }), E_FAIL);
    rot::revoke(cookie);
    EXPECT_EQ(codeOf([] { rot::getObject("!Quellon.Holder"); }), MK_E_UNAVAILABLE);
    EXPECT_EQ(codeOf([&] { rot::revoke(cookie); }), E_INVALIDARG);
    // Only obj still holds the object: revoking dropped the table's reference.
    EXPECT_EQ(obj->refCount(), 1);
}

TEST_F(RunningObjects, AnotherProcessGetsAProxyUntilTheRegistrantDies) {
    Registrant child("Pool Service");
    ASSERT_TRUE(child.ready());
    Ref<Object> found = rot::getObject("pool service");
    EXPECT_TRUE(rpc::isProxy(found.get()));
    EXPECT_EQ(found->get("pid"), Variant(int32_t(child.pid())));
    EXPECT_EQ(found->call("add", {20, 22}), Variant(42));
    // Our object, handed to the registrant, is called back in this process.
    auto tracker = make<Tracker>();
    std::string trail = found->call("bounce", {Ref<Object>(tracker), 1}).toText();
    // What follows the first comma must carry this thread's id, so the callback ran on the thread
    // that was waiting in call().
    EXPECT_EQ(trail.substr(trail.find(',')), ",C" + std::to_string(threadId())) << trail;
    // The name is not in this process's table; the refusal comes from the socket that the child is
    // serving.
    EXPECT_EQ(codeOf([] { rot::registerObject("Pool Service", make<Tracker>()); }), E_FAIL);

    fs::path rotDir = rpc::runtimeSubdir("rot");
    EXPECT_EQ(socketsIn(rotDir), 1u);
    // SIGKILL leaves the child no chance to remove its socket file, so the file is still there for
    // the next lookup to deal with.
    child.kill();
    EXPECT_EQ(codeOf([&] { found->call("add", {1, 1}); }), RPC_E_DISCONNECTED);
    // The proxy cached by the first lookup is not returned, since its connection is no longer
    // alive; a new connection is tried and fails.
    EXPECT_EQ(codeOf([] { rot::getObject("Pool Service"); }), MK_E_UNAVAILABLE);
    EXPECT_EQ(socketsIn(rotDir), 0u) << "the dead registrant's entry is removed";
    // The name is free again.
    rot::revoke(rot::registerObject("Pool Service", make<Tracker>()));
}

// The caller waits on one connection while its callback comes over another:
// caller -> server -> registrant -> caller, all in one chain.
TEST_F(RunningObjects, CallbackOverAnotherConnectionReachesTheWaitingThread) {
    Registrant child("Relay Target");
    ASSERT_TRUE(child.ready());
    Ref<Object> target = rot::getObject("Relay Target");
    auto tracker = make<Tracker>();
    target->call("keep", {Ref<Object>(tracker)});
    Ref<Object> server = createObject(mtProbe);
    for (int i = 0; i < 20; ++i) {
        // Made anew in each round, so a chain that deadlocks fails after ten seconds instead of
        // hanging the test.
        rpc::ReplyTimeout limit(10s);
        EXPECT_EQ(server->call("callRunning", {"Relay Target", "callKept"}), Variant(tagged('C', threadId())));
    }
}

// A lookup reuses what it found while the setting still names the folder it was
// found under: the quick comparison must agree with the folder the setting makes.
TEST(RuntimeFolderSetting, QuickComparisonAgreesWithTheFolderTheSettingMakes) {
    // Copies the value, since a later setenv may invalidate the pointer from getenv; nullopt
    // records that the variable was unset.
    auto saved = [](const char* n) { const char* v = std::getenv(n); return v ? std::optional<std::string>(v) : std::nullopt; };
    auto restore = [](const char* n, const std::optional<std::string>& v) {
        if (v) ::setenv(n, v->c_str(), 1);
        else ::unsetenv(n);
    };
    const auto quellon = saved("QUELLON_RUNTIME_DIR"), xdg = saved("XDG_RUNTIME_DIR");
    struct Case {
        const char *quellonDir, *xdgDir;
    } cases[] = {{"/run/q", nullptr}, {"/run/q", "/run/user/7"}, {nullptr, "/run/user/7"}, {nullptr, "/run/user/7/"},
                 {"", "/run/user/7"}, {nullptr, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.quellonDir ? c.quellonDir : "-") + " " + (c.xdgDir ? c.xdgDir : "-"));
        restore("QUELLON_RUNTIME_DIR", c.quellonDir ? std::optional<std::string>(c.quellonDir) : std::nullopt);
        restore("XDG_RUNTIME_DIR", c.xdgDir ? std::optional<std::string>(c.xdgDir) : std::nullopt);
        const fs::path dir = rpc::runtimeDirPath();
        EXPECT_TRUE(rpc::isRuntimeDir(dir));
        EXPECT_FALSE(rpc::isRuntimeDir(dir / "other"));
        // Near misses: a longer name that begins like the folder's, then the same name under
        // another user's directory.
        EXPECT_FALSE(rpc::isRuntimeDir("/run/user/7/quellonx"));
        EXPECT_FALSE(rpc::isRuntimeDir("/run/user/8/quellon"));
    }
    // The environment belongs to the whole process, so later tests would otherwise run with the
    // last case's setting.
    restore("QUELLON_RUNTIME_DIR", quellon);
    restore("XDG_RUNTIME_DIR", xdg);
}
