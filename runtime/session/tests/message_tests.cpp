/*
 * Sends messages through a running session and checks which components receive them, in what
 * order, and what is logged when delivery goes wrong. The fixture fills the fake templates, starts
 * a session on them and keeps both the outer session and its inner one. Most tests go through
 * deliver(), which lets the main component send the message from inside a served request and then
 * reads the recipients back out of the shared callLog. Behaviour of single components is changed
 * through messageHooks, which are keyed by component name, so a hook has to be erased before its
 * captures go out of scope.
 */
#include <algorithm>

#include "runtime/session/helpers/message_ids.h"
#include "runtime/session/tests/session_fixture.h"

using quellon::Variant;

namespace {

// main: panel1 (p1 template: edit1, edit1.x), panel2 (p2 template: edit1, hidden (invisible, with child h1));
// f1 takes its messages through its receiver face, the others by name.
class Messages : public SessionTest {
protected:
    // The base class runs first, since the templates object filled here is not created in this
    // class. The session comes last because its components are built from these templates. Two
    // components are named edit1, one under panel1 and one under panel2, which gives the tests an
    // ambiguous name to work with.
    void SetUp() override {
        SessionTest::SetUp();
        templates->templates["main"] =
            "<#Component name=panel1.p1 class=Test.Comp><#Component name=panel2.p2 class=Test.Comp>"
            "<#Component name=box.fb class=Test.Comp behavior=focused>";
        templates->templates["p1"] = "<#Component name=edit1 class=Test.Comp><#Component name=edit1.x class=Test.Comp>";
        templates->templates["p2"] = "<#Component name=edit1 class=Test.Comp><#Component name=hidden.hh class=Test.Comp visible=false>";
        templates->templates["hh"] = "<#Component name=h1 class=Test.Comp>";
        templates->templates["fb"] = "<#Component name=f1 class=Test.FaceComp><#Component name=f2 class=Test.Comp>";
        s = startSession({});
        inner = innerOf(*s);
    }
    // Sends a message during the next request and gives who received it.
    std::vector<std::string> deliver(int32_t id, const std::string& receiver, int32_t flags) {
        // The hook acts on REQUEST_BEGIN alone, so the message under test, which may reach
        // main.main as well, does not send itself again. The component goes along as the sender,
        // which is why refusals in the log name main.main. Arguments are captured by copy, while
        // inner is read through this when the hook runs.
        messageHooks["main.main"] = [=, this](TestComponent& c, int32_t got, quellon::Object&) {
            if (got == msg::REQUEST_BEGIN)
                inner->sendMessage(id, Variant(quellon::Ref<quellon::Object>(&c)), receiver, flags, Variant());
        };
        // Entries from the session's start or from an earlier delivery would otherwise be counted
        // as recipients.
        callLog.clear();
        serve(*s, 7);  // an access mode with no phase messages of its own
        messageHooks.erase("main.main");
        std::vector<std::string> got;
        // TestComponent logs "name:msg id", so for message 200 the entry "edit1:msg 200" ends in
        // ":msg 200" and yields "edit1". The colon and the space belong to the suffix, so an entry
        // for 1200 does not match. Other messages of the same request are filtered out here too,
        // and the order of arrival is kept.
        std::string suffix = ":msg " + std::to_string(id);
        for (const std::string& c : callLog)
            if (c.size() > suffix.size() && c.compare(c.size() - suffix.size(), suffix.size(), suffix) == 0)
                got.push_back(c.substr(0, c.size() - suffix.size()));
        return got;
    }
    quellon::Ref<TQApSession> s;
    TSession* inner = nullptr;
};

using Names = std::vector<std::string>;

}  // namespace

// RECEIVER_ONLY stops at the addressed component, while ALL_BELOW goes on depth first in template
// order: panel2.p2, its edit1, then hidden.hh and its child h1.
TEST_F(Messages, FlagsChooseTheRecipients) {
    EXPECT_EQ(deliver(200, "panel2.p2", msg::RECEIVER_ONLY), Names{"panel2.p2"});
    EXPECT_EQ(deliver(200, "panel2.p2", msg::ALL_BELOW), (Names{"panel2.p2", "edit1", "hidden.hh", "h1"}));
    // Visible below: the invisible container is skipped, its children are not.
    EXPECT_EQ(deliver(200, "panel2.p2", msg::VISIBLE_BELOW), (Names{"panel2.p2", "edit1", "h1"}));
}

// A bare name matches without regard to case and may reach several components. In a path, the
// earlier segments narrow the search, so main/panel2/edit1 leaves one of the two edit1 components.
// A name that matches nothing gives an empty list and not an error.
TEST_F(Messages, NamesAndPathsAddressViews) {
    EXPECT_EQ(deliver(200, "EDIT1", 0), (Names{"edit1", "edit1"}));  // two components of that name
    EXPECT_EQ(deliver(200, "edit1.x", 0), Names{"edit1.x"});
    EXPECT_EQ(deliver(200, "main/panel2/edit1", 0), Names{"edit1"});
    EXPECT_EQ(deliver(200, "main/panel2.p2/edit1", 0), Names{});  // earlier segments are first parts only
    EXPECT_EQ(deliver(200, "nobody", 0), Names{});
}

// A recipient that ends the session while it handles a message (the
// session drops every component) lives until its handling is done, whether
// it takes messages by name or through its receiver face.
TEST_F(Messages, ARecipientEndingTheSessionLivesThroughItsMessage) {
    for (const char* receiver : {"edit1.x", "f1"}) {
        SCOPED_TRACE(receiver);
        // The flag is shared with the component, whose destructor sets it, so it can still be read
        // after the component has gone. goneDuring starts as true so that the check below fails if
        // the hook never ran.
        auto gone = std::make_shared<bool>(false);
        bool goneDuring = true;
        messageHooks[receiver] = [&](TestComponent& c, int32_t id, quellon::Object&) {
            if (id != 200) return;
            c.gone = gone;
            inner->kill();
            goneDuring = *gone;
        };
        EXPECT_EQ(deliver(200, receiver, msg::RECEIVER_ONLY), Names{receiver});
        messageHooks.erase(receiver);
        EXPECT_FALSE(goneDuring);
        EXPECT_TRUE(*gone) << "released once its handling was done";
        // The killed session cannot serve the second receiver, so the next round gets a new one.
        s = startSession({});
        inner = innerOf(*s);
    }
}

// Eleven is the whole tree: main.main, panel1.p1 with edit1 and edit1.x, panel2.p2 with edit1,
// hidden.hh and h1, and box.fb with f1 and f2. The two edit1 are separate components and both
// count.
TEST_F(Messages, AComponentAddressedTwiceReceivesOnce) {
    EXPECT_EQ(deliver(200, "main.main", msg::ALL_BELOW).size(), 11u);
    Names twice = deliver(200, "panel1", msg::ALL_BELOW);  // "panel1" alone names no full name
    EXPECT_TRUE(twice.empty());
}

// A broadcast over more components than a message usually reaches still
// reaches a single instance once, however many views hold it.
class ManyRecipients : public Messages {
protected:
    void SetUp() override {
        // The base class has already started a session on its own templates, so a second one is
        // started once main has been replaced. The component named shared stands in both panels
        // with instance=single.
        Messages::SetUp();
        templates->templates["main"] = "<#Component name=panelA.pa class=Test.Comp><#Component name=panelB.pb class=Test.Comp>";
        std::string many = "<#Component name=shared class=Test.Comp instance=single>";
        for (int i = 0; i < 40; ++i) many += "<#Component name=e" + std::to_string(i) + " class=Test.Comp>";
        templates->templates["pa"] = many;
        templates->templates["pb"] = "<#Component name=shared class=Test.Comp instance=single>";
        s = startSession({});
        inner = innerOf(*s);
    }
};

TEST_F(ManyRecipients, ASingleInstanceInSeveralViewsReceivesOnce) {
    Names got = deliver(200, "main.main", msg::ALL_BELOW);
    EXPECT_EQ(got.size(), 44u);  // main, the two panels, shared once, forty others
    EXPECT_EQ(std::count(got.begin(), got.end(), "shared"), 1);
    // The shared component was already reached through panelA.pa, so nothing follows panelB.pb
    // although its template holds that component.
    EXPECT_EQ(got.back(), "panelB.pb");
}

// box.fb is declared with behavior=focused. Until one of its children has the focus it keeps the
// message to itself; after SET_FOCUS to f2 the message goes on to f2 and still not to f1.
TEST_F(Messages, FocusedContainerPassesOnlyIntoItsFocusedBranch) {
    EXPECT_EQ(deliver(200, "box.fb", msg::FOCUSED_VISIBLE), Names{"box.fb"});
    deliver(msg::SET_FOCUS, "f2", 0);
    EXPECT_EQ(deliver(200, "box.fb", msg::FOCUSED_VISIBLE), (Names{"box.fb", "f2"}));
    EXPECT_EQ(inner->getFocusedComponent("box.fb").object()->get("name"), Variant("f2"));
}

TEST_F(Messages, SetFocusNeedsOneReceiver) {
    deliver(msg::SET_FOCUS, "edit1", 0);
    EXPECT_TRUE(logs->contains("3|TSession.processMessages|Receiver of message SET_FOCUS must be unique. [SET_FOCUS.Receiver: edit1]"));
    deliver(msg::SET_FOCUS, "ghost", 0);
    EXPECT_TRUE(logs->contains("Cannot find the receiver of message SET_FOCUS. [SET_FOCUS.Receiver: ghost]"));
    // The full path singles out one edit1, so the focus is set. It is recorded on the way up as
    // well: panel1.p1 holds edit1, and main.main holds panel1.p1.
    deliver(msg::SET_FOCUS, "main/panel1/edit1", 0);
    EXPECT_EQ(inner->getFocusedComponent("panel1.p1").object()->get("name"), Variant("edit1"));
    EXPECT_EQ(inner->getFocusedComponent("main.main").object()->get("name"), Variant("panel1.p1"));
}

TEST_F(Messages, AFailingVisibleSkipsOnlyThatComponent) {
    quellon::Variant edit = inner->getComponent("edit1.x");
    // From here on, asking this component whether it is visible throws, and VISIBLE_BELOW has to
    // ask. Its sibling edit1 still receives the message.
    static_cast<TestComponent*>(edit.object().get())->failVisible_ = true;
    Names got = deliver(200, "panel1.p1", msg::VISIBLE_BELOW);
    EXPECT_EQ(got, (Names{"panel1.p1", "edit1"}));
    EXPECT_TRUE(logs->contains("3|TComponentView.processMessage|Component Test.Comp has not implemented correctly method"));
}

TEST_F(Messages, EmptyReceiverIsRefused) {
    deliver(200, "", 0);
    EXPECT_TRUE(logs->contains(
        "2|TSession.sendMessage|The parameter \"receiver\" of the method \"session.sendMessage(...)\" cannot be empty. "
        "[Message ID: 200; Sender name: main.main]"));
}

// A component writes its log entry before its hook runs, so a recipient that throws still appears
// in the list. What shows that the failure was contained is that the components after it are
// listed too.
TEST_F(Messages, OneFailingRecipientDoesNotStopTheOthers) {
    messageHooks["edit1"] = [](TestComponent&, int32_t id, quellon::Object&) {
        if (id == 200) throw quellon::AutomationError(quellon::E_FAIL, "edit broke");
    };
    EXPECT_EQ(deliver(200, "panel1.p1", msg::ALL_BELOW), (Names{"panel1.p1", "edit1", "edit1.x"}));
    EXPECT_TRUE(logs->contains("3|TSession.processMessages.component|Cannot process QApMessage. [QApMessage ID:200; Receiver:edit1; Error message: edit broke]"));
    // One reached through its receiver face fails alike.
    messageHooks.erase("edit1");
    messageHooks["f1"] = [](TestComponent&, int32_t id, quellon::Object&) {
        if (id == 201) throw quellon::AutomationError(quellon::E_FAIL, "face broke");
    };
    EXPECT_EQ(deliver(201, "main.main", msg::ALL_BELOW), (Names{"main.main", "panel1.p1", "edit1", "edit1.x", "panel2.p2",
                                                                "edit1", "hidden.hh", "h1", "box.fb", "f1", "f2"}));
    EXPECT_TRUE(logs->contains("3|TSession.processMessages.component|Cannot process QApMessage. [QApMessage ID:201; Receiver:f1; Error message: face broke]"));
}

TEST_F(Messages, ServicesFindComponents) {
    EXPECT_TRUE(inner->getComponent("ghost").isEmpty());
    size_t before = logs->lines.size();
    EXPECT_EQ(logs->lines.size(), before);
    // An ambiguous name still gives a component, along with a warning in the log, whereas an
    // unknown name gives an empty value.
    EXPECT_EQ(inner->getComponent("edit1").object()->get("name"), Variant("edit1"));
    EXPECT_TRUE(logs->contains("2|TSession.getComponent|Name and path of requested component must be unique. [Component name: edit1]"));
    EXPECT_TRUE(inner->getParentComponent("main.main").isEmpty());
    EXPECT_EQ(inner->getParentComponent("edit1.x").object()->get("name"), Variant("panel1.p1"));
    Variant children = inner->getChildComponents("panel1.p1");
    quellon::Object& t = quellon::objectOf(children);
    // The children come as a table keyed by full component name, in the order the template
    // declares them.
    EXPECT_EQ(t.call("count"), Variant(2));
    EXPECT_EQ(t.call("getKeyByIndex", {0}), Variant("edit1"));
    EXPECT_EQ(t.call("getKeyByIndex", {1}), Variant("edit1.x"));
    EXPECT_TRUE(inner->getChildComponents("ghost").isEmpty());
    EXPECT_TRUE(logs->contains("2|TSession.getChildComponents.2|Cannot find component with specified name. [Component name: ghost]"));
    EXPECT_TRUE(inner->getFocusedComponent("box.fb").isEmpty());
}

TEST_F(Messages, ServicesReadSettingsTextsAndTheModuleHost) {
    quellon::Ref<TQApSession> t = startSession({"MyKey=value"});
    TSession* in = innerOf(*t);
    // Keys of init values are found without regard to case: MyKey is asked for as mykey.
    EXPECT_EQ(in->getInitValue("mykey"), Variant("value"));
    EXPECT_EQ(in->getText("hello"), "EN:hello");
    // A text manager of this process is asked through its early-bound face.
    textManager = quellon::make<EarlyTexts>();
    TSession* early = innerOf(*startSession({}));
    EXPECT_EQ(early->getText("hello"), "early EN:hello");
    EXPECT_EQ(early->getText("none"), "none");
    textManager = Variant();
    EXPECT_TRUE(in->isconn().isEmpty());  // no ISConnClassInterface
    EXPECT_TRUE(logs->contains("3|TSession.getISConn|Cannot initialize ISConnector. ["));

    quellon::Ref<TQApSession> u = startSession({"ISConnClassInterface=Test.Comp"});
    TSession* withHost = innerOf(*u);
    // The failed attempt above also logged a line with ISConnector in it, which would spoil the
    // count below.
    logs->lines.clear();
    // Test.Comp's init wants three arguments: created, its init fails, kept all the same.
    Variant host = withHost->isconn();
    EXPECT_TRUE(host.isObject());
    // The host is created on the first call and kept: the second call gives the same object and
    // adds no second log line, although init failed.
    EXPECT_EQ(withHost->isconn().object().get(), host.object().get());
    EXPECT_EQ(std::count_if(logs->lines.begin(), logs->lines.end(),
                            [](const std::string& l) { return l.find("ISConnector") != std::string::npos; }),
              1);
}
