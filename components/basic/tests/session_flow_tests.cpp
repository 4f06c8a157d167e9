// The components inside a real session: pages built from templates, posts
// turned into events through the session's queue, repeats, login and logout.
#include <gtest/gtest.h>

#include "lib/htable.h"
#include "components/basic/tests/comp_fakes.h"

using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;

namespace {

// Each test fills templates, calls start() for a session on the fake globals, then lets serve()
// run one request after another on it. Component state therefore carries over from one page to the
// next, and several tests rely on that.
class SessionFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerComponentClasses();
        // callLog and messageHooks are not members of the fixture, so entries of an earlier test
        // would still be there and upset the exact counts and lists below.
        callLog.clear();
        messageHooks.clear();
        received.clear();
        templates = quellon::make<FakeTemplates>();
        logs = quellon::make<FakeLog>();
        // The receiver writes down what it gets: id and data.
        messageHooks["rcv"] = [this](TestComponent&, int32_t id, quellon::Object& m) {
            // Messages numbered below 100 reach the receiver too. They are dropped so that a test
            // can compare the whole list with the events it expects.
            if (id < 100) return;
            Variant d = m.get("data");
            received.push_back(std::to_string(id) + ":" + (d.isEmpty() ? "<empty>" : d.isObject() ? "<table>" : d.toText()));
        };
        // Each user name maps to a password and the fields a login answers with. The two levels
        // differ, 5 for anna and 1 for bob, so a test can pick a user on either side of a limit.
        TestModuleHost::users = {{"anna", {"pw", {{"webusers.1", "anna"}, {"webusers.7", 5}}}},
                                 {"bob", {"pw2", {{"webusers.1", "bob"}, {"webusers.7", 1}}}}};
        TestModuleHost::answerOverride = Variant();
        TestModuleHost::fail = false;
    }
    void TearDown() override {
        // Sessions quit while the hook is still in place, as the hook writes into this fixture. It
        // is removed afterwards because it captures this and must not outlive the fixture.
        for (auto& s : started) s->Quit();
        messageHooks.clear();
    }

    Ref<TQApSession> start(std::vector<std::string> initValues = {}) {
        Ref<FakeTexts> texts = quellon::make<FakeTexts>();
        // Three rows with columns 0 to 4, of which only two are filled: column 0 holds the name of
        // the global object and column 4 the object itself.
        SafeArray g = SafeArray::matrix(0, 2, 0, 4);
        const std::pair<const char*, Variant> rows[] = {{"Log", logs}, {"Template", templates}, {"Text", texts}};
        for (int32_t r = 0; r < 3; ++r) {
            g.at(r, 0) = rows[r].first;
            g.at(r, 4) = rows[r].second;
        }
        Ref<TQApSession> s = quellon::make<TQApSession>();
        s->SetSessionID("SID1");
        EXPECT_TRUE(s->SetGlobalObjects(Variant(std::move(g))));
        // The module host's class goes in after the caller's own values. initValues is a copy, so
        // the caller's list stays as it was.
        initValues.push_back("ISConnClassInterface=Test.ModuleHost");
        std::vector<Variant> values(initValues.begin(), initValues.end());
        EXPECT_TRUE(s->SetInitValues(quellon::makeArray(values)));
        // Keeping a reference here holds the session until TearDown quits it, even if a test has
        // let go of its own.
        started.push_back(s);
        return s;
    }

    // The page's form content between the frame field and the end of the form.
    std::string serve(TQApSession& s, int16_t access, const Fields& posted = {}) {
        // The request has slots 0 to 28, all blank text at first. Slot 2 then takes the posted
        // fields, slots 7 and 12 take empty tables, and slot 8 takes the method, which is POST as
        // soon as there is one posted field.
        SafeArray a = SafeArray::vector(0, 28);
        for (Variant& e : a.elements()) e = "";
        a.at(2) = tableOf(posted);
        a.at(7) = tableOf({});
        a.at(12) = tableOf({});
        a.at(8) = posted.empty() ? "GET" : "POST";
        Variant resp = Variant(SafeArray::vector(0, 7));
        std::string sid;
        EXPECT_TRUE(s.GetResponse(Variant(std::move(a)), resp, sid, access));
        std::string page = resp.array().at(0).toText();
        const std::string from = "name=QAPFrameID value=\"\">";
        size_t b = page.find(from), e = page.rfind("</form>");
        // When either marker is missing the whole page is returned, so a failed comparison prints
        // what was really rendered instead of an empty string.
        return b == std::string::npos || e == std::string::npos ? page : page.substr(b + from.size(), e - b - from.size());
    }

    quellon::Object& component(TQApSession& s, const std::string& name) {
        // Components belong to the inner session, so the lookup goes through it. The caller gets a
        // plain reference and must not use it once the session has dropped the component.
        TSession* inner = quellon::query<TSession>(s.innerSession().object());
        return quellon::objectOf(inner->getComponent(name), name);
    }

    std::vector<Ref<TQApSession>> started;
    Ref<FakeTemplates> templates;
    Ref<FakeLog> logs;
    std::vector<std::string> received;
};

// The expected pages show this field right after the first component of the main panel, not at the
// start or end of the page.
const std::string linkField = "<input type=hidden name=panLinkmain_main value=''>";

TEST_F(SessionFlowTest, PageOfInputComponents) {
    templates->templates["main"] =
        "<p><#Component name=ed1 class=QApComp.CEdit text=abc></p>"
        "<#Component name=save class=QApComp.CButton text=Save translate=false>"
        "<#Component name=country class=QApComp.CChoice option1=EN text1=English selected=EN translate=false>";
    auto s = start();
    // The link field stands inside the paragraph because ed1 is the panel's first component and
    // the closing tag comes after it.
    EXPECT_EQ(serve(*s, 1), "<p>" + std::string(R"(<input type="text" class="CEdit" name="ed1" size="20" value="abc">)") +
                                linkField + "</p>" + R"(<input type="submit" class="CButton" name="save" value="Save">)" +
                                R"(<select class="CChoice" name="country" size="1"><option selected value="EN">English</option></select>)");
}

TEST_F(SessionFlowTest, PostedFieldsBecomeEventsForTheReceiver) {
    templates->templates["main"] =
        "<#Component name=rcv class=Test.Comp text=->"
        "<#Component name=ed1 class=QApComp.CEdit text=abc messageReceiver=rcv>"
        "<#Component name=agree class=QApComp.CCheckBox messageReceiver=rcv>"
        "<#Component name=save class=QApComp.CButton messageReceiver=rcv>"
        "<#Component name=country class=QApComp.CChoice option1=EN option2=DE selected=EN messageReceiver=rcv>";
    auto s = start();
    serve(*s, 1);
    serve(*s, 2, {{"ed1", "new"}, {"CHBagree", "false"}, {"agree.x", "2"}, {"save", "Save"}, {"country", "DE"}});
    // The vector compares order as well as content, so a change in the sequence of delivery fails
    // here. The choice accounts for the last two entries: 450 carries EN, the option that was
    // selected, and 150 carries the posted DE.
    EXPECT_EQ(received, (std::vector<std::string>{"120:<table>", "120:<empty>", "150:<table>", "150:<empty>", "100:<empty>",
                                                  "450:EN", "150:DE"}));
    // The template still says abc. The component kept the posted text, and a later request without
    // fields shows it.
    EXPECT_NE(serve(*s, 1).find(R"(<input type="text" class="CEdit" name="ed1" size="20" value="new">)"), std::string::npos);
}

TEST_F(SessionFlowTest, RepeatedPanelRendersEachRepeat) {
    templates->templates["main"] = "<#Component name=rows.row class=QApComp.CPanel repeatCount=2>";
    templates->templates["row"] =
        "[<#Component name=ed class=QApComp.CEdit><#Component name=lab class=QApComp.CLabel translate=false text=L>"
        "<#Component name=b class=QApComp.CButton translate=false text=B repeatCount=2>]";
    auto s = start();
    auto& ed = component(*s, "ed");
    ed.call("setRepeatText", {"2", "two"});
    auto& lab = component(*s, "lab");
    lab.call("setRepeatText", {"1", "one"});
    std::string repeat1 = R"(<input type="text" class="CEdit" name="ed#1" size="20" value="">)";
    std::string repeat2 = R"(<input type="text" class="CEdit" name="ed#2" size="20" value="two">)";
    // Nested repeats are numbered from the outside in: buttons("2") gives b#2.1 and b#2.2, the two
    // buttons in the second row.
    auto buttons = [](const std::string& i) {
        return R"(<input type="submit" class="CButton" name="b#)" + i + R"(.1" value="B">)" +
               R"(<input type="submit" class="CButton" name="b#)" + i + R"(.2" value="B">)";
    };
    // The template text L shows in neither row: the label has "one" in the first repeat and
    // nothing in the second. The inner panel's link field comes only in the first repeat, while
    // that of main follows both rows.
    EXPECT_EQ(serve(*s, 1), "[" + repeat1 + "<input type=hidden name=panLinkrows_row value=''>one" + buttons("1") + "][" +
                                repeat2 + buttons("2") + "]" + linkField);
    // A posted text inside a repeat comes back as typed.
    serve(*s, 2, {{"ed#2", "<x>"}});
    // The expected value is escaped, so a browser shows the typed characters and does not read
    // them as a tag.
    EXPECT_NE(serve(*s, 1).find(R"(name="ed#2" size="20" value="&lt;x&gt;")"), std::string::npos);
}

TEST_F(SessionFlowTest, LoginAndLogoutChangeWhatTheComponentsShow) {
    templates->templates["main"] =
        "<#Component name=user class=QApComp.CUser messageReceiver=main.main commandName=login>"
        "<#Component name=rcv class=Test.Comp text=|>"
        "<#Component name=admin class=QApComp.CButton translate=false text=Admin user=user visibleAccessLevel=5>"
        "<#Component name=note class=QApComp.CEdit user=user enabledAccessLevel=2 messageReceiver=rcv>";
    auto s = start();
    auto& user = component(*s, "user");
    user.put("commandFields", quellon::makeArray({"webusers.1", "webusers.7"}));
    // The key is in capitals while the field is webusers.7, so the level is found only if case is
    // ignored.
    user.put("accessLevelKey", "WEBUSERS.7");
    // The edit needs level 2 and the button level 5. At level 0 the edit is drawn disabled and the
    // button is left out; at level 5 both limits are met, as a level equal to the limit is enough.
    const std::string disabledNote = R"(<input type="text" class="CEdit" name="note" size="20" value="" disabled>)";
    const std::string admin = R"(<input type="submit" class="CButton" name="admin" value="Admin">)";
    EXPECT_EQ(serve(*s, 1), "<b>Access level:</b> 0" + linkField + "|" + disabledNote);

    EXPECT_TRUE(user.call("login", {"anna", "pw"}).toBool());
    EXPECT_EQ(TestModuleHost::lastCommand, "login");
    EXPECT_EQ(TestModuleHost::lastPassword, "pw");
    // The hidden link field comes once after each post, so not on these pages.
    EXPECT_EQ(serve(*s, 1), "<b>Access level:</b> 5|" + admin +
                                R"(<input type="text" class="CEdit" name="note" size="20" value="">)");
    EXPECT_EQ(std::count(callLog.begin(), callLog.end(), "rcv:msg 200"), 1);  // the change reached the components below

    // This reference is read again after logout, so logout has to empty this very table; putting a
    // new one in its place would not satisfy the count below.
    quellon::Object& attributes = quellon::objectOf(user.get("attributes"));
    EXPECT_EQ(attributes.call("getValueByKey", {"webusers.1"}).toText(), "anna");
    // The password served the one command and is not kept.
    EXPECT_TRUE(quellon::objectOf(user.get("commandParameters")).call("getValueByKey", {"password"}).isEmpty());

    user.call("logout");
    // Logout leaves -1, not the 0 that a user has before the first login.
    EXPECT_EQ(serve(*s, 1), "<b>Access level:</b> -1|" + disabledNote);
    EXPECT_EQ(attributes.call("count").toI4(), 0);
    // The log is not cleared in between, so the count is one for the login and one for the logout.
    EXPECT_EQ(std::count(callLog.begin(), callLog.end(), "rcv:msg 200"), 2);
}

TEST_F(SessionFlowTest, LanguagePanelSwitchesTheSessionLanguage) {
    templates->templates["main"] =
        "<#Component name=rcv class=Test.Comp text=|><#Component name=lang.langs class=QApComp.CLangPanel messageReceiver=rcv>"
        "|<#Component name=lab class=QApComp.CLabel text=hello>";
    // EN and en name the same language. The second button keeps its own name but is expected with
    // en.gif, the image given first, and not with other.gif.
    templates->templates["langs"] = "<#button language=EN image=en.gif><#button language=en image=other.gif>"
                                    "<#button language=cs image=cs.gif>";
    auto s = start({"DefaultLanguage=EN"});
    const std::string buttons = R"(<input src="en.gif" name="EN" type="image" border=0>)"
                                R"(<input src="en.gif" name="en" type="image" border=0>)"
                                R"(<input src="cs.gif" name="cs" type="image" border=0>)";
    EXPECT_EQ(serve(*s, 1), "|" + linkField + buttons + "|EN:hello");
    // EN is already the session's language, so clicking it sends no event.
    serve(*s, 2, {{"EN.x", "1"}, {"EN.y", "1"}});
    EXPECT_TRUE(received.empty());
    // The page answering the click is already in the new language: the event is handled before the
    // label is rendered.
    EXPECT_EQ(serve(*s, 2, {{"cs.x", "1"}, {"cs.y", "1"}}), "|" + linkField + buttons + "|cs:hello");
    EXPECT_EQ(received, std::vector<std::string>{"150:cs"});
    component(*s, "lang.langs").put("enabled", false);
    // A disabled panel ignores a posted click, and its buttons are drawn as plain images, not as
    // inputs. The list therefore still holds only the event for cs.
    serve(*s, 2, {{"EN.x", "1"}});
    EXPECT_EQ(serve(*s, 1).substr(0, 30), R"(|<img src="en.gif" name="EN" t)");  // no post since: no link field
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(SessionFlowTest, FailedLoginForgetsThePreviousUser) {
    templates->templates["main"] = "<#Component name=user class=QApComp.CUser messageReceiver=main.main commandName=login>";
    auto s = start();
    auto& user = component(*s, "user");
    user.put("commandFields", quellon::makeArray({"webusers.1", "webusers.7"}));
    user.put("accessLevelKey", "webusers.7");
    ASSERT_TRUE(user.call("login", {"bob", "pw2"}).toBool());
    quellon::Object& attributes = quellon::objectOf(user.get("attributes"));
    EXPECT_EQ(attributes.call("count").toI4(), 2);
    // A wrong password makes login return false. Bob's level 1 and his two attributes from the
    // login before must not survive it.
    EXPECT_FALSE(user.call("login", {"bob", "wrong"}).toBool());
    EXPECT_EQ(user.get("accessLevel").toI4(), -1);
    EXPECT_EQ(attributes.call("count").toI4(), 0);
    // A failing host differs from a refused login: the error reaches the caller as an exception.
    // The password has to be gone on this path as well.
    TestModuleHost::fail = true;
    EXPECT_THROW(user.call("login", {"bob", "pw2"}), quellon::AutomationError);
    EXPECT_TRUE(quellon::objectOf(user.get("commandParameters")).call("getValueByKey", {"password"}).isEmpty());
}

}  // namespace
