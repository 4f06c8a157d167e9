// The application server's administration over real processes: the demo's
// servers on loopback, the administration object found as a console finds it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/automation/classinfo.h"
#include "platform/automation/factory.h"
#include "platform/registry/registry.h"
#include "platform/rot/rot.h"
#include "platform/ui/window_messages.h"
#include "tests/e2e/demo_servers.h"
#include "tests/e2e/http_client.h"

using quellon::Ref;
using quellon::Variant;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The bare target. New clients get "?AppKey=..." appended, while a request that continues a
// session sends its SID cookie instead.
const std::string page = "/quellon/qlscall.dll";

// The console's callback object.
class TestCentral final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        // Built once, on the first call, and shared by all objects of the class. Reading and
        // writing IsConnected are registered under the same number, 2, so they form one property.
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<TestCentral>("AdminE2E.Central", "{5D2C7E11-3A4B-4C6D-8E9F-0A1B2C3D4E5F}")
                .get("IsConnected", 2, &TestCentral::isConnected)
                .put("IsConnected", 2, &TestCentral::setConnected);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    bool isConnected() const { return connected; }
    void setConnected(bool v) { connected = v; }
    // Atomic, so that a callback arriving on another thread can set it while the test reads it.
    std::atomic<bool> connected{false};
};

// The administration object as the console finds it: the class id of the
// server key names it in the running object table.
Ref<quellon::Object> admin() {
    // Looked up afresh on each call and not kept, because the tests restart the server and a
    // reference from before would belong to the ended process.
    auto clsid = quellon::registry::Registry::system().text("HKEY_LOCAL_MACHINE\\Software\\Dravonix\\Quellon\\Server", "CLSID");
    if (!clsid) throw std::runtime_error("the server key has no CLSID");
    return quellon::rot::getObject("!" + *clsid);
}

// Started with QUELLON_E2E_CONSOLE set, this program is a console that
// registers with the server and ends without unregistering.
struct ConsoleChild {
    // Runs while static objects are constructed, before main, so the console never reaches the
    // tests. Without the variable it returns at once and the program is the ordinary test run.
    // _exit skips destructors and exit handlers, which keeps the ending as abrupt as the test
    // needs.
    ConsoleChild() {
        if (!std::getenv("QUELLON_E2E_CONSOLE")) return;
        Variant central(quellon::make<TestCentral>());
        int32_t rc = admin()->call("registerCentral", {Variant::byRef(central)}).toI4();
        _exit(rc == 0 ? 0 : 1);
    }
} consoleChild;

// The answer comes back through the by-reference second argument; the call's own return value is
// ignored.
Variant value(const Variant& table, const std::string& key) {
    Variant v;
    table.toObject()->call("getValueByKey", {Variant(key), Variant::byRef(v)});
    return v;
}

// In the tests below an application reads 14 once started, 12 after a stop or when manual and not
// yet started, and 15 after its StartupType was changed to 3.
int32_t statusOf(const std::string& key) { return value(admin()->call("getApplicationInfo", {key}), "Status").toI4(); }

// After a restart the server loads its automatic applications in the
// background: their status reads "starting" (13) until they are loaded.
int32_t settledStatusOf(const std::string& key) {
    int32_t status = statusOf(key);
    // Waits at most 300 times 100 ms, about 30 s. An application still loading then is returned as
    // 13, so the caller's expectation fails instead of the test hanging.
    for (int i = 0; i < 300 && status == 13; ++i) {
        std::this_thread::sleep_for(100ms);
        status = statusOf(key);
    }
    return status;
}

// The "Reference" entry holds the application's own object, which answers the session calls;
// admin() answers those about applications as a whole.
Ref<quellon::Object> applicationObject(const std::string& key) {
    return value(admin()->call("getApplicationInfo", {key}), "Reference").toObject();
}

// A GET with a user agent and an optional SID cookie; answers the raw response.
std::string rawGet(HttpClient& c, const std::string& target, const std::string& sid = "") {
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: AdminTest/1.0\r\nConnection: close\r\n";
    if (!sid.empty()) req += "Cookie: AppKey=Demo; SID=" + sid + "\r\n";
    // The empty line that ends the header is added last, because the optional cookie line must
    // come before it.
    return c.raw(req + "\r\n");
}

// Takes the first SID in upper-case hex digits that is followed by a semicolon. Without one the
// result is empty, which the tests catch by comparing the length with 32.
std::string sidIn(const std::string& response) {
    std::smatch m;
    return std::regex_search(response, m, std::regex("SID=([0-9A-F]+);")) ? m[1].str() : "";
}

// Waits until the demo serves pages (it loads in the background).
std::string firstPage(HttpClient& c, const std::string& query = "?AppKey=Demo") {
    // Gives up after 100 tries 100 ms apart, about 10 s. No SID is sent, so the page that finally
    // comes belongs to a new session and its cookie can be read with sidIn.
    for (int i = 0; i < 100; ++i) {
        std::string r = rawGet(c, page + query);
        if (r.find("Wait please, loading data") == std::string::npos) return r;
        std::this_thread::sleep_for(100ms);
    }
    throw std::runtime_error("the application did not finish loading");
}

// The row of a session in getSessionsList, or -1.
int32_t rowOf(const Variant& list, const std::string& sid) {
    // Dimension 1 counts the rows and its upper bound is inclusive; column 0 holds the SID.
    const quellon::SafeArray& rows = list.array();
    for (int32_t r = rows.lbound(1); r <= rows.ubound(1); ++r)
        if (rows.at(r, 0).toText() == sid) return r;
    return -1;
}

// A file that can't be opened reads as an empty string, so a missing log shows up as a failed
// search or comparison.
std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

// Follows one session from its first page through listing and release, then one made ahead. The
// order matters: the release must come before the SID is sent again, and the free session must be
// made before the next new client asks.
TEST(Admin, SessionsListedReleasedAndMadeAheadOverHttp) {
    DemoServers demo("admin-sessions");
    HttpClient c(demo.port());
    std::string sid = sidIn(firstPage(c));
    ASSERT_EQ(sid.size(), 32u);
    ASSERT_EQ(sidIn(rawGet(c, page, sid)), sid);

    Ref<quellon::Object> app = applicationObject("Demo");
    Variant list = app->call("getSessionsList");
    int32_t row = rowOf(list, sid);
    ASSERT_GE(row, 0);
    const quellon::SafeArray& rows = list.array();
    // Column 6 is compared with the agent that rawGet sends, and column 18 with the target of the
    // latest request, which had no query.
    EXPECT_EQ(rows.at(row, 1).toText(), "Active");
    EXPECT_EQ(rows.at(row, 2).toI4(), 2);
    EXPECT_EQ(rows.at(row, 4).toText(), "127.0.0.1");
    EXPECT_EQ(rows.at(row, 6).toText(), "AdminTest/1.0");
    EXPECT_EQ(rows.at(row, 18).toText(), page);
    EXPECT_EQ(app->call("isSessionLocked", {sid}), Variant(2));

    // A released session is quit: its SID brings a new session.
    EXPECT_EQ(app->call("releaseSession", {sid}), Variant(0));
    // The second release finds no such session any more and answers -1 where the first answered 0.
    EXPECT_EQ(app->call("releaseSession", {sid}), Variant(-1));
    std::string next = sidIn(rawGet(c, page, sid));
    EXPECT_EQ(next.size(), 32u);
    EXPECT_NE(next, sid);

    // A session made ahead goes to the next new client.
    EXPECT_EQ(app->call("CreateFreeSession"), Variant(0));
    // The list is fetched again because the earlier one was taken before the free session existed.
    list = app->call("getSessionsList");
    std::string freeSid;
    for (int32_t r = 0; r <= list.array().ubound(1); ++r)
        if (list.array().at(r, 1).toText() == "Free") freeSid = list.array().at(r, 0).toText();
    ASSERT_FALSE(freeSid.empty());
    // Sent without a cookie, so it counts as a new client and must receive the waiting session's
    // SID.
    EXPECT_EQ(sidIn(rawGet(c, page + "?AppKey=Demo")), freeSid);

    // The session's component tree, read through the server.
    Variant tree;
    // Asks about next, since sid was released above and has no session left to describe.
    EXPECT_EQ(app->call("getSessionArchitecture", {next, Variant::byRef(tree)}), Variant(0));
    EXPECT_TRUE(tree.isObject());
    // At least four requests were made: the first page, its repeat with the SID, the one with the
    // released SID and the new client's. Polling while the demo loads can add more, hence no exact
    // number.
    EXPECT_GE(value(admin()->call("getApplicationInfo", {"Demo"}), "Hits").toI4(), 4);
}

TEST(Admin, StopAndStartWithProgressInAWindow) {
    DemoServers demo("admin-progress");
    HttpClient c(demo.port());
    firstPage(c);
    // Declared before the window, whose callback refers to it, so that it is destroyed after the
    // window.
    std::vector<std::pair<uint32_t, int64_t>> got;
    quellon::ui::MessageWindow window([&](const quellon::ui::WindowMessage& m) { got.emplace_back(m.message, m.wParam); });

    EXPECT_EQ(admin()->call("stopApplication", {"Demo"}), Variant(0));
    EXPECT_EQ(statusOf("Demo"), 12);
    std::string refused = rawGet(c, page + "?AppKey=Demo");
    EXPECT_NE(refused.find("temporarily unavailable"), std::string::npos) << refused;
    EXPECT_EQ(admin()->call("startApplication", {"Demo"}), Variant(0));
    // Read without waiting: once startApplication has returned 0, the application must already be
    // loaded and the next request must get its form.
    EXPECT_EQ(statusOf("Demo"), 14);
    EXPECT_NE(rawGet(c, page + "?AppKey=Demo").find("<form name=\"qlform\""), std::string::npos);

    // Twelve is the sum of the five stop and seven start messages expected below. The loop also
    // ends when 2 s pass without a message, and the comparison then shows what is missing.
    while (got.size() < 12 && window.processMessages(2000ms) > 0) {
    }
    std::vector<std::pair<uint32_t, int64_t>> expected;
    for (int64_t s : {20, 40, 60, 80, 100}) expected.emplace_back(0xC001, s);
    for (int64_t s : {20, 30, 40, 50, 60, 90, 100}) expected.emplace_back(0xC000, s);
    EXPECT_EQ(got, expected);
}

TEST(Admin, RegistrationsSurviveRestarts) {
    DemoServers demo("admin-register");
    // A copy of the demo's settings lets the same application run a second time under another key.
    fs::path second = demo.runDir() / "second.ini";
    fs::copy_file(demo.runDir() / "demo.ini", second);
    Variant manual = 2;
    EXPECT_EQ(admin()->call("registerApplication", {"Second", "Second demo", second.string(), Variant::byRef(manual)}), Variant(0));

    demo.restartAppServer();
    // The key is written in lower case on purpose: the lookup must find "Second" all the same.
    Variant info = admin()->call("getApplicationInfo", {"second"});
    EXPECT_EQ(value(info, "Name").toText(), "Second demo");
    EXPECT_EQ(value(info, "Status").toI4(), 12);  // Manual: not started with the server
    EXPECT_EQ(admin()->call("startApplication", {"Second"}), Variant(0));
    HttpClient c(demo.port());
    EXPECT_NE(rawGet(c, page + "?AppKey=Second").find("<form name=\"qlform\""), std::string::npos);
    EXPECT_EQ(admin()->call("stopApplication", {"Second"}), Variant(0));

    Ref<quellon::Object> changes = quellon::createObject("QApLib.HTable");
    // With StartupType 3 the application reads 15 after the restart, and startApplication answers
    // 3 instead of 0.
    changes->call("add", {"StartupType", 3});
    changes->call("add", {"DisplayName", "Second demo"});
    changes->call("add", {"InitFile", second.string()});
    Variant changesArg(changes);
    EXPECT_EQ(admin()->call("modifyApplication", {"Second", Variant::byRef(changesArg)}), Variant(0));
    demo.restartAppServer();
    EXPECT_EQ(statusOf("Second"), 15);
    EXPECT_EQ(admin()->call("startApplication", {"Second"}), Variant(3));

    EXPECT_EQ(admin()->call("unregisterApplication", {"Second"}), Variant(0));
    demo.restartAppServer();
    // An unregistered key makes the call throw; it does not give an empty table.
    EXPECT_THROW(admin()->call("getApplicationInfo", {"Second"}), quellon::AutomationError);
    // Demo is loaded in the background after the restart, so its status has to settle first.
    // Second was manual or could not be started, and was read directly.
    EXPECT_EQ(settledStatusOf("Demo"), 14);

    std::string log = readAll(fs::path(QUELLON_BUILD_DIR) / "bin" / "QLServer.log");
    // The path in the expected line lies in this run's folder, whose name holds the process id, so
    // lines of other runs don't match.
    EXPECT_NE(log.find("Application Second registered (Second demo, " + second.string() + ")"), std::string::npos);
    EXPECT_NE(log.find("Application Second unregistered"), std::string::npos);
}

TEST(Admin, ConsolesHearOfTheServerAndDeadOnesAreDropped) {
    DemoServers demo("admin-consoles");
    auto central = quellon::make<TestCentral>();
    Variant arg(central);
    EXPECT_EQ(admin()->call("registerCentral", {Variant::byRef(arg)}), Variant(0));
    EXPECT_TRUE(central->connected);  // the server called back into this process

    // A console that registers and ends without a word.
    pid_t child = fork();
    // The child replaces itself with this same program, and the variable makes ConsoleChild act
    // before main. The variable is set in the child only. Exit code 127 means that execl failed.
    if (child == 0) {
        setenv("QUELLON_E2E_CONSOLE", "1", 1);
        execl("/proc/self/exe", "admin_e2e_tests", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Exit code 0 also proves that the child's registerCentral answered 0, so there is a dead
    // console to find.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A later registration finds it gone (once the server has seen its connection end).
    fs::path logFile = fs::path(QUELLON_BUILD_DIR) / "bin" / "QLServer.log";
    // Counts the matching log lines. The log may hold some already, so the test compares with the
    // count taken before its loop.
    auto drops = [&] {
        std::string log = readAll(logFile);
        size_t n = 0;
        for (size_t at = log.find("console(s) whose process ended dropped"); at != std::string::npos;
             at = log.find("console(s) whose process ended dropped", at + 1))
            ++n;
        return n;
    };
    size_t before = drops();
    // Each round registers the same console again, since a registration is what makes the server
    // look for dead ones. It stops at the first new drop, or after 50 rounds, about 5 s.
    for (int i = 0; i < 50 && drops() == before; ++i) {
        EXPECT_EQ(admin()->call("registerCentral", {Variant::byRef(arg)}), Variant(0));
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(drops(), before + 1);

    // The server's stop is told to the kept console.
    demo.restartAppServer();
    // The restart waits for the old process to end, so its last callback must have arrived by now.
    EXPECT_FALSE(central->connected);
    // This console was registered with the process that has ended; the new one answers 10.
    EXPECT_EQ(admin()->call("unregisterCentral", {Variant::byRef(arg)}), Variant(10));
}

TEST(Admin, QapshScriptDrivesEveryMember) {
    DemoServers demo("admin-qapsh");
    HttpClient c(demo.port());
    // Waits until the demo has loaded, so that the script's output doesn't depend on timing.
    firstPage(c);
    fs::path examples = fs::path(QUELLON_SOURCE_DIR) / "outside/qapsh/examples";
    fs::path out = demo.runDir() / "admin.out";
    // Errors go into the same file as the output, so an unexpected message shows up in the
    // comparison with admin.expected, which must match exactly.
    std::string cmd = std::string(QUELLON_BUILD_DIR) + "/bin/qapsh " + (examples / "admin.qsh").string() + " > " + out.string() + " 2>&1";
    int rc = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 0);
    EXPECT_EQ(readAll(out), readAll(examples / "admin.expected"));
}
