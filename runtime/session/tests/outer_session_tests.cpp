/*
 * Drives the outer session object the way its host does, both directly and by member name, and
 * checks what it passes to the inner session and what it answers itself. Global objects have to be
 * set before init values, because the inner session does not exist until then; requests follow.
 * The tests cover access modes, refusals, bookkeeping, init lists and session IDs that were
 * renewed while a request was waiting. They observe results through the fake log, through callLog,
 * and through the out-parameters that calls by name fill in.
 */
#include "platform/automation/factory.h"
#include "runtime/session/tests/session_fixture.h"

using quellon::Variant;

namespace {
// The access mode that reached the inner session, from its log line.
std::string accessModeSeen(const FakeLog& log) {
    // Searching from the end finds the latest request, as one log may hold several. The 12 is the
    // length of "AccessMode: ", so a line ending in "AccessMode: 4" gives "4". The rest of the
    // line is returned whole, so the mode has to stand last in it.
    for (auto it = log.lines.rbegin(); it != log.lines.rend(); ++it) {
        size_t at = it->find("AccessMode: ");
        if (at != std::string::npos) return it->substr(at + 12);
    }
    return "none";
}
}  // namespace

TEST_F(SessionTest, AccessModesOneAndThreeBecomeFourUnlessTheWholeSessionLoads) {
    struct Case {
        const char* loadWhole;
        int16_t access;
        const char* seen;
    };
    // Without whole loading, modes 1 and 3 reach the inner session as 4 and mode 2 stays 2. With
    // it, the three pass unchanged. In those cases the log already holds the mode 0 of the made-up
    // first request, so the latest line is the one that counts.
    for (const Case& c : {Case{"0", 1, "4"}, Case{"0", 3, "4"}, Case{"0", 2, "2"}, Case{"1", 1, "1"}, Case{"1", 3, "3"},
                          Case{"1", 2, "2"}}) {
        auto s = startSession({std::string("LoadWholeSession=") + c.loadWhole});
        serve(*s, c.access);
        EXPECT_EQ(accessModeSeen(*logs), c.seen) << c.loadWhole << " " << c.access;
        s->Quit();
    }
}

TEST_F(SessionTest, WholeSessionRunsAMadeUpFirstRequest) {
    auto s = startSession({"LoadWholeSession=1"});
    // No request has been served by the test yet, so this mode 0 comes from starting the session.
    EXPECT_EQ(accessModeSeen(*logs), "0");
    EXPECT_NE(std::find(callLog.begin(), callLog.end(), "main.main:msg 30"), callLog.end());

    // A value with spaces around it is not "1": no made-up request.
    logs->lines.clear();
    auto t = startSession({" LoadWholeSession = 1"});
    // With the log emptied above, "none" means that starting this session brought no request to
    // the inner one.
    EXPECT_EQ(accessModeSeen(*logs), "none");
}

TEST_F(SessionTest, RefusedAccessLeavesTheResponseAlone) {
    auto s = startSession({});
    EXPECT_TRUE(s->SetAccess(false));
    // Raises the use counter to 1, so that the check at the end can tell a counter left alone from
    // one set back to 0.
    EXPECT_TRUE(s->SetInUseImpuls());
    Variant resp = response();
    std::string sid;
    EXPECT_FALSE(s->GetResponse(request(), resp, sid, 1));
    // The ID is handed out even though access was denied; only the response stays empty.
    EXPECT_EQ(sid, "SID1");
    EXPECT_TRUE(resp.array().at(0).isEmpty());
    EXPECT_TRUE(logs->contains("3|TQApSession.GetResponse|Unable to get session response. Access denied."));
    EXPECT_EQ(s->GetSessionUse(), 1);  // a refused request keeps the counter
}

TEST_F(SessionTest, BookkeepingMembers) {
    auto s = startSession({});
    EXPECT_EQ(s->GetActiveTime().value, 0.0);
    for (int i = 0; i < 3; ++i) s->SetInUseImpuls();
    EXPECT_EQ(s->GetSessionUse(), 3);
    // A served request does two things that a refused one does not: it sets the use counter back
    // from 3 to 0, and it gives the session an active time above zero.
    serve(*s, 1);
    EXPECT_EQ(s->GetSessionUse(), 0);
    EXPECT_GT(s->GetActiveTime().value, 0.0);
    EXPECT_LT(s->GetActiveTime().value, 1.0);

    s->SetIID(5);
    s->SetIID(7);
    // By name, as the application server calls: Value comes back as an out-parameter.
    Variant state, ok;
    // In a call by name the method's own result comes back through a last by-reference argument,
    // here ok, behind the declared parameters. GetState therefore takes two: the state and the
    // result.
    s->call("SetState", {"busy", Variant::byRef(ok)});
    EXPECT_EQ(ok, Variant(true));
    s->call("GetState", {Variant::byRef(state), Variant::byRef(ok)});
    EXPECT_EQ(state, Variant("busy"));
    EXPECT_EQ(s->call("GetSessionID"), Variant("SID1"));
    EXPECT_EQ(s->call("CreateObject", {"QApLib.HTable"}).object()->typeName(), "QApLib.HTable");
    EXPECT_THROW(s->call("CreateObject", {"No.Such"}), quellon::AutomationError);
}

TEST_F(SessionTest, GetResponseByNameFillsTheOutParameters) {
    auto s = startSession({});
    Variant resp = response(), sid, err, value;
    // The arguments are the request, the response, the session ID, the error, the access mode and
    // the result. The ID goes in empty, which is not treated as a wrong ID, and comes back filled.
    s->call("GetResponse", {request(), Variant::byRef(resp), Variant::byRef(sid), Variant::byRef(err), int16_t{1},
                            Variant::byRef(value)});
    EXPECT_EQ(value, Variant(true));
    EXPECT_EQ(sid, Variant("SID1"));
    EXPECT_TRUE(err.isEmpty());  // never written
    EXPECT_NE(resp.array().at(0).toText().find("{main.main}"), std::string::npos);
}

TEST_F(SessionTest, GlobalObjectKeysAreRenamedForTheInnerSession) {
    auto s = startSession({});
    TSession* inner = innerOf(*s);
    ASSERT_NE(inner, nullptr);
    // Pointers are compared, so the inner session has to hold the very objects that were passed in
    // and not copies of them.
    EXPECT_EQ(inner->getService("LogManager").object().get(), static_cast<quellon::Object*>(logs.get()));
    EXPECT_EQ(inner->getService("templatemanager").object().get(), static_cast<quellon::Object*>(templates.get()));
    EXPECT_EQ(inner->getService("TextManager").object().get(), static_cast<quellon::Object*>(texts.get()));
}

namespace {
// Takes the place of a second inner session class and does nothing but record, in callLog, the
// order in which the outer session hands it the ID and the global objects.
class SecondGeneration final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<SecondGeneration>("QLAp.QLApSession2", "{0D3C8F6B-1E52-4B7A-9C3D-7F1A2B3C4D57}")
                .put("ID", 1, &SecondGeneration::setId)
                .method("setGlobalObjects", 2, &SecondGeneration::setGlobalObjects);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void setId(const std::string& id) { callLog.push_back("gen2:id " + id); }
    void setGlobalObjects(const Variant&) { callLog.push_back("gen2:globals"); }
};
}  // namespace

TEST_F(SessionTest, TreeManagerSelectsTheSecondGeneration) {
    quellon::registerClassObject(SecondGeneration::staticClassInfo());
    quellon::Ref<TQApSession> s = quellon::make<TQApSession>();
    // The ID is set before there is an inner session to take it, so the outer one has to keep it
    // and pass it on later. The expected log shows the ID arriving ahead of the globals.
    s->SetSessionID("S2");
    EXPECT_TRUE(s->SetGlobalObjects(globalObjects(true)));
    EXPECT_EQ(callLog, (std::vector<std::string>{"gen2:id S2", "gen2:globals"}));
    // The registration is not tied to this test, so it is withdrawn here; otherwise sessions
    // created later in the process could still find this class.
    quellon::revokeClassObject(SecondGeneration::staticClassInfo());
}

TEST_F(SessionTest, BadInitArraysAreRefused) {
    quellon::Ref<TQApSession> s = quellon::make<TQApSession>();
    EXPECT_FALSE(s->SetGlobalObjects(quellon::makeArray({1, 2})));  // not two-dimensional
    // Calling too early throws, whereas a wrong value passed at the right time gives false and a
    // log line. Callers have to be ready for both.
    EXPECT_THROW(s->SetInitValues(quellon::makeArray({"a=1"})), quellon::AutomationError);  // no inner session yet
    EXPECT_TRUE(s->SetGlobalObjects(globalObjects()));
    EXPECT_FALSE(s->SetInitValues(Variant("a=1")));
    EXPECT_TRUE(logs->contains("2|TQApSession.SetInitValues|Unable to set session init values.\r\nThe init values array is not one-dimensional array."));
    EXPECT_FALSE(s->SetInitValues(quellon::makeArray({})));
    EXPECT_TRUE(logs->contains("The init values array is empty."));
    s->Quit();
}

// Sessions handed the same init values each keep a list of their own: what
// one of them changes, no other session sees, not even one started after.
TEST_F(SessionTest, EachSessionKeepsAnInitListOfItsOwn) {
    // A line is split at its first equals sign and the key is trimmed, so " Other =x=y" becomes
    // Other with the value x=y. The third line has no equals sign and adds no entry, hence the
    // count of 2 below.
    const std::vector<std::string> lines = {"Mode=one", " Other =x=y", "no equals sign"};
    auto first = startSession(lines);
    auto second = startSession(lines);
    TSession* a = innerOf(*first);
    TSession* b = innerOf(*second);
    ASSERT_TRUE(a && b);
    Variant listA = a->getService("initList");
    ASSERT_TRUE(listA.isObject());
    EXPECT_NE(listA.object().get(), b->getService("initList").object().get());
    EXPECT_EQ(a->getInitValue("Other"), Variant("x=y"));
    EXPECT_EQ(b->getService("initList").object()->call("count"), Variant(2));

    // Adding under a key that is already there replaces its value. One change and one removal are
    // made in the first session's list, and the second session must show neither.
    listA.object()->call("add", {"Mode", "changed"});
    listA.object()->call("deleteValueByKey", {"Other"});
    EXPECT_EQ(a->getInitValue("Mode"), Variant("changed"));
    EXPECT_EQ(b->getInitValue("Mode"), Variant("one"));
    EXPECT_EQ(b->getInitValue("Other"), Variant("x=y"));
    auto third = startSession(lines);
    EXPECT_EQ(innerOf(*third)->getInitValue("Mode"), Variant("one"));
    EXPECT_EQ(innerOf(*third)->getInitValue("other"), Variant("x=y"));

    // Other lines make another list.
    auto fourth = startSession({"Mode=two"});
    EXPECT_EQ(innerOf(*fourth)->getInitValue("Mode"), Variant("two"));
    EXPECT_TRUE(innerOf(*fourth)->getInitValue("Other").isEmpty());
}

TEST_F(SessionTest, ARequestThatFoundTheSessionByAnIdRenewedSinceReachesNothing) {
    auto s = startSession({});
    // It waited behind the login that renewed the ID; the ID it came by names nothing any more.
    s->SetSessionID("SID2");
    Variant resp = response(), sid = "SID1", err, value;
    s->call("GetResponse", {request(), Variant::byRef(resp), Variant::byRef(sid), Variant::byRef(err), int16_t{2},
                            Variant::byRef(value)});
    // The sid argument works both ways: it brings in the ID by which the caller found the session
    // and normally takes out the current one. Here SID1 is a former ID, so the call gives false,
    // leaves sid as it came and reports the reason through err.
    EXPECT_EQ(value, Variant(false));
    EXPECT_EQ(sid, Variant("SID1"));  // the new ID is not told to whoever came by the old one
    EXPECT_EQ(err.toI4(), TQApSession::sidRenewedSince);  // so the web server has the browser ask again
    EXPECT_TRUE(resp.array().at(0).isEmpty());
    EXPECT_TRUE(logs->contains("2|TQApSession.GetResponse|Unable to get session response. The session ID was renewed."));
    // The same request with the current ID is served, so the refusal above did not lock the
    // session.
    sid = "SID2";
    s->call("GetResponse", {request(), Variant::byRef(resp), Variant::byRef(sid), Variant::byRef(err), int16_t{2},
                            Variant::byRef(value)});
    EXPECT_EQ(value, Variant(true));
    // An ID the session never had is no renewal: nothing tells its holder to ask again.
    sid = "SID9";
    // A served request does not write err, so the code left by the first refusal has to be cleared
    // or the check below would read the old value.
    err = int16_t{0};
    s->call("GetResponse", {request(), Variant::byRef(resp), Variant::byRef(sid), Variant::byRef(err), int16_t{2},
                            Variant::byRef(value)});
    EXPECT_NE(err.toI4(), TQApSession::sidRenewedSince);
}

// Of the posts that came by an ID renewed since, the application's login post alone (the field that
// LoginPostField names is posted, whatever its value) is to be served once more.
TEST_F(SessionTest, ARenewedIdsPostIsToBeServedAgainOnlyAsTheLoginPostTheApplicationNames) {
    struct Case {
        std::vector<std::string> initValues;
        std::map<std::string, std::string> posted;
        int16_t error;
    };
    // The first two cases ask for the request to be served again: the named field is posted, once
    // with a value and once empty, and the spaces around the configured name do not matter. In the
    // others the field is not among those posted, nothing is posted, or no field is configured,
    // and each gives the plain renewal code.
    const Case cases[] = {
        {{"LoginPostField=bLogin"}, {{"loginName", "ann"}, {"bLogin", "Log in"}}, TQApSession::sidRenewedServeAgain},
        {{"LoginPostField= bLogin "}, {{"bLogin", ""}}, TQApSession::sidRenewedServeAgain},
        {{"LoginPostField=bLogin"}, {{"bSearch", "Search"}}, TQApSession::sidRenewedSince},
        {{"LoginPostField=bLogin"}, {}, TQApSession::sidRenewedSince},
        {{}, {{"bLogin", "Log in"}}, TQApSession::sidRenewedSince},
    };
    for (const Case& c : cases) {
        auto s = startSession(c.initValues);
        s->SetSessionID("SID2");
        Variant resp = response(), sid = "SID1", err, value;
        s->call("GetResponse", {request(c.posted), Variant::byRef(resp), Variant::byRef(sid), Variant::byRef(err),
                                int16_t{2}, Variant::byRef(value)});
        EXPECT_EQ(value, Variant(false));
        EXPECT_EQ(err.toI4(), c.error) << (c.initValues.empty() ? "" : c.initValues[0]) << " " << c.posted.size();
        EXPECT_TRUE(resp.array().at(0).isEmpty());
    }
}

TEST_F(SessionTest, AnIdTheSessionNeverHadIsIgnoredAndTheSessionServes) {
    auto s = startSession({});
    auto other = startSession({});
    other->SetSessionID("SID9");
    // A script that drives two sessions may pass the other one's ID, or any text, where the ID comes out.
    for (const char* passed : {"SID9", "0123456789ABCDEF0123456789ABCDEF", "junk"}) {
        Variant resp = response(), sid = passed, err, value;
        s->call("GetResponse", {request(), Variant::byRef(resp), Variant::byRef(sid), Variant::byRef(err), int16_t{1},
                                Variant::byRef(value)});
        EXPECT_EQ(value, Variant(true)) << passed;
        EXPECT_EQ(sid, Variant("SID1")) << passed;
        EXPECT_NE(resp.array().at(0).toText().find("{main.main}"), std::string::npos) << passed;
    }
    // Two renewals later, both IDs it had are still refused.
    s->SetSessionID("SID2");
    s->SetSessionID("SID3");
    // Remembering only the last former ID would not be enough: after going from SID1 to SID2 to
    // SID3, a request that comes by SID1 must be refused as well.
    for (const char* former : {"SID1", "SID2"}) {
        Variant resp = response(), sid = former, err, value;
        s->call("GetResponse", {request(), Variant::byRef(resp), Variant::byRef(sid), Variant::byRef(err), int16_t{2},
                                Variant::byRef(value)});
        EXPECT_EQ(value, Variant(false)) << former;
    }
    EXPECT_EQ(s->call("GetSessionID"), Variant("SID3"));
}
