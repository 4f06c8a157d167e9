// Building the shared tree from the templates.
#include "runtime/apptree/tests/apptree_fakes.h"

using quellon::SafeArray;
using quellon::Variant;

namespace {

std::string field(const Variant& tagInits, int32_t row, const char* column) {
    return quellon::objectOf(tagInits).call("getFieldByIndex", {row, column}).toText();
}

std::string param(const Variant& table, const char* key) {
    return quellon::objectOf(table).call("getValueByKey", {key}).toText();
}

}  // namespace

// The part of a name after the dot is the template to load. panel1.ptpl opens ptpl before the next
// tag of main is read, so the IDs run main.main 0, panel1.ptpl 1, edit1 2 and z 3.
TEST_F(AppTreeTest, TreeIsRecordedDepthFirstAndCreatesNoComponent) {
    templates->templates["main"] = "<#Component name=panel1.ptpl class=Test.Comp><#Title text=x><#Component name=z class=Test.Comp>";
    templates->templates["ptpl"] = "<#Component name=edit1 class=QApComp.CEdit caption=\"a b\">";
    start();
    EXPECT_TRUE(callLog.empty()) << "building must not create components";

    Variant pattern = manager->getCompTablePattern();
    const SafeArray& p = pattern.array();
    // Upper bounds, not counts: 3 and 4 mean four rows of five columns.
    ASSERT_EQ(p.ubound(1), 3);
    ASSERT_EQ(p.ubound(2), 4);
    std::vector<std::pair<std::string, std::string>> rows;
    for (int32_t i = 0; i <= 3; ++i) rows.emplace_back(p.at(i, 0).toText(), p.at(i, 1).toText());
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{
                        {"QApComp.CPanel", "main.main"}, {"Test.Comp", "panel1.ptpl"}, {"QApComp.CEdit", "edit1"}, {"Test.Comp", "z"}}));

    EXPECT_EQ(param(p.at(0, 2), "name"), "main.main");
    EXPECT_EQ(param(p.at(0, 2), "class"), "QApComp.CPanel");
    EXPECT_EQ(param(p.at(2, 2), "caption"), "a b");

    // Only the tags that are not Component tags are recorded, in template order.
    ASSERT_TRUE(p.at(0, 3).isObject());
    // main holds three tags, two of them Component tags, which leaves only Title.
    EXPECT_EQ(quellon::objectOf(p.at(0, 3)).call("count").toI4(), 1);
    EXPECT_EQ(field(p.at(0, 3), 0, "index"), "0");
    EXPECT_EQ(field(p.at(0, 3), 0, "tagString"), "Title");
    EXPECT_EQ(param(quellon::objectOf(p.at(0, 3)).call("getFieldByIndex", {0, "tagParams"}), "text"), "x");
    EXPECT_TRUE(p.at(1, 3).isEmpty()) << "a template of Component tags only records nothing";
    for (int32_t i = 0; i <= 3; ++i) EXPECT_TRUE(p.at(i, 4).isEmpty());

    // Every caller gets tables of its own.
    Variant again = manager->getCompTablePattern();
    // Both row tables are compared by object identity, because equal contents alone would not show
    // that they are separate copies.
    EXPECT_NE(again.array().at(2, 2).object().get(), p.at(2, 2).object().get());
    EXPECT_NE(again.array().at(0, 3).object().get(), p.at(0, 3).object().get());
    // Writes to the first caller's table; the second caller's copy and the shared row must both
    // still read "a b".
    quellon::objectOf(p.at(2, 2)).call("add", {"caption", "changed"});
    EXPECT_EQ(param(again.array().at(2, 2), "caption"), "a b");
    // The rows sessions share are the masters, which no copy changes.
    Variant shared = manager->sharedCompTablePattern();
    EXPECT_NE(shared.array().at(2, 2).object().get(), p.at(2, 2).object().get());
    EXPECT_EQ(param(shared.array().at(2, 2), "caption"), "a b");
}

// The root is 0 and a, b and c are 1 to 3. With the switch off all four IDs are listed; with it
// on, only the root and b remain, because b's own tag says FALSE. The lower-case key and the
// upper-case values show that case does not matter.
TEST_F(AppTreeTest, NotBelatedIDsFollowTheSwitchAndTheTagAttribute) {
    struct Case {
        std::vector<std::string> initValues;
        std::vector<int32_t> ids;
    };
    const std::vector<Case> cases = {
        {{}, {0, 1, 2, 3}},
        {{"BelatedInstancing=true"}, {0, 2}},
        {{"belatedinstancing=TRUE"}, {0, 2}},
        {{"BelatedInstancing=1"}, {0, 1, 2, 3}},  // only "true" counts for the tree
    };
    templates->templates["main"] =
        "<#Component name=a class=Test.Comp><#Component name=b class=Test.Comp BelatedInstancing=FALSE>"
        "<#Component name=c class=Test.Comp BelatedInstancing=true>";
    for (const Case& c : cases) {
        // A new manager for each case keeps the init values of one case out of the next.
        manager = quellon::make<TAppTreeManager>();
        start(c.initValues);
        EXPECT_EQ(idsOf(manager->getNotBelatedInstancingIDs()), c.ids) << (c.initValues.empty() ? "" : c.initValues[0]);
    }
}

// Depth first, the root is 0, a.ta 1, shared.st 2, b.tb 3 and twice 4. The second shared.st reuses
// ID 2 because both tags ask for a single instance, so five components remain for six tags and the
// root.
TEST_F(AppTreeTest, SingleInstancesAndRepeatedTagsShareOneID) {
    templates->templates["main"] =
        "<#Component name=a.ta class=Test.Comp><#Component name=b.tb class=Test.Comp>"
        "<#Component name=twice class=Test.Comp><#Component name=twice class=Test.Comp>";
    templates->templates["ta"] = "<#Component name=shared.st class=Test.Comp instance=single>";
    templates->templates["tb"] = "<#Component name=shared.st class=Test.Comp instance=SINGLE>";
    templates->templates["st"] = "<#Label>";
    start();
    const TAppTree& tree = *manager->tree();
    ASSERT_EQ(tree.size(), 5u);
    int32_t shared = manager->getComponentID("main/a/shared.st");
    EXPECT_EQ(manager->getComponentID("main/b/shared.st"), shared);
    // The component met first under a.ta keeps that parent, although b.tb leads to it too.
    EXPECT_EQ(tree.view(shared).parent, manager->getComponentID("a.ta"));
    Variant pattern = manager->getCompTablePattern();
    // Recording st again for the second tag would give two Label rows.
    EXPECT_EQ(quellon::objectOf(pattern.array().at(shared, 3)).call("count").toI4(), 1) << "its template is recorded once";

    int32_t twice = manager->getComponentID("twice");
    // The children list has an entry for each tag, so a repeated tag in one template appears twice
    // with the same ID, here {1, 3, 4, 4}.
    EXPECT_EQ(tree.view(0).children, (std::vector<int32_t>{1, 3, twice, twice}));
}

// panel1.main would load main inside main, and deep.MAIN would do so two levels down; the
// differing case does not hide the repetition.
TEST_F(AppTreeTest, RecurrentTemplatesAreCut) {
    templates->templates["main"] = "<#Component name=panel1.main class=Test.Comp><#Component name=panel2.ptpl class=Test.Comp>";
    templates->templates["ptpl"] = "<#Component name=deep.MAIN class=Test.Comp>";
    start();
    EXPECT_EQ(log->count("3|TQLApSession2.onHTMLTagCreate|Error! Recurrent use of template! Component \"panel1.main\", placed "
                         "in component's \"main.main\" template uses template used by some component called previously."),
              1u);
    EXPECT_EQ(log->count("Component \"deep.MAIN\", placed in component's \"panel2.ptpl\""), 1u);
    // Components that were cut take no ID: only the root and panel2.ptpl are left, and panel2.ptpl
    // gets 1 although its tag comes second.
    EXPECT_EQ(manager->tree()->size(), 2u);
    EXPECT_EQ(manager->getComponentID("panel2.ptpl"), 1);
}

// A template that cannot be had is logged at level 3, an empty one at level 2. Neither stops the
// build, and both components keep their place beside the root, hence three.
TEST_F(AppTreeTest, MissingAndEmptyTemplatesAreLoggedAndLeaveNoChildren) {
    templates->templates["main"] = "<#Component name=x.none class=Test.Comp><#Component name=y.blank class=Test.Comp>";
    templates->templates["blank"] = "";
    start();
    EXPECT_EQ(log->count("3|TQLApSession2.loadComponent|Cannot get template (TemplateName: none)"), 1u);
    EXPECT_EQ(log->count("2|TQLApSession2.loadComponent|Empty template (TemplateName: blank)"), 1u);
    EXPECT_EQ(manager->tree()->size(), 3u);
}

// Cuts each line at its last bar, leaving level and source, because the measured times differ from
// run to run. Comparing whole vectors also fixes the order of the stopwatches.
TEST_F(AppTreeTest, BuildLogsItsFourStopwatches) {
    templates->templates["main"] = "<#Component name=a class=Test.Comp>";
    start();
    std::vector<std::string> watches;
    for (const std::string& l : log->lines())
        if (l.find("Process time: ") != std::string::npos) watches.push_back(l.substr(0, l.rfind('|')));
    EXPECT_EQ(watches, (std::vector<std::string>{"1|Session.LoadComponents [TWatch.stopWatch]", "1|Session.Creating of CompView",
                                                 "1|Session.LoadComponents watch-rest [TWatch.stopWatch]", "1|Global Watch"}));
    // The searched part includes level and source, so a time such as 10 ms would not match by its
    // ending.
    EXPECT_EQ(log->count("1|Global Watch|Process time: 0 ms."), 1u);
}
