// A page of a key set, a navigator panel and a browse through real sessions
// of both generations: the same templates give the same grid, and posted
// image clicks on the navigator page through the records.
#include <gtest/gtest.h>

#include "components/data/cbrowse.h"
#include "components/data/ccell.h"
#include "components/data/ckeyset.h"
#include "components/data/cnavigator.h"
#include "components/data/crow.h"
#include "components/data/tests/page_session.h"

namespace {

std::string button(const char* word, const char* image, bool active) {
    return std::string(active ? "<input src=\"Images/Button" : "<img src=\"Images/Button") + image +
           (active ? "" : "Disabled") + ".gif\" name=\"" + word + "nav.navt\" type=\"image\" border=0>";
}

std::string expectedPage(int page, std::vector<int> keys) {
    std::string nav = button("FIRST", "First", page > 1) + button("PREV", "Previous", page > 1) + " EN:Page " +
                      std::to_string(page) + "/3 " + button("NEXT", "Next", page < 3) + button("LAST", "Last", page < 3);
    std::string grid = "<tr class=head><th>EN:col.norm.1</th><th>EN:col.norm.2</th></tr>\n";
    for (int k : keys) {
        const std::string key = "K" + std::to_string(k);
        grid += "<tr class=data><td>" + key + "</td><td>Item " + key + " &amp; co</td></tr>\n";
    }
    return nav + "\n<table>" + grid + "</table>";
}

TEST_P(PageTest, PagesThroughTheRecordsByImageClicks) {
    start(GetParam());
    ASSERT_EQ(quellon::query<TQLApSession2>(session->innerSession().object()) != nullptr, GetParam() != Generation::First);
    quellon::Object& ks = component("ks");
    ks.call("fillKeySet", {textArray({"K1", "K2", "K3", "K4", "K5", "K6", "K7", "K8"}, 1)});
    if (GetParam() == Generation::SecondBelated || GetParam() == Generation::SecondBelatedListeners) {
        // The grid's rows and cells (the browse is a child of the root, made at the start) do not exist
        // before their first drawing, which must still show the first page's rows.
        ICompTable& table = *quellon::query<TQLApSession2>(session->innerSession().object())->compTable();
        for (const char* name : {"hr.hrt", "dr.drt", "h1.th", "v1.td"})
            EXPECT_FALSE(table.componentExists(manager->getComponentID(name))) << name;
    }
    EXPECT_EQ(serve(1), expectedPage(1, {1, 2, 3}));
    EXPECT_EQ(click("NEXT"), expectedPage(2, {4, 5, 6}));
    EXPECT_EQ(click("LAST"), expectedPage(3, {7, 8}));
    EXPECT_EQ(click("PREV"), expectedPage(2, {4, 5, 6}));
    EXPECT_EQ(click("FIRST"), expectedPage(1, {1, 2, 3}));
    // Later requests that link again change nothing.
    EXPECT_EQ(serve(1), expectedPage(1, {1, 2, 3}));
    EXPECT_EQ(quellon::objectOf(component("hr.hrt").get("cells")).call("count").toI4(), 2);
    for (const std::string& line : logs->lines) EXPECT_NE(line.substr(0, 2), "3|") << line;

    // The session's end releases every component, however they hold one another.
    session->Quit();
    session = nullptr;
    for (const quellon::ClassInfo* c : {&TCKeySet::staticClassInfo(), &TCNavigatorPanel::staticClassInfo(),
                                        &TCBrowse::staticClassInfo(), &TCHeaderRow::staticClassInfo(),
                                        &TCRow::staticClassInfo(), &TCCell::staticClassInfo()})
        EXPECT_EQ(c->liveObjects(), 0) << c->progId();
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, PageTest,
                         ::testing::Values(Generation::First, Generation::Second, Generation::SecondBelated,
                                           Generation::SecondBelatedListeners),
                         generationName);

}  // namespace
