// Two clerks on one order, over real HTTP with the real pool, connectors and ERP stand-in: every
// "Saved." is what the ERP holds, a save refused means the ERP holds the other clerk's, a page
// drawn before another clerk's save or mark acts on nothing, and a write whose answer failed is
// told by what the ERP holds and never followed by an earlier read written back.
#include <algorithm>
#include <regex>
#include <thread>

#include "tests/orderform_e2e/order_form.h"

using namespace orderform;

namespace {

const std::string changed = "This order was changed on another page or by another user since";

void openBoth(Session& a, Session& b, const std::string& order = "SO1006") {
    for (Session* s : {&a, &b}) s->post("soFormNo=" + order + "&bSoFormOpen=Open");
}

struct TwoClerks {
    explicit TwoClerks(const std::string& name, const DemoServers::Configure& configure = reachingTheErp())
        : demo(name, false, 0, configure), a(demo.port()), b(demo.port()) {
        for (Session* s : {&a, &b}) {
            EXPECT_TRUE(has(s->login("admin", "Secret"), "Ada Admin")) << s->page;
            s->post("bToSoForm=x");
        }
    }
    DemoServers demo;
    Session a, b;
};

}  // namespace

// Both press Save at the same instant, one on the order's reference, the other on its first line's
// quantity, twenty times: the ERP takes one save of each pair, the other is refused and shows the
// order as it stands with its clerk's value beside its box.
TEST(OrderFormClerks, TwoClerksSavingOneOrderAtOnceAreEachToldWhatTheErpHolds) {
    TwoClerks clerks("twoclerks");
    Session &a = clerks.a, &b = clerks.b;
    int saved = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        openBoth(a, b);
        const std::string reference = "R" + std::to_string(round), quantity = std::to_string(11 + round);
        std::string pageA, pageB;
        std::thread first([&] { pageA = a.post(boxesOf(a.page, "soForm.h11=" + reference + "&bSalesOrdersSave=Save")); });
        std::thread second([&] { pageB = b.post(boxesOf(b.page, "soForm.l1.f15=" + quantity + "&bSalesOrdersSave=Save")); });
        first.join();
        second.join();
        const bool holdsA = has(dump(clerks.demo, 36, "3 11"), "SO1006\t" + reference + "\n");
        const bool holdsB = has(dump(clerks.demo, 37, "3 4 15"), "SO1006\t10000\t" + quantity + "\n");
        const struct {
            const std::string& page;
            bool holds, otherHolds;
            const char* box;
            const std::string& typed;
        } answers[] = {{pageA, holdsA, holdsB, "soForm.h11", reference}, {pageB, holdsB, holdsA, "soForm.l1.f15", quantity}};
        for (const auto& answer : answers) {
            if (message(answer.page) == "Saved.") {
                ++saved;
                EXPECT_TRUE(answer.holds) << answer.page;
                continue;
            }
            EXPECT_TRUE(has(message(answer.page), changed)) << answer.page;
            EXPECT_FALSE(answer.holds);
            EXPECT_TRUE(answer.otherHolds) << "a save is refused only for the other's";
            EXPECT_TRUE(has(yours(answer.page, answer.box), answer.typed)) << answer.page;
        }
    }
    EXPECT_EQ(saved, 20) << "one save of each pair";
}

// One clerk presses Delete line on an order's last line while the other saves a new quantity of it,
// at the same instant, ten times: the ERP takes one of the two, never both, and each clerk is told
// what it holds.
TEST(OrderFormClerks, DeleteLineAndASaveOfThatLineAtOnceAreEachToldWhatTheErpHolds) {
    TwoClerks clerks("deleteclerks");
    Session &a = clerks.a, &b = clerks.b;
    auto lastRow = [](const std::string& page) {
        int last = 0;
        static const std::regex box("name=\"soForm\\.l([0-9]+)\\.f15\"");
        for (auto it = std::sregex_iterator(page.begin(), page.end(), box); it != std::sregex_iterator(); ++it)
            last = std::max(last, std::stoi((*it)[1]));
        return last;
    };
    auto linesOf = [&] { return dump(clerks.demo, 37, "3 4 15"); };
    int deleted = 0, saved = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A line of item 1000 to race over, after the order's others.
        a.post("soFormNo=SO1006&bSoFormOpen=Open");
        a.post(boxesOf(a.page, "bSalesOrdersNewLine=New+line"));
        const int row = lastRow(a.page);
        const std::string box = "soForm.l" + std::to_string(row) + ".f";
        ASSERT_EQ(message(a.post(boxesOf(a.page, box + "6=1000&" + box + "15=1&bSalesOrdersSave=Save"))), "Saved.") << a.page;
        // The order's last line, as the ERP holds its lines in the order of their numbers.
        const std::string before = linesOf();
        const size_t last = before.rfind("SO1006\t");
        ASSERT_NE(last, std::string::npos) << before;
        const std::string lineNo = before.substr(last, before.find('\t', last + 7) + 1 - last);
        ASSERT_TRUE(has(before, lineNo + "1\n")) << before;
        openBoth(a, b);
        // The quantity is taken (checked by the rules) before the two press at once.
        const std::string quantity = std::to_string(11 + round);
        b.post(boxesOf(b.page, box + "15=" + quantity));
        ASSERT_EQ(edit(b.page, box + "15"), quantity) << b.page;
        std::string pageA, pageB;
        std::thread first([&] { pageA = a.post(boxesOf(a.page, "soForm.sel=" + std::to_string(row) + "&bSOrdLDel=Delete+line")); });
        std::thread second([&] { pageB = b.post(boxesOf(b.page, "bSalesOrdersSave=Save")); });
        first.join();
        second.join();
        const std::string lines = linesOf();
        const bool gone = !has(lines, lineNo), holdsB = has(lines, lineNo + quantity + "\n");
        EXPECT_TRUE(gone != holdsB) << "one of the two: " << lines;
        EXPECT_EQ(message(pageA) == "Line deleted.", gone) << pageA;
        EXPECT_EQ(message(pageB) == "Saved.", holdsB) << pageB;
        // The one the ERP did not take is told that the order changed, and shown as it stands.
        if (gone) EXPECT_TRUE(has(message(pageB), "was deleted elsewhere") || has(message(pageB), changed)) << pageB;
        else EXPECT_TRUE(has(message(pageA), changed)) << pageA;
        deleted += gone;
        saved += holdsB;
    }
    EXPECT_EQ(deleted + saved, 10);
}

// A page drawn before another clerk's save, or before his mark for posting, neither saves nor
// marks: the order is shown as it stands, and the one marked says so.
TEST(OrderFormClerks, APageDrawnBeforeAnotherClerksSaveOrMarkActsOnNothing) {
    TwoClerks clerks("staleclerk");
    Session &a = clerks.a, &b = clerks.b;
    openBoth(a, b);
    ASSERT_EQ(message(a.post(boxesOf(a.page, "soForm.h11=SAVED-FIRST&bSalesOrdersSave=Save"))), "Saved.") << a.page;
    const std::string unmarked = dump(clerks.demo, 36, "3 11 50000");
    std::string page = b.post(boxesOf(b.page, "soForm.h11=MINE&bSalesOrdersPost=Post"));
    EXPECT_TRUE(has(message(page), changed)) << page;
    EXPECT_EQ(edit(page, "soForm.h11"), "SAVED-FIRST") << page;
    EXPECT_EQ(dump(clerks.demo, 36, "3 11 50000"), unmarked);

    // A Save of a page drawn before the other clerk's mark for posting, then a Post of one.
    const std::pair<const char*, std::string> cases[] = {{"bSalesOrdersSave=Save", "SO1006"}, {"bSalesOrdersPost=Post", "SO1005"}};
    for (const auto& [action, order] : cases) {
        SCOPED_TRACE(action);
        openBoth(a, b, order);
        ASSERT_EQ(message(a.post("bSalesOrdersPost=Post")), "Marked for posting.") << a.page;
        const std::string marked = dump(clerks.demo, 36, "3 11 50000");
        page = b.post(boxesOf(b.page, std::string("soForm.h11=LATE&") + action));
        EXPECT_EQ(message(page), order + " is marked for posting already: nothing was written.") << page;
        EXPECT_TRUE(has(yours(page, "soForm.h11"), "LATE")) << page;
        EXPECT_EQ(dump(clerks.demo, 36, "3 11 50000"), marked);
    }
}

// The connectors stop answering during a clerk's Save, past the call's time: the write is in doubt.
// The page says what the ERP holds, or that the save may have been done, never that it was; a
// connector that goes on commits nothing once its caller no longer waits. Nothing is written back,
// so the other clerk's save that follows stands and the first clerk's page, drawn before it, saves
// nothing over it. A line's quantity typed while they do not answer names no field as wrong.
TEST(OrderFormClerks, AWriteInDoubtWritesNothingBackAndACheckThatCouldNotRunNamesNoField) {
    TwoClerks clerks("clerkdoubt", [](const std::filesystem::path& run) {
        reachingTheErp()(run);
        setIniValue(run / "webhost.conf", "Server", "CallTimeout", "4s");
    });
    Session &a = clerks.a, &b = clerks.b;
    // A save first, so that the session knows the sizes of the order's fields and the Save below only writes.
    a.post("soFormNo=SO1006&bSoFormOpen=Open");
    ASSERT_EQ(message(a.post(boxesOf(a.page, "soForm.h11=WARM&bSalesOrdersSave=Save"))), "Saved.") << a.page;
    openBoth(a, b);
    // The reference is taken (checked by the rules) before the connectors stop.
    a.post(boxesOf(a.page, "soForm.h11=IN-DOUBT"));
    ASSERT_EQ(edit(a.page, "soForm.h11"), "IN-DOUBT") << a.page;
    const std::string before = dump(clerks.demo, 36, "3 11 21");
    std::string page;
    {
        HeldConnectors held(clerks.demo);
        ASSERT_FALSE(held.pids().empty());
        page = a.post("bSalesOrdersSave=Save");
    }
    EXPECT_NE(message(page), "Saved.") << page;
    EXPECT_TRUE(has(message(page), "nothing of it was written") || has(message(page), "may have been saved")) << page;
    EXPECT_EQ(dump(clerks.demo, 36, "3 11 21"), before) << "a connector committed after its caller gave up";
    EXPECT_EQ(edit(page, "soForm.h11"), "IN-DOUBT") << "what was typed stays";

    // The other clerk's save of a page drawn before it stands: nothing is written back over it. (Its
    // first tries may meet the pool while it replaces a connector it ended: the page says so.)
    for (int tries = 0; tries < 40; ++tries) {
        page = b.post(boxesOf(b.page, "soForm.h21=04%2F02%2F2024&bSalesOrdersSave=Save"));
        if (!has(message(page), "cannot reach its ERP server")) break;
    }
    ASSERT_EQ(message(page), "Saved.") << page;
    const std::string hisSave = dump(clerks.demo, 36, "3 11 21");
    EXPECT_TRUE(has(hisSave, "SO1006\tWARM\t2024-04-02\n")) << hisSave;
    page = a.post("bSalesOrdersSave=Save");
    EXPECT_TRUE(has(message(page), changed)) << page;
    EXPECT_TRUE(has(yours(page, "soForm.h11"), "IN-DOUBT")) << page;
    EXPECT_EQ(dump(clerks.demo, 36, "3 11 21"), hisSave);

    // A quantity typed while the connectors do not answer: nothing is saved, and no field is called wrong.
    openBoth(a, b);
    const std::string lines = dump(clerks.demo, 37, "3 4 15");
    {
        HeldConnectors held(clerks.demo);
        ASSERT_FALSE(held.pids().empty());
        page = a.post(boxesOf(a.page, "soForm.l1.f15=101&bSalesOrdersSave=Save"));
    }
    EXPECT_TRUE(has(message(page), "cannot reach its ERP server now")) << page;
    EXPECT_FALSE(has(message(page), "correct")) << page;
    EXPECT_FALSE(has(refusal(page, "soForm.l1.f15"), "Quantity")) << page;
    EXPECT_FALSE(has(page, "cannot be taken")) << page;
    EXPECT_EQ(edit(page, "soForm.l1.f15"), "101") << page;
    EXPECT_EQ(dump(clerks.demo, 37, "3 4 15"), lines);
}
