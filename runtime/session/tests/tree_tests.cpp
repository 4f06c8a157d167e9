/*
 * Checks how a session builds, draws and messages its component tree, judged by the page text, the
 * call log and the log lines. The templates are filled before startSession, because the tree is
 * built from them there. In a component name such as p.pt the part after the dot is the template
 * it draws. The call log keeps growing during a test, so a test that looks at one request alone
 * clears it first.
 */
#include <algorithm>

#include "runtime/session/helpers/message_ids.h"
#include "runtime/session/tests/session_fixture.h"

using quellon::Variant;

namespace {
// Matches anywhere in an entry and keeps the order of the log. Callers include the colon, as in
// "twice:init", so that other entries about the same component are not counted.
std::vector<std::string> only(const std::string& what) {
    std::vector<std::string> out;
    for (const std::string& c : callLog)
        if (c.find(what) != std::string::npos) out.push_back(c);
    return out;
}
}  // namespace

// The component p is initialized, then a from its template, then p hears of its tag for a, and
// only then does main hear of its tag for p. Title makes no component, so it has no init entry,
// but its owner is still told of it in its place between the two components.
TEST_F(SessionTest, TreeIsBuiltDepthFirstBeforeTheOwnerHearsOfTheTag) {
    templates->templates["main"] = "<#Component name=p.pt class=Test.Comp><#Title><#Component name=z class=Test.Comp>";
    templates->templates["pt"] = "<#Component name=a class=Test.Comp>";
    startSession({});
    std::vector<std::string> expected = {"main.main:init", "p.pt:init",         "a:init",
                                         "p.pt:tagInit Component", "main.main:tagInit Component",
                                         "main.main:tagInit Title", "z:init", "main.main:tagInit Component"};
    std::vector<std::string> got;
    for (const std::string& c : callLog)
        if (c.find(":init") != std::string::npos || c.find(":tagInit") != std::string::npos) got.push_back(c);
    EXPECT_EQ(got, expected);
}

// A template may not be used again below itself. panel1.main repeats the template directly inside
// main, and deep.main repeats it one level further down, through ptpl. Only the component that
// closes the circle is left out: panel2, which holds deep, is still initialized once.
TEST_F(SessionTest, RecurrentTemplatesAreCut) {
    templates->templates["main"] = "<#Component name=panel1.main class=Test.Comp><#Component name=panel2.ptpl class=Test.Comp>";
    templates->templates["ptpl"] = "<#Component name=deep.main class=Test.Comp>";
    startSession({});
    EXPECT_TRUE(logs->contains(
        "3|TSession.onHTMLTagCreate|Error! Recurrent use of template! Component \"panel1.main\", placed in component's "
        "\"main.main\" template uses template used by some component called previously."));
    EXPECT_TRUE(logs->contains("Component \"deep.main\", placed in component's \"panel2.ptpl\""));
    EXPECT_TRUE(only("panel1.main:init").empty());
    EXPECT_EQ(only("panel2.ptpl:init").size(), 1u);
}

// Two kinds of sharing are covered. The component marked instance=single, in either case of the
// word, is one object under both a and b. The tag written twice in one template is also
// initialized once, yet it keeps both of its places, so main has four children and the last two
// are the same.
TEST_F(SessionTest, SingleInstancesAndRepeatedTags) {
    templates->templates["main"] =
        "<#Component name=a.ta class=Test.Comp><#Component name=b.tb class=Test.Comp>"
        "<#Component name=twice class=Test.Comp><#Component name=twice class=Test.Comp>";
    templates->templates["ta"] = "<#Component name=shared class=Test.Comp instance=single>";
    templates->templates["tb"] = "<#Component name=shared class=Test.Comp instance=SINGLE>";
    auto s = startSession({});
    EXPECT_EQ(only("shared:init").size(), 1u);
    EXPECT_EQ(only("twice:init").size(), 1u);
    TSession* inner = innerOf(*s);
    EXPECT_EQ(inner->root()->children.size(), 4u);
    EXPECT_EQ(inner->root()->children[2], inner->root()->children[3]);
    EXPECT_EQ(inner->root()->children[0]->children[0], inner->root()->children[1]->children[0]);
}

TEST_F(SessionTest, RenderingRepeatsFocusAndVisibility) {
    templates->templates["main"] =
        "<#Component name=r.rt class=Test.Comp repeatCount=2>|<#Component name=f.ft class=Test.Comp behavior=focused>|"
        "<#Component name=gone.gt class=Test.Comp visible=false>|<#Component name=norep class=Test.Comp failRepeat=true repeatCount=1>";
    templates->templates["rt"] = "(<#Component name=cell class=Test.Comp repeatCount=2>)";
    templates->templates["ft"] = "<#Component name=one class=Test.Comp><#Component name=two class=Test.Comp>";
    templates->templates["gt"] = "<#Hidden>";
    auto s = startSession({});
    std::string page = serve(*s, 1);
    // The outer repeat supplies the first number and the inner one the second, so the second cell
    // of the first round is 1.2. The three bars in a row show that the focused container draws
    // nothing before a child is chosen, and that the hidden one draws nothing at all.
    EXPECT_NE(page.find("\">({cell#1.1}{cell#1.2})({cell#2.1}{cell#2.2})|||{norep}</form>"), std::string::npos) << page;
    EXPECT_EQ(only(":tagInit Hidden").size(), 1u);  // built, though never shown
    EXPECT_NE(page.find("|{norep}"), std::string::npos);  // a failing getResponseRepeat falls back silently
    EXPECT_FALSE(logs->contains("TSession.getResponse"));

    TSession* inner = innerOf(*s);
    // The focus moves when the request begins, which is before the page is drawn, so this same
    // page already shows two. The container then draws only that child and leaves one out.
    messageHooks["main.main"] = [&](TestComponent& c, int32_t id, quellon::Object&) {
        if (id == msg::REQUEST_BEGIN) inner->sendMessage(msg::SET_FOCUS, Variant(quellon::Ref<quellon::Object>(&c)), "two", 0, Variant());
    };
    page = serve(*s, 1);
    EXPECT_NE(page.find("|{two}|"), std::string::npos) << page;
}

TEST_F(SessionTest, OwnerReplacesAChildsRendering) {
    templates->templates["main"] = "<#Component name=c class=Test.Comp text=child>";
    auto s = startSession({});
    std::string page = serve(*s, 1);
    EXPECT_NE(page.find("\">child</form>"), std::string::npos);
}

// A key joins name, template, class, path, parameters and instance kind with bars, and the value
// under it is the table of the children. For p the path is main/p.pt and the last field is single,
// while the root reads multi. A component without children has an empty value there, not an empty
// table.
TEST_F(SessionTest, ArchitectureTableDescribesTheTree) {
    templates->templates["main"] = "<#Component name=p.pt class=Test.Comp instance=single>";
    auto s = startSession({});
    Variant tree;
    // False is the expected answer here, and the table is filled all the same.
    EXPECT_FALSE(s->getSessionArchitecture(quellon::Out<Variant>(&tree)));
    quellon::Object& t = quellon::objectOf(tree);
    EXPECT_EQ(t.call("getKeyByIndex", {0}), Variant("main|main|QApComp.CPanel|main.main|name#main.main;class#QApComp.CPanel;|multi"));
    quellon::Object& children = quellon::objectOf(t.call("getValueByIndex", {0}));
    EXPECT_EQ(children.call("getKeyByIndex", {0}),
              Variant("p|pt|Test.Comp|main/p.pt|name#p.pt;class#Test.Comp;instance#single;|single"));
    EXPECT_TRUE(children.call("getValueByIndex", {0}).isEmpty());
}

// The drawing follows a template that changes between pages and logs one
// that is gone, with a template manager reached by name and with one of this
// process, whose texts come through its early-bound face.
TEST_F(SessionTest, DrawingFollowsTheTemplateManagersTexts) {
    for (bool early : {false, true}) {
        auto shared = quellon::make<SharedTemplates>();
        // An empty variant makes globalObjects fall back to the fake that is reached by name.
        templateManager = early ? Variant(shared) : Variant();
        // This refers to the very map the manager in use reads, so the edits below reach a session
        // that is already running.
        std::map<std::string, std::string>& texts = early ? shared->templates : templates->templates;
        texts["main"] = "<#Component name=p.pt class=Test.Comp>";
        texts["pt"] = "[<#Component name=a class=Test.Comp>]";
        // Without this the second round could pass on the missing template line left by the first.
        logs->lines.clear();
        auto s = startSession({});
        // Building the tree may ask by name, so the count is taken after it and the comparison at
        // the end covers the pages alone.
        const int builtByName = shared->byName;
        EXPECT_NE(serve(*s, 1).find("\">[{a}]</form>"), std::string::npos) << early;
        texts["pt"] = "(<#Component name=a class=Test.Comp>)";
        EXPECT_NE(serve(*s, 1).find("\">({a})</form>"), std::string::npos) << early;
        texts.erase("pt");
        // With its template gone, p is still drawn, by its own response in braces.
        EXPECT_NE(serve(*s, 1).find("\">{p.pt}</form>"), std::string::npos) << early;
        EXPECT_TRUE(logs->contains("3|TSession.loadComponent|Cannot get template (TemplateName: pt)")) << early;
        EXPECT_EQ(shared->byName, builtByName) << "pages ask an early-bound manager through its face only";
    }
}

// A template that cannot be found is logged at level 3 and an empty one at level 2. In both cases
// the component stays in the tree and its own response takes the place of the template.
TEST_F(SessionTest, MissingTemplatesAreLogged) {
    templates->templates["main"] = "<#Component name=p.nothere class=Test.Comp><#Component name=q.empty class=Test.Comp>";
    templates->templates["empty"] = "";
    auto s = startSession({});
    EXPECT_TRUE(logs->contains("3|TSession.loadComponent|Cannot get template (TemplateName: nothere)"));
    EXPECT_TRUE(logs->contains("2|TSession.loadComponent|Empty template (TemplateName: empty)"));
    EXPECT_NE(serve(*s, 1).find("{p.nothere}{q.empty}"), std::string::npos);
}

// A tree of components reached by name (a class without the faces, or one
// behind a stand-in of another process) draws the same page, gets the same
// messages in the same order and logs the same failures as one whose faces
// the session calls early-bound.
TEST_F(SessionTest, ComponentsByNameDrawAndHearAsEarlyBoundOnes) {
    struct Served {
        std::string page;
        std::vector<std::string> calls, lines;
    };
    auto serveTree = [&](const std::string& cls) {
        templates->templates = oneClassTree(cls);
        auto s = startSession({});
        TSession* inner = innerOf(*s);
        // These messages are sent before the call log is cleared but counted after the page is
        // served, so the counts below rely on their being delivered during the request.
        inner->sendMessage(200, Variant(), "main.main", msg::ALL_BELOW, Variant());
        inner->sendMessage(201, Variant(), "main.main", msg::VISIBLE_BELOW, Variant());
        inner->sendMessage(msg::SET_FOCUS, Variant(), "two", 0, Variant());
        callLog.clear();
        logs->lines.clear();
        std::string page = serve(*s, 1);
        // The page is compared as it stands, while calls and log lines first have their class name
        // evened out, since that is the one difference allowed between the trees.
        return Served{page, withoutClass(callLog, cls), withoutClass(logs->lines, cls)};
    };
    const Served early = serveTree("Test.FaceComp");
    EXPECT_NE(early.page.find("({cell#1.1}{cell#1.2}<Row/>)({cell#2.1}{cell#2.2}<Row/>)|{two}||{norep}||<Main/>"),
              std::string::npos)
        << early.page;
    // The call log still holds the request of the first tree here. The loop below serves other
    // trees and clears it, so these counts have to come before it.
    EXPECT_EQ(only(":msg 200").size(), 10u);
    EXPECT_EQ(only(":msg 201").size(), 8u) << "not the hidden one (its child yes) nor the one whose visible fails";
    EXPECT_EQ(std::count_if(early.lines.begin(), early.lines.end(),
                            [](const std::string& l) { return l.ends_with("[Error message: visible broke]"); }),
              4)
        << "each visible message (3) and the drawing";
    for (const std::string cls : {"Test.Comp", "Test.FaceCompByName"}) {
        const Served byName = serveTree(cls);
        EXPECT_EQ(byName.page, early.page) << cls;
        EXPECT_EQ(byName.calls, early.calls) << cls;
        EXPECT_EQ(byName.lines, early.lines) << cls;
    }
}
