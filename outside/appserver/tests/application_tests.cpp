#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <regex>
#include <set>

#include "outside/appserver/application_holder.h"
#include "platform/automation/factory.h"
#include "platform/os/random.h"
#include "runtime/session/tests/session_fakes.h"

using quellon::Ref;
using quellon::Variant;

namespace {

// A service object that records how the server set it up.
class RecordingService final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<RecordingService>("Test.Service", "{5E1B7C2A-4D3F-4E6A-9B8C-1A2B3C4D5E6F}")
                .method("SetInitValues", 1, &RecordingService::SetInitValues)
                .method("Init", 2, &RecordingService::Init)
                .method("Quit", 3, &RecordingService::Quit)
                .method("KillGlobalObjects", 4, &RecordingService::KillGlobalObjects);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void SetInitValues(const Variant& values, quellon::Out<bool> ok) {
        calls.push_back("SetInitValues " + std::to_string(values.array().size()));
        ok = true;
    }
    void Init(const std::string& params, const Variant& log, quellon::Out<bool> ok) {
        calls.push_back("Init " + params + (log.isObject() ? " with log" : ""));
        ok = !failInit;
    }
    void Quit(quellon::Out<bool> ok) {
        calls.push_back("Quit");
        ok = true;
    }
    void KillGlobalObjects(quellon::Out<bool> ok) {
        calls.push_back("KillGlobalObjects");
        ok = true;
    }
    static inline std::vector<std::string> calls;
    static inline bool failInit = false;
};

// An application service, as the tree manager is: set up once every global
// object exists, with the table of them.
class RecordingAppService final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<RecordingAppService>("Test.AppService", "{3C9A0E57-6B21-4D8F-A1E4-5F7B2C0D9E13}")
                .method("initService", 1, &RecordingAppService::initService)
                .method("setGlobalObjects", 2, &RecordingAppService::setGlobalObjects)
                .method("setInitValues", 3, &RecordingAppService::setInitValues)
                .method("quitService", 4, &RecordingAppService::quitService)
                .method("releaseGlobalObjects", 5, &RecordingAppService::releaseGlobalObjects);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void initService(const std::string& params, const Variant& log, quellon::Out<bool> ok) {
        RecordingService::calls.push_back("initService " + params + (log.isObject() ? " with log" : ""));
        ok = true;
    }
    void setGlobalObjects(const Variant& globals, quellon::Out<bool> ok) {
        RecordingService::calls.push_back("setGlobalObjects " + std::to_string(globals.array().size()));
        ok = true;
    }
    void setInitValues(const Variant& values, quellon::Out<bool> ok) {
        RecordingService::calls.push_back("setInitValues " + std::to_string(values.array().size()));
        ok = true;
    }
    void quitService(quellon::Out<bool> ok) {
        RecordingService::calls.push_back("quitService");
        ok = true;
    }
    void releaseGlobalObjects(quellon::Out<bool>) { RecordingService::calls.push_back("releaseGlobalObjects"); }
};

// A session that tells which sessions were quit.
class RecordingSession final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<RecordingSession>("Test.Session", "{0B6D51A4-2C1E-4B7F-9A43-7E0C5D2F1A88}")
                .method("SetSessionID", 1, &RecordingSession::SetSessionID)
                .method("SetGlobalObjects", 2, &RecordingSession::SetGlobalObjects)
                .method("SetInitValues", 3, &RecordingSession::SetInitValues)
                .method("Quit", 4, &RecordingSession::Quit);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void SetSessionID(const std::string& sid) { sid_ = sid; }
    // The keeper of its ID is the last global object.
    void SetGlobalObjects(const Variant& globals) {
        const quellon::SafeArray& rows = globals.array();
        keeper = rows.at(rows.ubound(1), rows.lbound(2) + 4);
    }
    void SetInitValues(const Variant&) {}
    void Quit() { quit.push_back(sid_); }
    static std::vector<std::string> quit;
    Variant keeper;

private:
    std::string sid_;
};
std::vector<std::string> RecordingSession::quit;

class Applications : public ::testing::Test {
protected:
    void SetUp() override {
        registerSessionClasses();
        for (const quellon::ClassInfo* c : {&RecordingService::staticClassInfo(), &RecordingAppService::staticClassInfo(),
                                            &RecordingSession::staticClassInfo(),
                                            &FakeLog::staticClassInfo(), &FakeTemplates::staticClassInfo(),
                                            &FakeTexts::staticClassInfo()})
            quellon::registerClassObject(*c);
        RecordingService::calls.clear();
        RecordingService::failInit = false;
        RecordingSession::quit.clear();
        quellon::os::setClock([this] { return now; });
    }
    void TearDown() override { quellon::os::setClock(nullptr); }

    Ref<ServerApplication> app(const std::string& extra = "") {
        std::string ini =
            "[Objects]\nbegin\nname=Log;\nclass=Test.Log;\nend\nbegin\nname=Svc;\nclass=Test.Service;\nparam1=a;\nparam2=b;\n"
            "end\nbegin\nname=Template;\nclass=Test.Templates;\nend\nbegin\nname=Text;\nclass=Test.Texts;\nend\n[Session]\n"
            "SessionTimeout=5\n" +
            extra;
        return quellon::make<ServerApplication>("Demo", parseInitFile(ini, "demo.ini"));
    }
    // GetSession as the extension calls it, by name, for a client at address.
    int16_t getSession(ServerApplication& a, std::string& sid, Variant& session, const std::string& address = "10.0.0.1") {
        quellon::SafeArray request = quellon::SafeArray::vector(0, 28);
        request.at(23) = address;
        Variant sidVar = sid, data(std::move(request));
        Variant status = a.call("GetSession", {Variant::byRef(sidVar), Variant::byRef(data)});
        sid = sidVar.toText();
        session = data;
        return static_cast<int16_t>(status.toI4());
    }
    quellon::os::Clock::time_point now = quellon::os::Clock::from_time_t(1700000000);
};

}  // namespace

TEST_F(Applications, LoadsGlobalObjectsAsServicesExpect) {
    auto a = app();
    std::string sid;
    Variant session;
    EXPECT_EQ(getSession(*a, sid, session), ServerApplication::statusLoading);
    a->load();
    ASSERT_TRUE(a->loaded()) << a->lastError();
    EXPECT_EQ(RecordingService::calls, (std::vector<std::string>{"SetInitValues 1", "Init Svc|a;b with log"}));
    a->shutDown();
    EXPECT_EQ(RecordingService::calls,
              (std::vector<std::string>{"SetInitValues 1", "Init Svc|a;b with log", "Quit", "KillGlobalObjects"}));
}

TEST_F(Applications, ApplicationServiceIsSetUpOnceAllGlobalObjectsExistAndQuitAfterTheSessions) {
    auto a = app("SessionClassName=Test.Session\n[Objects]\nbegin\nname=AppTreeManager;\nclass=Test.AppService;\nparam1=x;\nend\n");
    a->load();
    ASSERT_TRUE(a->loaded()) << a->lastError();
    // Service, then the application service's own set-up after the last global object.
    EXPECT_EQ(RecordingService::calls,
              (std::vector<std::string>{"SetInitValues 2", "Init Svc|a;b with log", "initService AppTreeManager|x; with log",
                                        "setGlobalObjects 25", "setInitValues 2"}));
    std::string sid;
    Variant session;
    ASSERT_EQ(getSession(*a, sid, session), ServerApplication::statusNew);
    RecordingService::calls.clear();
    a->shutDown();
    EXPECT_EQ(RecordingSession::quit.size(), 1u);
    EXPECT_EQ(RecordingService::calls, (std::vector<std::string>{"quitService", "releaseGlobalObjects", "Quit",
                                                                 "KillGlobalObjects"}));
}

TEST_F(Applications, ServiceAnsweringFalseFailsTheApplicationAndReleasesWhatWasMade) {
    RecordingService::failInit = true;
    auto a = app();
    a->load();
    EXPECT_FALSE(a->loaded());
    EXPECT_NE(a->lastError().find("Svc"), std::string::npos) << a->lastError();
    EXPECT_EQ(RecordingService::calls,
              (std::vector<std::string>{"SetInitValues 1", "Init Svc|a;b with log", "Quit", "KillGlobalObjects"}));
    std::string sid;
    Variant session;
    EXPECT_EQ(getSession(*a, sid, session), ServerApplication::statusRefused);
}

TEST_F(Applications, SessionsByIdNewForgedAndExpired) {
    auto a = app();
    a->load();
    std::string sid;
    Variant first, again;
    EXPECT_EQ(getSession(*a, sid, first), ServerApplication::statusNew);
    EXPECT_TRUE(std::regex_match(sid, std::regex("[0-9A-F]{32}"))) << sid;
    EXPECT_EQ(first.object()->typeName(), "QAp.QApSession");
    EXPECT_EQ(first.object()->call("GetSessionID"), Variant(sid));

    std::string same = sid;
    EXPECT_EQ(getSession(*a, same, again), ServerApplication::statusExisting);
    EXPECT_EQ(same, sid);
    EXPECT_EQ(again.object().get(), first.object().get());

    std::string forged = "0123456789ABCDEF0123456789ABCDEF";
    Variant other;
    EXPECT_EQ(getSession(*a, forged, other), ServerApplication::statusNew);
    EXPECT_NE(forged, "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_NE(other.object().get(), first.object().get());

    now += std::chrono::minutes(4);
    EXPECT_EQ(getSession(*a, same, again), ServerApplication::statusExisting);  // use keeps it alive
    now += std::chrono::minutes(5);
    EXPECT_EQ(a->expireIdleSessions(), 2u);
    std::string expired = sid;
    EXPECT_EQ(getSession(*a, expired, again), ServerApplication::statusNew);
    EXPECT_NE(expired, sid);
    a->shutDown();
}

TEST_F(Applications, SessionLimitAndFailedLoad) {
    auto a = app("MaxSessionCount=2\n");
    a->load();
    std::string s1, s2, s3;
    Variant v;
    EXPECT_EQ(getSession(*a, s1, v, "10.0.0.1"), ServerApplication::statusNew);
    EXPECT_EQ(getSession(*a, s2, v, "10.0.0.2"), ServerApplication::statusNew);
    a->renewSession(s1, true);
    a->renewSession(s2, true);
    EXPECT_EQ(getSession(*a, s3, v, "10.0.0.3"), ServerApplication::statusRefused);  // only logged-in users
    now += std::chrono::minutes(6);  // idle sessions make room
    EXPECT_EQ(getSession(*a, s3, v, "10.0.0.3"), ServerApplication::statusNew);
    a->shutDown();

    auto broken = quellon::make<ServerApplication>("Bad", parseInitFile("[Objects]\nbegin\nname=X;\nclass=No.Such;\nend\n", "b.ini"));
    broken->load();
    EXPECT_EQ(getSession(*broken, s1, v), ServerApplication::statusRefused);
    EXPECT_NE(broken->lastError().find("No.Such"), std::string::npos);
}

TEST_F(Applications, AFailingRandomSourceRefusesTheRequestButKeepsTheSlot) {
    auto a = app("MaxSessionCount=1\n");
    a->load();
    std::string sid;
    Variant v;
    quellon::os::setRandomSource([](void*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    });
    EXPECT_THROW(getSession(*a, sid, v), std::exception);
    EXPECT_THROW(a->CreateFreeSession(), std::exception);
    quellon::os::setRandomSource(nullptr);
    EXPECT_EQ(getSession(*a, sid, v), ServerApplication::statusNew) << "the one slot is still there";
    a->shutDown();
}

TEST_F(Applications, ARenewedSessionAnswersOnlyToItsNewId) {
    auto a = app("SessionClassName=Test.Session\n");
    a->load();
    Variant v, again;
    std::string before;
    getSession(*a, before, v);
    const std::string after = a->renewSession(before, true);
    EXPECT_EQ(after.size(), 32u);
    EXPECT_NE(after, before);
    std::string mine = after;
    EXPECT_EQ(getSession(*a, mine, again), ServerApplication::statusExisting);
    EXPECT_EQ(again.object().get(), v.object().get());
    std::string old = before;
    EXPECT_EQ(getSession(*a, old, again), ServerApplication::statusNew);  // a session of its own, not the user's
    EXPECT_NE(again.object().get(), v.object().get());
    EXPECT_EQ(a->renewSession(before, true), "");
    a->shutDown();
    EXPECT_EQ(RecordingSession::quit.size(), 2u);
    EXPECT_NE(std::find(RecordingSession::quit.begin(), RecordingSession::quit.end(), after), RecordingSession::quit.end())
        << "the session was told its new ID";
}

TEST_F(Applications, AtTheLimitTheClientHoldingTheMostSessionsWithoutALoginMakesRoomAndAVisitorTypingLast) {
    auto a = app("MaxSessionCount=11\nSessionClassName=Test.Session\n");
    a->load();
    Variant v;
    auto fresh = [&](const std::string& address) {
        std::string sid;
        EXPECT_EQ(getSession(*a, sid, v, address), ServerApplication::statusNew);
        now += std::chrono::seconds(1);
        return sid;
    };
    auto use = [&](std::string sid, const std::string& address = "10.0.0.1") { return getSession(*a, sid, v, address); };
    auto twice = [&](const std::string& address) {
        const std::string sid = fresh(address);
        use(sid, address);
        return sid;
    };
    std::string admin = twice("10.0.0.1");
    admin = a->renewSession(admin, true, "admin");
    now += ServerApplication::repeatWindow;  // the ID before the login counts against the limit until then
    const std::string typist = fresh("10.0.0.2");  // the login page, then a long while typing
    std::vector<std::string> v6;  // one subscriber's /64, three addresses of it
    for (int i = 1; i <= 3; ++i) v6.push_back(twice("2001:db8:1:2::" + std::to_string(i)));
    const std::string crowd0 = twice("10.0.0.3"), onceA = fresh("10.0.0.3"), crowd2 = twice("10.0.0.3"),
                      onceB = fresh("10.0.0.3"), crowd4 = twice("10.0.0.3");
    const std::string lone = fresh("10.0.0.4");
    ASSERT_EQ(a->sessionCount(), 11u);
    v = Variant();  // its request has been answered: nothing holds the session but the table
    now += std::chrono::seconds(30);

    int newcomers = 0;
    auto newcomer = [&] {
        twice("10.0.1." + std::to_string(++newcomers));
        return RecordingSession::quit.back();
    };
    EXPECT_EQ(newcomer(), onceA) << "the address holding the most, its one-request sessions first";
    EXPECT_EQ(newcomer(), onceB);
    EXPECT_EQ(newcomer(), v6[0]) << "the /64 holds as many as the address now, and the idlest of them";
    EXPECT_EQ(newcomer(), crowd0);
    EXPECT_EQ(newcomer(), v6[1]);
    EXPECT_EQ(newcomer(), crowd2);
    EXPECT_EQ(newcomer(), typist) << "every client holds one now: the idlest goes";
    EXPECT_EQ(use(admin), ServerApplication::statusExisting);  // the logged-in user kept his session all along
    EXPECT_EQ(RecordingSession::quit.size(), 7u);
    a->shutDown();
}

// A flood whose every session is serving a request cannot give way: the next crowd does, and a
// visitor who holds one session (typing his name and password) keeps it.
TEST_F(Applications, ACrowdBusyEverywhereLetsTheNextCrowdMakeRoomBeforeATypist) {
    auto a = app("MaxSessionCount=6\nSessionClassName=Test.Session\n");
    a->load();
    std::vector<Variant> serving;  // what the requests under way hold of the largest crowd's sessions
    auto fresh = [&](const std::string& address, bool busy = false) {
        std::string sid;
        Variant held;
        EXPECT_EQ(getSession(*a, sid, held, address), ServerApplication::statusNew);
        if (busy) serving.push_back(held);
        now += std::chrono::seconds(1);
        return sid;
    };
    fresh("10.0.0.2");  // the typist
    for (int i = 0; i < 3; ++i) fresh("10.0.0.3", true);
    const std::string next0 = fresh("10.0.0.5");
    fresh("10.0.0.5");
    ASSERT_EQ(a->sessionCount(), 6u);
    now += ServerApplication::madeWindow;  // no page is a visitor's to post any more
    fresh("10.0.1.1");
    ASSERT_EQ(RecordingSession::quit.size(), 1u);
    EXPECT_EQ(RecordingSession::quit.back(), next0) << "the next crowd, its idlest, not the typist";
    serving.clear();
    a->shutDown();
}

// A full table of 1,000 that a many-address flood left (a session or two per client, each asked for
// once), three visitors behind one address who came in lately and browse, then one address that makes
// 18 new sessions a second, the session of its last request every other time still answering when the
// next request comes. Its first ten take the place of sessions nobody came back to, as a group's
// would; from then on it is a flood, whose room comes from its own sessions once they are no pages
// of visitors, or it waits: the group keeps 3 of 3.
TEST_F(Applications, AFloodFromOneAddressTakesRoomOnlyFromItsOwnSessionsOrWaits) {
    auto a = app("MaxSessionCount=1000\nSessionClassName=Test.Session\n");
    a->load();
    Variant v;
    std::set<std::string> leftovers;
    for (int i = 0; i < 997; ++i) {
        std::string sid;
        const std::string client = "10.1." + std::to_string(i / 2 / 250) + "." + std::to_string(i / 2 % 250);
        ASSERT_EQ(getSession(*a, sid, v, client), ServerApplication::statusNew) << i;
        leftovers.insert(sid);
    }
    now += std::chrono::seconds(30);
    std::vector<std::string> group;
    for (int i = 0; i < 3; ++i) {
        std::string sid;
        ASSERT_EQ(getSession(*a, sid, v, "10.9.9.9"), ServerApplication::statusNew);
        ASSERT_EQ(getSession(*a, sid, v, "10.9.9.9"), ServerApplication::statusExisting);  // a search
        group.push_back(sid);
        now += std::chrono::seconds(1);
    }
    v = Variant();
    ASSERT_EQ(a->sessionCount(), 1000u);

    std::vector<std::string> flooded;
    Variant answering;  // the flooder's last session while its answer still goes out
    auto flood = [&](int requests) {
        int made = 0, waited = 0;
        for (int k = 1; k <= requests; ++k) {
            now += std::chrono::milliseconds(56);
            if (k % 2 == 1) answering = Variant();
            std::string sid;
            Variant session;
            const int16_t status = getSession(*a, sid, session, "10.7.7.7");
            if (status == ServerApplication::statusNew) {
                ++made;
                answering = session;
                flooded.push_back(sid);
            } else {
                EXPECT_EQ(status, ServerApplication::statusWait) << "request " << k;
                ++waited;
            }
        }
        answering = Variant();
        return std::pair{made, waited};
    };
    const auto [made, waited] = flood(54);
    EXPECT_EQ(made, static_cast<int>(ServerApplication::visitorsLately)) << "his first ten, as a group's would be";
    EXPECT_EQ(waited, 54 - made) << "his pages are his visitors' to post for ten seconds, and he takes no one else's";
    for (const std::string& quit : RecordingSession::quit) EXPECT_TRUE(leftovers.contains(quit)) << quit;

    // Ten seconds on, his pages are nobody's: a flood's room comes from them.
    now += ServerApplication::madeWindow;
    const std::vector<std::string> firstPages = flooded;
    const auto [madeLater, waitedLater] = flood(54);
    EXPECT_EQ(madeLater + waitedLater, 54);
    EXPECT_GT(madeLater, 20) << "in place of his own idle ones";
    for (const std::string& sid : firstPages)
        EXPECT_EQ(std::count(RecordingSession::quit.begin(), RecordingSession::quit.end(), sid), 1) << "his own gave way: " << sid;
    for (std::string sid : group) {
        EXPECT_EQ(std::count(RecordingSession::quit.begin(), RecordingSession::quit.end(), sid), 0) << sid;
        EXPECT_EQ(getSession(*a, sid, v, "10.9.9.9"), ServerApplication::statusExisting);
    }
    v = Variant();
    a->shutDown();
}

// A full table of 1,000 that a many-address flood left (two sessions per client, or one); three visitors
// behind one address come in, half a second apart, then a lone visitor from another, each posting his page
// 8 seconds after it came; beside a flood of 18 new sessions a second from a third address, of 150 a
// second from 32 addresses, or none. Each gets his page at once, and nobody takes the page of a visitor
// who holds fewer places than himself, his own address's included: each visitor posts his page in his
// own session.
TEST_F(Applications, ThreeVisitorsBehindOneAddressKeepTheirPagesOnAFullTableBesideAFloodOrNot) {
    for (const int perClient : {2, 1})
        for (const int flooders : {0, 1, 32}) {
            SCOPED_TRACE(std::to_string(perClient) + " per client left, " + std::to_string(flooders) + " flooding addresses");
            RecordingSession::quit.clear();
            auto a = app("MaxSessionCount=1000\nSessionClassName=Test.Session\n");
            a->load();
            Variant v;
            for (int i = 0; i < 1000; ++i) {
                std::string sid;
                const int c = i / perClient;
                const std::string client = "10.1." + std::to_string(c / 250) + "." + std::to_string(c % 250);
                ASSERT_EQ(getSession(*a, sid, v, client), ServerApplication::statusNew) << i;
            }
            v = Variant();
            now += std::chrono::seconds(30);
            struct Visitor {
                const char* address;
                int comesAtTick;  // of 56 ms
                std::string sid{};
            } visitors[] = {{"10.9.9.9", 9}, {"10.9.9.9", 18}, {"10.9.9.9", 27}, {"10.8.8.8", 36}};
            const int postTicks = 8000 / 56;
            int posted = 0, flooded = 0;
            for (int tick = 0; tick <= 36 + postTicks; ++tick) {
                now += std::chrono::milliseconds(56);
                // 18 a second from one address, 8 a tick from 32.
                for (int k = 0; k < (flooders > 1 ? 8 : flooders); ++k, ++flooded) {
                    std::string sid;
                    getSession(*a, sid, v, flooders > 1 ? "10.5.0." + std::to_string(1 + flooded % flooders) : "10.7.7.7");
                    v = Variant();
                }
                for (Visitor& visitor : visitors) {
                    if (tick == visitor.comesAtTick) {
                        EXPECT_EQ(getSession(*a, visitor.sid, v, visitor.address), ServerApplication::statusNew) << visitor.comesAtTick;
                    } else if (tick == visitor.comesAtTick + postTicks) {
                        const std::string page = visitor.sid;
                        EXPECT_EQ(getSession(*a, visitor.sid, v, visitor.address), ServerApplication::statusExisting)
                            << "the visitor of tick " << visitor.comesAtTick;
                        posted += visitor.sid == page;
                    }
                    v = Variant();
                }
            }
            EXPECT_EQ(posted, 4);
            a->shutDown();
        }
}

// On a table of six, one address's visitors keep three pages at most: a flood from it that fills the
// table leaves a newcomer from another address a session, and the page he came to is his to post while
// the flood goes on.
TEST_F(Applications, OnASmallTableAFloodFromOneAddressLeavesANewcomerHisPage) {
    auto a = app("MaxSessionCount=6\nSessionClassName=Test.Session\n");
    a->load();
    Variant v;
    auto flood = [&](int requests) {
        for (int k = 0; k < requests; ++k) {
            now += std::chrono::milliseconds(100);
            std::string sid;
            EXPECT_EQ(getSession(*a, sid, v, "10.7.7.7"), ServerApplication::statusNew) << k;
            v = Variant();
        }
    };
    flood(20);
    std::string newcomer;
    ASSERT_EQ(getSession(*a, newcomer, v, "10.0.0.9"), ServerApplication::statusNew);
    v = Variant();
    flood(70);
    const std::string page = newcomer;
    EXPECT_EQ(getSession(*a, newcomer, v, "10.0.0.9"), ServerApplication::statusExisting);
    EXPECT_EQ(newcomer, page);
    v = Variant();
    a->shutDown();
}

// A table of 100 under 150 new sessions a second for 26 seconds, from 32 addresses or from one, four
// requests under way at a time (each holds its session until it is answered), beside a clerk logged in,
// a session an operator locked and five visitors who browse, each from an address of his own. Three
// newcomers from other addresses come once the flood has run ten seconds: each gets a page at once,
// posts it 8 s later in the session it came in, and logs in. Nobody's session but the flood's gives way;
// 32 flooding addresses end with about equal shares.
TEST_F(Applications, NewcomersGetAPageAtOnceBesideAFloodOfManyAddressesOrOne) {
    for (const int addresses : {32, 1}) {
        SCOPED_TRACE(std::to_string(addresses) + " flooding addresses");
        RecordingSession::quit.clear();
        auto a = app("MaxSessionCount=100\nSessionClassName=Test.Session\n");
        a->load();
        Variant v;
        std::string clerk, locked;
        ASSERT_EQ(getSession(*a, clerk, v, "10.0.2.1"), ServerApplication::statusNew);
        clerk = a->renewSession(clerk, true, "clerk");
        ASSERT_EQ(getSession(*a, locked, v, "10.0.2.2"), ServerApplication::statusNew);
        a->lockSession(locked);
        std::vector<std::string> browsing(5);
        for (size_t i = 0; i < browsing.size(); ++i) {
            const std::string address = "10.0.4." + std::to_string(1 + i);
            ASSERT_EQ(getSession(*a, browsing[i], v, address), ServerApplication::statusNew);
            ASSERT_EQ(getSession(*a, browsing[i], v, address), ServerApplication::statusExisting);
        }
        v = Variant();

        struct Newcomer {
            int comesAt;  // of the flood's requests, 150 a second
            std::string sid{};
        } newcomers[] = {{1500}, {1800}, {2100}};
        const int postAfter = 8 * 150, requests = 26 * 150;
        std::set<std::string> flooded;
        std::deque<Variant> underWay;
        int loggedIn = 0;
        for (int k = 0; k < requests; ++k) {
            now += std::chrono::microseconds(6667);
            std::string sid;
            Variant session;
            const int16_t status = getSession(*a, sid, session, "10.5.0." + std::to_string(1 + k % addresses));
            if (status == ServerApplication::statusNew) {
                flooded.insert(sid);
                underWay.push_back(session);
            } else {
                ASSERT_EQ(status, ServerApplication::statusWait) << "request " << k;
            }
            if (underWay.size() > 4) underWay.pop_front();
            for (int n = 0; n < 3; ++n) {
                Newcomer& newcomer = newcomers[n];
                const std::string address = "10.0.3." + std::to_string(1 + n);
                if (k == newcomer.comesAt) {
                    EXPECT_EQ(getSession(*a, newcomer.sid, v, address), ServerApplication::statusNew) << "newcomer " << n;
                } else if (k == newcomer.comesAt + postAfter) {
                    const std::string page = newcomer.sid;
                    EXPECT_EQ(getSession(*a, newcomer.sid, v, address), ServerApplication::statusExisting) << "newcomer " << n;
                    EXPECT_EQ(newcomer.sid, page);
                    newcomer.sid = a->renewSession(newcomer.sid, true, "user" + std::to_string(n));
                    loggedIn += !newcomer.sid.empty();
                }
                v = Variant();
            }
        }
        underWay.clear();
        EXPECT_EQ(loggedIn, 3);
        for (const std::string& sid : RecordingSession::quit) EXPECT_TRUE(flooded.contains(sid)) << "not the flood's: " << sid;
        browsing.insert(browsing.end(), {clerk, newcomers[0].sid, newcomers[1].sid, newcomers[2].sid});
        for (std::string sid : browsing) EXPECT_EQ(getSession(*a, sid, v, "10.0.2.1"), ServerApplication::statusExisting);
        EXPECT_EQ(a->isSessionLocked(locked), 1);
        v = Variant();

        // The places each flooding address holds now.
        std::map<std::string, int> places;
        const Variant list = a->getSessionsList();
        const quellon::SafeArray& rows = list.array();
        for (int32_t r = rows.lbound(1); r <= rows.ubound(1); ++r) {
            const std::string address = rows.at(r, 4).toText();
            if (address.rfind("10.5.0.", 0) == 0) ++places[address];
        }
        if (addresses > 1) {
            ASSERT_EQ(places.size(), 32u);
            const auto [least, most] = std::minmax_element(places.begin(), places.end(),
                                                           [](const auto& x, const auto& y) { return x.second < y.second; });
            EXPECT_LE(most->second - least->second, 2) << least->first << " " << most->first;
        }
        a->shutDown();
    }
}

// A double-click on Log in whose first answer the browser dropped: the second login comes under the
// ID the first one renewed, in a session of its own, and the first login's session ends, though its
// request still holds it (its answer under way, the second click having waited behind it). A login
// that undoes an earlier one (the shop's anonymous visitor) renews the ID twice in one request: a
// logout, then the login.
TEST_F(Applications, ALoginRepeatedUnderTheIdItRenewedEndsTheFirstLoginsSession) {
    struct Case {
        const char* user;
        int after;
        bool logoutFirst, firstHeld, ends;
    } cases[] = {{"jdoe", 2, false, false, true},  {"ann", 2, false, false, false}, {"jdoe", 11, false, false, false},
                 {"JDoe", 2, false, false, false},  // a name in other capitals is another user
                 {"jdoe", 2, true, false, true},   {"ann", 2, true, false, false},   {"jdoe", 2, false, true, true},
                 {"jdoe", 11, true, true, false}};
    for (const Case& c : cases) {
        auto a = app("SessionClassName=Test.Session\n");
        a->load();
        RecordingSession::quit.clear();
        Variant v;
        auto login = [&](const std::string& sid, const std::string& user) {
            return a->renewSession(c.logoutFirst ? a->renewSession(sid, false) : sid, true, user);
        };
        std::string first;
        getSession(*a, first, v);
        std::string again = first;  // the browser's next request, under the ID its first answer gave
        ASSERT_EQ(getSession(*a, again, v), ServerApplication::statusExisting);
        const std::string renewed = login(first, "jdoe");
        const Variant held = c.firstHeld ? v : Variant();
        now += std::chrono::seconds(c.after);
        std::string repeat = first;
        ASSERT_EQ(getSession(*a, repeat, v), ServerApplication::statusNew);
        v = Variant();
        login(repeat, c.user);
        std::string next;
        getSession(*a, next, v);
        const bool ended = std::find(RecordingSession::quit.begin(), RecordingSession::quit.end(), renewed) != RecordingSession::quit.end();
        EXPECT_EQ(ended, c.ends) << c.user << " after " << c.after << " s" << (c.logoutFirst ? ", a logout first" : "")
                                 << (c.firstHeld ? ", the first session held" : "");
        std::string back = renewed;
        EXPECT_EQ(getSession(*a, back, v), c.ends ? ServerApplication::statusNew : ServerApplication::statusExisting) << c.user;
        a->shutDown();
    }
}

TEST_F(Applications, ALoggedInSessionMakesRoomLastAndOnlyOnceIdlePastTheFloor) {
    auto a = app("MaxSessionCount=3\nSessionClassName=Test.Session\n");
    a->load();
    Variant v;
    auto loggedIn = [&](const std::string& user) {
        std::string sid;
        getSession(*a, sid, v);
        std::string again = sid;
        getSession(*a, again, v);
        return a->renewSession(sid, true, user);
    };
    const auto start = now;
    const std::string ann = loggedIn("ann");
    now += std::chrono::seconds(30);
    const std::string ben = loggedIn("ben");
    now += ServerApplication::repeatWindow;  // the IDs before the logins count against the limit until then
    std::string locked;
    getSession(*a, locked, v);
    a->lockSession(locked);

    // Both users were active within the floor: nobody makes room for a newcomer.
    now = start + ServerApplication::loggedInFloor - std::chrono::seconds(1);
    std::string refused;
    EXPECT_EQ(getSession(*a, refused, v), ServerApplication::statusRefused);
    EXPECT_TRUE(RecordingSession::quit.empty());
    now += std::chrono::seconds(1);
    std::string newcomer;
    EXPECT_EQ(getSession(*a, newcomer, v), ServerApplication::statusNew);
    EXPECT_EQ(RecordingSession::quit, std::vector<std::string>{ann});
    std::string stays = ben;
    EXPECT_EQ(getSession(*a, stays, v), ServerApplication::statusExisting);

    // Ann comes back: her new session's keeper says why she meets the login page; another client's does not.
    auto keeperOf = [](const Variant& session) { return dynamic_cast<RecordingSession&>(*session.object()).keeper; };
    a->releaseSession(newcomer);
    std::string back = ann, forged = "0123456789ABCDEF0123456789ABCDEF";
    ASSERT_EQ(getSession(*a, back, v), ServerApplication::statusNew);
    EXPECT_EQ(keeperOf(v).object()->get("endedToMakeRoom"), Variant(true));
    a->releaseSession(back);
    ASSERT_EQ(getSession(*a, forged, v), ServerApplication::statusNew);
    EXPECT_EQ(keeperOf(v).object()->get("endedToMakeRoom"), Variant(false));
    a->shutDown();
}

TEST_F(Applications, LoginsOfOneNameKeepAFewSessionsSoOthersStillLogIn) {
    auto a = app("MaxSessionCount=50\nSessionClassName=Test.Session\n");
    a->load();
    Variant v;
    auto login = [&](const std::string& user) {
        std::string sid;
        if (getSession(*a, sid, v) != ServerApplication::statusNew) return std::string();
        std::string again = sid;
        getSession(*a, again, v);
        now += std::chrono::seconds(1);
        return a->renewSession(sid, true, user);
    };
    std::string admin = login("admin");
    std::vector<std::string> bobs;
    for (int i = 0; i < 60; ++i) bobs.push_back(login("bob"));
    EXPECT_EQ(std::count(bobs.begin(), bobs.end(), std::string()), 0);
    EXPECT_FALSE(login("alice").empty());
    EXPECT_EQ(getSession(*a, admin, v), ServerApplication::statusExisting);
    // Once the table was full, his logins gave way to others, the idlest first; his latest few hold.
    const size_t kept = 4;
    const auto& quit = RecordingSession::quit;
    EXPECT_GE(quit.size(), bobs.size() - 49);
    ASSERT_LE(quit.size(), bobs.size() - kept);
    EXPECT_EQ(quit, std::vector<std::string>(bobs.begin(), bobs.begin() + static_cast<std::ptrdiff_t>(quit.size())));
    for (auto it = bobs.end() - kept; it != bobs.end(); ++it) {
        std::string sid = *it;
        EXPECT_EQ(getSession(*a, sid, v), ServerApplication::statusExisting);
    }
    a->shutDown();
}

// A user is the name the application gives, as the ERP holds it: Bob, another user than bob, logging
// in again and again on a full table ends his own sessions beyond the limit, never bob's.
TEST_F(Applications, ANameInOtherCapitalsIsAnotherUserWhoseLoginsEndNoneOfTheFirstOnes) {
    auto a = app("MaxSessionCount=6\nSessionClassName=Test.Session\n");
    a->load();
    Variant v;
    auto login = [&](const std::string& user) {
        // Past the time a renewed ID is kept: each login holds one place of the table.
        now += ServerApplication::repeatWindow + std::chrono::seconds(1);
        std::string sid;
        if (getSession(*a, sid, v) != ServerApplication::statusNew) return std::string();
        std::string again = sid;
        getSession(*a, again, v);
        return a->renewSession(sid, true, user);
    };
    const std::string bob = login("bob");
    std::vector<std::string> others;
    for (int i = 0; i < 5; ++i) others.push_back(login("Bob"));
    EXPECT_EQ(std::count(others.begin(), others.end(), std::string()), 0);
    std::string sid = bob;
    EXPECT_EQ(getSession(*a, sid, v), ServerApplication::statusExisting) << "bob keeps his session";
    EXPECT_EQ(RecordingSession::quit, std::vector<std::string>{others.front()}) << "the table was full: Bob's idlest gave way";
    a->shutDown();
}

TEST_F(Applications, BelowTheLimitOneNameKeepsEverySessionItLoggedInTo) {
    // An office whose clerks share one login: nobody needs the room, so nobody loses a session.
    auto a = app("MaxSessionCount=50\nSessionClassName=Test.Session\n");
    a->load();
    Variant v;
    std::vector<std::string> admins;
    for (int i = 0; i < 16; ++i) {
        std::string sid;
        ASSERT_EQ(getSession(*a, sid, v), ServerApplication::statusNew);
        now += std::chrono::seconds(1);
        admins.push_back(a->renewSession(sid, true, "admin"));
    }
    for (std::string sid : admins) EXPECT_EQ(getSession(*a, sid, v), ServerApplication::statusExisting);
    EXPECT_TRUE(RecordingSession::quit.empty());
    a->shutDown();
}

TEST_F(Applications, AKeeperRenewsAndMarksItsOwnSessionOnly) {
    auto a = app("SessionClassName=Test.Session\n");
    a->load();
    Variant mine, theirs;
    std::string sid, other;
    getSession(*a, sid, mine);
    getSession(*a, other, theirs);
    quellon::Object& keeper = *dynamic_cast<RecordingSession&>(*mine.object()).keeper.object();
    // Another session's ID, through this session's keeper: nothing happens to it.
    EXPECT_EQ(keeper.call("renewSessionID", {other, true, "eve"}), Variant(""));
    std::string same = other;
    EXPECT_EQ(getSession(*a, same, theirs), ServerApplication::statusExisting);
    const std::string renewed = keeper.call("renewSessionID", {sid, true, "ann"}).toText();
    EXPECT_EQ(renewed.size(), 32u);
    EXPECT_EQ(keeper.call("renewSessionID", {sid, false}), Variant(""));  // its former ID is no longer its own
    const std::string last = keeper.call("renewSessionID", {renewed, false}).toText();
    EXPECT_EQ(last.size(), 32u);
    a->shutDown();
    EXPECT_EQ(keeper.call("renewSessionID", {last, false}), Variant(""));  // the application has stopped
}

// A session calls on behalf of its user, whom all his sessions share while he is logged in to any (the
// name as the application gave it, trimmed, in its case), and of itself while nobody is.
TEST_F(Applications, AKeeperNamesItsSessionsUserAsItsPartyWhileHeIsLoggedIn) {
    auto a = app("SessionClassName=Test.Session\n");
    a->load();
    struct Held {
        std::string sid;
        Variant session;
        quellon::Object* keeper = nullptr;
        int32_t party() const { return keeper->get("party").toI4(); }
        void renew(bool loggedIn, const char* user) {
            sid = keeper->call("renewSessionID", {sid, loggedIn, user}).toText();
            ASSERT_FALSE(sid.empty());
        }
    } s[4];
    std::set<int32_t> own;
    for (Held& h : s) {
        getSession(*a, h.sid, h.session);
        h.keeper = dynamic_cast<RecordingSession&>(*h.session.object()).keeper.object().get();
        EXPECT_NE(h.party(), 0);
        own.insert(h.party());
    }
    EXPECT_EQ(own.size(), 4u) << "each session without a login is a party of its own";
    const int32_t first = s[0].party();
    s[0].renew(true, "ann");
    s[1].renew(true, " ann ");
    s[2].renew(true, "Ann");
    const int32_t ann = s[0].party();
    EXPECT_FALSE(own.contains(ann));
    EXPECT_EQ(s[1].party(), ann);
    EXPECT_NE(s[2].party(), ann) << "another user";
    EXPECT_FALSE(own.contains(s[2].party()));

    s[0].renew(false, "");
    EXPECT_EQ(s[0].party(), first) << "its own again";
    EXPECT_EQ(s[1].party(), ann);
    s[1].renew(false, "");
    s[3].renew(true, "ann");
    EXPECT_NE(s[3].party(), ann) << "his party went with his last session";
    a->shutDown();
}

TEST_F(Applications, ASessionIdleForItsTimeoutMakesRoomFirstALoggedInOneToo) {
    auto a = app("MaxSessionCount=2\nSessionClassName=Test.Session\n");
    a->load();
    auto start = now;
    Variant v;
    std::string idle, unused;
    getSession(*a, idle, v);
    idle = a->renewSession(idle, true);
    now = start + std::chrono::minutes(3);
    getSession(*a, unused, v);
    now = start + std::chrono::minutes(5);
    std::string fresh;
    EXPECT_EQ(getSession(*a, fresh, v), ServerApplication::statusNew);
    EXPECT_EQ(RecordingSession::quit, std::vector<std::string>{idle});  // timed out, though logged in
    std::string stays = unused;
    EXPECT_EQ(getSession(*a, stays, v), ServerApplication::statusExisting);
    a->shutDown();
}

TEST_F(Applications, HolderFindsApplicationsByKey) {
    Ref<ApplicationHolder> holder = quellon::make<ApplicationHolder>();
    holder->add(app());
    EXPECT_TRUE(holder->call("GetApplication", {"demo"}).isObject());
    EXPECT_TRUE(holder->call("GetApplication", {"other"}).isEmpty());
}
