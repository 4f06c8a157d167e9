// The input components driven one by one: their HTML and the events a post gives.
#include <gtest/gtest.h>

#include "components/basic/tests/comp_fakes.h"
#include "platform/automation/factory.h"
#include "platform/automation/tests/by_name_only.h"
#include "runtime/session/helpers/session_text.h"

using quellon::Variant;

namespace {

using namespace sentmsg;

// GoogleTest makes a new fixture for each test, so every test starts with an empty sent list, and
// the Harness destructor releases its components at the end.
class InputTest : public ::testing::Test {
protected:
    Harness h;
};

// ---- edit ----

TEST_F(InputTest, EditHtml) {
    // The size "abc" falls back to 20, and a maxLength of 0 writes no attribute. The HTML is
    // compared as a whole, so the order of the attributes is fixed as well.
    auto& ed = h.create("QApComp.CEdit", "ed1", {{"text", "abc"}, {"size", "abc"}, {"maxLength", "0"}});
    EXPECT_EQ(h.render(ed), R"(<input type="text" class="CEdit" name="ed1" size="20" value="abc">)");
    auto& ro = h.create("QApComp.CEdit", "ed2",
                        {{"text", "x"}, {"size", "5"}, {"maxLength", "8"}, {"readonly", "true"}, {"enabled", "false"}});
    EXPECT_EQ(h.render(ro),
              R"(<input type="text" class="CEdit" name="ed2" size="5" value="x" disabled maxLength="8" readonly="true">)");
}

TEST_F(InputTest, EditRepeatsKeepTheirOwnTextAndEnabledState) {
    auto& ed = h.create("QApComp.CEdit", "ed1", {{"text", "abc"}, {"repeatCount", "2"}, {"messageReceiver", "rcv"}});
    h.session->components["rcv"] = h.addUser(0);  // answers no onGetResponseRepeat: counts as nothing
    h.send(ed, 30);
    // Putting the index starts repeat "2" with the component's own text, "abc".
    ed.put("repeatIndex", "2");
    // Repeat "3" is started by its enabled state alone and has no text. Index "1.4" was not
    // touched at all and is drawn empty but enabled.
    ed.call("setRepeatEnabled", {"3", false});
    EXPECT_EQ(h.render(ed, "2"), R"(<input type="text" class="CEdit" name="ed1#2" size="20" value="abc">)");
    EXPECT_EQ(h.render(ed, "3"), R"(<input type="text" class="CEdit" name="ed1#3" size="20" value="" disabled>)");
    EXPECT_EQ(h.render(ed, "1.4"), R"(<input type="text" class="CEdit" name="ed1#1.4" size="20" value="">)");
}

TEST_F(InputTest, EditPostOutsideARepeatSendsTextChangedTwice) {
    auto& ed = h.create("QApComp.CEdit", "ed1", {{"text", "abc"}, {"messageReceiver", "rcv"}});
    // The posted text equals the current one, so nothing is sent.
    h.post(ed, {{"ed1", "abc"}});
    EXPECT_TRUE(h.session->sent.empty());
    h.post(ed, {{"ed1", "new"}, {"ed10", "other"}});
    // One change gives two messages, first with a table and then without data, so a receiver has
    // to be ready for both forms. The field "ed10" belongs to another component.
    EXPECT_EQ(h.session->sent, (std::vector<Sent>{{TEXT_CHANGED, "rcv", 0, "<table>"}, {TEXT_CHANGED, "rcv", 0, "<empty>"}}));
    EXPECT_EQ(ed.get("text").toText(), "new");
}

TEST_F(InputTest, EditPostInsideARepeatSendsOnce) {
    auto& ed = h.create("QApComp.CEdit", "ed1", {{"text", "abc"}, {"messageReceiver", "rcv"}});
    // Each put starts a repeat with the text "abc", and the index stays at the last one, so the
    // posts below find the component inside a repeat.
    ed.put("repeatIndex", "1");
    ed.put("repeatIndex", "2");
    ed.call("setRepeatEnabled", {"2", false});
    h.post(ed, {{"ed1#1", "one"}, {"ed1#2", "two"}});
    // Repeat "2" is disabled, so its post is dropped and it keeps "abc". Repeat "1" sends a single
    // message with its index as data, and the component's own text stays as it was.
    EXPECT_EQ(h.session->sent, (std::vector<Sent>{{TEXT_CHANGED, "rcv", 0, "1"}}));
    EXPECT_EQ(ed.call("getRepeatText", {"1"}).toText(), "one");
    EXPECT_EQ(ed.call("getRepeatText", {"2"}).toText(), "abc");
    EXPECT_EQ(ed.get("text").toText(), "abc");
}

TEST_F(InputTest, EditIgnoresPostsWhenReadonlyOrDisabled) {
    auto& ro = h.create("QApComp.CEdit", "ro", {{"readonly", "true"}, {"messageReceiver", "rcv"}});
    auto& off = h.create("QApComp.CEdit", "off", {{"enabled", "false"}, {"messageReceiver", "rcv"}});
    // The user's level 4 is below the required 5, so this edit counts as disabled although its own
    // flag is on.
    auto& low = h.create("QApComp.CEdit", "low", {{"user", "user"}, {"enabledAccessLevel", "5"}, {"messageReceiver", "rcv"}});
    h.addUser(4);
    h.send(low, 30);
    // Neither the bare field nor the repeat's field may get through a read-only edit.
    h.post(ro, {{"ro", "x"}, {"ro#1", "y"}});
    h.post(off, {{"off", "x"}});
    h.post(low, {{"low", "x"}});
    EXPECT_TRUE(h.session->sent.empty());
    EXPECT_EQ(ro.get("text").toText() + off.get("text").toText() + low.get("text").toText(), "");
    // The repeat takes the state of the moment it is first put, access level included.
    low.put("repeatIndex", "1");
    EXPECT_FALSE(low.call("getRepeatEnabled", {"1"}).toBool());
}

TEST_F(InputTest, EditWritesPostedTextAsTyped) {
    auto& ed = h.create("QApComp.CEdit", "ed1");
    h.post(ed, {{"ed1", R"("><script>x</script>)"}});
    // Escaping happens when the HTML is written; the stored text stays as typed, which the next
    // check shows. Escaping on the way in as well would do it twice.
    EXPECT_EQ(h.render(ed),
              R"(<input type="text" class="CEdit" name="ed1" size="20" value="&quot;&gt;&lt;script&gt;x&lt;/script&gt;">)");
    EXPECT_EQ(ed.get("text").toText(), R"("><script>x</script>)");
    // A repeat index can come from a posted field's name.
    EXPECT_EQ(h.render(ed, R"(1"><b>)"), R"(<input type="text" class="CEdit" name="ed1#1&quot;&gt;&lt;b&gt;" size="20" value="">)");
}

TEST_F(InputTest, PasswordEditNeverWritesItsValue) {
    auto& pw = h.create("QApComp.CEdit", "pw", {{"password", "true"}, {"text", "secret"}});
    h.post(pw, {{"pw", "typed"}});
    EXPECT_EQ(pw.get("text").toText(), "typed");
    // The typed text is stored for the program to read, but the value attribute stays empty, so
    // the password does not travel back to the browser.
    EXPECT_EQ(h.render(pw), R"(<input type="password" class="CEdit" name="pw" size="20" value="">)");
}

TEST_F(InputTest, EditPutsSendTheirEvents) {
    auto& ed = h.create("QApComp.CEdit", "ed1", {{"messageReceiver", "rcv"}});
    ed.put("text", "t");
    ed.put("size", 7);
    ed.call("setRepeatText", {"1", "r"});
    // Setting the text from code sends one message where a post sends two. The size travels as its
    // number, and setting a repeat's text sends nothing.
    EXPECT_EQ(h.session->sent, (std::vector<Sent>{{TEXT_CHANGED, "rcv", 0, "<table>"}, {SIZE_CHANGED, "rcv", 0, "7"}}));
}

// ---- text area ----

TEST_F(InputTest, TextAreaHtml) {
    // Rows that are not a number become 2, and cols has the default 20.
    auto& ta = h.create("QApComp.CTextArea", "ta1", {{"text", "a<b"}, {"rows", "x"}});
    EXPECT_EQ(h.render(ta), R"(<textarea class="CTextArea" rows="2" cols="20" name="ta1">a&lt;b</textarea>)");
    auto& styled = h.create("QApComp.CTextArea", "ta2",
                            {{"cssClass", "box"}, {"wrap", "soft"}, {"readonly", "true"}, {"rows", "4"}, {"cols", "9"}});
    // The wrap value is written without quotes, and readonly comes before it; the comparison is
    // exact on both.
    EXPECT_EQ(h.render(styled), R"(<textarea class="box" rows="4" cols="9" name="ta2" readonly="true" wrap=soft></textarea>)");
}

TEST_F(InputTest, TextAreaRepeatTexts) {
    auto& ta = h.create("QApComp.CTextArea", "ta1", {{"text", "abc"}, {"repeatCount", "3"}, {"messageReceiver", "rcv"}});
    // Raising the count adds repeats that start with the component's text, so number 5 answers
    // "abc".
    ta.put("repeatCount", 5);
    EXPECT_EQ(ta.call("getRepeatText", {5}).toText(), "abc");
    ta.put("repeatCount", 1);
    // With one repeat left, number 2 is out of range: the answer is empty and a line goes to the
    // log, but nothing is thrown. The line has no closing bracket, and the comparison expects it
    // that way.
    EXPECT_EQ(ta.call("getRepeatText", {2}).toText(), "");
    EXPECT_EQ(h.log->lines, (std::vector<std::string>{"3|TCTextArea.getRepeatText|index (2) out of bounds [1,1"}));
    ta.put("repeatCount", 3);
    // The number after the last dot picks the text, so "ta1#1.3" changes the third one, while the
    // message carries the full index "1.3". Number 7 is out of range, and the bare "ta1" is passed
    // over because the area has repeats.
    h.post(ta, {{"ta1#2", "two"}, {"ta1#1.3", "three"}, {"ta1#7", "seven"}, {"ta1", "plain"}});
    EXPECT_EQ(h.session->sent, (std::vector<Sent>{{TEXT_CHANGED, "rcv", 0, "2"}, {TEXT_CHANGED, "rcv", 0, "1.3"}}));
    // Index "2.2" also ends in 2 and so shows the text posted as "ta1#2", yet the name keeps the
    // whole index.
    EXPECT_EQ(h.render(ta, "2.2"), R"(<textarea class="CTextArea" rows="2" cols="20" name="ta1#2.2">two</textarea>)");
    EXPECT_EQ(ta.get("text").toText(), "abc");
}

TEST_F(InputTest, TextAreaPostWithoutRepeatsAndPuts) {
    auto& ta = h.create("QApComp.CTextArea", "ta1", {{"text", "abc"}, {"messageReceiver", "rcv"}});
    h.post(ta, {{"ta1", "</textarea><b>"}});
    // Without the escaping, a typed closing tag would end the element early and the rest would
    // become part of the page.
    EXPECT_EQ(h.render(ta), R"(<textarea class="CTextArea" rows="2" cols="20" name="ta1">&lt;/textarea&gt;&lt;b&gt;</textarea>)");
    ta.put("rows", 4);
    ta.put("cols", 30);
    ta.put("text", "t");
    // Unlike the edit, the area sends one message without data for a post, and the new text itself
    // when code sets it. The number of columns is reported as the size.
    EXPECT_EQ(h.session->sent, (std::vector<Sent>{{TEXT_CHANGED, "rcv", 0, "<empty>"}, {ROWS_CHANGED, "rcv", 0, "4"},
                                                  {SIZE_CHANGED, "rcv", 0, "30"}, {TEXT_CHANGED, "rcv", 0, "t"}}));
}

TEST_F(InputTest, TextAreaIgnoresPostsWhenDisabledByFlagOrLevel) {
    auto& off = h.create("QApComp.CTextArea", "off", {{"enabled", "false"}, {"messageReceiver", "rcv"}});
    auto& low = h.create("QApComp.CTextArea", "low", {{"user", "user"}, {"enabledAccessLevel", "2"}, {"messageReceiver", "rcv"}});
    h.addUser(1);
    // Message 30 links the user, whose level 1 is below the required 2, so the post to this area
    // is dropped as well.
    h.send(low, 30);
    h.post(off, {{"off", "x"}});
    h.post(low, {{"low", "x"}});
    EXPECT_TRUE(h.session->sent.empty());
    // A disabled area is drawn without a disabled attribute, so the refusal has to happen when the
    // post comes in.
    EXPECT_EQ(h.render(off), R"(<textarea class="CTextArea" rows="2" cols="20" name="off"></textarea>)");
}

// ---- button ----

TEST_F(InputTest, ButtonHtml) {
    auto& save = h.create("QApComp.CButton", "save", {{"text", "Save"}, {"translate", "false"}});
    EXPECT_EQ(h.render(save), R"(<input type="submit" class="CButton" name="save" value="Save">)");
    save.put("enabled", false);
    EXPECT_EQ(h.render(save), R"(<input type="submit" class="CButton" name="save" value="Save" disabled>)");
    // The caption serves as the key of its own translation. A button translates unless its tag
    // says otherwise, so this one shows "Uložit" while the first kept "Save".
    h.session->texts["Save"] = "Uložit";
    auto& translated = h.create("QApComp.CButton", "ok", {{"text", "Save"}});
    EXPECT_EQ(h.render(translated), R"(<input type="submit" class="CButton" name="ok" value="Uložit">)");
}

TEST_F(InputTest, ButtonRepeatCaptions) {
    auto& save = h.create("QApComp.CButton", "save", {{"text", "Save"}, {"translate", "false"}, {"repeatCount", "3"}});
    // Indexes start at 1, and all three captions began as "Save". The index "1.3" ends in 3 and so
    // draws the third, unchanged one.
    save.call("setRepeatText", {2, "B"});
    EXPECT_EQ(h.render(save, "2"), R"(<input type="submit" class="CButton" name="save#2" value="B">)");
    EXPECT_EQ(h.render(save, "1.3"), R"(<input type="submit" class="CButton" name="save#1.3" value="Save">)");
    // Drawn without an index, a button with repeats has an empty caption.
    EXPECT_EQ(h.render(save), R"(<input type="submit" class="CButton" name="save" value="">)");
    // One past the end gives an empty text and a log line, as with the text area.
    EXPECT_EQ(save.call("getRepeatText", {4}).toText(), "");
    EXPECT_EQ(h.log->lines, (std::vector<std::string>{"3|TCButton.getRepeatText|index (4) out of bounds [1,3"}));
}

TEST_F(InputTest, ButtonClicks) {
    auto& save = h.create("QApComp.CButton", "save", {{"messageReceiver", "rcv"}});
    // Each matching field is a click even when its value is empty, because the name alone tells
    // which button was pressed. The clicks follow the order of the fields, and "saveAs" is another
    // component.
    h.post(save, {{"save#2", ""}, {"saveAs", ""}, {"save#5", ""}, {"save", "Save"}});
    EXPECT_EQ(h.session->sent,
              (std::vector<Sent>{{CLICK, "rcv", 0, "2"}, {CLICK, "rcv", 0, "5"}, {CLICK, "rcv", 0, "<empty>"}}));
    auto& mute = h.create("QApComp.CButton", "mute");
    // Without a receiver a click goes nowhere, so the count stays at three.
    h.post(mute, {{"mute", "x"}});
    EXPECT_EQ(h.session->sent.size(), 3u);
    // The request object of the web road reads alike.
    h.session->sent.clear();
    // The same fields in the library's own request object, to show that both ways of reading a
    // request find the same clicks.
    h.postRequest(save, {{"save#2", ""}, {"saveAs", ""}, {"save", "Save"}});
    h.postRequest(mute, {{"mute", "x"}});
    EXPECT_EQ(h.session->sent, (std::vector<Sent>{{CLICK, "rcv", 0, "2"}, {CLICK, "rcv", 0, "<empty>"}}));
}

TEST_F(InputTest, DisabledButtonIgnoresForgedClicks) {
    auto& off = h.create("QApComp.CButton", "off", {{"enabled", "false"}, {"messageReceiver", "rcv"}});
    auto& low = h.create("QApComp.CButton", "low", {{"user", "user"}, {"enabledAccessLevel", "3"}, {"messageReceiver", "rcv"}});
    // This one has a level for being visible; user level 2 is below the 3 it needs, so it is drawn
    // as nothing.
    auto& hidden = h.create("QApComp.CButton", "hid", {{"user", "user"}, {"visibleAccessLevel", "3"}});
    auto user = h.addUser(2);
    h.send(low, 30);
    h.send(hidden, 30);
    // A post can name a button that the page showed as disabled, so the state is checked again
    // when the post arrives.
    h.post(off, {{"off", "x"}});
    h.post(low, {{"low", "x"}});
    EXPECT_TRUE(h.session->sent.empty());
    EXPECT_EQ(h.render(hidden), "");
    // The level is read at the time of each post, so raising it to 3 lets the next click through
    // without linking again.
    user->level = 3;
    h.post(low, {{"low", "x"}});
    EXPECT_EQ(h.session->sent, (std::vector<Sent>{{CLICK, "rcv", 0, "<empty>"}}));
}

// A session of this process: its early-bound face answers "early:<key>", its
// member by name "by name:<key>".
class EarlyTextSession final : public quellon::Object, public ISessionTexts {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        // The table's getText leads to byName and not to the virtual getText, so the answer shows
        // which way the caller took.
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<EarlyTextSession>("Test.EarlyTextSession", "{5B1E0D2A-6C3F-4E8B-9A71-2D4C6E8F0A31}")
                .outMethod("getText", 8, &EarlyTextSession::byName)
                .outMethod("getInitValue", 12, &EarlyTextSession::initValue);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    std::string getText(const std::string& key) override { return "early:" + key; }
    std::string byName(const std::string& key) { return "by name:" + key; }
    Variant initValue(const std::string&) { return Variant(); }
};

TEST_F(InputTest, CaptionsComeFromASessionOfThisProcessEarlyBound) {
    const quellon::Ref<EarlyTextSession> session = quellon::make<EarlyTextSession>();
    // The second case wraps the same session so that it can be reached by name only; the expected
    // caption changes with it.
    const struct {
        Variant session;
        const char* caption;
    } cases[] = {{Variant(session), "early:Save"},
                 {Variant(quellon::make<quellon::doubles::ByNameOnly>(session)), "by name:Save"}};
    for (const auto& c : cases) {
        // The globals are put together by hand because those of the Harness hold a FakeSession.
        Variant globals = tableOf({});
        quellon::objectOf(globals).call("add", {"LogManager", h.log});
        quellon::objectOf(globals).call("add", {"session", c.session});
        quellon::Ref<quellon::Object> b = quellon::createObject("QApComp.CButton");
        b->call("init", {globals, "b", tableOf({{"text", "Save"}})});
        EXPECT_EQ(h.render(*b), std::string(R"(<input type="submit" class="CButton" name="b" value=")") + c.caption + "\">");
        // These buttons are not in the Harness's list, so its destructor will not release them and
        // the test has to do it.
        h.send(*b, 80);
    }
}

// ---- texts set by other components are shown as typed; template and text-manager texts as written ----

TEST_F(InputTest, CaptionsFromTemplatesKeepMarkupOthersAreEscaped) {
    h.session->texts["greet"] = "<b>Hi</b>";
    auto& label = h.create("QApComp.CLabel", "l1", {{"text", "greet"}});
    auto& raw = h.create("QApComp.CLabel", "l2", {{"text", "<i>own</i>"}, {"translate", "false"}});
    EXPECT_EQ(h.render(label), "<b>Hi</b>");
    EXPECT_EQ(h.render(raw), "<i>own</i>");
    // Text set from code is escaped even when it went through the text manager and came back
    // unchanged; before that, the looked-up "greet" and the tag's own text kept their markup.
    label.put("text", "Smith & <Sons>");  // no such key: the text manager gives it back
    raw.put("text", "<i>erp</i>");
    EXPECT_EQ(h.render(label), "Smith &amp; &lt;Sons&gt;");
    EXPECT_EQ(h.render(raw), "&lt;i&gt;erp&lt;/i&gt;");
    auto& button = h.create("QApComp.CButton", "b", {{"translate", "false"}});
    button.put("text", R"(a"b)");
    EXPECT_EQ(h.render(button), R"(<input type="submit" class="CButton" name="b" value="a&quot;b">)");
}

// ---- label ----

TEST_F(InputTest, Label) {
    h.session->texts["title"] = "The Title";
    h.session->texts[""] = "(nothing)";
    auto& label = h.create("QApComp.CLabel", "lab", {{"text", "title"}, {"repeatCount", "2"}, {"messageReceiver", "rcv"}});
    EXPECT_EQ(h.render(label), "The Title");
    // A label's repeat has no text until one is set, unlike the repeats of a button, which start
    // with the component's caption.
    EXPECT_EQ(h.render(label, "1"), "(nothing)");
    label.call("setRepeatText", {"2", "title"});
    EXPECT_EQ(h.render(label, "2"), "The Title");
    label.put("translate", false);
    // With translation off the label shows its key, "title", instead of the text behind it.
    EXPECT_EQ(h.render(label), "title");
    // Setting a repeat's text or the translate flag sends nothing; the component's own text, set
    // next, does.
    EXPECT_TRUE(h.session->sent.empty());
    label.put("text", "t2");
    EXPECT_EQ(h.session->sent, (std::vector<Sent>{{TEXT_CHANGED, "rcv", 0, "<table>"}}));
    label.put("visible", false);
    EXPECT_EQ(h.render(label), "");
}

// ---- image button ----

TEST_F(InputTest, ImageButtonHtml) {
    // An init value gives the alignment for image buttons whose tag names none; "left" in the
    // second button's tag wins over it.
    h.session->initValues["component.defParam.imageAlign"] = "middle";
    h.session->texts["hint.b1"] = "Go";
    auto& b1 = h.create("QApComp.CImgButton", "b1", {{"enabledImage", "on.gif"}, {"disabledImage", "off.gif"}});
    // A hint exists for this button, but it is not shown because showHint was not given.
    EXPECT_EQ(h.render(b1), R"(<input src="on.gif" name="b1" type="image" border=0 align="middle">)");
    auto& b2 = h.create("QApComp.CImgButton", "b2.t",
                        {{"enabled", "false"}, {"disabledImage", "off.gif"}, {"imageAlign", "left"}, {"showHint", "true"}});
    // A disabled image button becomes a plain img element, which a browser does not submit. Its
    // hint key is "hint." plus the component's name, and as that key is unknown the key itself
    // appears.
    EXPECT_EQ(h.render(b2), R"(<img src="off.gif" name="b2.t" alt="hint.b2.t" type="image" border=0 align="left">)");
    h.session->initValues.clear();
    auto& b3 = h.create("QApComp.CImgButton", "b3", {{"enabledImage", "on.gif"}, {"repeatCount", "2"}});
    // Repeats are hidden one by one: the second draws nothing while the first stays as it was.
    b3.call("setRepeatVisible", {"2", false});
    EXPECT_EQ(h.render(b3, "1"), R"(<input src="on.gif" name="b3#1" type="image" border=0>)");
    EXPECT_EQ(h.render(b3, "2"), "");
    EXPECT_EQ(h.session->textKeys, std::vector<std::string>{"hint.b2.t"});  // without showHint no text is asked for
}

TEST_F(InputTest, ImageButtonClicks) {
    auto& b1 = h.create("QApComp.CImgButton", "b1", {{"messageReceiver", "rcv"}, {"focusReceiver", "panel2"}});
    // Two coordinate fields make a single click. The focus message goes out first, so the panel
    // has the focus by the time the click's receiver acts.
    h.post(b1, {{"b1.x", "3"}, {"b1.y", "4"}});
    h.post(b1, {{"b1#3.x", "3"}, {"b1#3.y", "4"}});
    EXPECT_EQ(b1.get("repeatIndex").toText(), "3");
    h.post(b1, {{"b12.x", "3"}});
    // A post for "b12" causes no click here, but it still clears the index "3" left by the post
    // before.
    EXPECT_EQ(b1.get("repeatIndex").toText(), "");
    EXPECT_EQ(h.session->sent, (std::vector<Sent>{{SET_FOCUS, "panel2", 0, "<empty>"}, {CLICK, "rcv", 0, "<empty>"},
                                                  {SET_FOCUS, "panel2", 0, "3"}, {CLICK, "rcv", 0, "3"}}));
}

// However a message reaches a component (by name, through its receiver
// face) and however the message itself is reached, the components read its
// id and posted fields alike.
TEST_F(InputTest, MessagesReadAlikeHoweverTheyAreHanded) {
    std::vector<std::vector<Sent>> sent;
    for (auto delivery : {Harness::Delivery::ByName, Harness::Delivery::ThroughFace,
                          Harness::Delivery::ThroughFaceMessageByName}) {
        // A new Harness for each way of delivery, so the three lists start empty and can be
        // compared as wholes.
        Harness k;
        k.delivery = delivery;
        auto& low = k.create("QApComp.CButton", "low", {{"user", "user"}, {"enabledAccessLevel", "3"}, {"messageReceiver", "rcv"}});
        auto& img = k.create("QApComp.CImgButton", "img", {{"messageReceiver", "rcv"}, {"focusReceiver", "p"}});
        auto& edit = k.create("QApComp.CEdit", "ed", {{"messageReceiver", "rcv"}});
        auto user = k.addUser(2);
        k.send(low, 30);  // links the user: the level decides below
        // Level 2 is below the required 3, so this click must be missing from the list whichever
        // way the message came.
        k.post(low, {{"low", "x"}});
        user->level = 3;
        k.postRequest(low, {{"low#4", ""}, {"low", "x"}});
        // Gives a focus message and a click, both for repeat "2".
        k.post(img, {{"img#2.x", "1"}, {"img#2.y", "1"}});
        k.postRequest(edit, {{"ed", "typed"}});
        EXPECT_EQ(edit.get("text").toText(), "typed") << static_cast<int>(delivery);
        // Copied here because the Harness and its session end with this round.
        sent.push_back(k.session->sent);
    }
    // The by-name list is the yardstick for the other two.
    EXPECT_EQ(sent[0], sent[1]);
    EXPECT_EQ(sent[0], sent[2]);
    // The size is checked too, because three lists that were all empty would also be equal.
    EXPECT_EQ(sent[1].size(), 6u);  // two clicks, a focus and a click, the text changed twice
    EXPECT_EQ(sent[1].front(), (Sent{CLICK, "rcv", 0, "4"}));
}

TEST_F(InputTest, DisabledImageButtonIgnoresForgedClicks) {
    auto& off = h.create("QApComp.CImgButton", "off", {{"enabled", "false"}, {"messageReceiver", "rcv"}, {"focusReceiver", "p"}});
    auto& low = h.create("QApComp.CImgButton", "low", {{"user", "user"}, {"enabledAccessLevel", "1"}, {"messageReceiver", "rcv"}});
    h.addUser(0);
    h.send(low, 30);
    // A disabled button may not move the focus either, so the test expects no message at all, not
    // just no click.
    h.post(off, {{"off.x", "1"}, {"off.y", "1"}});
    h.post(low, {{"low.x", "1"}, {"low.y", "1"}});
    EXPECT_TRUE(h.session->sent.empty());
}

}  // namespace
