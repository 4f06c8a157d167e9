// The second-generation session through the outer session: start, request
// road and page, services, end, and sessions sharing one tree.
#include "runtime/session2/tests/qlap_fixture.h"

#include <algorithm>

#include "platform/automation/factory.h"
#include "platform/os/clock.h"
#include "platform/automation/tests/by_name_only.h"

using quellon::Ref;
using quellon::Variant;

namespace {

// main.main 0 ─┬ panel1.ptpl 1 ── edit1 2
//              └ f.ft 3 (focused) ─┬ one 4
//                                  └ two.tt 5 ── deep 6
class Session2Test : public QLApTest {
protected:
    void SetUp() override {
        // Must run first: it makes the templates object that the lines below fill.
        QLApTest::SetUp();
        // The part of a name after the dot picks the template of its children: f.ft takes "ft",
        // which holds one and two.tt, and two.tt takes "tt". A name without a dot, such as edit1,
        // is a leaf.
        templates->templates["main"] =
            "<#Title text=x><#Component name=panel1.ptpl class=Test.Comp><#Component name=f.ft class=Test.Comp behavior=focused>";
        templates->templates["ptpl"] = "<#Component name=edit1 class=Test.Comp>";
        templates->templates["ft"] = "<#Component name=one class=Test.Comp><#Component name=two.tt class=Test.Comp>";
        templates->templates["tt"] = "<#Component name=deep class=Test.Comp>";
    }
    std::vector<int32_t> existing(TQApSession& s) { return idsOfArray(innerOf(s).compTable()->getExistIDs()); }
    // The component object of a session, without creating it.
    quellon::Object* component(TQApSession& s, int32_t id) {
        // The table is asked first because getComponent may make what is missing, which would
        // spoil the checks that a component was not made yet. Null therefore means not made.
        ICompTable* t = innerOf(s).compTable();
        return t->componentExists(id) ? t->getComponent(id).object().get() : nullptr;
    }
};

const std::string kHead =
    "<html>\r\n<head>\r\n<title>Quellon 2000</title>\r\n<meta name=\"GENERATOR\" content=\"Quellon 2000\">\r\n\r\n\r\n"
    "</head>\r\n\r\n<body>\r\n<form name=\"qlform\" id=\"qlform\" method=\"POST\" action=\"qlscall.dll\">\r\n";
// Every key of an architecture table, depth first, separated by ";".
std::string architectureKeys(const Variant& table) {
    std::string out;
    // A value that is not a table ends the recursion with an empty string. A key a with a child b,
    // followed by c, gives "a;b;c;".
    if (!table.isObject()) return out;
    quellon::Object& t = *table.object();
    for (int32_t i = 0; i < t.call("count").toI4(); ++i) {
        out += t.call("getKeyByIndex", {i}).toText() + ";";
        out += architectureKeys(t.call("getValueByIndex", {i}));
    }
    return out;
}

const std::string kTail = "</form>\r\n</body>\r\n</html>";

}  // namespace

TEST_F(Session2Test, OuterSessionStartsASecondGenerationSessionWithItsMainComponents) {
    // Belated instancing leaves 2, 4, 5 and 6 unmade, which is why the list of existing ids below
    // stops at the root's children.
    startManager({"BelatedInstancing=true"});
    auto s = startSession();
    TQLApSession2& inner = innerOf(*s);
    EXPECT_TRUE(inner.started());
    EXPECT_EQ(inner.id(), "SID1");
    EXPECT_EQ(existing(*s), (std::vector<int32_t>{0, 1, 3})) << "the root and its children, whatever is belated";
    EXPECT_EQ(callsOf("main.main").front(), "init");
    EXPECT_EQ(callsOf("main.main")[1], "tagInit Title") << "recorded tags are replayed, Component tags never";
    EXPECT_EQ(logCount("1|Session starting time [TWatch.stopWatch]|Process time: "), 1u);
}

TEST_F(Session2Test, PageHasTheFixedHeadNoFrameFieldAndAlwaysTheRoot) {
    startManager();
    auto s = startSession();
    // The posted field names a single panel, yet the answer must still be rendered from the root
    // and must not carry the field back.
    std::string page = serve(*s, 1, {{"QAPFrameID", "panel1.ptpl"}});
    ASSERT_EQ(page.substr(0, kHead.size()), kHead);
    // Guards the subtractions below: the sizes are unsigned, so a page that is too short would
    // wrap round to a huge length.
    ASSERT_GE(page.size(), kHead.size() + kTail.size());
    EXPECT_EQ(page.substr(page.size() - kTail.size()), kTail);
    std::string body = page.substr(kHead.size(), page.size() - kHead.size() - kTail.size());
    // The expected body comes from the manager itself, given this session's tree data and
    // components, so the test checks how the session wraps it and not the markup in detail.
    EXPECT_EQ(body, manager->getResponse("", *innerOf(*s).treeData(), *innerOf(*s).compTable()));
    EXPECT_NE(body.find("<Title/>"), std::string::npos) << "the root is rendered";
    EXPECT_EQ(page.find("QAPFrameID"), std::string::npos);
}

TEST_F(Session2Test, InitValuesAndHeadLinesShapeThePage) {
    // One value for each part of the page: the form's action, the body tag, and a head line whose
    // surrounding spaces are expected to be gone from the page.
    startManager({"qlscall=go.dll", "bodytag=<body bgcolor=white>", "htmlheader=  <style/>  "});
    auto s = startSession();
    messageHooks["main.main"] = [](TestComponent& c, int32_t id, quellon::Object&) {
        // Message 10 is the first a request sends, so the head lines are in place before the page
        // is put together.
        if (id != 10) return;
        quellon::Object& session = *quellon::objectOf(c.globals).call("getValueByKey", {"session"}).object();
        // Both 54 texts must appear, in the order sent, after the htmlheader line.
        session.call("sendMessage", {54, Variant(), "main.main", 0, "<meta a>"});
        session.call("sendMessage", {54, Variant(), "main.main", 0, "<meta b>"});
        // The text of 56 goes inside the body tag, trimmed: " onload=x " turns <body
        // bgcolor=white> into <body bgcolor=white onload=x>. The empty one after it must neither
        // erase that nor add a space.
        session.call("sendMessage", {56, Variant(), "main.main", 0, " onload=x "});
        session.call("sendMessage", {56, Variant(), "main.main", 0, ""});
    };
    std::string page = serve(*s, 2);
    EXPECT_EQ(page.substr(0, page.find("<form")),
              "<html>\r\n<head>\r\n<title>Quellon 2000</title>\r\n<meta name=\"GENERATOR\" content=\"Quellon 2000\">\r\n"
              "<style/>\r\n<meta a>\r\n<meta b>\r\n</head>\r\n\r\n<body bgcolor=white onload=x>\r\n");
    EXPECT_NE(page.find("<form name=\"qlform\" id=\"qlform\" method=\"POST\" action=\"go.dll\">\r\n"), std::string::npos);
}

TEST_F(Session2Test, AccessModeChoosesThePhaseMessages) {
    startManager();
    auto s = startSession();
    // Each row starts with 10 and ends with 60, 65, 20; the access mode decides what comes
    // between. Mode 0 gives 30, modes 1 and 3 give 31, mode 2 gives 40, mode 4 gives both 30 and
    // 31, and 7 gives nothing.
    const std::vector<std::pair<int32_t, std::vector<int32_t>>> cases = {
        {0, {10, 30, 60, 65, 20}}, {1, {10, 31, 60, 65, 20}}, {2, {10, 40, 60, 65, 20}},
        {3, {10, 31, 60, 65, 20}}, {4, {10, 30, 31, 60, 65, 20}}, {7, {10, 60, 65, 20}}};
    for (const auto& [access, ids] : cases) {
        // messagesOf reads the whole log, so without this the ids of the earlier modes would be
        // counted again.
        callLog.clear();
        serveInner(innerOf(*s), access);
        EXPECT_EQ(messagesOf("main.main"), ids) << "access " << access;
    }
    callLog.clear();
    serve(*s, 1);  // the outer session turns 1 into 4
    EXPECT_EQ(messagesOf("main.main"), (std::vector<int32_t>{10, 30, 31, 60, 65, 20}));
}

TEST_F(Session2Test, OutputResponseReplacesThePageOnlyWhenSetAtTheEnd) {
    startManager();
    auto s = startSession();
    // Captured by reference, so changing it moves the hook to another message. With access 2 the
    // order is 10, 40, 60, 65, 20: a response put at 40 is followed by the page, while one put at
    // 20, the last message, stands.
    int32_t setAt = 40;
    messageHooks["main.main"] = [&](TestComponent& c, int32_t id, quellon::Object&) {
        if (id != setAt) return;
        quellon::objectOf(c.globals).call("getValueByKey", {"session"}).object()->put("outputResponse", "<redirect/>");
    };
    EXPECT_EQ(serve(*s, 2).substr(0, kHead.size()), kHead);
    setAt = 20;
    EXPECT_EQ(serve(*s, 2), "<redirect/>");
}

TEST_F(Session2Test, ACookieSetByAComponentGoesOutWithThatAnswerOnly) {
    startManager();
    auto s = startSession();
    // Lets the same hook set cookies in the first request and none in the second.
    bool set = true;
    messageHooks["main.main"] = [&](TestComponent& c, int32_t id, quellon::Object&) {
        if (id != 40 || !set) return;
        quellon::Object& session = *quellon::objectOf(c.globals).call("getValueByKey", {"session"}).object();
        session.call("setCookie", {"Device", "first", 400});
        session.call("setCookie", {"Device", "second", 400});  // the last one of a name stands
        session.call("setCookie", {"Lang", "cs", 0});
    };
    const double now = quellon::os::nowAsDate();
    serve(*s, 2);
    const Variant cookies = lastResponse.array().at(6);
    ASSERT_TRUE(cookies.isArray()) << "no cookies in the answer";
    // Three calls but two cookies, since the second Device replaces the first.
    ASSERT_EQ(cookies.array().size(), 2u);
    // In a cookie's row, 1 is the expiry date, 2 the name, 3 the path and 5 the value. Rows are
    // counted from lbound, so the test does not depend on where the array starts.
    const quellon::SafeArray& device = cookies.array().at(cookies.array().lbound()).array();
    EXPECT_EQ(device.at(2).toText(), "Device");
    EXPECT_EQ(device.at(5).toText(), "second");
    EXPECT_EQ(device.at(3).toText(), "/");
    // Dates count in days, so 400 means 400 days from now; the tolerance of one day covers the
    // time the request takes. Lang was set with 0 and gets no date at all.
    EXPECT_NEAR(device.at(1).toDate().value - now, 400.0, 1.0);
    EXPECT_TRUE(cookies.array().at(cookies.array().lbound() + 1).array().at(1).isEmpty()) << "kept while the browser runs";
    set = false;
    serve(*s, 2);
    EXPECT_FALSE(lastResponse.array().at(6).isArray()) << "a cookie goes out once";
}

TEST_F(Session2Test, ComponentLookupsGoThroughTheTreeAndCreateOnDemand) {
    startManager({"BelatedInstancing=true"});
    auto s = startSession();
    quellon::Object& inner = innerOf(*s);
    // An unknown name gives Empty and logs no error here, whereas getChildComponents throws for
    // one, as checked further down.
    EXPECT_TRUE(inner.call("getComponent", {"nobody"}).isEmpty());
    EXPECT_EQ(logs->lines.size(), logCount("Process time"));  // nothing but the stopwatch lines

    // Shows that edit1 is not there yet, so that the lookup by path is what makes it.
    ASSERT_EQ(component(*s, 2), nullptr);
    Variant edit = inner.call("getComponent", {"main/panel1/edit1"});
    ASSERT_TRUE(edit.isObject());
    EXPECT_EQ(edit.object().get(), component(*s, 2));
    EXPECT_EQ(inner.call("getParentComponent", {"edit1"}).object().get(), component(*s, 1));
    EXPECT_TRUE(inner.call("getParentComponent", {"main.main"}).isEmpty());

    // Asking for the children of f.ft makes both one and two.tt, which leaves deep as the last
    // unmade component for the architecture check below.
    Variant children = inner.call("getChildComponents", {"f.ft"});
    quellon::Object& c = quellon::objectOf(children);
    ASSERT_EQ(c.call("count").toI4(), 2);
    EXPECT_EQ(c.call("getKeyByIndex", {0}).toText(), "one");
    EXPECT_EQ(c.call("getValueByIndex", {1}).object().get(), component(*s, 5));
    EXPECT_THROW(inner.call("getChildComponents", {"nobody"}), quellon::AutomationError);

    // f.ft is a focused container by its template, but until a child is given the focus there is
    // none to return.
    EXPECT_TRUE(inner.call("getFocusedComponent", {"f.ft"}).isEmpty());
    Variant tree;
    EXPECT_TRUE(inner.call("getSessionArchitecture", {Variant::byRef(tree)}).toBool());
    std::string keys = architectureKeys(tree);
    // A name in parentheses marks a component that is not made yet, so (one) and (main) must be
    // absent.
    EXPECT_NE(keys.find("(deep)|"), std::string::npos) << keys;  // the only one not created yet
    EXPECT_EQ(keys.find("(one)"), std::string::npos) << keys;
    EXPECT_EQ(keys.find("(main)"), std::string::npos) << keys;
}

// The made components with their tags' parameters, and none made for the asking: an application
// puts its pages back as their templates gave them without building the pages never shown.
TEST_F(Session2Test, TheMadeComponentsComeWithTheirTagsParametersAndNoneIsMadeToListThem) {
    templates->templates["tt"] = "<#Component name=deep class=Test.Comp text=typed size=4>";
    startManager({"BelatedInstancing=true"});
    auto s = startSession();
    quellon::Object& inner = innerOf(*s);
    // Collects column 1, the name, from each row. An answer that is not an array gives an empty
    // list.
    auto names = [&] {
        std::vector<std::string> out;
        const Variant rows = inner.call("getMadeComponents");
        for (int32_t r = 0; rows.isArray() && r <= rows.array().ubound(1); ++r) out.push_back(rows.array().at(r, 1).toText());
        return out;
    };
    const std::vector<std::string> before = names();
    EXPECT_EQ(before.size(), existing(*s).size());
    EXPECT_EQ(std::count(before.begin(), before.end(), "deep"), 0);
    EXPECT_EQ(component(*s, 6), nullptr) << "listing made nothing";

    Variant deep = inner.call("getComponent", {"deep"});
    const Variant rows = inner.call("getMadeComponents");
    // deep was made last, so its row is the last one. The columns are class, name, object and the
    // parameters of its tag.
    const int32_t last = rows.array().ubound(1);
    EXPECT_EQ(rows.array().at(last, 0).toText(), "Test.Comp");
    EXPECT_EQ(rows.array().at(last, 1).toText(), "deep");
    EXPECT_EQ(rows.array().at(last, 2).object().get(), deep.object().get());
    quellon::Object& params = quellon::objectOf(rows.array().at(last, 3));
    EXPECT_EQ(params.call("getValueByKey", {"text"}).toText(), "typed");
    // The copy is the caller's: what it changes stays out of the tree and out of the next answer.
    params.call("add", {"text", "changed"});
    const Variant again = inner.call("getMadeComponents");
    EXPECT_EQ(quellon::objectOf(again.array().at(last, 3)).call("getValueByKey", {"text"}).toText(), "typed");
}

TEST_F(Session2Test, QuitReleasesEveryCreatedComponentOnceAndReportsHeldSessions) {
    startManager({"BelatedInstancing=true"});
    auto s = startSession();
    innerOf(*s).call("getComponent", {"deep"});
    // Drops the calls of the start, so that exactly one message, 80, must remain for each
    // component after Quit.
    callLog.clear();
    s->Quit();
    // The session is already quit; left in the list it would be quit again by TearDown.
    started.clear();
    for (const char* name : {"main.main", "panel1.ptpl", "f.ft", "deep"})
        EXPECT_EQ(messagesOf(name), (std::vector<int32_t>{80})) << name;
    EXPECT_TRUE(messagesOf("one").empty()) << "never created";
    EXPECT_EQ(logCount("killGlobalObjects"), 0u);

    // A component that keeps the session beyond its end.
    Variant held;
    messageHooks["panel1.ptpl"] = [&](TestComponent& c, int32_t id, quellon::Object&) {
        // Copying the session into a local of the test keeps a reference to it that outlives Quit.
        if (id == 150) held = quellon::objectOf(c.globals).call("getValueByKey", {"session"});
    };
    auto s2 = startSession("SID2");
    innerOf(*s2).call("sendMessage", {150, Variant(), "panel1.ptpl", 0, Variant()});
    // Serving a request gets the 150 sent above delivered; held is still empty until the hook has
    // run.
    serve(*s2, 1);
    ASSERT_TRUE(held.isObject());
    s2->Quit();
    started.clear();
    // The number in brackets is the count of references left, here the one in held.
    EXPECT_EQ(logCount("3|TQLApSession2(SID2).killGlobalObjects|Error: The application is not releasing some pointers to "
                       "the Session object. [1]"),
              1u);
    held = Variant();
}

// A text is asked for in the localizer's language: of a text manager of this
// process through its early-bound face, of any other by name.
TEST_F(Session2Test, TextsComeInTheLocalizersLanguage) {
    startManager();
    const Variant early = quellon::make<EarlyTexts>();
    struct Case {
        Variant manager;
        std::string key, expected;
    } cases[] = {
        {Variant(texts), "save", "EN:save"},
        {early, "save", "early EN:save"},
        {early, "none", "none"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Set before startSession, which puts a text manager among the globals when this is not
        // empty; so each case needs a session of its own.
        textManager = c.manager;
        auto s = startSession("SID" + std::to_string(++n));
        EXPECT_EQ(innerOf(*s).getText(c.key), c.expected) << c.key;
    }
}

TEST_F(Session2Test, SecondInitListLogsAndStartsNothing) {
    startManager();
    auto s = startSession();
    callLog.clear();
    // The call still gives true: the refusal shows in the log, and no component is called again.
    // The new list is taken over all the same, as the value of x shows.
    EXPECT_TRUE(s->SetInitValues(quellon::makeArray({"x=1"})));
    EXPECT_EQ(logCount("3|TQLApSession2(SID1).startSession|Internal error. Cannot start the Session twice."), 1u);
    EXPECT_TRUE(callLog.empty());
    EXPECT_EQ(innerOf(*s).getInitValue("x").toText(), "1");
}

TEST_F(Session2Test, SessionsShareTheTreeButKeepTheirOwnComponentsAndFocus) {
    startManager();
    auto a = startSession("A");
    auto b = startSession("B");
    // Without belated instancing all seven components exist from the start. If both sessions
    // lacked one, null would equal null and fail the check too.
    for (int32_t id = 0; id < 7; ++id) EXPECT_NE(component(*a, id), component(*b, id)) << id;

    // When one hears 40 it passes the focus on to two.tt, so a single request can both use the
    // focus and move it.
    messageHooks["one"] = [](TestComponent& c, int32_t id, quellon::Object&) {
        if (id == 40)
            quellon::objectOf(c.globals).call("getValueByKey", {"session"}).object()->call(
                "sendMessage", {50, Variant(), "main/f/two.tt", 0, Variant()});
    };
    // Before any focus, PROCESS_FORM (flags 4) stops at the focused container in both sessions.
    callLog.clear();
    // Counts over everything logged since the last clear, not over the last request alone.
    auto heardForm = [&] {
        std::vector<int32_t> ids = messagesOf("one");
        return std::count(ids.begin(), ids.end(), 40);
    };
    serve(*a, 2);
    EXPECT_EQ(heardForm(), 0);
    // Gives one the focus, which lets the 40 of the next request through to it. Its hook then
    // sends 50 to two.tt, so the focus of container 3 ends at 5 in session a, while b keeps -1,
    // meaning none.
    innerOf(*a).call("sendMessage", {50, Variant(), "main/f/one", 0, Variant()});
    serve(*a, 2);  // SET_FOCUS processed first; then `one` asks for two
    EXPECT_EQ(innerOf(*a).treeData()->getFocusedChild(3), 5);
    EXPECT_EQ(innerOf(*b).treeData()->getFocusedChild(3), -1);
    EXPECT_EQ(innerOf(*a).getFocusedComponent("f.ft").object().get(), component(*a, 5));
    EXPECT_TRUE(innerOf(*b).getFocusedComponent("f.ft").isEmpty());

    callLog.clear();
    serve(*b, 2);
    EXPECT_EQ(heardForm(), 0) << "b has no focus of its own yet";
}

// A tree manager reached by name (another process's proxy) serves a session
// as the one of this process does: the same start, pages, messages, lookups,
// focus and architecture, with the session's own objects handed by name.
TEST_F(Session2Test, ATreeManagerReachedByNameServesTheSameSession) {
    startManager({"BelatedInstancing=true"});
    messageHooks["one"] = [](TestComponent& c, int32_t id, quellon::Object&) {
        if (id == 40)
            quellon::objectOf(c.globals).call("getValueByKey", {"session"}).object()->call(
                "sendMessage", {50, Variant(), "main/f/two.tt", 0, Variant()});
    };
    // Runs one fixed scenario and writes down its results in order, so two managers can be
    // compared as plain lists. An Empty tree makes startSession use the fixture's own manager.
    auto transcript = [&](const Variant& tree, const std::string& sid) {
        treeManager = tree;
        callLog.clear();
        auto s = startSession(sid);
        TQLApSession2& inner = innerOf(*s);
        // Entries 0 and 1 are the pages, 2 the focused id, 3 to 5 names from lookups, 6 the
        // focused component's name and 7 the architecture; the call log follows.
        std::vector<std::string> t;
        t.push_back(serve(*s, 1));
        inner.call("sendMessage", {50, Variant(), "main/f/one", 0, Variant()});
        t.push_back(serve(*s, 2));
        t.push_back(std::to_string(inner.treeData()->getFocusedChild(3)));
        t.push_back(inner.getComponent("main/panel1/edit1").object()->get("name").toText());
        t.push_back(inner.getParentComponent("edit1").object()->get("name").toText());
        t.push_back(quellon::objectOf(inner.getChildComponents("f.ft")).call("getKeyByIndex", {1}).toText());
        t.push_back(inner.getFocusedComponent("f.ft").object()->get("name").toText());
        Variant architecture;
        EXPECT_TRUE(inner.getSessionArchitecture(quellon::Out<Variant>(&architecture)));
        t.push_back(architectureKeys(architecture));
        // With the log appended, a call that is missing, extra or out of order makes the two
        // transcripts differ.
        t.insert(t.end(), callLog.begin(), callLog.end());
        return t;
    };
    const std::vector<std::string> early = transcript(Variant(), "EARLY");
    // The same manager wrapped so that it is reached by name. The first session stays open until
    // TearDown, so its closing messages do not get into this log.
    const std::vector<std::string> byName = transcript(Variant(quellon::make<quellon::doubles::ByNameOnly>(manager)), "REMOTE");
    // Entries 2 and 6 are read by index below, so a short transcript must stop the test here.
    ASSERT_GE(early.size(), 8u);
    EXPECT_EQ(early[2], "5") << "the focus moved as the messages asked";
    EXPECT_EQ(early[6], "two.tt");
    EXPECT_EQ(byName, early);
}
