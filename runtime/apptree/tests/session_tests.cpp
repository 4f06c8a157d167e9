// What sessions ask of the shared tree: lookups, recipients, focus, rendering
// and the architecture table, each with the session's own table and focus.
#include <type_traits>

#include "platform/automation/factory.h"
#include "runtime/apptree/session_access.h"
#include "runtime/apptree/tests/apptree_fakes.h"

using quellon::Variant;

// A session's access lends the faces of the links it holds for one call: a
// copy or a move would keep faces that its source lets go.
static_assert(!std::is_copy_constructible_v<SessionAccess> && !std::is_move_constructible_v<SessionAccess> &&
              !std::is_move_assignable_v<SessionAccess>);

namespace {

// main.main 0 ─┬ panel1.ptpl 1 ── edit1 2
//              └ f.ft 3 (focused) ─┬ one 4
//                                  └ two.tt 5 (invisible) ─┬ deep 6
//                                                          └ edit1 7
class SessionTreeTest : public AppTreeTest {
protected:
    // Only the templates are set here; each test calls start itself. Ids are given depth first, so
    // edit1 below panel1 gets 2 before f gets 3. The name edit1 stands in two templates on
    // purpose, to test names that are not unique.
    void SetUp() override {
        AppTreeTest::SetUp();
        templates->templates["main"] =
            "<#Component name=panel1.ptpl class=Test.Comp><#Component name=f.ft class=Test.Comp behavior=focused>";
        templates->templates["ptpl"] = "<#Component name=edit1 class=Test.Comp>";
        templates->templates["ft"] = "<#Component name=one class=Test.Comp><#Component name=two.tt class=Test.Comp visible=false>";
        templates->templates["tt"] = "<#Component name=deep class=Test.Comp><#Component name=edit1 class=Test.Comp>";
    }
};

// Copies a table of ids into a sorted map, so that a test compares its content and not the order
// of its entries.
std::map<std::string, int32_t> entriesOf(const Variant& table) {
    std::map<std::string, int32_t> out;
    quellon::Object& t = quellon::objectOf(table);
    for (int32_t i = 0; i < t.call("count").toI4(); ++i)
        out[t.call("getKeyByIndex", {i}).toText()] = t.call("getValueByIndex", {i}).toI4();
    return out;
}

}  // namespace

// A bare name must be the full one, so "panel1" fails where "panel1.ptpl" succeeds. Within a path
// a segment may leave out the template part, but each level has to be named: "main/f/deep" skips
// two and finds nothing.
TEST_F(SessionTreeTest, NamesAndPathsFindComponents) {
    start();
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"main.main", 0},        {"MAIN.MAIN", 0}, {"panel1.ptpl", 1},      {"main/panel1/edit1", 2},
        {"main/panel1.ptpl", 1}, {"main/f/one", 4}, {"main/f/two/edit1", 7}, {"panel1", -1},
        {"nobody", -1},          {"main/f/deep", -1},
        // Paths read segment by segment: case, empty segments and more segments than the tree is deep.
        {"MAIN/F/TWO/EDIT1", 7}, {"main//edit1", -1}, {"main/panel1/", -1}, {"/main/panel1/edit1", -1}, {"", -1},
        {[] {
             // Builds a path of 41 segments, far more than the tree has levels. It must end in -1
             // like any other miss.
             std::string deep;
             for (int i = 0; i < 40; ++i) deep += "main/";
             return deep + "edit1";
         }(),
         -1},
    };
    for (const auto& [name, id] : cases) EXPECT_EQ(manager->getComponentID(name), id) << name;
    // The misses above write nothing to the log. This has to be checked before the lookups that
    // follow, because those do log.
    EXPECT_EQ(log->lines().size(), 4u) << "only the build's stopwatch lines";

    // Two components are called edit1. The lookup answers with the first, id 2, and logs that the
    // name is not unique.
    EXPECT_EQ(manager->getComponentID("edit1"), 2);
    EXPECT_EQ(log->count("2|TAppTree.getComponentHandle|Name and path of requested component must be unique. [Component name: edit1]"), 1u);

    // The root and an unknown name both give -1, but only the unknown name is logged. The check
    // for zero lines must therefore stand before the lookup of "nobody".
    EXPECT_EQ(manager->getParentComponentID("main.main"), -1);
    // The full path picks the edit1 with id 7, whose parent is two.tt, id 5, so no line about a
    // name that is not unique is due.
    EXPECT_EQ(manager->getParentComponentID("main/f/two/edit1"), 5);
    EXPECT_EQ(log->count("TAppTree.getParentComponentHandle"), 0u);
    EXPECT_EQ(manager->getParentComponentID("nobody"), -1);
    EXPECT_EQ(log->count("2|TAppTree.getParentComponentHandle.2|Cannot find component with specified name. [Component name: nobody]"), 1u);

    // Only direct children are listed: deep and edit1 below two.tt are missing. The keys are full
    // names, with the template part.
    EXPECT_EQ(entriesOf(manager->getChildComponentIDs("f.ft")), (std::map<std::string, int32_t>{{"one", 4}, {"two.tt", 5}}));
    // A parent name that is not unique gives a table without entries, although getComponentID
    // would settle for the first match. An unknown parent gives an empty value and no table, so
    // callers have to tell the two apart.
    EXPECT_EQ(entriesOf(manager->getChildComponentIDs("edit1")), (std::map<std::string, int32_t>{}));
    EXPECT_EQ(log->count("2|TAppTree.getChildComponentHandles.1|Name and path of parent component must be unique. [Component name: edit1]"), 1u);
    EXPECT_TRUE(manager->getChildComponentIDs("nobody").isEmpty());
    EXPECT_EQ(log->count("2|TAppTree.getChildComponentHandles.2|Cannot find component with specified name. [Component name: nobody]"), 1u);
}

// Flags of 0 or less address the receiver alone. 1 adds everything below it, 2 keeps only visible
// components, and 4 follows the focus. A negative number is not read bit by bit: -3 has the lowest
// bit set and would otherwise reach edit1 as well. A receiver name that occurs twice addresses
// both components, unlike a lookup by name.
TEST_F(SessionTreeTest, FlagsChooseTheRecipients) {
    start();
    struct Case {
        std::string receiver;
        int32_t flags;
        std::vector<int32_t> ids;
    };
    const std::vector<Case> cases = {
        {"panel1.ptpl", 0, {1}},
        {"panel1.ptpl", -3, {1}},
        {"panel1.ptpl", 1, {1, 2}},
        {"main.main", 1, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"edit1", 0, {2, 7}},
        {"f.ft", 2, {3, 4, 6, 7}},  // two.tt is invisible, but the message still goes below it
        {"f.ft", 4, {3}},           // a focused container without focus keeps it for itself
        {"nobody", 1, {}},
    };
    for (const Case& c : cases) {
        // Each way of asking gets a fresh session, because a question about visibility creates
        // components. Comparing the two created lists shows that both ways have the same side
        // effects and not just the same answer.
        Session s = session();
        EXPECT_EQ(recipients(s, c.receiver, c.flags), c.ids) << c.receiver << " flags " << c.flags;
        Session asked = session();
        EXPECT_EQ(earlyRecipients(asked, c.receiver, c.flags), c.ids) << "early-bound: " << c.receiver << " flags " << c.flags;
        EXPECT_EQ(asked.table->created, s.table->created) << c.receiver << " flags " << c.flags;
    }
    // Asking for visibility creates what the session did not have yet.
    Session s = session();
    recipients(s, "f.ft", 2);
    // The root comes first, then the receiver and what lies below it, in tree order. The branch of
    // panel1, ids 1 and 2, is not asked and so not created.
    EXPECT_EQ(s.table->created, (std::vector<int32_t>{0, 3, 4, 5, 6, 7}));
    Session quiet = session();
    recipients(quiet, "main.main", 1);
    EXPECT_EQ(quiet.table->created, (std::vector<int32_t>{0})) << "without a visibility question nothing is created";
}

// Two sessions share one tree, and a focus set in the first must not show in the second.
TEST_F(SessionTreeTest, FocusIsTheSessionsOwn) {
    start();
    Session s = session(), other = session();
    manager->setComponentFocus("main/f/two/deep", *s.data, *s.table);
    // Every container on the way records its child: the root 3, f 5 and two.tt 6. The same
    // components are created from the root downwards, and all but the root are created with init
    // messages.
    EXPECT_EQ(s.data->focus, (std::map<int32_t, int32_t>{{0, 3}, {3, 5}, {5, 6}}));
    EXPECT_EQ(s.table->created, (std::vector<int32_t>{0, 3, 5, 6}));
    EXPECT_EQ(s.table->withInitMessages, (std::vector<bool>{false, true, true, true}));
    EXPECT_EQ(manager->getFocusedComponentID("f.ft", *s.data), 5);
    // two.tt is invisible but no focused container: its children hear the message.
    EXPECT_EQ(recipients(s, "f.ft", 4), (std::vector<int32_t>{3, 6, 7}));
    EXPECT_EQ(earlyRecipients(s, "f.ft", 4), (std::vector<int32_t>{3, 6, 7}));

    // The other session has no focus yet, so the lookup gives -1 and f keeps the message for
    // itself, on the same tree that has just reached 6 and 7.
    EXPECT_EQ(manager->getFocusedComponentID("f.ft", *other.data), -1);
    EXPECT_EQ(recipients(other, "f.ft", 4), (std::vector<int32_t>{3}));

    // Unlike an ordinary message, SET_FOCUS needs exactly one receiver. With two matches or none
    // the focus stays as it was, here empty, and an error is logged.
    manager->setComponentFocus("edit1", *other.data, *other.table);
    manager->setComponentFocus("nobody", *other.data, *other.table);
    EXPECT_TRUE(other.data->focus.empty());
    EXPECT_EQ(log->count("3|TAppTree.processMessages|Receiver of message SET_FOCUS must be unique. [SET_FOCUS.Receiver: edit1]"), 1u);
    EXPECT_EQ(log->count("3|TAppTree.processMessages|Cannot find the receiver of message SET_FOCUS. [SET_FOCUS.Receiver: nobody]"), 1u);

    // The key 3 is f.ft, and the tree's ids end at 7, so 99 points at nothing.
    other.data->focus[3] = 99;  // a focus that names no component counts as none
    EXPECT_EQ(manager->getFocusedComponentID("f.ft", *other.data), -1);
}

// One component that cannot tell its visibility costs the whole list, not just its own place: p
// and ok are visible and still get nothing.
TEST_F(AppTreeTest, AFailingVisibleLeavesTheMessageWithoutRecipients) {
    templates->templates["main"] = "<#Component name=p.pt class=Test.Comp>";
    templates->templates["pt"] = "<#Component name=ok class=Test.Comp><#Component name=broken class=Test.Comp failVisible=true>";
    start();
    Session s = session();
    EXPECT_TRUE(recipients(s, "main.main", 2, 60).empty());
    EXPECT_EQ(log->count("3|TAppTree.processMessages|Cannot create the MsgRecipientsList. [QApMessage ID:60; Step: 3; Error "
                         "message: Component Test.Comp has not implemented correctly method \"processMessage(message as "
                         "QApLib.QApMessage)\" or attribute \"visible as Boolean\"! [Error message: visible broke]]"),
              1u);
    // Flag 1 alone does not ask for visibility, so the broken component does no harm and all four
    // ids come back.
    EXPECT_EQ(recipients(s, "main.main", 1), (std::vector<int32_t>{0, 1, 2, 3}));
    // Asked early-bound, the line names the id the caller gave.
    EXPECT_TRUE(earlyRecipients(s, "main.main", 2, 61).empty());
    EXPECT_EQ(log->count("3|TAppTree.processMessages|Cannot create the MsgRecipientsList. [QApMessage ID:61; Step: 3; Error "
                         "message: Component Test.Comp has not implemented correctly method \"processMessage(message as "
                         "QApLib.QApMessage)\" or attribute \"visible as Boolean\"! [Error message: visible broke]]"),
              1u);
}

// Each pass of r draws its template once, and the cell inside repeats twice per pass, which gives
// the indexes 1.1, 1.2, 2.1 and 2.2. The component norep fails on its repeat count and is drawn
// once, without an index.
TEST_F(AppTreeTest, RenderingRepeatsFocusAndVisibility) {
    templates->templates["main"] =
        "<html><#Component name=r.rt class=Test.Comp repeatCount=2>|<#Component name=f.ft class=Test.Comp behavior=focused>|"
        "<#Component name=norep class=Test.Comp failRepeat=true repeatCount=1><#Title>";
    // The component gone is invisible, so neither it nor its template appears on the page.
    templates->templates["rt"] = "(<#Component name=cell class=Test.Comp repeatCount=2><#Component name=gone.gt class=Test.Comp visible=false>)";
    templates->templates["gt"] = "<#Component name=hidden class=Test.Comp>";
    templates->templates["ft"] = "<#Component name=one class=Test.Comp><#Component name=two class=Test.Comp>";
    start();
    Session s = session();
    // The text passed in is put before the page. Nothing stands between the two bars because f is
    // a focused container and this session has set no focus.
    EXPECT_EQ(manager->getResponse("<head>", *s.data, *s.table),
              "<head><html>({cell#1.1}{cell#1.2})({cell#2.1}{cell#2.2})||{norep}<Title/>");
    int32_t gone = manager->getComponentID("gone.gt");
    // Having no repeat count of its own, gone takes the index of the row around it. After the last
    // pass that is "2".
    EXPECT_EQ(quellon::objectOf(s.table->getComponent(gone)).get("repeatIndex"), Variant("2"))
        << "an invisible component with a template still takes its repeat index";

    // Now the place between the bars shows two, and one stays out.
    manager->setComponentFocus("main/f/two", *s.data, *s.table);
    EXPECT_EQ(manager->getResponse("", *s.data, *s.table), "<html>({cell#1.1}{cell#1.2})({cell#2.1}{cell#2.2})|{two}|{norep}<Title/>");
    // The component hidden lies below the invisible gone, and one lacks the focus. Rendering must
    // not even create them, as that would run components the page does not need.
    for (const char* never : {"hidden", "one"})
        EXPECT_FALSE(s.table->componentExists(manager->getComponentID(never))) << never << " stands only where nothing renders";
    // Neither the failed repeat count nor the invisible component counts as an error of the page.
    EXPECT_EQ(log->count("|TQLApSession2."), 0u);
}

// A page draws the components its session holds at that page: what the
// session made anew in between is drawn, not what an earlier page met.
TEST_F(AppTreeTest, EachPageDrawsTheComponentsOfItsTime) {
    templates->templates["main"] = "<html><#Component name=r.rt class=Test.Comp repeatCount=2>";
    templates->templates["rt"] = "(<#Component name=cell class=Test.Comp repeatCount=2>)";
    start();
    Session s = session();
    const std::string page = "<html>({cell#1.1}{cell#1.2})({cell#2.1}{cell#2.2})";
    EXPECT_EQ(manager->getResponse("", *s.data, *s.table), page);
    const int32_t row = manager->getComponentID("r.rt");
    Variant first = s.table->getComponent(row);
    // The mark "x" shows whether the next page still touches this old row. Rendering it would
    // overwrite the mark with a repeat index.
    quellon::objectOf(first).put("repeatIndex", "x");
    // The session drops its components, but first keeps the old row alive. The new row therefore
    // cannot get the same address, and the comparison of the two pointers below holds.
    s.table->releaseComponents();
    const size_t made = s.table->created.size();
    EXPECT_EQ(manager->getResponse("", *s.data, *s.table), page);
    // The cell is drawn four times and the row twice, yet each is a single object that is drawn
    // again with a new index. That makes three new objects and not seven.
    EXPECT_EQ(s.table->created.size(), made + 3) << "the root, the row and the cell are made again, each once";
    Variant second = s.table->getComponent(row);
    EXPECT_NE(first.object().get(), second.object().get());
    // The second and last pass of the row leaves the index "2" behind.
    EXPECT_EQ(quellon::objectOf(second).get("repeatIndex"), Variant("2")) << "the new row is the one drawn";
    EXPECT_EQ(quellon::objectOf(first).get("repeatIndex"), Variant("x")) << "the released row is left alone";
}

// A focused owner draws its focused child where a Component tag of its
// template names it now, also when the template changes between pages.
TEST_F(AppTreeTest, AFocusedOwnerFollowsItsTemplateBetweenPages) {
    templates->templates["main"] = "[<#Component name=f.ft class=Test.Comp behavior=focused>]";
    templates->templates["ft"] = "<#Component name=one class=Test.Comp>|<#Component name=two class=Test.Comp>";
    start();
    Session s = session();
    // The focus is set once and the tree is not built again, so all pages below use the ids from
    // the start. Only the text of the template changes.
    manager->setComponentFocus("main/f/two", *s.data, *s.table);
    // A tag matches its child in any case and may name it more than once, hence {two}-{two}. When
    // no tag names the focused child, nothing is drawn for it. The last entry returns to the first
    // text, to show that such a miss is not remembered.
    const std::pair<const char*, const char*> pages[] = {
        {"<#Component name=one class=Test.Comp>|<#Component name=two class=Test.Comp>", "[|{two}]"},
        {"<#Component name=two class=Test.Comp>", "[{two}]"},
        {"<#Component name=TWO class=Test.Comp>-<#Component name=two class=Test.Comp>", "[{two}-{two}]"},
        {"<#Component name=one class=Test.Comp>", "[]"},
        {"<#Component name=one class=Test.Comp>|<#Component name=two class=Test.Comp>", "[|{two}]"},
    };
    for (const auto& [ft, expected] : pages) {
        templates->templates["ft"] = ft;
        // The second page reads the same text as the first, so it also covers what was kept from
        // the page before.
        for (int page = 1; page <= 2; ++page) EXPECT_EQ(manager->getResponse("", *s.data, *s.table), expected) << ft;
    }
}

// What a Component tag names is kept from page to page only while its
// template reads the same: a changed template draws what it names now. The
// same with a template manager that hands its texts early-bound and shared.
class TemplateManagerKindTest : public AppTreeTest, public ::testing::WithParamInterface<bool> {};

// Runs once with the by-name template manager and once with the early-bound one. The tree is built
// only at the start; afterwards each page has to match the tags of the current text to the
// components that tree already has.
TEST_P(TemplateManagerKindTest, RenderingFollowsATemplateThatChangesBetweenPages) {
    auto shared = quellon::make<SharedTemplates>();
    // The choice has to be made before start, which builds the tree from these templates. In the
    // run with false, shared is not handed over and its counter simply stays put.
    if (GetParam()) templateManager = shared;
    // A reference and not a copy: the changes below must reach the map that the chosen manager
    // reads during a page.
    std::map<std::string, std::string>& texts = GetParam() ? shared->templates : templates->templates;
    texts["main"] = "<#Component name=p.pt class=Test.Comp>";
    texts["pt"] = "<#Component name=a class=Test.Comp>|<#Component name=b class=Test.Comp>";
    start();
    Session s = session();
    // Taken after the build, which may ask by name. Only the pages must leave the counter alone.
    const int builtByName = shared->byName;
    // The second and third entries have the same text, so the third draws from what the second
    // left. The name nobody is not in the tree: its tag yields nothing, while the text on both
    // sides stays, which gives "{a}||{b}".
    const std::pair<const char*, const char*> pages[] = {
        {"<#Component name=a class=Test.Comp>|<#Component name=b class=Test.Comp>", "{a}|{b}"},
        {"<#Component name=b class=Test.Comp>|<#Component name=a class=Test.Comp>", "{b}|{a}"},
        {"<#Component name=b class=Test.Comp>|<#Component name=a class=Test.Comp>", "{b}|{a}"},
        {"<#Component name=a class=Test.Comp>|<#Component name=nobody class=Test.Comp>|<#Component name=b class=Test.Comp>",
         "{a}||{b}"},
        {"<#Component name=A class=Test.Comp>", "{a}"},
        {"<#Component name=a class=Test.Comp>|<#Component name=b class=Test.Comp>", "{a}|{b}"},
    };
    for (const auto& [pt, expected] : pages) {
        texts["pt"] = pt;
        EXPECT_EQ(manager->getResponse("", *s.data, *s.table), expected) << pt;
    }
    EXPECT_EQ(shared->byName, builtByName) << "pages ask an early-bound manager through its face only";

    // A template that cannot be had, or is empty, is logged at every page and drawn without it.
    const std::pair<const char*, const char*> missing[] = {
        {nullptr, "3|TQLApSession2.loadComponent|Cannot get template (TemplateName: pt)"},
        {"", "2|TQLApSession2.loadComponent|Empty template (TemplateName: pt)"},
    };
    for (const auto& [pt, line] : missing) {
        // A null pointer stands for a template the manager does not have, so its entry is removed.
        // An empty text is a different case with its own, milder log line.
        if (pt) texts["pt"] = pt;
        else texts.erase("pt");
        for (size_t page = 1; page <= 2; ++page) {
            // Without a usable template the component is drawn as one that has none, by its own
            // name.
            EXPECT_EQ(manager->getResponse("", *s.data, *s.table), "{p.pt}") << line;
            // The page number is also the expected count, as each page adds one line. A failure
            // remembered after the first page would leave the count at one.
            EXPECT_EQ(log->count(line), page) << line;
        }
    }
}

// Bool() supplies false and true, so every test of this suite runs with both kinds of manager.
INSTANTIATE_TEST_SUITE_P(ByNameAndEarlyBound, TemplateManagerKindTest, ::testing::Bool());

// Both components fail when asked for their visibility, but are reported differently. The one with
// a template is logged at its tag with its component name, the one without with its class. In
// either case the page goes on and draws nothing in their place, hence "[]".
TEST_F(AppTreeTest, RenderingErrorsNameTheComponent) {
    templates->templates["main"] =
        "<#Component name=bad.bt class=Test.Comp failVisible=true>[<#Component name=plain class=Test.Comp failVisible=true>]";
    templates->templates["bt"] = "inner";
    start();
    Session s = session();
    EXPECT_EQ(manager->getResponse("", *s.data, *s.table), "[]");
    EXPECT_EQ(log->count("2|TQLApSession2.onHTMLTag| [Error message: AppTree.getResponse.Exception: visible broke; Component: bad.bt]"), 1u);
    EXPECT_EQ(log->count("3|TQLApSession2.getResponse|Component Test.Comp has not correctly implemented the method \"getResponse "
                         "as String\"! [Error message: visible broke]"),
              1u);

    // The root's own failure reaches the caller.
    quellon::query<TestComponent>(s.table->getComponent(0).object())->failVisible_ = true;
    try {
        // No tag stands around the root, so nothing catches its error on the way. The next line is
        // reached only if the call did not throw.
        manager->getResponse("", *s.data, *s.table);
        ADD_FAILURE() << "no error";
    } catch (const quellon::AutomationError& e) {
        EXPECT_EQ(e.description(), "AppTree.getResponse.Exception: visible broke; Component: main.main");
    }
}

TEST_F(SessionTreeTest, ArchitectureMarksChildrenTheSessionHasNotCreated) {
    start();
    Session s = session();
    // Returns the keys of the root's children and checks the root's own key each time. EXPECT can
    // be used in a lambda that returns a value, while ASSERT could not, as it returns without one.
    auto keysBelowRoot = [&] {
        // The session's table decides which names get parentheses. The local variable has to stay,
        // since t refers to the object it holds.
        Variant table = manager->buildComponentTree(*s.table);
        quellon::Object& t = quellon::objectOf(table);
        // The root's name has no parentheses, so the session has already created it. Its children
        // are found as a further table in the value at the same index.
        EXPECT_EQ(t.call("getKeyByIndex", {0}).toText(), "main|main|QApComp.CPanel|main.main|name#main.main;class#QApComp.CPanel;|multi");
        quellon::Object& children = quellon::objectOf(t.call("getValueByIndex", {0}));
        std::vector<std::string> keys;
        for (int32_t i = 0; i < children.call("count").toI4(); ++i) keys.push_back(children.call("getKeyByIndex", {i}).toText());
        return keys;
    };
    // Both children stand in parentheses because the session has not created them. The attributes
    // follow the tag, so behavior appears for f and not for panel1.
    EXPECT_EQ(keysBelowRoot(), (std::vector<std::string>{"(panel1)|ptpl|Test.Comp|main/panel1.ptpl|name#panel1.ptpl;class#Test.Comp;|multi",
                                                          "(f)|ft|Test.Comp|main/f.ft|name#f.ft;class#Test.Comp;behavior#focused;|multi"}));
    // Asking for a component creates it, and from then on panel1 is listed without parentheses.
    s.table->getComponent(1);
    EXPECT_EQ(keysBelowRoot()[0], "panel1|ptpl|Test.Comp|main/panel1.ptpl|name#panel1.ptpl;class#Test.Comp;|multi");
}

// A tag's name belongs to the template every session draws: a component that
// writes the name it is handed changes nothing for the next page or session.
namespace {
// Behaves like TestComponent except for onHTMLTag, where it overwrites the tag name it was given
// by reference.
class TagWriter final : public TestComponent {
public:
    // Describes the class once, on first use, and keeps it until the program ends, so the
    // reference handed out stays valid.
    static const quellon::ClassInfo& writerClass() {
        static const quellon::ClassInfo info = [] {
            quellon::ClassDescription d;
            d.progId = "Test.TagWriter";
            d.clsid = "{0D3C8F6B-1E52-4B7A-9C3D-7F1A2B3C4D6E}";
            d.className = "TTagWriter";
            d.create = [] { return static_cast<quellon::Object*>(new TagWriter()); };
            // Starts from the members of TestComponent, so that everything except onHTMLTag
            // answers as usual.
            d.members = TestComponent::staticClassInfo().members();
            for (quellon::Member& m : d.members)
                if (m.name == "onHTMLTag")
                    m.call = [](quellon::Object&, quellon::Args args) {
                        // The output is written first, from the name as it was handed over.
                        // Turning the two lines round would draw <Stolen/> on the very first page.
                        args[2].deref() = "<" + args[0].deref().toText() + "/>";
                        args[0].deref() = Variant("Stolen");
                        return Variant();
                    };
            return d;
        }();
        return info;
    }
    // Reports the changed description, so that calls by member name reach the replaced onHTMLTag
    // and not the inherited one.
    const quellon::ClassInfo* classInfo() const noexcept override { return &writerClass(); }
};
}  // namespace

TEST_F(AppTreeTest, AComponentWritingItsTagNameChangesNoOtherPage) {
    // Must come before the pages, as the tag names its class by this program id and the component
    // is created from it.
    quellon::registerClassObject(TagWriter::writerClass());
    templates->templates["main"] = "<#Component name=w.wt class=Test.TagWriter>";
    templates->templates["wt"] = "[<#Title>]";
    start();
    Session first = session(), second = session();
    // The sessions take turns. The second session's first page shows whether the name leaks
    // between sessions, and the second round whether it leaks between pages of one session. Either
    // would turn Title into Stolen.
    for (int page = 0; page < 2; ++page) {
        EXPECT_EQ(manager->getResponse("", *first.data, *first.table), "[<Title/>]") << page;
        EXPECT_EQ(manager->getResponse("", *second.data, *second.table), "[<Title/>]") << page;
    }
}
