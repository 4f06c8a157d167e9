// The tree manager as the application server drives it, and its listeners.
#include "platform/automation/factory.h"
#include "runtime/apptree/tests/apptree_fakes.h"

using quellon::AutomationError;
using quellon::SafeArray;
using quellon::Variant;

namespace {

// Reads one entry of an automation table as text. The lookup goes by member name, so it checks the
// table as a script would see it.
std::string valueOf(const Variant& table, const char* key) {
    return quellon::objectOf(table).call("getValueByKey", {key}).toText();
}

// Wraps the lines into the array that setInitValues expects. An empty vector still gives an array,
// and that counts as an arrived set-call: two tests below pass {} and get their tree.
Variant initValues(std::vector<Variant> lines) { return quellon::makeArray(std::move(lines)); }

}  // namespace

// With only one of the two set-calls made there is no tree, and a lookup throws instead of
// answering -1. Here the init values come first; the global objects test makes the calls the other
// way round.
TEST_F(AppTreeTest, TreeIsBuiltWhenBothSetCallsHaveArrived) {
    templates->templates["main"] = "<#Component name=a class=Test.Comp>";
    ASSERT_TRUE(manager->initService("", log));
    EXPECT_TRUE(manager->setInitValues(initValues({"x=1"})));
    EXPECT_EQ(manager->tree(), nullptr);
    EXPECT_THROW(manager->getComponentID("main.main"), AutomationError);

    EXPECT_TRUE(manager->setGlobalObjects(globalsArray()));
    // Holding the first tree keeps it alive after the manager has replaced it. It also makes the
    // later pointer comparison reliable, since the new tree cannot be given the address of a freed
    // one.
    std::shared_ptr<const TAppTree> first = manager->tree();
    ASSERT_NE(first, nullptr);
    // The root main.main has id 0, so the first component of its template gets 1. Once b stands
    // before a in the template, b takes 1 and a moves to 2.
    EXPECT_EQ(manager->getComponentID("a"), 1);
    EXPECT_EQ(valueOf(quellon::objectOf(manager->globalObjects()).call("getValueByKey", {"initTable"}), "x"), "1");

    // Every later set-call builds the tree anew from the templates as they are then.
    templates->templates["main"] = "<#Component name=b class=Test.Comp><#Component name=a class=Test.Comp>";
    EXPECT_TRUE(manager->setInitValues(initValues({"x=2"})));
    EXPECT_NE(manager->tree(), first);
    EXPECT_EQ(manager->getComponentID("a"), 2);
    EXPECT_EQ(first->getComponentID("a"), 1) << "a request still on the old tree finishes on it";
}

TEST_F(AppTreeTest, InitValuesAreSplitAtTheirFirstEqualsSign) {
    templates->templates["main"] = "";
    // The key loses its outer spaces while the value keeps them, so " key = value " becomes "key"
    // and " value ". The line "flag" has no equals sign and is left out, hence two entries from
    // three lines. Only the first sign splits, so "a=b=c" gives "b=c" under a.
    start({" key = value ", "flag", "a=b=c"});
    Variant list = manager->initList();
    EXPECT_EQ(quellon::objectOf(list).call("count").toI4(), 2);
    EXPECT_EQ(valueOf(list, "key"), " value ");
    EXPECT_EQ(valueOf(list, "a"), "b=c");
    // The table entry and initList() must be the same object, not two lists with equal content.
    EXPECT_EQ(quellon::objectOf(manager->globalObjects()).call("getValueByKey", {"initList"}).object(), list.object());

    // A refused value also empties the list: the entries of the earlier call do not survive it.
    EXPECT_FALSE(manager->setInitValues("key=value")) << "not an array";
    EXPECT_EQ(quellon::objectOf(manager->initList()).call("count").toI4(), 0);
}

TEST_F(AppTreeTest, GlobalObjectsTakeTheKeyAndTheObjectFourColumnsFurther) {
    templates->templates["main"] = "<#Component name=a class=Test.Comp>";
    ASSERT_TRUE(manager->initService("", log));
    // The bounds are first and last row, then first and last column: rows 1 to 2, columns 3 to 7.
    // The key is read from the lowest column, 3, and the object from 3 + 4 = 7, so a reader that
    // assumed columns 0 and 4 would fail here.
    SafeArray rows = SafeArray::matrix(1, 2, 3, 7);  // any lower bounds
    rows.at(1, 3) = "Log";
    rows.at(1, 7) = log;
    rows.at(2, 3) = "TEMPLATE";
    rows.at(2, 7) = templates;
    EXPECT_TRUE(manager->setGlobalObjects(Variant(std::move(rows))));
    // The row was stored under "Log" and is found as "log", so the case of a key does not matter.
    EXPECT_EQ(quellon::objectOf(manager->globalObjects()).call("getValueByKey", {"log"}).object().get(), log.get());
    EXPECT_TRUE(manager->setInitValues(initValues({})));
    EXPECT_EQ(manager->getComponentID("a"), 1) << "the template manager came from the table";

    // Something that is no array is accepted as a table without rows, so the earlier entries are
    // gone. An array that is too narrow is an error instead: columns 0 to 2 have no column 0 + 4,
    // so the call returns false and logs one line.
    EXPECT_TRUE(manager->setGlobalObjects("no array"));
    EXPECT_TRUE(quellon::objectOf(manager->globalObjects()).call("getValueByKey", {"log"}).isEmpty());

    EXPECT_FALSE(manager->setGlobalObjects(Variant(SafeArray::matrix(0, 0, 0, 2))));
    EXPECT_EQ(log->count("3|TAppTreeManager.setGlobalObjects|Error: "), 1u);
}

TEST_F(AppTreeTest, QuitKeepsTheTreeReleaseFreesIt) {
    templates->templates["main"] = "<#Component name=a class=Test.Comp>";
    start();
    EXPECT_TRUE(manager->quitService());
    EXPECT_EQ(manager->getComponentID("a"), 1);
    // Releasing brings back the state before the first build, where a lookup throws. A page asked
    // for by member name raises the error to its caller too.
    manager->releaseGlobalObjects();
    EXPECT_THROW(manager->getComponentID("a"), AutomationError);
    EXPECT_THROW(manager->call("getResponse", {"", Variant(), Variant()}), AutomationError);
}

TEST_F(AppTreeTest, ServiceMembersThatAnswerNothingLeaveTheirOutParametersAlone) {
    templates->templates["main"] = "";
    start();
    // The start values are ones a member would hardly write itself, so any write to an out
    // parameter shows up in the comparisons below.
    Variant treeArray = "as passed", result = true, value = "untouched";
    manager->call("getTreeArchitecture", {Variant::byRef(treeArray), Variant(), Variant(), Variant::byRef(result)});
    manager->call("releaseGlobalObjects", {Variant::byRef(value)});
    manager->call("refreshService", {Variant::byRef(value)});
    EXPECT_EQ(treeArray, Variant("as passed"));
    EXPECT_EQ(result, Variant(true));
    EXPECT_EQ(value, Variant("untouched"));
    // The counterpart: quitService does answer, and its result arrives through the same kind of
    // reference.
    Variant ok;
    manager->call("quitService", {Variant::byRef(ok)});
    EXPECT_EQ(ok, Variant(true));
}

// The prefix matches in any case, spaces around the number are dropped, and the value is split at
// its commas with spaces kept, so "a, b" gives "a" and " b". A negative number yields neither a
// listener nor an error. A missing or unreadable number is a syntax error, but the other lines
// still count.
TEST_F(AppTreeTest, BroadcastListenersComeFromTheInitValues) {
    struct Case {
        std::vector<std::string> initValues;
        std::vector<std::string> pairs;
        size_t syntaxErrors;
    };
    const std::vector<Case> cases = {
        {{"BroadcastListener.10=main.panel1,main.panel2"}, {"10:main.panel1", "10:main.panel2"}, 0},
        {{"BroadcastListener.10=a, b"}, {"10:a", "10: b"}, 0},
        {{"broadcastlistener.7=x", "Other=1"}, {"7:x"}, 0},
        {{"BroadcastListener. 12 =x"}, {"12:x"}, 0},
        {{"BroadcastListener.-5=a"}, {}, 0},
        {{"BroadcastListener.x1=a"}, {}, 1},
        {{"BroadcastListener.=a", "BroadcastListener.3=b"}, {"3:b"}, 1},
    };
    templates->templates["main"] = "";
    for (const Case& c : cases) {
        // Listeners once found are kept by the manager, so each case needs a new one. The log is
        // shared, so it is cleared to count from zero.
        manager = quellon::make<TAppTreeManager>();
        log->clear();
        start(c.initValues);
        for (int call = 1; call <= 2; ++call) {
            Variant listeners = manager->call("getBroadcastListeners");
            std::vector<std::string> pairs;
            // Without listeners the answer is no array, and pairs stays empty.
            if (listeners.isArray())
                for (const Variant& p : listeners.array().elements())
                    pairs.push_back(std::to_string(p.array().at(0).i4()) + ":" + p.array().at(1).text());
            EXPECT_EQ(pairs, c.pairs) << c.initValues[0];
            // Without a listener the list is read again, and its errors logged again.
            size_t expectedErrors = c.pairs.empty() ? c.syntaxErrors * call : c.syntaxErrors;
            // For "BroadcastListener.x1=a" this expects one line after the first call and two
            // after the second. The last case has a listener as well as an error, so its count
            // stays at one.
            EXPECT_EQ(log->count("3|AppTreeManager.getBroadcastListeners|Error: Incorrect syntax of the BroadcastListener "
                                 "in the initialization file."),
                      expectedErrors)
                << c.initValues[0] << " call " << call;
        }
    }
}

TEST_F(AppTreeTest, SessionObjectsOfAnotherProcessAreCalledByName) {
    templates->templates["main"] = "<#Component name=f.ft class=Test.Comp behavior=focused>";
    templates->templates["ft"] = "<#Component name=one class=Test.Comp><#Component name=two class=Test.Comp>";
    start();
    Session s = session();
    quellon::Ref<NamedTreeData> remote = quellon::make<NamedTreeData>();
    // The ids are main.main 0, f 1, one 2 and two 3. Each container on the path stores the child
    // leading to the target, hence 0 to 1 and 1 to 3.
    manager->call("setComponentFocus", {"main/f/two", remote, s.table});
    EXPECT_EQ(remote->focus, (std::map<int32_t, int32_t>{{0, 1}, {1, 3}}));
    EXPECT_EQ(manager->call("getFocusedComponentID", {"f.ft", remote}), Variant(3));
    Variant ids;
    // Flag 4 follows the focus read from the remote object: f itself and its focused child 3 hear
    // the message, and one, id 2, does not.
    manager->call("getMsgReceiverIDs", {message(60, "f.ft", 4), remote, s.table, Variant::byRef(ids)});
    EXPECT_EQ(idsOf(ids), (std::vector<int32_t>{1, 3}));
}

TEST_F(AppTreeTest, QuitLetsGoOfAManagerListedInItsOwnGlobalObjects) {
    templates->templates["main"] = "<#Component name=a class=Test.Comp>";
    const quellon::ClassInfo& cls = TAppTreeManager::staticClassInfo();
    // Counted beforehand because other managers, such as the fixture's own, may be alive. The test
    // only needs the count to come back to this number.
    const int32_t before = cls.liveObjects();
    {
        quellon::Ref<quellon::Object> object = cls.createInstance();
        // m is a plain pointer, valid while object holds the manager. That reference also keeps it
        // alive for the lookup after quitService.
        TAppTreeManager* m = quellon::query<TAppTreeManager>(object);
        SafeArray rows = SafeArray::matrix(0, 2, 0, 4);
        rows.at(0, 0) = "Log";
        rows.at(0, 4) = log;
        rows.at(1, 0) = "Template";
        rows.at(1, 4) = templates;
        rows.at(2, 0) = "AppTreeManager";
        // This row closes a circle: the manager holds the table and the table holds the manager.
        // Unless quitService lets go of it, the reference count cannot reach zero when the block
        // ends.
        rows.at(2, 4) = object;
        m->initService("", log);
        m->setGlobalObjects(Variant(std::move(rows)));
        m->setInitValues(initValues({}));
        ASSERT_EQ(m->getComponentID("a"), 1);
        EXPECT_TRUE(m->quitService());
        EXPECT_EQ(m->getComponentID("a"), 1) << "the tree stays";
    }
    EXPECT_EQ(cls.liveObjects(), before);
}
