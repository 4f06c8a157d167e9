// The session's own component table and tree data, driven with the real tree manager.
#include "runtime/session2/tests/qlap_fixture.h"

#include "platform/automation/factory.h"
#include "platform/automation/tests/by_name_only.h"

using quellon::Ref;
using quellon::Variant;

namespace {

// main.main 0 ─┬ p1.pt 1 ── e1 2 (not belated)
//              ├ badinit1 3
//              └ badrelease1 4
class CompTableTest : public QLApTest {
protected:
    // The base set-up comes first, then the templates, which must be filled in before a test
    // starts the manager. The part of a name after the dot picks the child template, so p1.pt
    // takes its content from "pt". IDs run depth first: main.main 0, p1.pt 1, its child e1 2, and
    // only then badinit1 3 and badrelease1 4. The numbers in the tests below rest on this order,
    // so a component added in the middle shifts them.
    void SetUp() override {
        QLApTest::SetUp();
        templates->templates["main"] =
            "<#Title text=x><#Component name=p1.pt class=Test.Picky><#Component name=badinit1 class=Test.Picky>"
            "<#Component name=badrelease1 class=Test.Picky>";
        // The tag Bad makes p1.pt throw in its tag initialization, with C behind it to show
        // whether the replay goes on after a failure.
        templates->templates["pt"] = "<#A><#Bad><#C><#Component name=e1 class=Test.Picky BelatedInstancing=false>";
    }
    // A table as the session makes it; the fake log stands in for the session it logs through.
    Ref<qlap::TCompTable> table(const std::string& belated = "") {
        // An empty argument leaves the setting out altogether instead of passing
        // "BelatedInstancing=", so the default is tested and not an empty value.
        startManager(belated.empty() ? std::vector<std::string>{} : std::vector<std::string>{"BelatedInstancing=" + belated});
        return sessionTable();
    }
    // The table of one more session of the running manager.
    Ref<qlap::TCompTable> sessionTable() {
        // Each call makes a new table on the manager already running. Two tables from here stand
        // for two sessions that share one tree manager and its component pattern.
        Ref<qlap::TCompTable> t = quellon::make<qlap::TCompTable>();
        Variant globals = manager->globalObjects();
        t->init(*manager, logs, globals);
        return t;
    }
    // The arguments of init are the ID, the sender (none), the receiver, the flags and the data.
    // Only the ID and the data vary, as the tests tell the messages apart by these.
    Variant message(int32_t id, const std::string& data) {
        Ref<quellon::Object> m = quellon::createObject("QApLib.QApMessage");
        m->call("init", {id, Variant(), "main.main", 1, data});
        return m;
    }
};

}  // namespace

TEST_F(CompTableTest, HandlesOutsideTheTableAnswerEmptyAndCreateNothing) {
    // The tree has the IDs 0 to 4, so 5 is the first past the end and -1 the last before the
    // start. Each accessor must answer empty or false for them without throwing.
    Ref<qlap::TCompTable> t = table();
    for (int32_t h : {-1, 5, 1000}) {
        EXPECT_TRUE(t->getComponent(h).isEmpty()) << h;
        EXPECT_FALSE(t->receiver(h)) << h;
        EXPECT_TRUE(t->receiver(h).variant().isEmpty()) << h;
        EXPECT_FALSE(t->drawing(h)) << h;
        EXPECT_FALSE(t->componentExists(h)) << h;
    }
    EXPECT_TRUE(t->getExistIDs().isEmpty());
    // The accessors make a component on demand, so an empty call log shows that none of the calls
    // above set one going.
    EXPECT_TRUE(callLog.empty());
}

// The tree knows p1.pt as belated here, so nothing exists until the lookup of ID 1. That lookup
// must then give the component what it missed: first init, then its tags, then the recorded init
// messages.
TEST_F(CompTableTest, LateComponentReplaysItsTagsThenTheLastInitMessageOfEachId) {
    Ref<qlap::TCompTable> t = table("true");
    t->addInitMessage(message(30, "first links"));
    t->addInitMessage(message(31, "access"));
    // The list keeps one message for each ID at the place of the first: 30, 31, 30 ends as 30
    // (second links), 31. Were the newer one appended instead, the component would hear 31 before
    // 30.
    t->addInitMessage(message(30, "second links"));  // replaces the first, in its place

    Variant c = t->getComponent(1);
    ASSERT_TRUE(c.isObject());
    // Tag C is missing because Bad threw, but the init messages still follow: a failing tag stops
    // the tags, not the rest of the creation.
    EXPECT_EQ(callsOf("p1.pt"), (std::vector<std::string>{"init", "tagInit A", "tagInit Bad", "msg 30", "msg 31"}))
        << "the first failing tag ends the replay";
    EXPECT_EQ(PickyComponent::received, (std::vector<std::string>{"p1.pt:30:second links", "p1.pt:31:access"}));
    EXPECT_EQ(logCount("3|Session2.CompTable.createComponent.onHTMLTagInit|Error. Cannot initialize QLAp component "
                       "Test.Picky. Error message: "),
              1u);
    EXPECT_EQ(t->getComponent(1).object().get(), c.object().get()) << "created once";
    // Its faces, found when it was made: its own receiver face, and a drawing by name (it has no drawing face).
    const quellon::Link<IMessageReceiver> receiver = t->receiver(1);
    EXPECT_EQ(receiver.object(), c.object().get());
    EXPECT_TRUE(receiver.early());
    const quellon::Link<IComponentDrawing> drawing = t->drawing(1);
    EXPECT_EQ(drawing.object(), c.object().get());
    EXPECT_FALSE(drawing.early());
    // Two links to the same component differ in get() but agree in object(). To compare identity
    // across links that work by name, use object().
    const quellon::Link<IComponentDrawing> again = t->drawing(1);
    EXPECT_EQ(again.object(), c.object().get()) << "the table's own link, copied: the component is not asked for again";
    EXPECT_NE(again.get(), drawing.get()) << "each copy calls by name through an adapter of its own";

    // Created without init messages; asking again with them does nothing.
    t->createComponent(2, false);
    // The second argument says whether the init messages are replayed. It counts only at the
    // creation: e1 exists by now, so the call with true must not deliver 30 and 31 afterwards.
    t->createComponent(2, true);
    EXPECT_EQ(callsOf("e1"), (std::vector<std::string>{"init"}));
    EXPECT_EQ(idsOfArray(t->getExistIDs()), (std::vector<int32_t>{1, 2}));

    // Created on its first call through a link, then the same through the others.
    const quellon::Link<IComponentDrawing> late = t->drawing(4);
    // Asking for a drawing link is enough to make component 4. The checks after it see to it that
    // the lookup and the receiver link find this same object and do not make a second one.
    ASSERT_TRUE(late);
    EXPECT_EQ(t->getComponent(4).object().get(), late.object());
    EXPECT_EQ(t->receiver(4).object(), late.object());
    EXPECT_EQ(idsOfArray(t->getExistIDs()), (std::vector<int32_t>{1, 2, 4}));
}

// "key=value;" for each entry of an HTable.
std::string entries(const Variant& table) {
    // Reads the table by index through calls by name, so the text follows the table's own order:
    // two entries x=1 and y=2 give "x=1;y=2;".
    quellon::Object& t = quellon::objectOf(table);
    std::string text;
    for (int32_t i = 0, n = t.call("count").toI4(); i < n; ++i)
        text += t.call("getKeyByIndex", {i}).toText() + "=" + t.call("getValueByIndex", {i}).toText() + ";";
    return text;
}

TEST_F(CompTableTest, LateComponentGetsTablesOfItsOwnThatNoOtherSessionSees) {
    // This "pt" has no Bad tag, so both A and C reach the component and leave two parameter tables
    // to compare.
    templates->templates["pt"] = "<#A x=1><#C y=2 z=3><#Component name=e1 class=Test.Picky BelatedInstancing=false>";
    Ref<qlap::TCompTable> first = table("true");
    Ref<qlap::TCompTable> second = sessionTable();
    // The cast to a reference throws when the component is of another class, so a wrong template
    // stops the test here and not at a stray pointer.
    auto picky = [](const Variant& c) -> PickyComponent& { return dynamic_cast<PickyComponent&>(quellon::objectOf(c)); };

    PickyComponent& mine = picky(first->getComponent(1));
    EXPECT_EQ(entries(mine.params), "name=p1.pt;class=Test.Picky;");
    // An ASSERT and not an EXPECT, because the next lines index into the vector and must not run
    // when it is shorter.
    ASSERT_EQ(mine.tagParams.size(), 2u);
    EXPECT_EQ(entries(mine.tagParams[0]), "x=1;");
    EXPECT_EQ(entries(mine.tagParams[1]), "y=2;z=3;");
    // The component changes what it was handed, as components may.
    quellon::objectOf(mine.params).call("add", {"class", "Changed"});
    // The changes cover a new value for a key, a new key and a deleted key. A table shared with
    // the pattern or with another session would show at least one of them below.
    quellon::objectOf(mine.params).call("add", {"extra", "1"});
    quellon::objectOf(mine.tagParams[0]).call("deleteValueByKey", {"x"});
    quellon::objectOf(mine.tagParams[1]).call("add", {"y", "9"});

    PickyComponent& theirs = picky(second->getComponent(1));
    EXPECT_EQ(entries(theirs.params), "name=p1.pt;class=Test.Picky;");
    ASSERT_EQ(theirs.tagParams.size(), 2u);
    EXPECT_EQ(entries(theirs.tagParams[0]), "x=1;");
    EXPECT_EQ(entries(theirs.tagParams[1]), "y=2;z=3;");
    // Row 1 of the pattern is p1.pt, and column 2 holds its parameters. The pattern belongs to the
    // manager, so a change here would reach each session that makes the component later.
    EXPECT_EQ(entries(manager->getCompTablePattern().array().at(1, 2)), "name=p1.pt;class=Test.Picky;");

    // Made at the start as well as late: the first session's other component is untouched too.
    second->initComponents(*manager);
    EXPECT_EQ(entries(picky(second->getComponent(2)).params), "name=e1;class=Test.Picky;BelatedInstancing=false;");
    // In the first table e1 is made only by this lookup, in the second it was made by
    // initComponents. Both components are alive during the comparison, held by their tables, so
    // different addresses do mean different tables.
    EXPECT_NE(picky(first->getComponent(2)).params.object().get(), picky(second->getComponent(2)).params.object().get());
}

// A failing init leaves two answers that differ on purpose: getComponent and componentExists still
// know the component, while getExistIDs leaves it out. Code that walks the ID list therefore
// misses it.
TEST_F(CompTableTest, ComponentWhoseInitFailsStaysButIsNotListed) {
    Ref<qlap::TCompTable> t = table();
    EXPECT_TRUE(t->getComponent(3).isObject());
    EXPECT_TRUE(t->componentExists(3));
    EXPECT_TRUE(t->getExistIDs().isEmpty());
    EXPECT_EQ(logCount("3|Session2.CompTable.createComponent|Error. Cannot create and initialize QLAp component Test.Picky. "
                       "Error message: "),
              1u);
    EXPECT_EQ(logCount("; Step: 2"), 1u);
}

// ID 3 is missing from each list because the init of badinit1 fails, not because it is belated.
// With "true" just the root and e1 remain, the latter through its own BelatedInstancing=false;
// "TRUE" shows that case does not matter.
TEST_F(CompTableTest, InitComponentsFollowsTheBelatedSetting) {
    struct Case {
        std::string belated;
        std::vector<int32_t> created;
    };
    // "1" turns the table's switch on, but the tree only knows "true": every component is not belated.
    const std::vector<Case> cases = {{"", {0, 1, 2, 4}}, {"1", {0, 1, 2, 4}}, {"true", {0, 2}}, {"TRUE", {0, 2}}};
    for (const Case& c : cases) {
        // A new manager for each case, so that neither the settings nor the tree of the case
        // before carry over.
        manager = quellon::make<TAppTreeManager>();
        Ref<qlap::TCompTable> t = table(c.belated);
        t->initComponents(*manager);
        EXPECT_EQ(idsOfArray(t->getExistIDs()), c.created) << c.belated;
    }
}

// The manager runs, but the table never had its init call and so holds no pattern. init has to
// come before initComponents, and the mistake is reported by an exception with this exact text.
TEST_F(CompTableTest, InitComponentsWithoutPatternFails) {
    Ref<qlap::TCompTable> t = quellon::make<qlap::TCompTable>();
    startManager();
    try {
        t->initComponents(*manager);
        ADD_FAILURE() << "no error";
    } catch (const quellon::AutomationError& e) {
        EXPECT_STREQ(e.what(), "[TCompTable.initComponents] Error. CompTablePattern is not an array.");
    }
}

TEST_F(CompTableTest, ReleaseTellsEachCreatedComponentOnceInIdOrder) {
    Ref<qlap::TCompTable> t = table();
    t->initComponents(*manager);
    std::vector<std::string> receivers;
    // The hook looks inside the goodbye message, which the call log does not show: the receiver is
    // empty and the flags are 0, hence "/0".
    messageHooks["main.main"] = [&](TestComponent&, int32_t id, quellon::Object& m) {
        if (id == 80) receivers.push_back(m.get("receiver").toText() + "/" + m.get("flags").toText());
    };
    // The creation has filled the log with init calls; only the goodbyes should be compared.
    callLog.clear();
    t->releaseComponents();
    // badrelease1 fails on the message: logged, and the release goes on.
    EXPECT_EQ(callLog, (std::vector<std::string>{"main.main:msg 80", "p1.pt:msg 80", "e1:msg 80", "badinit1:msg 80",
                                                 "badrelease1:msg 80"}));
    EXPECT_EQ(receivers, (std::vector<std::string>{"/0"}));
    EXPECT_EQ(logCount("Session2.CompTable.releaseComponents"), 1u);
    EXPECT_FALSE(t->componentExists(0));
    callLog.clear();
    t->releaseComponents();
    // Dropping the reference after an explicit release must stay silent too, as a second message
    // 80 would reach components that have already said goodbye.
    t.reset();
    EXPECT_TRUE(callLog.empty()) << "no second goodbye, not even when the table goes";
}

// Made last row first, as pages may ask for them: the goodbyes still go by ID.
TEST_F(CompTableTest, ReleaseGoesByIdWhateverTheOrderComponentsWereMadeIn) {
    Ref<qlap::TCompTable> t = table();
    // Counting down makes the creation order 4, 3, 2, 1, 0, the reverse of the expected goodbyes.
    // In the test before this one both orders are the same, so it could not tell them apart.
    for (int32_t h = 4; h >= 0; --h) t->createComponent(h, false);
    callLog.clear();
    t->releaseComponents();
    EXPECT_EQ(callLog, (std::vector<std::string>{"main.main:msg 80", "p1.pt:msg 80", "e1:msg 80", "badinit1:msg 80",
                                                 "badrelease1:msg 80"}));
    for (int32_t h = 0; h <= 4; ++h) EXPECT_FALSE(t->componentExists(h)) << h;
}

// The data maps a parent's ID to the ID of its focused child. A parent without an entry answers
// -1, a later value replaces the earlier one (3 goes from 7 to 9), and parent 4 does not disturb
// parent 3. Half of the calls go by name to show that both ways reach the same store.
TEST_F(CompTableTest, TreeDataKeepsTheLastFocusedChild) {
    Ref<qlap::TCompTreeData> d = quellon::make<qlap::TCompTreeData>();
    EXPECT_EQ(d->getFocusedChild(3), -1);
    d->setFocusedChild(3, 7);
    d->call("setFocusedChild", {3, 9});
    d->setFocusedChild(4, 1);
    EXPECT_EQ(d->getFocusedChild(3), 9);
    EXPECT_EQ(d->call("getFocusedChild", {4}).toI4(), 1);
}

// The tree manager it is handed may be of this process or another's proxy.
TEST_F(CompTableTest, ByNameTheTableServesALateBoundCaller) {
    startManager();
    // The first turn hands over the manager itself, the second a wrapper that can be reached by
    // name only. The table must not depend on getting the manager's own type.
    for (const Variant& tree : {Variant(manager), Variant(quellon::make<quellon::doubles::ByNameOnly>(manager))}) {
        Ref<quellon::Object> t = quellon::createObject("QLAp.CompTable");
        Variant globals = manager->globalObjects();
        // init takes the globals by reference, so a caller by name has to wrap its variable with
        // byRef.
        t->call("init", {tree, Variant(logs), Variant::byRef(globals)});
        t->call("initComponents", {tree});
        EXPECT_TRUE(t->call("componentExists", {4}).toBool());
        EXPECT_EQ(t->call("getComponent", {4}).object()->get("name").toText(), "badrelease1");
        EXPECT_EQ(idsOfArray(t->call("getExistIDs")), (std::vector<int32_t>{0, 1, 2, 4}));
        t->call("releaseComponents");
    }
}

// Linked as the sessions and the tree manager link them, the table, the tree
// data and the tree manager answer the same reached by name (another
// process's proxies) as early-bound, in every mix.
TEST_F(CompTableTest, LinksByNameGiveTheSameComponentsFocusAndPage) {
    templates->templates["main"] = "<#Component name=f.ft class=Test.Comp behavior=focused>";
    templates->templates["ft"] = "<#Component name=one class=Test.Comp>|<#Component name=two class=Test.Comp>";
    startManager({"BelatedInstancing=true"});
    auto remote = [](Ref<quellon::Object> o) { return Variant(quellon::make<quellon::doubles::ByNameOnly>(std::move(o))); };
    struct Kind {
        bool treeByName, sessionByName;
    } kinds[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    std::vector<std::vector<std::string>> transcripts;
    for (const Kind& k : kinds) {
        // A new table and new tree data for each mix, since focus or components left from the turn
        // before would make the transcripts differ.
        Ref<qlap::TCompTable> t = quellon::make<qlap::TCompTable>();
        Ref<qlap::TCompTreeData> d = quellon::make<qlap::TCompTreeData>();
        const quellon::Link<IAppTreeManager> tree(k.treeByName ? remote(manager) : Variant(manager));
        const quellon::Link<ICompTable> table(k.sessionByName ? remote(t) : Variant(t));
        const quellon::Link<IQLApTreeData> data(k.sessionByName ? remote(d) : Variant(d));
        // Without these checks a link that silently bound the other way would let all four mixes
        // test the same path.
        ASSERT_EQ(tree.early(), !k.treeByName);
        ASSERT_EQ(table.early(), !k.sessionByName);
        ASSERT_EQ(data.early(), !k.sessionByName);

        Variant globals = manager->globalObjects();
        table->init(*tree, logs, globals);
        table->initComponents(*tree);
        std::vector<std::string> out;
        auto ids = [](const std::vector<int32_t>& v) {
            std::string text;
            for (int32_t id : v) text += std::to_string(id) + ",";
            return text;
        };
        out.push_back(ids(idsOfArray(table->getExistIDs())));
        tree->setComponentFocus("main/f/two", *data, *table);
        out.push_back(std::to_string(data->getFocusedChild(1)));
        out.push_back(std::to_string(tree->getFocusedComponentID("f.ft", *data)));
        std::vector<int32_t> recipients;
        // The message goes to f.ft with flags 4. The answer "1:1,3," means that it is heard, by
        // f.ft (1) and two (3); one (2) is left out because the focus is on its sibling.
        const bool heard = tree->msgReceiverIDs(60, "f.ft", 4, *data, *table, recipients);
        out.push_back(std::to_string(heard) + ":" + ids(recipients));
        out.push_back(tree->getResponse("", *data, *table));
        out.push_back(std::to_string(quellon::objectOf(tree->buildComponentTree(*table)).call("count").toI4()));
        // The variable starts with a marker text, so that an out-parameter the call leaves alone
        // can be told from one it empties.
        Variant architecture = "as passed";
        bool answered = true;
        tree->getTreeArchitecture(architecture, *table, *data, answered);
        out.push_back(architecture.toText() + std::to_string(answered));
        // This must be asked before createComponent below, which makes ID 2 and would turn the 0
        // into a 1.
        out.push_back(std::to_string(table->componentExists(2)));
        // From here the log takes only the late creation of one, which is then appended to the
        // transcript. The release comes after the copy, so the goodbyes stay out of it.
        callLog.clear();
        table->addInitMessage(message(30, "links"));
        table->createComponent(2, true);
        out.push_back(table->getComponent(2).object()->get("name").toText());
        out.insert(out.end(), callLog.begin(), callLog.end());
        table->releaseComponents();
        transcripts.push_back(out);
    }
    EXPECT_EQ(transcripts[0][1], "3") << "two is focused";
    EXPECT_EQ(transcripts[0][4], "|{two}");
    EXPECT_EQ(transcripts[0][6], "as passed1") << "the tree leaves the architecture's out-parameters as passed";
    EXPECT_EQ(transcripts[0][3], "1:1,3,");
    EXPECT_EQ(transcripts[0][7], "0") << "one is made late";
    EXPECT_NE(std::find(transcripts[0].begin(), transcripts[0].end(), "one:msg 30"), transcripts[0].end())
        << "a component made late hears the recorded init message";
    for (size_t i = 1; i < transcripts.size(); ++i) EXPECT_EQ(transcripts[i], transcripts[0]) << i;
}
