// The navigator panel: its buttons' HTML, the texts it shows, and posted
// image clicks that move the key set.
#include <gtest/gtest.h>

#include "components/data/tests/data_fakes.h"

using quellon::Variant;

namespace {

// Runs a navigator panel over a key set of 12 keys in pages of 5, that is 1 to 5, 6 to 10 and 11
// to 12. The tests read the HTML that the panel returns for its tags, then post click fields to it
// and check two results: where the key set now stands, and which messages were sent. The key set
// must exist before a panel that names it, so SetUp makes it and the tests add the panel.
class NavigatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> k;
        for (int i = 1; i <= 12; ++i) k.push_back("K" + std::to_string(i));
        ks = &h.create("QApDataComp.CKeySet", "ks", {{"pageSize", "5"}});
        ks->call("fillKeySet", {textArray(k, 1)});
    }
    // The panel gets message 30 before a test reads a tag or posts a click. A test that calls
    // h.create itself has to send it too if it needs it.
    quellon::Object& navigator(Fields params) {
        params.push_back({"keyset", "ks"});
        auto& nav = h.create("QApDataComp.CNavigatorPanel", "nav", params);
        h.send(nav, 30);
        return nav;
    }
    std::string buttons(quellon::Object& nav) {
        return h.tag(nav, "buttonFirst") + "|" + h.tag(nav, "buttonPrev") + "|" + h.tag(nav, "buttonNext") + "|" +
               h.tag(nav, "buttonLast");
    }
    DataHarness h;
    // Not owned: the harness holds the component, and SetUp fills the pointer before each test.
    quellon::Object* ks = nullptr;
};

// The field name is the button's word followed by the component's name, so these helpers fit only
// a panel called nav.
std::string active(const char* image, const char* word) {
    return std::string("<input src=\"Images/Button") + image + ".gif\" name=\"" + word + "nav\" type=\"image\" border=0>";
}
// A disabled button is a plain img, which a browser does not submit, though it keeps the name and
// type attributes.
std::string disabled(const char* image, const char* word) {
    return std::string("<img src=\"Images/Button") + image + "Disabled.gif\" name=\"" + word + "nav\" type=\"image\" border=0>";
}

TEST_F(NavigatorTest, ByKeyOnTheFirstKeyOnlyForwardIsActive) {
    auto& nav = navigator({{"messageReceiver", "rcv"}});
    // On key 1 of 12 there is nothing before it, so First and Previous are disabled while Next and
    // Last are active.
    EXPECT_EQ(buttons(nav), disabled("First", "FIRST") + "|" + disabled("Previous", "PREV") + "|" +
                                active("Next", "NEXT") + "|" + active("Last", "LAST"));
    EXPECT_EQ(h.tag(nav, "index") + "/" + h.tag(nav, "COUNT"), "1/12");
    // A browser posts an image click as two fields, .x and .y. Together they are one click: the
    // key moves by one and one message goes out.
    h.post(nav, {{"NEXTnav.x", "3"}, {"NEXTnav.y", "4"}});
    EXPECT_EQ(ks->get("keyIndex").toI4(), 2);
    EXPECT_EQ(h.sent(), std::vector<std::string>{"100:rcv:3"});  // the key set has no receiver
}

TEST_F(NavigatorTest, ByPageTheCountsArePagesAndLastGoesToTheLastPage) {
    auto& nav = navigator({{"messageReceiver", "rcv"}, {"stepByPage", "TRUE"}});
    ks->call("gotoNextPage");
    EXPECT_EQ(h.tag(nav, "index") + "/" + h.tag(nav, "count"), "2/3");
    EXPECT_EQ(buttons(nav), active("First", "FIRST") + "|" + active("Previous", "PREV") + "|" + active("Next", "NEXT") +
                                "|" + active("Last", "LAST"));
    // By page, LAST goes to the start of page 3, key 11, and not to the last key, 12.
    h.post(nav, {{"LASTnav.x", "1"}, {"LASTnav.y", "1"}});
    EXPECT_EQ(ks->get("pageIndex").toI4(), 3);
    EXPECT_EQ(ks->get("keyIndex").toI4(), 11);
    EXPECT_EQ(h.sent(), std::vector<std::string>{"100:rcv:4"});
}

TEST_F(NavigatorTest, DisabledPanelStillMovesOnAPost) {
    auto& nav = navigator({{"enabled", "false"}, {"stepByPage", "true"}});
    ks->call("gotoNextPage");
    // Page 2 of 3 would have all four buttons active, so only enabled=false can be the reason that
    // they are disabled here.
    EXPECT_EQ(buttons(nav), disabled("First", "FIRST") + "|" + disabled("Previous", "PREV") + "|" +
                                disabled("Next", "NEXT") + "|" + disabled("Last", "LAST"));
    h.post(nav, {{"PREVnav.x", "1"}});
    EXPECT_EQ(ks->get("pageIndex").toI4(), 1);
    EXPECT_TRUE(h.session->sent.empty());  // no receiver: nothing sent
}

TEST_F(NavigatorTest, OnlyItsOwnClickKeysCount) {
    auto& nav = navigator({{"messageReceiver", "rcv"}});
    // Each field misses in one way: only a .y, a longer name, a shorter name, no component name,
    // no button word. None may move the key set or send a message.
    h.post(nav, {{"FIRSTnav.y", "1"}, {"NEXTnav2.x", "1"}, {"NEXTna.x", "1"}, {"NEXT.x", "1"}, {"nav.x", "1"}});
    EXPECT_EQ(ks->get("keyIndex").toI4(), 1);
    EXPECT_TRUE(h.session->sent.empty());
    // Every owned click is taken, in the order FIRST, PREV, NEXT, LAST.
    h.post(nav, {{"LASTnav.x", "1"}, {"firstNAV.X", "1"}});
    // The fields were posted with LAST first and FIRST in another case, yet both count and FIRST
    // is handled first. LAST therefore decides where the key set ends, on key 12.
    EXPECT_EQ(h.sent(), (std::vector<std::string>{"100:rcv:1", "100:rcv:4"}));
    EXPECT_EQ(ks->get("keyIndex").toI4(), 12);
}

TEST_F(NavigatorTest, HintsAlignmentAndImages) {
    h.session->texts["hint.nav.next"] = "Next record";
    h.session->initValues["component.defParam.imageAlign"] = "middle";
    // An empty image parameter counts as not given and leaves the default image, whereas an empty
    // value put later is kept as it is.
    auto& nav = navigator({{"showHint", "true"}, {"prevImage", ""}, {"nextImage", "img/n.png"}});
    EXPECT_EQ(h.tag(nav, "buttonNext"), "<input src=\"img/n.png\" name=\"NEXTnav\" alt=\"Next record\" type=\"image\" "
                                        "border=0 align=\"middle\">");
    EXPECT_EQ(nav.get("prevImage").toText(), "Images/ButtonPrevious.gif");
    nav.put("prevImage", "");
    EXPECT_EQ(nav.get("prevImage").toText(), "");

    // Without the init value and with an empty parameter there is no alignment left, so the align
    // attribute is missing altogether.
    h.session->initValues.clear();
    auto& plain = h.create("QApDataComp.CNavigatorPanel", "nav2", {{"imageAlign", ""}});
    EXPECT_EQ(h.tag(plain, "buttonLast"), "<img src=\"Images/ButtonLastDisabled.gif\" name=\"LASTnav2\" type=\"image\" border=0>");
}

TEST_F(NavigatorTest, TextsAndAMissingKeySet) {
    h.session->texts["nav.of"] = "of";
    auto& translated = navigator({});
    EXPECT_EQ(h.tag(translated, "text", {{"key", "nav.of"}}), "of");
    EXPECT_EQ(h.tag(translated, "other"), "");
    // No component is called nowhere. The panel must still draw itself, with 0 for index and count
    // and disabled buttons. With translate off, the text tag returns the key although a text for
    // it exists.
    auto& lost = h.create("QApDataComp.CNavigatorPanel", "lost",
                          {{"keyset", "nowhere"}, {"translate", "false"}, {"messageReceiver", "rcv"}});
    h.send(lost, 30);
    EXPECT_EQ(h.tag(lost, "text", {{"key", "nav.of"}}), "nav.of");
    EXPECT_EQ(h.tag(lost, "index") + h.tag(lost, "count"), "00");
    EXPECT_EQ(h.tag(lost, "buttonNext").substr(0, 4), "<img");
    // The click is still reported to the receiver, even though there is no key set to move.
    h.post(lost, {{"NEXTlost.x", "1"}});
    EXPECT_EQ(h.sent(), std::vector<std::string>{"100:rcv:3"});
}

}  // namespace
