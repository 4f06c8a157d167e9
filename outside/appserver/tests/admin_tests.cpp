/*
 * Calls the administration object mostly by member name, as an operator's console does, and checks
 * its return codes, progress steps, log lines and rewritten configuration. The fixture writes a
 * configuration with three applications into a temporary folder, and a test then builds the object
 * on it with makeAdmin. Applications load the fake service and session classes by the names in
 * their initialization files, so the classes are registered before anything starts. Progress
 * reports collect in steps and quit sessions in a static list, so both are cleared before the part
 * of a test that counts them. The last test needs none of this and gives broken texts straight to
 * the configuration reader.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "outside/appserver/application_server_admin.h"
#include "platform/automation/factory.h"
#include "runtime/session/tests/session_fakes.h"

using quellon::Ref;
using quellon::Variant;
namespace fs = std::filesystem;

namespace {

// A service object: takes init values, so the server lists it as a service.
class AdminTestService final : public quellon::Object {
public:
    // Number 4, KillGlobalObjects, is bound to the handler of Quit, as both have only to answer
    // true. The description is built once, on the first call, and the same object is returned from
    // then on.
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<AdminTestService>("AdminTest.Service", "{6A3E2B10-7C4D-4F8E-9A1B-3C5D7E9F1A20}")
                .method("SetInitValues", 1, &AdminTestService::SetInitValues)
                .method("Init", 2, &AdminTestService::Init)
                .method("Quit", 3, &AdminTestService::Quit)
                .method("KillGlobalObjects", 4, &AdminTestService::Quit);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    // The handlers ignore their arguments and answer true through ok, so this service never
    // reports a failure of its own.
    void SetInitValues(const Variant&, quellon::Out<bool> ok) { ok = true; }
    void Init(const std::string&, const Variant&, quellon::Out<bool> ok) { ok = true; }
    void Quit(quellon::Out<bool> ok) { ok = true; }
};

// Remembers the ID it was given and appends it to a shared list when it is quit, so a test can
// tell which sessions ended, and in what order, without holding the session objects.
class AdminTestSession final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        // SetGlobalObjects and SetInitValues share one handler that drops its argument; only the
        // ID and the quit matter here.
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<AdminTestSession>("AdminTest.Session", "{6A3E2B10-7C4D-4F8E-9A1B-3C5D7E9F1A21}")
                .method("SetSessionID", 1, &AdminTestSession::SetSessionID)
                .method("SetGlobalObjects", 2, &AdminTestSession::Ignore)
                .method("SetInitValues", 3, &AdminTestSession::Ignore)
                .method("Quit", 4, &AdminTestSession::Quit);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void SetSessionID(const std::string& sid) { sid_ = sid; }
    void Ignore(const Variant&) {}
    // A session quit before SetSessionID was called would add an empty text to the list.
    void Quit() { quit.push_back(sid_); }
    // Static, so the list outlives the sessions that write to it. It also outlives a test, which
    // is why SetUp empties it. No lock guards it: read it only after the call that quits sessions
    // has returned.
    static std::vector<std::string> quit;

private:
    std::string sid_;
};
std::vector<std::string> AdminTestSession::quit;

// The console's callback object.
class FakeCentral final : public quellon::Object {
public:
    // The getter and the putter share number 2, which makes them one property to callers by name.
    // The class is not registered, since the tests make it directly and hand it over as an
    // argument.
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<FakeCentral>("AdminTest.Central", "{6A3E2B10-7C4D-4F8E-9A1B-3C5D7E9F1A22}")
                .get("IsConnected", 2, &FakeCentral::isConnected)
                .put("IsConnected", 2, &FakeCentral::setConnected);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    bool isConnected() const { return connected; }
    // Counts every put, even one that leaves the value as it was, so a test can prove that no call
    // came at all.
    void setConnected(bool v) {
        connected = v;
        ++puts;
    }
    bool connected = false;
    int puts = 0;
};

// A file that cannot be opened reads as an empty text, not as an error, so a before-and-after
// comparison tells something only when the file exists.
std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Admin : public ::testing::Test {
protected:
    void SetUp() override {
        registerSessionClasses();
        for (const quellon::ClassInfo* c : {&AdminTestService::staticClassInfo(), &AdminTestSession::staticClassInfo(),
                                            &FakeLog::staticClassInfo(), &FakeTemplates::staticClassInfo(),
                                            &FakeTexts::staticClassInfo()})
            quellon::registerClassObject(*c);
        AdminTestSession::quit.clear();
        // The process ID and the test's name keep runs side by side out of each other's folder;
        // the removal below clears what an earlier run with the same ID may have left.
        dir = fs::temp_directory_path() / ("quellon-admin-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        writeIni("a.ini", "");
        writeIni("b.ini", "");
        writeIni("c.ini", "");
        // The three applications cover the three startup types: Alpha has no section of its own
        // and so takes the defaults (Automatic, named by its key), Beta is Manual, Gamma is
        // Disabled. The stream is a temporary that closes at the end of the statement, so the file
        // is complete before makeAdmin reads it.
        std::ofstream(dir / "server.conf") << "; today's form\n[Applications]\nAlpha=a.ini\nBeta=b.ini\nGamma=c.ini\n"
                                           << "[Application:Beta]\nDisplayName=Beta shop\nStartupType=Manual\n"
                                           << "[Application:Gamma]\nStartupType=Disabled\n[Server]\nLoadDelayMs=0\n";
    }
    void TearDown() override {
        // There is no admin when a test dropped it itself or ended before making one. The folder
        // is removed only after the shutdown, because the log and the configuration lie in it.
        if (admin) admin->shutDown();
        quellon::os::setClock(nullptr);
        fs::remove_all(dir);
    }
    // The extra text lands before [Objects], so it can only add init values. The session test
    // counts on the limits written here: at most 3 sessions, and 5 minutes without a request.
    void writeIni(const std::string& name, const std::string& extra) {
        std::ofstream(dir / name) << "SessionClassName=AdminTest.Session\nMaxSessionCount=3\nSessionTimeout=5\n" << extra
                                  << "[Objects]\nbegin\nname=Log;\nclass=Test.Log;\nend\nbegin\nname=Mail;\n"
                                  << "class=AdminTest.Service;\ndescript=Mail manager;\nend\nbegin\nname=Template;\n"
                                  << "class=Test.Templates;\nend\nbegin\nname=Text;\nclass=Test.Texts;\nend\n";
    }
    // The configuration is read from the fixture's folder in every case; the argument changes only
    // the path the object is told to use. A test can thus start from valid settings and still make
    // every write fail. The log is handed over by reference and is declared before admin, so it is
    // destroyed after it.
    Ref<ApplicationServerAdmin> makeAdmin(fs::path config = {}) {
        if (config.empty()) config = dir / "server.conf";
        holder = quellon::make<ApplicationHolder>();
        log = std::make_unique<ServerLog>(dir / "QLServer.log");
        admin = quellon::make<ApplicationServerAdmin>(
            config, readServerConfig(dir / "server.conf"), holder, *log,
            [this](uint32_t m, int32_t step) {
                // Locked so that reports coming from different threads cannot damage the vector.
                std::lock_guard lock(stepsMutex);
                steps.emplace_back(m, step);
            },
            [](const std::string& path) { return path.ends_with("admin-version-probe") ? "1.2.3.4" : "0.0.0.0"; });
        return admin;
    }
    // Calls by name, as the console does.
    Variant call(const char* member, std::initializer_list<Variant> args = {}) { return admin->call(member, args); }
    // Throws for a key the server does not know, because getApplicationInfo does. The numbers the
    // tests meet are 14 after a start, 12 while stopped and 15 for a Disabled application.
    int32_t status(const std::string& key) { return value(call("getApplicationInfo", {key}), "Status").toI4(); }
    // The table answers through a by-reference argument; v stays Empty unless the table writes to
    // it.
    static Variant value(const Variant& table, const std::string& key) {
        Variant v;
        table.toObject()->call("getValueByKey", {Variant(key), Variant::byRef(v)});
        return v;
    }
    void waitStarted(const std::string& key) {
        // Polls up to 200 times with 10 ms between, about two seconds in all. The sleep is real
        // time and does not depend on the clock a test may set.
        for (int i = 0; i < 200 && status(key) != 14; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(status(key), 14);
    }
    // A request array as the web server extension makes it.
    static Variant request(const std::string& address, const std::string& agent, const std::string& url) {
        // Bounds 0 to 28 make 29 elements, of which four are filled. Element 14 is the same in
        // each request, so the session list can be checked for hiding it.
        quellon::SafeArray a = quellon::SafeArray::vector(0, 28);
        a.at(14) = "Basic dXNlcjpzZWNyZXQ=";
        a.at(23) = address;
        a.at(28) = agent;
        a.at(27) = url;
        return Variant(std::move(a));
    }
    int16_t getSession(const Ref<ServerApplication>& app, std::string& sid, const Variant& req) {
        // The ID travels both ways: the caller's goes in, and the ID of the session that the
        // application chose comes back into sid. The request is copied, so whatever the call does
        // to it does not reach the caller's.
        Variant sidVar = sid, data = req;
        int16_t s = static_cast<int16_t>(app->call("GetSession", {Variant::byRef(sidVar), Variant::byRef(data)}).toI4());
        sid = sidVar.toText();
        return s;
    }

    fs::path dir;
    Ref<ApplicationHolder> holder;
    std::unique_ptr<ServerLog> log;
    Ref<ApplicationServerAdmin> admin;
    std::mutex stepsMutex;
    std::vector<std::pair<uint32_t, int32_t>> steps;
};

// Keeps the order of arrival. For example, (0xC000,20), (0xC001,20), (0xC000,30) filtered by
// 0xC000 gives 20, 30. The pairs do not name the application, so clear steps before the start or
// stop to be looked at.
std::vector<int32_t> stepsOf(const std::vector<std::pair<uint32_t, int32_t>>& all, uint32_t message) {
    std::vector<int32_t> out;
    for (auto [m, s] : all)
        if (m == message) out.push_back(s);
    return out;
}

}  // namespace

TEST_F(Admin, StartupTypesDecideWhatStartsAndStartStopReportTheirSteps) {
    makeAdmin();
    admin->startAutomatic(std::chrono::milliseconds(0));
    waitStarted("alpha");  // keys in any case
    // Beta and Gamma are left alone by startAutomatic: one waits for an operator, the other may
    // not start at all.
    EXPECT_EQ(status("Beta"), 12);
    EXPECT_EQ(status("Gamma"), 15);
    EXPECT_EQ(value(call("getApplicationInfo", {"Alpha"}), "Name"), Variant("Alpha"));  // today's lines: name = key
    EXPECT_EQ(value(call("getApplicationInfo", {"Beta"}), "Name"), Variant("Beta shop"));

    // Each refusal has its own code: the startup type forbids the start, no such key exists, or
    // the application is not in a state that allows the call.
    EXPECT_EQ(call("startApplication", {"Gamma"}), Variant(int32_t(admin::Disabled)));
    EXPECT_EQ(call("startApplication", {"Nope"}), Variant(int32_t(admin::UnknownApplication)));
    EXPECT_EQ(call("stopApplication", {"Beta"}), Variant(int32_t(admin::WrongState)));
    // Alpha's start reported steps as well; they must not mix with Beta's.
    steps.clear();
    EXPECT_EQ(call("startApplication", {"Beta"}), Variant(0));
    EXPECT_EQ(status("Beta"), 14);
    EXPECT_EQ(call("startApplication", {"Beta"}), Variant(int32_t(admin::WrongState)));
    // One run of steps although startApplication was called twice: the refused second call
    // reported none.
    EXPECT_EQ(stepsOf(steps, 0xC000), (std::vector<int32_t>{20, 30, 40, 50, 60, 90, 100}));

    Variant info = call("getApplicationInfo", {"Beta"});
    // The reference is kept beyond the stop below, to show that the same object then answers 12
    // and refuses requests.
    Ref<quellon::Object> app = value(info, "Reference").toObject();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->call("status"), Variant(14));
    EXPECT_FALSE(value(info, "StartTimeString").toText().empty());
    EXPECT_EQ(value(value(info, "MemoryInfo"), "Access"), Variant(1));
    EXPECT_GT(value(value(info, "MemoryInfo"), "WorkingSetSize").toR8(), 0.0);

    EXPECT_EQ(call("stopApplication", {"Beta"}), Variant(0));
    EXPECT_EQ(status("Beta"), 12);
    EXPECT_EQ(app->call("status"), Variant(12));
    EXPECT_EQ(stepsOf(steps, 0xC001), (std::vector<int32_t>{20, 40, 60, 80, 100}));
    // A stopped application refuses pages.
    std::string sid;
    EXPECT_EQ(getSession(quellon::Ref<ServerApplication>(static_cast<ServerApplication*>(app.get())), sid, request("", "", "")),
              ServerApplication::statusRefused);

    // A broken initialization file: the start fails with steps 20 and 0, and is logged.
    std::ofstream(dir / "b.ini") << "[Objects]\nbegin\nname=X;\n";
    steps.clear();
    // The same key started a moment ago, so this failure also shows that the initialization file
    // is read anew at each start.
    EXPECT_EQ(call("startApplication", {"Beta"}), Variant(int32_t(admin::StartFailed)));
    // A start that fails ends with step 0 where a good one ends with 100.
    EXPECT_EQ(stepsOf(steps, 0xC000), (std::vector<int32_t>{20, 0}));
    EXPECT_EQ(status("Beta"), 12);
    // ServerLog opens and closes the file for each line, so what was logged can be read here while
    // the server object still lives.
    std::string logText = readAll(dir / "QLServer.log");
    EXPECT_NE(logText.find("Application Beta started"), std::string::npos) << logText;
    EXPECT_NE(logText.find("Application Beta stopped"), std::string::npos);
    EXPECT_NE(logText.find("Application Beta cannot be started"), std::string::npos);
    EXPECT_NE(logText.find("Gamma is Disabled"), std::string::npos);
    // A refusal tells why, for the operator sent to the log.
    EXPECT_NE(logText.find("startApplication Nope refused (1): no application has that key"), std::string::npos);
    EXPECT_NE(logText.find("stopApplication Beta refused (2)"), std::string::npos);
    // This member returns a table and has no code to answer with, so an unknown key is an error to
    // the caller.
    EXPECT_THROW(call("getApplicationInfo", {"Nope"}), quellon::AutomationError);
}

TEST_F(Admin, RegistrationsAndChangesPersistAndBadInputChangesNothing) {
    makeAdmin();
    std::string ini = (dir / "c.ini").string();
    struct Case {
        const char* key;
        const char* name;
        std::string file;
        int32_t type;
        int32_t code;
    } cases[] = {
        {"", "Name", ini, 2, admin::EmptyKeyOrName},
        {"Delta", "", ini, 2, admin::EmptyKeyOrName},
        {"Delta", "   ", ini, 2, admin::EmptyKeyOrName},
        {"De=lta", "Name", ini, 2, admin::EmptyKeyOrName},
        {"ALPHA", "Name", ini, 2, admin::KeyExists},
        {"Delta", "Name", (dir / "missing.ini").string(), 2, admin::InitFileMissing},
        {"Delta", "Name", "", 2, admin::InitFileMissing},
        {"Delta", "Name", ini, 4, admin::BadArgument},
    };
    // The file still has its opening comment line, which a rewrite would drop, so the comparison
    // below would notice even a write that changed no setting.
    std::string before = readAll(dir / "server.conf");
    for (const Case& c : cases) {
        // A fresh Variant for each case, as the argument goes by reference. The startup types run
        // from 1 to 3, so the 4 in the last case is the first number beyond them.
        Variant type = c.type;
        EXPECT_EQ(call("registerApplication", {c.key, c.name, c.file, Variant::byRef(type)}), Variant(c.code)) << c.key << "/" << c.name;
    }
    Variant text = "abc";
    // A startup type that is no number raises an error, while a number out of range gets the code
    // BadArgument.
    EXPECT_THROW(call("registerApplication", {"Delta", "Name", ini, Variant::byRef(text)}), quellon::AutomationError);
    EXPECT_EQ(readAll(dir / "server.conf"), before);

    Variant manual = 2;
    EXPECT_EQ(call("registerApplication", {"Delta", "Delta shop", ini, Variant::byRef(manual)}), Variant(0));
    EXPECT_EQ(value(call("getApplicationsList"), "Delta"), Variant("Delta shop"));

    // A modify table that is none, or lacks a key, changes nothing.
    Ref<quellon::Object> partial = quellon::createObject("QApLib.HTable");
    // Holds the startup type and the name but no initialization file, so the first modify must
    // fail for the missing key alone.
    partial->call("add", {"StartupType", 3});
    partial->call("add", {"DisplayName", "Renamed"});
    Variant partialArg(partial);
    Variant notATable = 7;
    before = readAll(dir / "server.conf");
    EXPECT_EQ(call("modifyApplication", {"Delta", Variant::byRef(partialArg)}), Variant(int32_t(admin::BadArgument)));
    EXPECT_EQ(call("modifyApplication", {"Delta", Variant::byRef(notATable)}), Variant(int32_t(admin::BadArgument)));
    partial->call("add", {"InitFile", ini});
    // Relies on add putting the new value in place of the one under the same key, as does the
    // return to 3 further down. The table now has all three keys, and only the type is bad.
    partial->call("add", {"StartupType", "x"});
    EXPECT_EQ(call("modifyApplication", {"Delta", Variant::byRef(partialArg)}), Variant(int32_t(admin::BadArgument)));
    EXPECT_EQ(readAll(dir / "server.conf"), before);

    partial->call("add", {"StartupType", 3});
    EXPECT_EQ(call("modifyApplication", {"Nope", Variant::byRef(partialArg)}), Variant(int32_t(admin::UnknownApplication)));
    // The key is found in any case, and the entry keeps its own spelling: the file read back below
    // still says Delta.
    EXPECT_EQ(call("modifyApplication", {"delta", Variant::byRef(partialArg)}), Variant(0));
    EXPECT_EQ(status("Delta"), 15);
    EXPECT_EQ(call("startApplication", {"Delta"}), Variant(int32_t(admin::Disabled)));

    // What was written reads back the same: today's lines are still Automatic.
    ServerConfig saved = readServerConfig(dir / "server.conf");
    // The three from SetUp plus Delta, which was added last and therefore stands at index 3.
    ASSERT_EQ(saved.applications.size(), 4u);
    EXPECT_EQ(saved.applications[0].startupType, StartupType::Automatic);
    EXPECT_EQ(saved.applications[1].displayName, "Beta shop");
    EXPECT_EQ(saved.applications[3].key, "Delta");
    EXPECT_EQ(saved.applications[3].displayName, "Renamed");
    EXPECT_EQ(saved.applications[3].startupType, StartupType::Disabled);
    EXPECT_EQ(saved.applications[3].initFile, fs::path(ini));

    // A running application is not unregistered; a stopped one is, and the holder forgets it.
    EXPECT_EQ(call("startApplication", {"Beta"}), Variant(0));
    EXPECT_EQ(call("unregisterApplication", {"Beta"}), Variant(int32_t(admin::WrongState)));
    // Asked while Beta still runs, so that the empty answer after unregistering is known to come
    // from that step.
    EXPECT_TRUE(holder->GetApplication("beta").isObject());
    EXPECT_EQ(call("stopApplication", {"Beta"}), Variant(0));
    EXPECT_EQ(call("unregisterApplication", {"Beta"}), Variant(0));
    EXPECT_EQ(call("unregisterApplication", {"Beta"}), Variant(int32_t(admin::UnknownApplication)));
    EXPECT_TRUE(holder->GetApplication("beta").isEmpty());
    EXPECT_EQ(readServerConfig(dir / "server.conf").applications.size(), 3u);
}

TEST_F(Admin, AConfigurationThatCannotBeWrittenKeepsTheOldState) {
    // The folder gone is never made, so the new file that a write starts with cannot be created.
    makeAdmin(dir / "gone" / "server.conf");
    Variant manual = 2;
    EXPECT_EQ(call("registerApplication", {"Delta", "Delta", (dir / "c.ini").string(), Variant::byRef(manual)}),
              Variant(int32_t(admin::ConfigNotWritten)));
    // The registration must leave no trace in memory either: the key stays unknown, and Gamma
    // below stays listed, just as the file on disk has it.
    EXPECT_THROW(call("getApplicationInfo", {"Delta"}), quellon::AutomationError);
    EXPECT_EQ(call("unregisterApplication", {"Gamma"}), Variant(int32_t(admin::ConfigNotWritten)));
    EXPECT_EQ(status("Gamma"), 15);
}

TEST_F(Admin, SessionsListedLockedReleasedAndMadeAhead) {
    auto now = quellon::os::Clock::from_time_t(1700000000);
    quellon::os::setClock([&] { return now; });
    makeAdmin();
    ASSERT_EQ(call("startApplication", {"Beta"}), Variant(0));
    auto app = Ref<ServerApplication>(static_cast<ServerApplication*>(value(call("getApplicationInfo", {"Beta"}), "Reference").toObject().get()));

    std::string a, b;
    // Session a gets two requests and b one, hence 2 in the row of a and 3 hits for the
    // application.
    ASSERT_EQ(getSession(app, a, request("10.0.0.1", "Agent A", "/quellon/qlscall.dll")), ServerApplication::statusNew);
    ASSERT_EQ(getSession(app, a, request("10.0.0.1", "Agent A2", "/quellon/x")), ServerApplication::statusExisting);
    ASSERT_EQ(getSession(app, b, request("10.0.0.2", "Agent B", "/y")), ServerApplication::statusNew);
    Variant list = app->call("getSessionsList");
    const quellon::SafeArray& rows = list.array();
    // Upper bounds, not counts: rows 0 and 1 for the two sessions, columns 0 to 18.
    ASSERT_EQ(rows.ubound(1), 1);
    ASSERT_EQ(rows.ubound(2), 18);
    EXPECT_EQ(rows.at(0, 0), Variant(a));
    EXPECT_EQ(rows.at(0, 1), Variant("Active"));
    EXPECT_EQ(rows.at(0, 2).toI4(), 2);
    EXPECT_EQ(rows.at(0, 4), Variant("10.0.0.1"));
    // The row shows the latest request, so the agent and the URL are those of the second one.
    EXPECT_EQ(rows.at(0, 6), Variant("Agent A2"));
    EXPECT_EQ(rows.at(0, 18), Variant("/quellon/x"));
    EXPECT_EQ(rows.at(0, 13), Variant("Basic ***"));  // never the credentials
    EXPECT_EQ(rows.at(0, 8), Variant(""));
    EXPECT_EQ(value(call("getApplicationInfo", {"Beta"}), "Hits"), Variant(3));

    // Locked sessions outlive their time-out; unlocked ones do not.
    EXPECT_EQ(app->call("lockSession", {a}), Variant(0));
    // 1 means locked, 2 not locked and -1 no such session; lockSession has codes of its own, 0 for
    // done and 1 for no such session.
    EXPECT_EQ(app->call("isSessionLocked", {a}), Variant(1));
    EXPECT_EQ(app->call("isSessionLocked", {b}), Variant(2));
    EXPECT_EQ(app->call("lockSession", {"NOPE"}), Variant(1));
    EXPECT_EQ(app->call("isSessionLocked", {"NOPE"}), Variant(-1));
    // Six minutes against a time-out of five: both sessions are overdue, and the lock is all that
    // keeps a, so one is quit.
    now += std::chrono::minutes(6);
    EXPECT_EQ(app->expireIdleSessions(), 1u);
    EXPECT_EQ(AdminTestSession::quit, (std::vector<std::string>{b}));
    EXPECT_EQ(app->call("unlockSession", {a}), Variant(0));
    // The clock has not moved since. Unlocking does not count as a request, so a is still overdue
    // and goes at once.
    EXPECT_EQ(app->expireIdleSessions(), 1u);

    // A released session is quit; its SID names nothing after.
    std::string c;
    ASSERT_EQ(getSession(app, c, request("10.0.0.3", "C", "/")), ServerApplication::statusNew);
    EXPECT_EQ(app->call("releaseSession", {c}), Variant(0));
    EXPECT_EQ(app->call("releaseSession", {c}), Variant(-1));
    std::string again = c;
    // The released ID is sent once more and answered with a new session under another ID.
    EXPECT_EQ(getSession(app, again, request("10.0.0.3", "C", "/")), ServerApplication::statusNew);
    EXPECT_NE(again, c);

    // A free session goes to the next new client; the limit (3) counts it.
    EXPECT_EQ(app->call("CreateFreeSession"), Variant(0));
    list = app->call("getSessionsList");
    // One session in use and one free make two rows; the test takes the free one from row 1.
    ASSERT_EQ(list.array().ubound(1), 1);
    EXPECT_EQ(list.array().at(1, 1), Variant("Free"));
    std::string freeSid = list.array().at(1, 0).toText();
    EXPECT_EQ(app->call("lockSession", {freeSid}), Variant(2));
    Variant all, running;
    app->call("getChannelsStatus", {Variant::byRef(all), Variant::byRef(running)});
    // The free session counts in the first number but not in the second: 2 in all, 1 running.
    EXPECT_EQ(all, Variant(2));
    EXPECT_EQ(running, Variant(1));
    // This makes three, the MaxSessionCount of the file, so the next call is turned down with 1.
    EXPECT_EQ(app->call("CreateFreeSession"), Variant(0));
    EXPECT_EQ(app->call("CreateFreeSession"), Variant(1));
    list = app->call("getSessionsList");
    // Either free session may go to the next client, so the test accepts both IDs and does not
    // depend on the order in which they are handed out.
    std::set<std::string> freeSids = {list.array().at(1, 0).toText(), list.array().at(2, 0).toText()};
    EXPECT_TRUE(freeSids.count(freeSid));
    std::string next;
    // The table is full, yet the client is served, because a free session is handed over and none
    // has to be made. To the client it counts as new.
    EXPECT_EQ(getSession(app, next, request("10.0.0.4", "D", "/")), ServerApplication::statusNew);
    EXPECT_TRUE(freeSids.count(next)) << next;
    list = app->call("getSessionsList");
    int freeRows = 0;
    // Each comparison adds 0 or 1; of the two free sessions one must be left.
    for (int32_t r = 0; r <= list.array().ubound(1); ++r) freeRows += list.array().at(r, 1) == Variant("Free");
    EXPECT_EQ(freeRows, 1);

    Variant table;
    EXPECT_EQ(app->call("getSessionArchitecture", {"NOPE", Variant::byRef(table)}), Variant(1));
    Variant services = app->call("getServicesList");
    Variant mail = value(services, "Mail");
    ASSERT_TRUE(mail.isObject());
    EXPECT_EQ(value(mail, "Key"), Variant("Mail"));
    EXPECT_EQ(value(mail, "ProgID"), Variant("AdminTest.Service"));
    EXPECT_EQ(value(mail, "Description"), Variant("Mail manager"));
    EXPECT_TRUE(value(mail, "Ref").isObject());
    // Objects that are not services have no entry, so the lookup leaves the value Empty.
    EXPECT_TRUE(value(services, "Template").isEmpty());

    EXPECT_EQ(call("stopApplication", {"Beta"}), Variant(0));
    // 2 tells a stopped application from a full table, which answers 1.
    EXPECT_EQ(app->call("CreateFreeSession"), Variant(2));
}

TEST_F(Admin, ConsolesAreToldWhenTheyAreKeptAndWhenTheServerGoesButNotWhenTheyLeave) {
    makeAdmin();
    auto first = quellon::make<FakeCentral>();
    auto second = quellon::make<FakeCentral>();
    Variant firstArg(first), secondArg(second), nothing;
    EXPECT_EQ(call("registerCentral", {Variant::byRef(firstArg)}), Variant(0));
    EXPECT_EQ(call("registerCentral", {Variant::byRef(secondArg)}), Variant(0));
    EXPECT_TRUE(first->connected);
    EXPECT_EQ(call("registerCentral", {Variant::byRef(nothing)}), Variant(int32_t(admin::BadArgument)));
    // The console waits in unregisterCentral: no call back into it.
    EXPECT_EQ(call("unregisterCentral", {Variant::byRef(firstArg)}), Variant(0));
    // Still the single put made by registerCentral, so leaving caused no call.
    EXPECT_EQ(first->puts, 1);
    EXPECT_EQ(call("unregisterCentral", {Variant::byRef(firstArg)}), Variant(int32_t(admin::UnknownConsole)));
    EXPECT_EQ(admin->consoleCount(), 1u);
    admin->shutDown();
    // Dropped here, so TearDown finds no admin and does not shut it down a second time.
    admin.reset();
    // The console still registered was told by the shutdown, while the count of the one that had
    // left stays at 1.
    EXPECT_FALSE(second->connected);
    EXPECT_EQ(first->puts, 1);
}

TEST_F(Admin, ServerInfoAndWorkingSet) {
    makeAdmin();
    Variant info = call("getServerInfo");
    EXPECT_EQ(value(info, "ReleaseName"), Variant("Quellon Server"));
    EXPECT_FALSE(value(info, "RemoteMachine").toText().empty());
    Variant modules = value(info, "RequiredModules");
    std::string self = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(value(modules, self), Variant("0.0.0.0"));
    Variant count;
    modules.toObject()->call("count", {Variant::byRef(count)});
    EXPECT_GT(count.toI4(), 2);  // the program, the platform library, the C library at least
    // Alpha was never started in this test; a known key is enough for 0.
    EXPECT_EQ(call("EmptyAppWorkingSet", {"Alpha"}), Variant(0));
    EXPECT_EQ(call("EmptyAppWorkingSet", {"Nope"}), Variant(int32_t(admin::UnknownApplication)));
}

TEST(ServerConfigFile, SettingsThatCannotBeReadNameTheirLine) {
    fs::path file = fs::temp_directory_path() / ("quellon-conf-" + std::to_string(::getpid()) + ".conf");
    const char* broken[] = {
        "[Applications]\nA=a.ini\n[Application:B]\nStartupType=Manual\n",     // settings of an application not listed
        "[Applications]\nA=a.ini\n[Application:A]\nStartupType=Sometimes\n",  // no such startup type
        "[Applications]\nA=a.ini\na=b.ini\n",                                 // listed twice (any case)
        "[Applications]\nA=a.ini\n[Application:A]\nColour=red\n",
    };
    for (const char* text : broken) {
        // Each round overwrites the same file, and the temporary stream closes it before it is
        // read.
        std::ofstream(file) << text;
        try {
            readServerConfig(file);
            // Reached only when nothing was thrown; without it an accepted text would pass
            // unnoticed.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& e) {
            // Looks only for the path followed by a colon, so the wording of the message may
            // change freely.
            EXPECT_NE(std::string(e.what()).find(file.string() + ":"), std::string::npos) << e.what();
        }
    }
    fs::remove(file);
}
