/*
 * Pins down the helpers that read posted fields, tags, numbers and access levels, and the
 * behaviour components take from their common base. Tables and messages come in two kinds, those
 * of the library and NamedTable and NamedMessage, which answer by name, and the tests demand equal
 * results from both. Later tests go through whole components made by a Harness. The last one
 * builds its session by hand, because it counts references and a Harness would hold some of its
 * own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/basic/comp_helpers.h"
#include "components/basic/component.h"
#include "components/basic/str_trim.h"
#include "components/basic/tests/comp_fakes.h"
#include "platform/automation/factory.h"

namespace {

class HelpersTest : public ::testing::Test {
protected:
    // Needed before each test because messages and components are created by progID, which fails
    // for a class that is not registered.
    void SetUp() override { registerComponentClasses(); }
};

TEST_F(HelpersTest, CollectFieldKeysTakesTheNameAndItsRepeatsOnly) {
    // "ed10" goes on without a "#" and "xed1" does not begin with the name, so both are left out.
    // The keys found keep their posted spelling and order, and the index is the text after "#",
    // dots included: "ed1#1.3" gives "1.3".
    auto fields = tableOf({{"ed1", "a"}, {"ED1#2", "b"}, {"ed10", "c"}, {"ed1#1.3", "d"}, {"xed1", "e"}});
    EXPECT_EQ(collectFieldKeys("ed1", fields),
              (std::vector<PostedKey>{{"ed1", ""}, {"ED1#2", "2"}, {"ed1#1.3", "1.3"}}));
}

TEST_F(HelpersTest, CollectPrefixedKeysMatchesTheSeparatorExactly) {
    // Here the separator is "_", so "DATAmy_box_2" gives index "2" while "DATAmy_boxes" has no
    // separator after the name. "datamy_box#3" differs in both case and separator.
    auto fields = tableOf({{"DATAmy_box", "1"}, {"DATAmy_box_2", "0"}, {"DATAmy_boxes", "1"}, {"datamy_box#3", "1"}});
    EXPECT_EQ(collectPrefixedKeys("DATAmy_box", fields, "_"),
              (std::vector<PostedKey>{{"DATAmy_box", ""}, {"DATAmy_box_2", "2"}}));
}

// Names are compared by characters without regard to case, also past ASCII;
// keys shorter than the name, empty or only alike in their first letter are no match.
TEST_F(HelpersTest, CollectFieldKeysFoldsCaseBeyondAscii) {
    // The letters ä and ö share their first UTF-8 byte, so a comparison that stopped there would
    // wrongly take "örger#1". "ärgernis" begins with the whole name but has no "#" after it.
    auto fields = tableOf({{"\xc3\xa4rger", "a"}, {"", "b"}, {"\xc3\x84RGER#2", "c"}, {"\xc3\xa4rge", "d"}, {"x\xc3\xa4rger", "e"},
                           {"\xc3\xa4rgernis", "f"}, {"\xc3\xb6rger#1", "g"}});
    EXPECT_EQ(collectFieldKeys("\xc3\x84rger", fields),
              (std::vector<PostedKey>{{"\xc3\xa4rger", ""}, {"\xc3\x84RGER#2", "2"}}));
    // The bare "eD" comes after "ED#1" because table order is kept; the bare name is not moved to
    // the front.
    EXPECT_EQ(collectFieldKeys("Ed", tableOf({{"e", "1"}, {"ED#1", "2"}, {"fd", "3"}, {"eD", "4"}})),
              (std::vector<PostedKey>{{"ED#1", "1"}, {"eD", ""}}));
}

// A table of another class, reached only by name (as one from another process would be).
class NamedTable final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<NamedTable>("Test.NamedTable", "{5B1E0D2A-6C3F-4E8B-9A71-2D4C6E8F0A21}")
                .outMethod("count", 1, &NamedTable::count)
                .outMethod("getKeyByIndex", 2, &NamedTable::getKeyByIndex)
                .outMethod("getValueByKey", 3, &NamedTable::getValueByKey);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    int32_t count() { return static_cast<int32_t>(keys.size()); }
    std::string getKeyByIndex(int32_t i) { return keys.at(static_cast<size_t>(i)); }
    // Echoes the key, so a test can see both that this table answered and that the key arrived
    // unchanged.
    quellon::Variant getValueByKey(const std::string& key) { return "named:" + key; }
    std::vector<std::string> keys;
};

// Tables of this process are read early-bound, others by name; taking turns
// must not let one class be read as the other.
TEST_F(HelpersTest, TablesOfEveryClassAnswerTheSame) {
    quellon::Ref<NamedTable> named = quellon::make<NamedTable>();
    named->keys = {"bt", "BT#2", "other"};
    // The library's table goes in as early, the by-name one as late.
    const quellon::Variant late = named, early = tableOf({{"bt#1", "v1"}, {"x", "v2"}});
    // The second round reads the first class again after the other one, so anything remembered
    // about a class from an earlier read would show up as a wrong answer.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(tableCount(early), 2);
        EXPECT_EQ(tableCount(late), 3);
        // The library's table finds "x" under "X"; the by-name table below echoes whatever key it
        // gets.
        EXPECT_EQ(tableValue(early, "X").toText(), "v2");
        EXPECT_EQ(tableValue(late, "x").toText(), "named:x");
        EXPECT_TRUE(tableValue(early, "missing").isEmpty());
        EXPECT_EQ(collectFieldKeys("bt", early), (std::vector<PostedKey>{{"bt#1", "1"}}));
        EXPECT_EQ(collectFieldKeys("bt", late), (std::vector<PostedKey>{{"bt", ""}, {"BT#2", "2"}}));
    }
}

// A message of another class, reached only by name.
class NamedMessage final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<NamedMessage>("Test.NamedMessage", "{5B1E0D2A-6C3F-4E8B-9A71-2D4C6E8F0A22}")
                .get("id", 1, &NamedMessage::id)
                .get("data", 2, &NamedMessage::data);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    // The same id that Harness::post sends, so a component treats this message as a post.
    int32_t id() const { return 40; }
    quellon::Variant data() const { return request; }
    quellon::Variant request;
};

// Messages of this process are read early-bound, others by name, in any order.
TEST_F(HelpersTest, MessagesOfEveryClassAreRead) {
    Harness h;
    auto& bt = h.create("QApComp.CButton", "bt", {{"messageReceiver", "r"}});
    quellon::Ref<FakeRequest> request = quellon::make<FakeRequest>();
    request->fields = tableOf({{"bt#2", "x"}});
    quellon::Ref<NamedMessage> named = quellon::make<NamedMessage>();
    named->request = request;
    for (int round = 0; round < 2; ++round) {
        // Emptied so that each round is compared with its own two clicks.
        h.session->sent.clear();
        // The bare field "bt" gives a click without data, and the by-name message with "bt#2"
        // gives one with "2". Both have to arrive in each round, in that order.
        h.post(bt, {{"bt", "x"}});
        bt.call("processMessage", {quellon::Variant(named)});
        EXPECT_EQ(h.session->sent, (std::vector<Sent>{{100, "r", 0, "<empty>"}, {100, "r", 0, "2"}}));
    }
}

TEST_F(HelpersTest, FindImageClick) {
    // A click on an image arrives as two fields, one ending in ".x" and one in ".y". The first of
    // them in the table is the answer, with the letter case ignored. Only the last ".x" or ".y" is
    // cut off, so "IMG#1.2.y" has the index "1.2". "img2.x" belongs to another component, and
    // "img#3" without a coordinate is no image click.
    struct Case {
        Fields posted;
        PostedKey expected;
    } cases[] = {
        {{{"other", "1"}, {"img.x", "3"}, {"img.y", "4"}}, {"img.x", ""}},
        {{{"img#3.X", "3"}, {"img#3.Y", "4"}}, {"img#3.X", "3"}},
        {{{"IMG#1.2.y", "3"}}, {"IMG#1.2.y", "1.2"}},
        {{{"img2.x", "3"}, {"img", "1"}}, {"img", ""}},  // no click: the bare name
        {{{"img#3", "1"}}, {"img", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(findImageClick("img", tableOf(c.posted)), c.expected);
}

// A tag's name answers as the comparison without regard to case does, also
// where a letter beyond ASCII stands for an ASCII one of another length.
TEST_F(HelpersTest, TagNamesAnswerAsTheComparisonWithoutCase) {
    const struct {
        const char* tag;
        const char* name;
        bool is;
    } cases[] = {
        {"tr", "tr", true},           {"TR", "tr", true},         {"tR", "tr", true},
        {"Component", "tr", false},   {"t", "tr", false},         {"trr", "tr", false},
        {"", "tr", false},            {"", "", true},             {"value", "value", true},
        {"VALUE", "value", true},     {"values", "value", false}, {"header", "value", false},
        {"\xEF\xBC\xB4\xEF\xBC\xB2", "tr", false},  // full-width letters: eight bytes at most, still unequal
        {"\xE2\x84\xAA", "k", true},  // the Kelvin sign: three bytes for one
        {"\xC4\xB0", "i", true},  // a capital I with a dot above: two bytes for one
        {"Wee\xE2\x84\xAA", "week", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tagIs(c.tag, c.name), c.is) << c.tag << " / " << c.name;
        // The result is also held against iequals, so a shortcut by byte length would be caught:
        // the Kelvin sign takes three bytes and still equals the one-byte "k".
        EXPECT_EQ(tagIs(c.tag, c.name), quellon::text::iequals(c.tag, c.name)) << c.tag << " / " << c.name;
    }
}

TEST_F(HelpersTest, TrailingNumberAndIntegers) {
    // The number after the last dot counts, or the whole text when there is no dot: "1.12" gives
    // 12 and "4" gives 4. Anything that does not parse there, including nothing at all as in "2.",
    // gives 0.
    EXPECT_EQ(trailingNumber("1.12"), 12);
    EXPECT_EQ(trailingNumber("4"), 4);
    EXPECT_EQ(trailingNumber("1.3"), 3);
    EXPECT_EQ(trailingNumber(""), 0);
    EXPECT_EQ(trailingNumber("a.b"), 0);
    EXPECT_EQ(trailingNumber("2."), 0);
    EXPECT_EQ(trailingNumber("1.007"), 7);
    EXPECT_EQ(trailingNumber("3.-2"), -2);
    // Both ends of the 32-bit range must parse. The lowest value is written as a subtraction
    // because 2147483648 alone does not fit a 32-bit int.
    const std::pair<const char*, int32_t> numbers[] = {
        {"-12", -12},           {"+7", 7},           {"0", 0},         {"007", 7},
        {"999999999", 999999999}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}, {"+0012", 12},
    };
    for (const auto& [text, value] : numbers) EXPECT_EQ(parseInteger(text), value) << text;
    // No blanks are trimmed and no leading digits are salvaged. One past the top of the range,
    // 2147483648, gives no value and is not clipped.
    for (const char* bad : {"", "abc", "1x", " 1", "1 ", "+-1", "99999999999", "2147483648", "1.5", "12345678a", "-", "+"})
        EXPECT_EQ(parseInteger(bad), std::nullopt) << bad;
}

TEST_F(HelpersTest, AccessLevelFormats) {
    // Groups are split by "|", and each lists its levels by "," before the first ":", so "1:a:b"
    // gives "a:b" for level 1. When two groups name the level, the later one wins. Without a match
    // the answer is "full". Empty groups do no harm, but "bad" turns the answer into "full" even
    // though an earlier group names level 1.
    const struct {
        const char* format;
        int32_t level;
        const char* value;
    } cases[] = {
        {"1,2:none|3:#,##0.00", 2, "none"}, {"1,2:none|3:#,##0.00", 3, "#,##0.00"}, {"1,2:none|3:#,##0.00", 5, "full"},
        {"1:a|bad|2:b", 1, "full"},  // a group without ":" ends the scan
        {"1:a|1:b", 1, "b"},         {"1:a:b", 1, "a:b"},
        {" 2:x", 2, "full"},          // the level token keeps its blank
        {"", 9999, "full"},           {"||1:a||", 1, "a"},
        {"-1,0:low", -1, "low"},
    };
    for (const auto& c : cases) EXPECT_EQ(accessLevelValue(c.format, c.level), c.value) << c.format << " @ " << c.level;
}

TEST_F(HelpersTest, VariantToText) {
    // Null and Empty both become an empty text, so callers need not tell them apart.
    EXPECT_EQ(variantToText(quellon::Variant::null()), "");
    EXPECT_EQ(variantToText(quellon::Variant()), "");
    EXPECT_EQ(variantToText(quellon::Variant(int32_t(10000))), "10000");
    EXPECT_EQ(variantToText(quellon::Variant("A,B")), "A,B");
}

TEST_F(HelpersTest, StringUnitOfTheLocalizer) {
    EXPECT_EQ(posText("text:", "xTEXT:state"), 2u);
    // "Ž" takes two bytes, so a count of bytes would give 8.
    EXPECT_EQ(posText("DATE", "ŽTIME date"), 7u);  // characters, not bytes
    EXPECT_EQ(posText("x", "abc"), 0u);
    // The tab at the end survives, and so does the one in front on the next line, since only the
    // space character is trimmed.
    EXPECT_EQ(trimLeftSpaces("  a b \t"), "a b \t");
    EXPECT_EQ(trimRightSpaces("\t a b  "), "\t a b");
}

// The tag parameters every component converts the same way, seen through the panel and the edit.
TEST_F(HelpersTest, TagParametersTakeTheirDefaults) {
    Harness h;
    // Only "false", in any case, hides the component; "no" leaves it visible. An access level that
    // is empty or not a number becomes -1. A repeat count that is not a number becomes 0, and
    // "2.6" is rounded to 3.
    struct Case {
        Fields params;
        bool visible;
        int32_t level;
        int32_t repeatCount;
    } cases[] = {
        {{}, true, -1, 0},
        {{{"visible", "FALSE"}, {"visibleAccessLevel", "3"}, {"repeatCount", "2"}}, false, 3, 2},
        {{{"visible", "no"}, {"visibleAccessLevel", "abc"}, {"repeatCount", "x"}}, true, -1, 0},
        {{{"visibleAccessLevel", ""}, {"repeatCount", "2.6"}}, true, -1, 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        quellon::Object& p = h.create("QApComp.CPanel", "p" + std::to_string(++n) + ".t", c.params);
        EXPECT_EQ(p.get("visible").toBool(), c.visible);
        EXPECT_EQ(p.get("visibleAccessLevel").toI4(), c.level);
        EXPECT_EQ(p.get("repeatCount").toI4(), c.repeatCount);
    }
    // A size that is not a number falls back to 20. These two flags work the other way round from
    // visible: "TRUE" switches one on, while "yes" counts as false.
    quellon::Object& ed = h.create("QApComp.CEdit", "ed", {{"size", "abc"}, {"readonly", "TRUE"}, {"password", "yes"}});
    EXPECT_EQ(ed.get("size").toI4(), 20);
    EXPECT_TRUE(ed.get("readonly").toBool());
    EXPECT_FALSE(ed.get("password").toBool());
}

TEST_F(HelpersTest, AccessLevelLimitsVisibility) {
    Harness h;
    // The level "abc" becomes -1, the lowest level that may still see the component: a user at -1
    // sees it, one at -2 does not.
    quellon::Object& ed = h.create("QApComp.CEdit", "ed", {{"user", "user"}, {"visibleAccessLevel", "abc"}});
    auto user = h.addUser(-1);
    // Links the user, so addUser has to come first. Afterwards the level is read anew at each
    // query, which is why the change below works without another message.
    h.send(ed, 30);
    EXPECT_TRUE(ed.get("visible").toBool());
    user->level = -2;
    EXPECT_FALSE(ed.get("visible").toBool());
    EXPECT_EQ(h.render(ed), "");
}

// A class that takes the drawing of repeats from the base, as tables take onHTMLTag.
class RepeatsAlike final : public TComponent {
public:
    RepeatsAlike() : TComponent("RepeatsAlike") {}
    static const quellon::ClassInfo& staticClassInfo() {
        using T = RepeatsAlike;
        // getResponseRepeat is not overridden here, so its table entry is wrapped in inherited<T>.
        // Called plainly, the base's version and the table entry could keep leading to each other.
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<T>("Test.RepeatsAlike", "{6C0E2B71-94D3-4F5A-8E1B-2D7A9C4F0B36}", "T")
                .outMethod("getResponse", 1, &T::getResponse)
                .outMethod("getResponseRepeat", 2, inherited<T>(&T::getResponseRepeat));
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    // Does nothing, so message 80 would not release this component; dropLinks does that job
    // instead.
    void processMessage(const quellon::Variant&) override {}
    std::string getResponse() override { return "alike"; }
    void dropLinks() { releaseLinks(); }
};

TEST_F(HelpersTest, ARepeatTakenFromTheBaseFailsEitherWayInsteadOfCallingItself) {
    quellon::Ref<RepeatsAlike> c = quellon::make<RepeatsAlike>();
    IComponentDrawing& drawing = *c;
    // Once through the drawing face and once by name, because the two calls take different routes
    // to the same base method.
    EXPECT_THROW(drawing.getResponseRepeat("1"), quellon::AutomationError);
    EXPECT_THROW(c->call("getResponseRepeat", {"1"}), quellon::AutomationError);
    EXPECT_EQ(drawing.getResponse(), "alike");
    c->dropLinks();
}

TEST_F(HelpersTest, ReleaseDropsEveryReference) {
    registerComponentClasses();
    quellon::Ref<FakeSession> session = quellon::make<FakeSession>();
    quellon::Variant globals = tableOf({});
    quellon::objectOf(globals).call("add", {"session", session});
    // Taken after the globals table got the session, so the baseline already includes that
    // reference and the local one.
    int32_t sessionRefs = session->refCount();
    quellon::Ref<quellon::Object> ed = quellon::createObject("QApComp.CEdit");
    session->components["ed"] = ed;
    // Naming itself as receiver and as user gives the component two links to itself, the kind of
    // cycle that counting references alone cannot free.
    ed->call("init", {globals, "ed", tableOf({{"messageReceiver", "ed"}, {"user", "ed"}})});
    auto message = [](int32_t id) {
        quellon::Ref<quellon::Object> m = quellon::createObject("QApLib.QApMessage");
        m->call("init", {id, quellon::Variant(), "", 0, quellon::Variant()});
        return m;
    };
    // Message 30 looks up the named components, so the edit must already be listed in the session.
    ed->call("processMessage", {message(30)});
    // Removes the session's own reference to the edit, which would otherwise add one to the counts
    // below.
    session->components.clear();
    EXPECT_GT(session->refCount(), sessionRefs);
    EXPECT_EQ(ed->refCount(), 4);  // ours, its own, and its links to itself as receiver and user
    ed->call("processMessage", {message(80)});
    // Only the local reference is left, and the session is back at its baseline, so both can be
    // freed normally.
    EXPECT_EQ(ed->refCount(), 1);
    EXPECT_EQ(session->refCount(), sessionRefs);
}

}  // namespace
