// Message processing of the second generation: listeners, belated
// instancing with recorded init messages, and the diagnostics.
#include <algorithm>
#include <chrono>

#include "runtime/session2/tests/qlap_fixture.h"

#include "platform/automation/factory.h"
#include "platform/os/clock.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::Ref;
using quellon::Variant;

namespace {

// main.main 0 ─┬ panel1.ptpl 1 ── edit1 2 (not belated)
//              └ panel2 3
class Messages2Test : public QLApTest {
protected:
    // The IDs are main.main 0, panel1.ptpl 1, edit1 2 and panel2 3. edit1 is made at the start
    // even with belated instancing on, and as it is invisible it stays out of the messages that go
    // to visible components only, such as 60 and 65.
    void SetUp() override {
        QLApTest::SetUp();
        templates->templates["main"] =
            "<#Component name=panel1.ptpl class=Test.Comp><#Component name=panel2 class=Test.Comp>";
        templates->templates["ptpl"] = "<#Component name=edit1 class=Test.Comp BelatedInstancing=false visible=false>";
    }
    // One test installs a clock that refers to its own local variables. It is taken out here,
    // ahead of the base tear-down, so that it does not outlive that test for long even when the
    // test stops early.
    void TearDown() override {
        quellon::os::setClock({});
        QLApTest::TearDown();
    }
    // Takes the road a component has: the globals it was given hold the session under the key
    // "session", and the tests then call it by name.
    static quellon::Object& sessionOf(TestComponent& c) {
        return *quellon::objectOf(c.globals).call("getValueByKey", {"session"}).object();
    }
};

}  // namespace

// With the switch on, a message sent with flags 1 goes only to the components registered for its
// ID. Here that is panel1.ptpl for 10, so panel2 and main.main do not hear 10, and nobody hears
// 20.
TEST_F(Messages2Test, OnlyListenersHearBroadcasts) {
    startManager({"BroadcastOnlyToListeners=1", "BroadcastListener.10=panel1.ptpl"});
    auto s = startSession();
    messageHooks["panel2"] = [](TestComponent& c, int32_t id, quellon::Object&) {
        // Sent while 40 is being delivered: the new message joins the queue of the request under
        // way and is processed in the same request.
        if (id == 40) sessionOf(c).call("sendMessage", {150, Variant(quellon::Ref<quellon::Object>(&c)), "main.main", 1, Variant()});
    };
    logs->lines.clear();
    callLog.clear();
    // The number picks the phases. As the expected lists in these tests show, 1 brings the init
    // messages 30 and 31, 2 brings 40, and 7 has just 10, 60, 65 and 20.
    serve(*s, 2);
    EXPECT_EQ(messagesOf("panel1.ptpl"), (std::vector<int32_t>{10, 40, 60, 65}));
    EXPECT_EQ(messagesOf("panel2"), (std::vector<int32_t>{40, 60, 65})) << "flags 4 go by the tree";
    EXPECT_EQ(messagesOf("main.main"), (std::vector<int32_t>{40, 60, 65})) << "REQUEST_END has no listener";
    // One line only, for 150. Message 20 finds no listener either, but the session's own phase
    // messages are not reported for that.
    EXPECT_EQ(logCount("There is no listener"), 1u);
    EXPECT_EQ(logCount("2|TQLApSession2.processMessages|There is no listener for the message 150 (sent with ALL_BELOW "
                       "flag). Sender: panel2"),
              1u);
}

TEST_F(Messages2Test, BelatedComponentsCatchUpWithTheInitMessages) {
    startManager({"BelatedInstancing=true", "BroadcastOnlyToListeners=true"});
    auto s = startSession();
    // The list is in creation order and not sorted: edit1 (2) was made after panel2 (3). A test
    // that expects ID order here would fail.
    EXPECT_EQ(idsOfArray(innerOf(*s).compTable()->getExistIDs()), (std::vector<int32_t>{0, 1, 3, 2}));
    // panel2 looks edit1 up during INIT_LINKS... which exists already; a late one is made by hand below.
    callLog.clear();
    serve(*s, 1);
    std::vector<std::string> initLinks;
    for (const std::string& c : callLog)
        if (c.find(":msg 30") != std::string::npos) initLinks.push_back(c);
    // edit1 comes last although it precedes panel2 in the tree. The init messages follow the
    // creation order, unlike the tree order in which other messages are delivered.
    EXPECT_EQ(initLinks, (std::vector<std::string>{"main.main:msg 30", "panel1.ptpl:msg 30", "panel2:msg 30",
                                                   "edit1:msg 30"}))
        << "the created components, in creation order";
}

// Without the listener switch a broadcast goes to the whole tree, which makes the belated
// components on the way. The IDs added here are late.lt 4 and inner 5, both after panel2 in the
// tree.
TEST_F(Messages2Test, WithoutListenersTheFirstRequestCreatesEverything) {
    templates->templates["main"] += "<#Component name=late.lt class=Test.Comp>";
    templates->templates["lt"] = "<#Hello><#Component name=inner class=Test.Comp>";
    startManager({"BelatedInstancing=true"});
    auto s = startSession();
    // The starting point of the test: inner must not exist before the request, or the lookup below
    // would create nothing.
    EXPECT_TRUE(callsOf("inner").empty());
    messageHooks["panel2"] = [](TestComponent& c, int32_t id, quellon::Object&) {
        if (id == 10) sessionOf(c).call("getComponent", {"inner"});  // created by a lookup mid-request
    };
    serve(*s, 1);
    // Created while REQUEST_BEGIN is delivered, after INIT_LINKS and INIT_ACCESS were sent:
    // it gets them at its creation, and not a second time by their delivery.
    EXPECT_EQ(callsOf("late.lt").front(), "init");
    EXPECT_EQ(callsOf("late.lt")[1], "tagInit Hello");
    // 30 and 31 stand before 10, so they came with the creation, and each stands only once. The
    // session notes how many components existed when an init message was recorded; a component
    // made after that has had the replay and is passed over when the queued message is delivered.
    EXPECT_EQ(messagesOf("inner"), (std::vector<int32_t>{30, 31, 10, 60, 65, 20}));
}

// The lookup falls into the delivery of 31 itself, the narrowest case: late must get 31 through
// the replay and not again from the delivery still running. 10 and 20 are missing from its list
// because no listener is registered for them.
TEST_F(Messages2Test, ComponentCreatedAfterTheInitMessagesGetsTheRecordedOnes) {
    templates->templates["main"] += "<#Component name=late class=Test.Comp>";
    startManager({"BelatedInstancing=true", "BroadcastOnlyToListeners=true"});
    auto s = startSession();
    messageHooks["panel2"] = [](TestComponent& c, int32_t id, quellon::Object& m) {
        if (id == 31) sessionOf(c).call("getComponent", {"late"});
        (void)m;
    };
    serve(*s, 1);
    EXPECT_EQ(messagesOf("late"), (std::vector<int32_t>{30, 31, 60, 65})) << "created during INIT_ACCESS";
}

TEST_F(Messages2Test, SlowComponentsAreReportedWithDiagnosticsOn) {
    auto t0 = quellon::os::Clock::from_time_t(1700000000);
    auto now = t0;
    // Time stands still unless a hook moves it, so any other delivery measures 0 ms and the result
    // does not depend on the speed of the machine.
    quellon::os::setClock([&] { return now; });
    for (const char* setting : {"1", "0"}) {
        manager = quellon::make<TAppTreeManager>();
        startManager({std::string("diagnostics.performance=") + setting});
        auto s = startSession(setting);
        messageHooks["panel2"] = [&](TestComponent&, int32_t id, quellon::Object&) {
            // 1500 ms is past the limit of one second, and the whole time falls to panel2 and
            // message 40.
            if (id == 40) now += std::chrono::milliseconds(1500);
        };
        logs->lines.clear();
        serve(*s, 2);
        EXPECT_EQ(logCount("2|TQLApSession2.processMessage(40)|Receiver:panel2; Process time of message 40 is longer "
                           "than one second. Time in ms: 1500."),
                  setting == std::string("1") ? 1u : 0u)
            << setting;
        // The shorter text would also match a line about another receiver or message, so this
        // count shows that the line above is the only one.
        EXPECT_EQ(logCount("longer than one second"), setting == std::string("1") ? 1u : 0u);
    }
}

// The limit itself is not reported: 299 children and the root make 300 recipients and no line, 300
// children make 301 and one line for each message. That gives 5 lines: 150 and the phase messages
// 10, 60, 65 and 20.
TEST_F(Messages2Test, ManyRecipientsAreReportedAbove300) {
    for (int n : {299, 300}) {
        std::string main;
        for (int i = 0; i < n; ++i) main += "<#Component name=c" + std::to_string(i) + " class=Test.Comp>";
        templates->templates["main"] = main;
        // The manager builds its tree from the templates, so a new main template needs a new
        // manager.
        manager = quellon::make<TAppTreeManager>();
        startManager();
        auto s = startSession();
        logs->lines.clear();
        // Sent outside a request, the message waits in the queue until serve processes it, so its
        // line is counted with those of the phases.
        innerOf(*s).call("sendMessage", {150, Variant(), "main.main", 1, Variant()});
        serve(*s, 7);
        // With the root, n children make n + 1 recipients.
        EXPECT_EQ(logCount("2|TQLApSession2.processMessages.component|The number of message recipients is higher than "
                           "300, which may strongly affect the application performance.. [QApMessage ID:"),
                  n == 300 ? 5u : 0u)
            << n;  // 150 and the four phase messages each reach every component
        EXPECT_EQ(logCount("Count of recipients:301]"), n == 300 ? 5u : 0u);
    }
}

TEST_F(Messages2Test, EventsAndFramesGoToTheirReceivers) {
    startManager();
    auto s = startSession();
    quellon::Object& inner = innerOf(*s);
    // Flags 0 address the named component alone. Messages that wait from before the request are
    // delivered ahead of its own, which is why 52 and 150 stand before 10 in the lists below.
    inner.call("sendMessage", {52, Variant(), "panel2", 0, Variant()});
    inner.call("sendMessage", {150, Variant(), "edit1", 0, Variant()});
    inner.call("sendMessage", {151, Variant(), "", 0, Variant()});
    // Checked before the request is served: an empty receiver is refused at once in sendMessage,
    // and the sender, which is missing too, is named as unknown.
    EXPECT_EQ(logCount("2|TQLApSession2.sendMessage|The parameter \"receiver\" of the method \"session.sendMessage(...)\" "
                       "cannot be empty. [Message ID: 151; Sender name: <Unknown>]"),
              1u);
    callLog.clear();
    serve(*s, 7);
    EXPECT_EQ(messagesOf("panel2"), (std::vector<int32_t>{52, 10, 60, 65, 20}));
    // Being invisible does not keep a component from a message addressed to it or from 10 and 20,
    // only from 60 and 65.
    EXPECT_EQ(messagesOf("edit1"), (std::vector<int32_t>{150, 10, 20})) << "invisible";
}

TEST_F(Messages2Test, AFailingRecipientIsLoggedAndTheOthersStillGetTheMessage) {
    startManager();
    auto s = startSession();
    std::vector<std::string> seen;
    auto record = [&](TestComponent& c, int32_t id, quellon::Object& m) {
        if (id == 150) seen.push_back(c.name_ + "=" + m.get("data").toText());
    };
    messageHooks["main.main"] = record;
    messageHooks["edit1"] = record;
    messageHooks["panel2"] = record;
    messageHooks["panel1.ptpl"] = [&](TestComponent& c, int32_t id, quellon::Object& m) {
        // Recorded before the throw, so that panel1.ptpl appears in the list and the gap, if any,
        // would be among those after it.
        record(c, id, m);
        if (id == 150) throw quellon::AutomationError(quellon::E_FAIL, "panel1 broke");
    };
    innerOf(*s).call("sendMessage", {150, Variant(), "main.main", 1, Variant("payload")});
    logs->lines.clear();
    serve(*s, 7);
    // In tree order, each with the message as sent, the ones after the failure included.
    EXPECT_EQ(seen, (std::vector<std::string>{"main.main=payload", "panel1.ptpl=payload", "edit1=payload",
                                              "panel2=payload"}));
    EXPECT_EQ(logCount("3|TQLApSession2(SID1).processMessages.component|Cannot process QApMessage. [QApMessage ID:150; "
                       "Receiver:panel1.ptpl; Error message: panel1 broke]"),
              1u);
    // The hook throws for 150 only, so any second line would come from another recipient or phase.
    EXPECT_EQ(logCount("Cannot process QApMessage"), 1u);
}

TEST_F(Messages2Test, ComponentsWithAReceiverFaceGetMessagesInTreeOrderLikeTheOthers) {
    // The two classes alternate, so a session that served the components with a receiver face
    // first and the others by name afterwards would show a wrong order.
    templates->templates["main"] = "<#Component name=p1 class=Test.Picky><#Component name=panel2 class=Test.Comp>"
                                   "<#Component name=badmsg1 class=Test.Picky><#Component name=last class=Test.Comp>";
    startManager();
    auto s = startSession();
    innerOf(*s).call("sendMessage", {150, Variant(), "main.main", 1, Variant("payload")});
    logs->lines.clear();
    callLog.clear();
    // The list is static and shared by all components of the class, so entries from the start of
    // the session would otherwise come first.
    PickyComponent::received.clear();
    serve(*s, 7);
    std::vector<std::string> got;
    for (const std::string& c : callLog)
        if (c.find(":msg 150") != std::string::npos) got.push_back(c);
    // badmsg1 is listed because it logs the call before it fails; last, behind it, shows that the
    // delivery went on.
    EXPECT_EQ(got, (std::vector<std::string>{"main.main:msg 150", "p1:msg 150", "panel2:msg 150", "badmsg1:msg 150",
                                             "last:msg 150"}));
    EXPECT_EQ(PickyComponent::received.front(), "p1:150:payload");
    EXPECT_EQ(logCount("3|TQLApSession2(SID1).processMessages.component|Cannot process QApMessage. [QApMessage ID:150; "
                       "Receiver:badmsg1; Error message: message broke]"),
              1u);
    // Only badmsg1 failed on it; the others before and after it got it.
    EXPECT_EQ(logCount("Cannot process QApMessage. [QApMessage ID:150;"), 1u);
}

// A tree of components reached by name (a class without the faces, or one
// behind a stand-in of another process) draws the same page, gets the same
// messages in the same order and logs the same failures as one whose faces
// the session's table found early-bound.
TEST_F(QLApTest, ComponentsByNameDrawAndHearAsEarlyBoundOnes) {
    struct Served {
        std::string page;
        std::vector<std::string> calls, lines;
        bool earlyBound;  // both faces of a component through its own face
    };
    auto serveTree = [&](const std::string& cls) {
        // The tree has the same shape each time and differs only in the class of its components.
        // Calls and log lines are stripped of the class name before they are kept, as it would be
        // the one difference between equal runs.
        templates->templates = oneClassTree(cls);
        manager = quellon::make<TAppTreeManager>();
        startManager();
        auto s = startSession();
        TQLApSession2& inner = innerOf(*s);
        // The three messages are queued before the request: one for all components, one for the
        // visible ones, and the focus on "two".
        inner.sendMessage(200, Variant(), "main.main", msg::ALL_BELOW, Variant());
        inner.sendMessage(201, Variant(), "main.main", msg::VISIBLE_BELOW, Variant());
        inner.sendMessage(msg::SET_FOCUS, Variant(), "two", 0, Variant());
        callLog.clear();
        logs->lines.clear();
        std::string page = serve(*s, 1);
        const int32_t one = manager->tree()->getComponentID("one");
        // Asked after the page is served, when the component exists; asked earlier, the links
        // would create it and change what is being compared.
        const bool earlyBound = inner.compTable()->receiver(one).early() && inner.compTable()->drawing(one).early();
        return Served{page, withoutClass(callLog, cls), withoutClass(logs->lines, cls), earlyBound};
    };
    const Served early = serveTree("Test.FaceComp");
    EXPECT_TRUE(early.earlyBound);
    EXPECT_NE(early.page.find("({cell#1.1}{cell#1.2}<Row/>)({cell#2.1}{cell#2.2}<Row/>)|{two}||{norep}||<Main/>"),
              std::string::npos)
        << early.page;
    auto heard = [&](int32_t id) {
        const std::string suffix = ":msg " + std::to_string(id);
        // Compares the end of the entry and not any part of it, so that a count for 20 would not
        // take in 200 or 201.
        return std::count_if(early.calls.begin(), early.calls.end(), [&](const std::string& c) { return c.ends_with(suffix); });
    };
    // Message 200 reaches all ten, since flags for everything below do not ask whether a component
    // is visible. 201 does ask, and one failing answer costs every recipient the message.
    EXPECT_EQ(heard(200), 10);
    EXPECT_EQ(heard(201), 0) << "a failing visible leaves the whole list of recipients unmade";
    // The three messages are 201, 60 and 65, each of which builds its list anew and fails anew;
    // the drawing asks once more.
    EXPECT_EQ(std::count_if(early.lines.begin(), early.lines.end(),
                            [](const std::string& l) { return l.find("[Error message: visible broke]") != std::string::npos; }),
              4)
        << "each visible message (3) and the drawing";
    for (const std::string cls : {"Test.Comp", "Test.FaceCompByName"}) {
        const Served byName = serveTree(cls);
        // Makes sure that the class really takes the path by name; otherwise the equal results
        // below would prove nothing.
        EXPECT_FALSE(byName.earlyBound) << cls;
        EXPECT_EQ(byName.page, early.page) << cls;
        EXPECT_EQ(byName.calls, early.calls) << cls;
        EXPECT_EQ(byName.lines, early.lines) << cls;
    }
}
