// One tree, many sessions on their own threads, while the server rebuilds it.
#include <atomic>
#include <thread>

#include "runtime/apptree/tests/apptree_fakes.h"

// Eight reader threads each use a session of their own while another thread keeps replacing the
// tree they share. Since every rebuild comes from the same setting and templates, all answers must
// stay the same: f is 1, one is 2, two is 3 and cell is 5.
TEST_F(AppTreeTest, ManySessionsUseOneTreeWhileItIsRebuilt) {
    templates->templates["main"] =
        "<#Component name=f.ft class=Test.Comp behavior=focused>|<#Component name=list.lt class=Test.Comp repeatCount=3>";
    templates->templates["ft"] = "<#Component name=one class=Test.Comp><#Component name=two class=Test.Comp>";
    templates->templates["lt"] = "<#Component name=cell class=Test.Comp repeatCount=2><#Row>";
    start({"BroadcastListener.10=f.ft,list.lt"});

    constexpr int sessions = 8, rounds = 200;
    // Components are made here: the test component records its creation in a shared log.
    std::vector<Session> all;
    // All sessions are in the vector before a thread starts, because the readers keep references
    // into it and growth would move the elements.
    for (int i = 0; i < sessions; ++i) all.push_back(session(true));

    // Readers add to this together, each failed comparison counting 1.
    std::atomic<int> wrong{0};
    std::atomic<bool> readersDone{false};
    std::thread rebuilder([&] {
        // Each set-call builds a fresh tree with the same IDs.
        while (!readersDone.load()) manager->setInitValues(quellon::makeArray({"BroadcastListener.10=f.ft,list.lt"}));
    });
    std::vector<std::thread> readers;
    for (int i = 0; i < sessions; ++i) {
        // The index is captured by value because the loop goes on changing it; the rest outlives
        // the threads, which are joined below.
        readers.emplace_back([&, i] {
            Session& s = all[static_cast<size_t>(i)];
            // Neighbouring sessions focus different components, so a focus leaking from one
            // session into another would change the expected IDs and page.
            const std::string focus = i % 2 ? "two" : "one";
            const int32_t focusId = i % 2 ? 3 : 2;
            const std::string expectedPage = "{" + focus + "}|" +
                                             "{cell#1.1}{cell#1.2}<Row/>{cell#2.1}{cell#2.2}<Row/>{cell#3.1}{cell#3.2}<Row/>";
            for (int r = 0; r < rounds; ++r) {
                // Round 0 runs without a focus and expects only f; from round 1 on the focused
                // child is expected too.
                if (r == 1) manager->setComponentFocus("main/f/" + focus, *s.data, *s.table);
                std::vector<int32_t> expectedIds = r == 0 ? std::vector<int32_t>{1} : std::vector<int32_t>{1, focusId};
                wrong += recipients(s, "f.ft", 4) != expectedIds;
                if (r > 0) wrong += manager->getResponse("", *s.data, *s.table) != expectedPage;
                wrong += manager->getComponentID("main/list/cell") != 5;
                wrong += idsOf(manager->getNotBelatedInstancingIDs()).size() != 6;
                quellon::Variant listeners = manager->getBroadcastListeners();
                wrong += !listeners.isArray() || listeners.array().size() != 2;
            }
        });
    }
    for (std::thread& t : readers) t.join();
    // The flag is set only after the readers end, so rebuilding covers their whole run, and before
    // the rebuilder is joined, which would otherwise never return.
    readersDone = true;
    rebuilder.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(log->count("|TQLApSession2."), 0u);
    EXPECT_EQ(log->count("|TAppTree"), 0u);
}
