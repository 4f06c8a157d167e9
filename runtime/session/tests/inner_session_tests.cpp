/*
 * Runs whole sessions through SessionTest: a test sets up templates, starts a session with init
 * lines, serves requests in an access mode and checks the page, the logs and the messages
 * received. Hooks in messageHooks run while a component handles a message and reach the session
 * through the component's globals, which lets a test act in the middle of a request. callLog grows
 * across requests, so tests that count its entries clear it first or compare with an earlier
 * count.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "runtime/session/helpers/message_ids.h"
#include "runtime/session/tests/session_fixture.h"

using quellon::Variant;

namespace {

// The messages one component received, in order.
std::vector<std::string> messagesOf(const std::string& name) {
    std::vector<std::string> out;
    // The colon belongs to the prefix, so asking for "a" does not match a component "ab";
    // "main.main:msg 10" gives "10".
    std::string prefix = name + ":msg ";
    for (const std::string& c : callLog)
        if (c.rfind(prefix, 0) == 0) out.push_back(c.substr(prefix.size()));
    return out;
}

const std::string pageHead =
    "<html>\r\n<head>\r\n<title>Quellon</title>\r\n<meta name=\"GENERATOR\" content=\"Quellon\">\r\n";

}  // namespace

TEST_F(SessionTest, PageOfAMinimalApplication) {
    auto s = startSession({});
    // With no settings the header text and the added head lines are both empty, but each keeps its
    // line end, hence the two line ends before the head closes.
    EXPECT_EQ(serve(*s, 1),
              pageHead +
                  "\r\n\r\n</head>\r\n\r\n<body>\r\n"
                  "<form name=\"qlform\" id=\"qlform\" method=\"POST\" action=\"qlscall.dll\">\r\n"
                  "<input type=hidden name=QAPFrameID value=\"\">{main.main}</form>\r\n</body>\r\n</html>");
}

TEST_F(SessionTest, PageSettingsFromInitValues) {
    auto s = startSession({"qlscall=/app/ql", "titletag=<title>T</title>", "htmlheader=  <link x>  ",
                           "bodytag=<body bgcolor=white>"});
    messageHooks["main.main"] = [](TestComponent& c, int32_t id, quellon::Object&) {
        Variant self = Variant(quellon::Ref<quellon::Object>(&c));
        quellon::Object& session = quellon::objectOf(quellon::objectOf(c.globals).call("getValueByKey", {"session"}));
        if (id == msg::BEFORE_RENDER) {
            session.call("sendMessage", {msg::ADD_HEAD_LINE, self, "x", 0, "<meta a>"});
            session.call("sendMessage", {msg::ADD_HEAD_LINE, self, "x", 0, "<meta b>"});
            session.call("sendMessage", {msg::ADD_BODY_PARAMETER, self, "x", 0, " onload=x "});
            // An empty parameter adds neither a blank to the body tag nor a line to the log.
            session.call("sendMessage", {msg::ADD_BODY_PARAMETER, self, "x", 0, ""});
        }
    };
    // Outer blanks are trimmed from htmlheader and from the parameter, which goes in before the
    // closing bracket of the configured tag: bgcolor=white and " onload=x " give "bgcolor=white
    // onload=x".
    EXPECT_EQ(serve(*s, 1),
              "<html>\r\n<head>\r\n<title>T</title>\r\n<meta name=\"GENERATOR\" content=\"Quellon\">\r\n"
              "<link x>\r\n<meta a>\r\n<meta b>\r\n</head>\r\n\r\n<body bgcolor=white onload=x>\r\n"
              "<form name=\"qlform\" id=\"qlform\" method=\"POST\" action=\"/app/ql\">\r\n"
              "<input type=hidden name=QAPFrameID value=\"\">{main.main}</form>\r\n</body>\r\n</html>");
    EXPECT_TRUE(logs->contains("1|TSession.processMessages|Send body parameter: \" onload=x \""));
    EXPECT_FALSE(logs->contains("Send body parameter: \"\""));
}

TEST_F(SessionTest, BodyTagWithoutClosingBracketFallsBack) {
    auto s = startSession({"bodytag=<body"});
    std::string page = serve(*s, 1);
    EXPECT_NE(page.find("</head>\r\n\r\n<body>\r\n"), std::string::npos);
    EXPECT_TRUE(logs->contains("3|TSession.makeBodyTag|Bad parameter \"bodytag\" in INI file: bodytag=\"<body\""));
}

TEST_F(SessionTest, PhaseMessagesByAccessMode) {
    struct Case {
        int16_t access;
        std::vector<std::string> messages;
    };
    // LoadWholeSession keeps modes 1 and 3 as they are.
    auto s = startSession({"LoadWholeSession=1"});
    callLog.clear();
    // The modes share 10 at the start and 60, 65, 20 at the end; only the middle differs: 30 for
    // mode 0, 31 for 1 and 3, 40 for 2, both 30 and 31 for 4, nothing for 7.
    for (const Case& c : {Case{0, {"10", "30", "60", "65", "20"}}, Case{1, {"10", "31", "60", "65", "20"}},
                          Case{2, {"10", "40", "60", "65", "20"}}, Case{3, {"10", "31", "60", "65", "20"}},
                          Case{4, {"10", "30", "31", "60", "65", "20"}}, Case{7, {"10", "60", "65", "20"}}}) {
        // One session serves all the cases, so without this the list for mode 1 would still begin
        // with the five messages of mode 0.
        callLog.clear();
        serve(*s, c.access);
        EXPECT_EQ(messagesOf("main.main"), c.messages) << "access " << c.access;
    }
}

TEST_F(SessionTest, EventsOfTheInputPhaseComeBeforeBeforeRender) {
    templates->templates["main"] = "<#Component name=btn class=Test.Comp>";
    auto s = startSession({});
    messageHooks["btn"] = [](TestComponent& c, int32_t id, quellon::Object&) {
        if (id != msg::PROCESS_FORM) return;
        quellon::Object& session = quellon::objectOf(quellon::objectOf(c.globals).call("getValueByKey", {"session"}));
        session.call("sendMessage", {100, quellon::Ref<quellon::Object>(&c), "main.main", 0, Variant()});
    };
    callLog.clear();
    serve(*s, 2);
    // The 100 that btn sends while handling the form must reach main.main after its own 40 and
    // before 60.
    EXPECT_EQ(messagesOf("main.main"), (std::vector<std::string>{"10", "40", "100", "60", "65", "20"}));
}

TEST_F(SessionTest, OutputResponseReplacesThePageForOneRequest) {
    auto s = startSession({});
    bool replace = true;
    messageHooks["main.main"] = [&](TestComponent& c, int32_t id, quellon::Object&) {
        if (id == msg::REQUEST_END && replace) {
            quellon::objectOf(quellon::objectOf(c.globals).call("getValueByKey", {"session"})).put("outputResponse", "raw");
        }
    };
    EXPECT_EQ(serve(*s, 1), "raw");
    // The second request does not set the property, so a response kept over from the first would
    // show up here as "raw".
    replace = false;
    EXPECT_NE(serve(*s, 1).find("<html>"), std::string::npos);
}

TEST_F(SessionTest, PostedFrameIdIsEscapedWhenWrittenBack) {
    auto s = startSession({});
    // A raw quote would end the value attribute early and turn the rest into page markup. The
    // outer blanks are trimmed, and the quote and angle brackets become entities.
    std::string page = serve(*s, 2, {{"QAPFrameID", " x\"><script>alert(1)</script> "}});
    EXPECT_NE(page.find("value=\"x&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\">"), std::string::npos) << page;
    EXPECT_EQ(page.find("<script>"), std::string::npos);
}

TEST_F(SessionTest, SetFrameChoosesTheRenderedView) {
    // The square brackets mark the root template's output, so a page without them shows that only
    // the chosen view was rendered.
    templates->templates["main"] = "[<#Component name=p1.ptpl class=Test.Comp>]";
    templates->templates["ptpl"] = "P<#Tag>";
    auto s = startSession({});
    messageHooks["main.main"] = [](TestComponent& c, int32_t id, quellon::Object&) {
        if (id != msg::PROCESS_FORM) return;
        quellon::objectOf(quellon::objectOf(c.globals).call("getValueByKey", {"session"}))
            .call("sendMessage", {msg::SET_FRAME, quellon::Ref<quellon::Object>(&c), " p1.ptpl ", 0, Variant()});
    };
    std::string page = serve(*s, 2);
    EXPECT_NE(page.find("value=\"p1.ptpl\">P<Tag/></form>"), std::string::npos) << page;
    // The frame posted back renders the same view; an unknown one the root.
    EXPECT_NE(serve(*s, 1, {{"QAPFrameID", "p1.ptpl"}}).find("value=\"p1.ptpl\">P<Tag/></form>"), std::string::npos);
    // The unknown id is still written back as posted, although the root is what gets rendered.
    EXPECT_NE(serve(*s, 1, {{"QAPFrameID", "nope"}}).find("value=\"nope\">[P<Tag/>]</form>"), std::string::npos);
}

TEST_F(SessionTest, SecondInitListWarnsAndDoesNotReload) {
    auto s = startSession({});
    TSession* inner = innerOf(*s);
    ASSERT_NE(inner, nullptr);
    // Counted after the start, so the comparison below fails only if the second call initializes
    // the component again.
    size_t inits = std::count(callLog.begin(), callLog.end(), "main.main:init");
    EXPECT_TRUE(s->SetInitValues(quellon::makeArray({"a=1"})));
    EXPECT_TRUE(logs->contains("2|TSession.setInitList|GlobalObjects or InitList are set more than once! [initPhase=102]"));
    EXPECT_EQ(std::count(callLog.begin(), callLog.end(), "main.main:init"), static_cast<long>(inits));
}

TEST_F(SessionTest, FailedRequestStepIsLoggedToTheConfiguredFile) {
    namespace fs = std::filesystem;
    fs::path file = fs::temp_directory_path() / ("qap-session-errors-" + std::to_string(::getpid()) + ".log");
    // A file left by an earlier run with the same process id could satisfy the check below.
    fs::remove(file);
    auto s = startSession({"SessionErrorLog=" + file.string()});
    // A request array too short for the field tables breaks the request at step 3.
    Variant resp = response();
    std::string sid;
    Variant badRequest = Variant(quellon::SafeArray::vector(0, 1));
    // The return value does not show the failure: the call gives true with an empty first response
    // element, and the step number appears in both the log and the file.
    EXPECT_TRUE(s->GetResponse(badRequest, resp, sid, 1));
    EXPECT_TRUE(resp.array().at(0).isEmpty());
    EXPECT_TRUE(logs->contains("3|TSession.onRequest|Error: "));
    EXPECT_TRUE(logs->contains("\r\nStep: 3"));
    std::ifstream in(file);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(all.find("\r\nStep: 3\r\n"), std::string::npos);
    fs::remove(file);
}

TEST_F(SessionTest, QuitReleasesEveryComponentOnce) {
    templates->templates["main"] = "<#Component name=a class=Test.Comp><#Component name=p.pt class=Test.Comp>";
    templates->templates["pt"] = "<#Component name=b class=Test.Comp><#Component name=c class=Test.Comp instance=single>";
    // The counter is static, so components destroyed by earlier tests would otherwise be counted
    // too.
    TestComponent::destroyed = 0;
    {
        auto s = startSession({});
        serve(*s, 1);
        callLog.clear();
        EXPECT_TRUE(s->Quit());
        // These are the root, the two components of its template and the two nested in pt; an
        // exact count of 1 catches a missed release as well as a double one.
        for (const char* n : {"main.main", "a", "p.pt", "b", "c"})
            EXPECT_EQ(std::count(callLog.begin(), callLog.end(), std::string(n) + ":msg 80"), 1) << n;
        EXPECT_EQ(std::count(callLog.begin(), callLog.end(), "localizer:kill"), 1);
    }
    // Read after s has left its scope; a reference cycle between a component and the session would
    // leave the count below 5.
    EXPECT_EQ(TestComponent::destroyed, 5);  // nothing keeps a component or the session alive
}

TEST_F(SessionTest, KillGoesOnAfterAFailingStep) {
    templates->templates["main"] = "<#Component name=a class=Test.Comp>";
    FakeLocalizer::failKill = true;
    auto s = startSession({});
    // A reference of the test's own, so the session object outlives whatever kill releases and can
    // still be asked for its services.
    quellon::Ref<quellon::Object> inner(innerOf(*s));
    TSession* session = innerOf(*s);
    // Shows that the service exists beforehand; otherwise the Empty result after kill would prove
    // nothing.
    EXPECT_TRUE(session->getService("session").isObject());
    callLog.clear();
    session->kill();
    // The flag is static, so leaving it set would make the localizer fail in later tests as well.
    FakeLocalizer::failKill = false;
    EXPECT_TRUE(logs->contains("3|TSession.kill|Cannot kill the localizer. [Error message: localizer broke]"));
    // The steps after the failing one still ran, and the ones before it too.
    EXPECT_TRUE(session->getService("session").isEmpty());
    EXPECT_EQ(std::count(callLog.begin(), callLog.end(), "a:msg 80"), 1);
}
