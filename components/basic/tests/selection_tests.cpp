// The components that keep a state or a selection: the two check boxes, the
// radio panel, the choice, and the panel with its focus link.
#include <gtest/gtest.h>

#include "components/basic/comp_helpers.h"
#include "components/basic/tests/comp_fakes.h"

using quellon::Variant;

namespace {

using namespace sentmsg;

class SelectionTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the sent messages, log, texts and users
    // start afresh every time.
    Harness h;
};

// ---- check box ----

TEST_F(SelectionTest, CheckBoxHtml) {
    // The hidden CHB field carries the shown state back with the post, since an image input sends
    // just its click position. A disabled box becomes a plain img, which cannot be clicked.
    auto& agree = h.create("QApComp.CCheckBox", "agree", {{"text", "I agree"}, {"checked", "true"}, {"translate", "false"}});
    EXPECT_EQ(h.render(agree), R"(<input src="images/checkboxChecked.gif" name="agree" type="image" class="CCheckBox" border=0>)"
                               R"(&nbsp;I agree<input type="hidden" name="CHBagree" value="true">)");
    agree.put("enabled", false);
    EXPECT_EQ(h.render(agree), R"(<img src="images/checkboxCheckedDisabled.gif" name="agree" type="image" class="CCheckBox" border=0>)"
                               R"(&nbsp;I agree<input type="hidden" name="CHBagree" value="true">)");
    auto& rep = h.create("QApComp.CCheckBox", "rep", {{"uncheckedImage", "u.gif"}, {"showHint", "true"}, {"translate", "false"}});
    // A repeated box adds "#" and its index to both field names. No text is set for the hint, so
    // its key appears instead.
    rep.put("repeatIndex", "3");
    EXPECT_EQ(h.render(rep, "3"), R"(<input src="u.gif" name="rep#3" alt="hint.rep" type="image" class="CCheckBox" border=0>)"
                                  R"(&nbsp;<input type="hidden" name="CHBrep#3" value="false">)");
}

TEST_F(SelectionTest, CheckBoxClickTurnsTheShownStateOver) {
    auto& agree = h.create("QApComp.CCheckBox", "agree", {{"checked", "true"}, {"messageReceiver", "rcv"}});
    h.post(agree, {{"CHBagree", "true"}});  // no click: nothing
    EXPECT_TRUE(h.session->sent.empty());
    // The browser posts "agree.x" when the image is clicked. The posted state is read without
    // regard to case and turned over, so TRUE leaves the box unchecked. A click on the plain box
    // sends two messages, the first with a table and the second with no data.
    h.post(agree, {{"CHBagree", "TRUE"}, {"agree.x", "1"}});
    EXPECT_EQ(h.session->sent,
              (std::vector<Sent>{{SELECTION_CHANGED, "rcv", 0, "<table>"}, {SELECTION_CHANGED, "rcv", 0, "<empty>"}}));
    EXPECT_FALSE(agree.get("checked").toBool());
    h.session->sent.clear();
    agree.put("repeatIndex", "3");
    // A click on a repeated box sends one message that carries the index, and changes the state of
    // index 3 while the plain state stays false.
    h.post(agree, {{"CHBagree#3", "false"}, {"agree#3.x", "1"}});
    EXPECT_EQ(h.session->sent, (std::vector<Sent>{{SELECTION_CHANGED, "rcv", 0, "3"}}));
    EXPECT_TRUE(agree.call("getRepeatChecked", {"3"}).toBool());
    EXPECT_FALSE(agree.get("checked").toBool());
    // Index 9 was never set and reads as unchecked but enabled.
    EXPECT_FALSE(agree.call("getRepeatChecked", {"9"}).toBool());
    EXPECT_TRUE(agree.call("getRepeatEnabled", {"9"}).toBool());
}

TEST_F(SelectionTest, CheckBoxIgnoresClicksWhenReadonlyOrBelowTheLevel) {
    auto& ro = h.create("QApComp.CCheckBox", "ro", {{"readonly", "true"}, {"messageReceiver", "rcv"}});
    auto& low = h.create("QApComp.CCheckBox", "low", {{"user", "user"}, {"enabledAccessLevel", "2"}, {"messageReceiver", "rcv"}});
    // The user gets level 1 and the box asks for 2. The user must be added before the message goes
    // to the component, and both must precede the post.
    h.addUser(1);
    h.send(low, 30);
    h.post(ro, {{"CHBro", "false"}, {"ro.x", "1"}});
    h.post(low, {{"CHBlow", "false"}, {"low.x", "1"}});
    EXPECT_TRUE(h.session->sent.empty());
    // 49 is the length of the expected beginning, so the two have to change together.
    EXPECT_EQ(h.render(low).substr(0, 49), R"(<img src="images/checkboxUncheckedDisabled.gif" n)");
}

// ---- check box 2 ----

TEST_F(SelectionTest, CheckBox2Html) {
    // Browsers leave an unchecked checkbox out of a post, so a hidden DATA field holds 1 or 0 and
    // the onClick script keeps it in step.
    auto& news = h.create("QApComp.CCheckBox2", "news", {{"text", "News"}, {"checked", "true"}, {"translate", "false"}});
    EXPECT_EQ(h.render(news), R"(<input type="hidden" class="CCheckBox2" name="DATAnews" value="1">)"
                              R"(<input type="checkbox" class="CCheckBox2" name="news" checked onClick="javascript: )"
                              R"(onClick=document.forms[0].DATAnews.value=(checked?1:0);">&nbsp;News)");
    // Here the index is joined with "_" instead of "#", which also keeps the field name usable in
    // the script's document.forms[0] expression.
    news.put("repeatIndex", "4");
    news.call("setRepeatChecked", {"4", false});
    EXPECT_EQ(h.render(news, "4"), R"(<input type="hidden" class="CCheckBox2" name="DATAnews_4" value="0">)"
                                   R"(<input type="checkbox" class="CCheckBox2" name="news_4" onClick="javascript: )"
                                   R"(onClick=document.forms[0].DATAnews_4.value=(checked?1:0);">&nbsp;News)");
    // A disabled box loses its script, so the hidden field goes back with the value it was
    // rendered with.
    news.put("enabled", false);
    EXPECT_EQ(h.render(news), R"(<input type="hidden" class="CCheckBox2" name="DATAnews" value="1">)"
                              R"(<input type="checkbox" class="CCheckBox2" name="news" disabled>&nbsp;News)");
}

TEST_F(SelectionTest, CheckBox2Posts) {
    // The name itself contains "_", so the index has to be taken from what follows the whole name.
    // DATAmy_boxes merely begins like the box's field and is ignored, and DATAmy_box repeats the
    // current state, which leaves one message, for index 2.
    auto& box = h.create("QApComp.CCheckBox2", "my_box", {{"checked", "true"}, {"messageReceiver", "rcv"}});
    box.put("repeatIndex", "2");
    h.post(box, {{"DATAmy_box", "1"}, {"DATAmy_box_2", "0"}, {"DATAmy_boxes", "0"}});
    EXPECT_EQ(h.session->sent, (std::vector<Sent>{{SELECTION_CHANGED, "rcv", 0, "2"}}));
    // The plain box adds two messages to the one already there; the last carries no data.
    h.post(box, {{"DATAmy_box", "0"}});
    EXPECT_EQ(h.session->sent.size(), 3u);
    EXPECT_EQ(h.session->sent[2], (Sent{SELECTION_CHANGED, "rcv", 0, "<empty>"}));
    EXPECT_FALSE(box.get("checked").toBool());
    // A value that is no number fails the call, after the keys before it took effect.
    EXPECT_THROW(h.post(box, {{"DATAmy_box", "1"}, {"DATAmy_box_2", "x"}}), quellon::AutomationError);
    EXPECT_TRUE(box.get("checked").toBool());
}

// ---- radio panel ----

TEST_F(SelectionTest, RadioPanel) {
    auto& rp = h.create("QApComp.CRadioPanel", "rp.radios", {{"selected", "b"}, {"translate", "false"}, {"messageReceiver", "rcv"}});
    // Leaves the text attribute out altogether when it is empty, so that the fallback for a
    // missing label is exercised.
    auto tag = [&](const std::string& key, const std::string& text) {
        return text.empty() ? tableOf({{"name", key}}) : tableOf({{"name", key}, {"text", text}});
    };
    // The init tags build the list of items. Tag names match in any letter case, the first entry
    // for a name wins, so "a" stays Alpha, and tags other than radio are skipped, which leaves
    // three items.
    rp.call("onHTMLTagInit", {"radio", tag("a", "Alpha")});
    rp.call("onHTMLTagInit", {"RADIO", tag("b", "Beta")});
    rp.call("onHTMLTagInit", {"radio", tag("a", "Again")});
    rp.call("onHTMLTagInit", {"radio", tag("c", "")});
    rp.call("onHTMLTagInit", {"other", tag("d", "D")});
    // The tag rendered here has no text, so the label must come from the item stored at init; for
    // "c" that falls back to its name. The HTML comes back through the by-reference argument.
    auto renderTag = [&](const std::string& key) {
        Variant out = "";
        rp.call("onHTMLTag", {"radio", tag(key, ""), Variant::byRef(out)});
        return out.toText();
    };
    EXPECT_EQ(renderTag("a"), R"(<input src="images/radioUnselected.gif" name="a" type="image" border=0>&nbsp;Alpha)");
    EXPECT_EQ(renderTag("b"), R"(<input src="images/radioSelected.gif" name="b" type="image" border=0>&nbsp;Beta)");
    EXPECT_EQ(renderTag("c"), R"(<input src="images/radioUnselected.gif" name="c" type="image" border=0>&nbsp;c)");
    EXPECT_EQ(h.render(rp), "");
    EXPECT_EQ(tableCount(rp.get("items")), 3);

    // Buttons post under their own names, without the panel's name. Choosing the one already
    // selected sends nothing.
    h.post(rp, {{"b.x", "1"}});
    EXPECT_TRUE(h.session->sent.empty());
    h.post(rp, {{"a.x", "1"}});
    EXPECT_EQ(h.session->sent, (std::vector<Sent>{{SELECTION_CHANGED, "rcv", 0, "a"}}));
    EXPECT_EQ(rp.get("selected").toText(), "a");

    rp.put("enabled", false);
    EXPECT_EQ(renderTag("a"), R"(<img src="images/radioSelectedDisabled.gif" name="a" type="image" border=0>&nbsp;Alpha)");
    // A disabled panel ignores a posted click, so the selection stays at "a".
    h.post(rp, {{"c.x", "1"}});
    EXPECT_EQ(rp.get("selected").toText(), "a");
}

// The user's level 1 is below the required 2, so the posted click leaves the selection empty.
TEST_F(SelectionTest, RadioPanelChecksTheAccessLevelOnPosts) {
    auto& rp = h.create("QApComp.CRadioPanel", "rp.radios", {{"user", "user"}, {"enabledAccessLevel", "2"}});
    rp.call("onHTMLTagInit", {"radio", tableOf({{"name", "a"}})});
    h.addUser(1);
    h.send(rp, 30);
    h.post(rp, {{"a.x", "1"}});
    EXPECT_EQ(rp.get("selected").toText(), "");
}

// Indexes run from 1 to repeatCount. Index 1 was never set and falls back to the panel's own
// selection "b", index 2 holds "a", hence "ba". An index outside the range is logged and does not
// throw.
TEST_F(SelectionTest, RadioPanelRepeatSelections) {
    auto& rp = h.create("QApComp.CRadioPanel", "rp.radios", {{"selected", "b"}, {"repeatCount", "2"}});
    rp.call("setRepeatSelected", {2, "a"});
    EXPECT_EQ(rp.call("getRepeatSelected", {1}).toText() + rp.call("getRepeatSelected", {2}).toText(), "ba");
    rp.call("setRepeatSelected", {3, "x"});
    EXPECT_EQ(h.log->lines, (std::vector<std::string>{"3|TCRadioPanel.setRepeatSelected|index (3) out of bounds [1,2"}));
}

// ---- choice ----

Fields countryTag() {
    // The numbering skips 3 on purpose for the tests: reading options stops at the first gap, so
    // FR is neither rendered nor accepted from a post.
    return {{"option1", "EN"}, {"text1", "English"}, {"option2", "DE"}, {"text2", "German"},
            {"option4", "FR"}, {"text4", "French"},  {"selected", "DE"}, {"translate", "false"},
            {"messageReceiver", "rcv"}};
}

TEST_F(SelectionTest, ChoiceHtml) {
    auto& country = h.create("QApComp.CChoice", "country", countryTag());
    const std::string options = R"(<option value="EN">English</option><option selected value="DE">German</option></select>)";
    EXPECT_EQ(h.render(country), R"(<select class="CChoice" name="country" size="1">)" + options);
    Fields tag = countryTag();
    tag.push_back({"postOnChange", "true"});
    tag.push_back({"size", "3"});
    auto& posting = h.create("QApComp.CChoice", "country2", tag);
    // Turning visible off does not suppress the HTML, and the index given to render is not added
    // to the select's name.
    posting.put("visible", false);
    posting.put("enabled", false);
    // The raw string needs the x delimiter because the text contains a closing parenthesis
    // followed by a quote, which would end a plain one.
    EXPECT_EQ(h.render(posting, "2"),
              R"x(<select class="CChoice" name="country2" size="3" onChange="document.forms[0].submit()" disabled>)x" + options);
}

TEST_F(SelectionTest, ChoicePostSendsChangingThenChanged) {
    auto& country = h.create("QApComp.CChoice", "country", countryTag());
    h.post(country, {{"country", "DE"}});
    EXPECT_TRUE(h.session->sent.empty());
    // The first message carries the old value DE and the second the new value EN, so a receiver
    // can tell what is being left. Posting the current value beforehand sent nothing.
    h.post(country, {{"country", "EN"}});
    EXPECT_EQ(h.session->sent, (std::vector<Sent>{{CHOICE_CHANGING, "rcv", 0, "DE"}, {SELECTION_CHANGED, "rcv", 0, "EN"}}));
    EXPECT_EQ(country.get("selected").toText(), "EN");
}

TEST_F(SelectionTest, ChoiceAcceptsOnlyItsOptionsFromAnEnabledList) {
    auto& country = h.create("QApComp.CChoice", "country", countryTag());
    // XX is not in the list, FR lies behind the numbering gap, and "en" differs from EN in case,
    // since option values are compared exactly.
    for (const char* forged : {"XX", "FR", "en"}) h.post(country, {{"country", forged}});
    Fields low = countryTag();
    low.push_back({"user", "user"});
    low.push_back({"enabledAccessLevel", "9"});
    auto& locked = h.create("QApComp.CChoice", "locked", low);
    auto& ro = h.create("QApComp.CChoice", "ro", countryTag());
    ro.put("readonly", true);
    h.addUser(1);
    h.send(locked, 30);
    h.post(locked, {{"locked", "EN"}});
    h.post(ro, {{"ro", "EN"}});
    EXPECT_TRUE(h.session->sent.empty());
    // All three lists keep their initial DE: one got unknown values, one needs level 9 while the
    // user has 1, and one is read-only.
    EXPECT_EQ(country.get("selected").toText() + locked.get("selected").toText() + ro.get("selected").toText(), "DEDEDE");
}

// ---- language panel ----

TEST_F(SelectionTest, LanguagePanelButtons) {
    // Hint keys are built from "hint.", the component's name and the language code; a key with no
    // text shows up as the key itself.
    h.session->texts["hint.lang.langs.EN"] = "English";
    auto& lang = h.create("QApComp.CLangPanel", "lang.langs", {{"showHint", "true"}, {"enabled", "false"}});
    lang.call("onHTMLTagInit", {"Button", tableOf({{"language", "EN"}, {"image", "en.gif"}})});
    // Codes are compared without regard to case, so this tag counts as a duplicate of EN and its
    // image is dropped.
    lang.call("onHTMLTagInit", {"button", tableOf({{"language", "en"}, {"image", "other.gif"}})});
    auto renderTag = [&](const std::string& code) {
        // Starts with "x" to show that the HTML is added after the text already there.
        Variant out = "x";
        lang.call("onHTMLTag", {"button", tableOf({{"language", code}}), Variant::byRef(out)});
        return out.toText();
    };
    // The image is found through the case-blind code, but the name and the hint key keep the
    // spelling of the tag being rendered. An unregistered code such as "de" gets an empty src.
    EXPECT_EQ(renderTag("en"), R"(x<img src="en.gif" name="en" alt="hint.lang.langs.en" type="image" border=0>)");
    EXPECT_EQ(renderTag("EN"), R"(x<img src="en.gif" name="EN" alt="English" type="image" border=0>)");
    EXPECT_EQ(renderTag("de"), R"(x<img src="" name="de" alt="hint.lang.langs.de" type="image" border=0>)");
    EXPECT_EQ(h.render(lang), "");
}

// ---- panel ----

TEST_F(SelectionTest, PanelTextTagsAndTheLinkField) {
    // The marker is replaced by a link labelled with the text of the key plus ".setFocus". Just
    // the first marker in a text is turned into a link; the second stays as written.
    h.session->texts["k"] = "Go ![SetFocus:cust.edit]now ![setfocus:b]";
    h.session->texts["k.setFocus"] = "here";
    h.session->texts["plain"] = "<b>plain</b>";
    auto& panel = h.create("QApComp.CPanel", "main.main");
    auto tag = [&](const std::string& name, const Fields& attrs) {
        Variant out = "";
        panel.call("onHTMLTag", {name, tableOf(attrs), Variant::byRef(out)});
        return out.toText();
    };
    // The first tag after the start or after a post also emits the hidden link field, which the
    // link's script fills before submitting. Dots in the component's name become "_" in the field
    // name.
    EXPECT_EQ(tag("TEXT", {{"key", "k"}}),
              "Go <a href=\"javascript:onClick=document.forms[0].panLinkmain_main.value='cust.edit';document.forms[0].submit()\">"
              "here</a>now ![setfocus:b]<input type=hidden name=panLinkmain_main value=''>");
    EXPECT_EQ(tag("text", {{"key", "plain"}}), "<b>plain</b>");
    EXPECT_EQ(tag("text", {}), "");
    // A post makes the panel ready to emit the field again, and its empty value means that no link
    // was followed, so no message is sent.
    h.post(panel, {{"panLinkmain_main", ""}});
    EXPECT_EQ(tag("other", {}), "<input type=hidden name=panLinkmain_main value=''>");
    EXPECT_TRUE(h.session->sent.empty());
    // The posted value becomes the receiver of the SET_FOCUS message, which carries no data.
    h.post(panel, {{"panLinkmain_main", "cust.edit"}});
    EXPECT_EQ(h.session->sent, (std::vector<Sent>{{SET_FOCUS, "cust.edit", 0, "<empty>"}}));
}

// The text handed in is what the page holds so far: a panel only ever appends to it.
TEST_F(SelectionTest, PanelAppendsToTheTextHandedIn) {
    h.session->texts["k"] = "K";
    auto& panel = h.create("QApComp.CPanel", "p");
    // The text is taken by value and passed on by reference, so each call works on its own copy
    // and returns what the panel made of it.
    auto tag = [&](const std::string& name, const Fields& attrs, Variant in) {
        panel.call("onHTMLTag", {name, tableOf(attrs), Variant::byRef(in)});
        return in;
    };
    EXPECT_EQ(tag("other", {}, "page").toText(), "page<input type=hidden name=panLinkp value=''>");
    EXPECT_EQ(tag("other", {}, "page").toText(), "page");
    EXPECT_EQ(tag("text", {{"key", "k"}}, "page").toText(), "pageK");
    // Even with nothing to append, an empty variant comes back as an empty text, so the caller can
    // go on concatenating.
    Variant nothing = tag("other", {}, Variant());
    EXPECT_TRUE(nothing.isText());
    EXPECT_EQ(nothing.toText(), "");
}

TEST_F(SelectionTest, PanelLinkTargetIsEscaped) {
    h.session->texts["k"] = "![setfocus:x'\"><script>]";
    auto& panel = h.create("QApComp.CPanel", "p.t");
    Variant out = "";
    panel.call("onHTMLTag", {"text", tableOf({{"key", "k"}}), Variant::byRef(out)});
    // The marker's target runs up to the "]"; its quotes and angle brackets appear in the link as
    // HTML entities.
    EXPECT_NE(out.toText().find(".value='x&#39;&quot;&gt;&lt;script&gt;';"), std::string::npos) << out.toText();
}

TEST_F(SelectionTest, PanelAccessChecks) {
    auto& panel = h.create("QApComp.CPanel", "p.t", {{"user", "user"}, {"eSetFrameIDAccessLevel", "2"}, {"eSetFocusAccessLevel", "1"}});
    // Before the user is added and the message sent, the check allows the action. Afterwards level
    // 1 fails the required 2 but meets the required 1, so an equal level is enough.
    EXPECT_TRUE(panel.call("canESetFrameID").toBool());
    h.addUser(1);
    h.send(panel, 30);
    EXPECT_FALSE(panel.call("canESetFrameID").toBool());
    EXPECT_TRUE(panel.call("canESetFocus").toBool());
}

}  // namespace
