// Posts of the order form judged against the page they came from, over real HTTP: a repeated post
// answers what the first did, a warning's page knows what it warned of, a post after a logout in
// another tab says what was not saved, and a page of a thousand lines still posts.
#include <fstream>

#include "tests/orderform_e2e/order_form.h"

using namespace orderform;

namespace {

// The number box of the sales order form as the page shows it, posted as a browser posts it.
std::string numberBox(const std::string& page) { return "soFormNo=" + boxValue(page, "soFormNo"); }

}  // namespace

// After "… holds changes that were not saved …", Open and Enter on that page drop the changes and
// open the order typed; Enter never saves them.
TEST(OrderFormPosts, AfterTheWarningOpenAndEnterOpenTheOrderNamedAndNeverSave) {
    DemoServers demo("warned", false, 0, reachingTheErp());
    Session admin(demo.port());
    ASSERT_TRUE(has(admin.login("admin", "Secret"), "Ada Admin"));
    admin.post("bToSoForm=x");
    const std::string stored = dump(demo, 36, "3 11");
    for (const std::string press : {"enter=1", "bSoFormOpen=Open"}) {
        admin.post("soFormNo=SO1002&bSoFormOpen=Open");
        std::string page = admin.post(boxesOf(admin.page, "soForm.h11=DROP-ME-2&soFormNo=SO1001&enter=1"));
        ASSERT_EQ(message(page), "SO1002 holds changes that were not saved. Press Save to keep them, or Open again to drop them.")
            << page;
        EXPECT_EQ(boxValue(page, "soFormNo"), "SO1001") << "the box holds the order that Open opens\n" << page;
        page = admin.post(boxesOf(page, numberBox(page) + "&" + press));
        EXPECT_TRUE(has(page, "<span class=\"key\">SO1001</span>")) << press << "\n" << page;
        EXPECT_EQ(dump(demo, 36, "3 11"), stored) << press;
    }
    // A warning of another page does not carry over: Open from a page that was not warned warns again.
    admin.post("soFormNo=SO1002&bSoFormOpen=Open");
    const std::string warned = admin.post(boxesOf(admin.page, "soForm.h11=KEEP-ME&soFormNo=SO1001&bSoFormOpen=Open"));
    ASSERT_TRUE(has(message(warned), "holds changes")) << warned;
    Session other(admin, demo.port());
    other.page = other.client.get(app + "?AppKey=Backoffice", other.jar).body;
    const std::string again = other.post(boxesOf(other.page, "soFormNo=SO1001&bSoFormOpen=Open"));
    EXPECT_TRUE(has(message(again), "holds changes")) << again;
    EXPECT_TRUE(has(again, "<span class=\"key\">SO1002</span>")) << again;
}

// A post sent twice (a double-click, a reload) is taken once; the second answer says what the first
// did, on the page as it stands now.
TEST(OrderFormPosts, ARepeatedPostAnswersWhatTheFirstOneDid) {
    DemoServers demo("repeats", false, 0, reachingTheErp());
    Session admin(demo.port());
    ASSERT_TRUE(has(admin.login("admin", "Secret"), "Ada Admin"));
    admin.openSalesOrder("SO1003");
    const std::string stored = dump(demo, 36, "3 11");
    // A Save refused for its date: the repeat shows the refusal and the typed values, and nothing is stored.
    std::string first = admin.post(boxesOf(admin.page, "soForm.h11=REF-1&soForm.h21=abc&bSalesOrdersSave=Save"));
    ASSERT_FALSE(refusal(first, "soForm.h21").empty()) << first;
    std::string repeat = admin.repost();
    EXPECT_EQ(refusal(repeat, "soForm.h21"), refusal(first, "soForm.h21")) << repeat;
    EXPECT_EQ(edit(repeat, "soForm.h21"), "abc") << repeat;
    EXPECT_EQ(message(repeat), message(first)) << repeat;
    EXPECT_EQ(notTaken(repeat), "") << repeat;
    EXPECT_EQ(dump(demo, 36, "3 11"), stored);

    // A Save that met another user's change: the repeat says so, with the user's value beside the box.
    admin.post("soFormNo=SO1003&bSoFormOpen=Open");
    Session clerk(demo.port());
    ASSERT_TRUE(has(clerk.login("admin", "Secret"), "Ada Admin"));
    clerk.openSalesOrder("SO1003");
    ASSERT_EQ(message(clerk.post(boxesOf(clerk.page, "soForm.h11=CLERK&bSalesOrdersSave=Save"))), "Saved.");
    first = admin.post(boxesOf(admin.page, "soForm.h11=MINE&bSalesOrdersSave=Save"));
    ASSERT_TRUE(has(yours(first, "soForm.h11"), "MINE")) << first;
    repeat = admin.repost();
    EXPECT_EQ(message(repeat), message(first)) << repeat;
    EXPECT_TRUE(has(yours(repeat, "soForm.h11"), "MINE")) << repeat;
    EXPECT_TRUE(has(dump(demo, 36, "3 11"), "SO1003\tCLERK\n"));

    // New: one order is made, and the repeat names it.
    admin.post("soFormNo=SO1003&bSoFormOpen=Open");
    first = admin.post(boxesOf(admin.page, "bSalesOrdersNew=New"));
    const std::string orders = dump(demo, 36, "3");
    repeat = admin.repost();
    EXPECT_EQ(message(repeat), message(first)) << repeat;
    EXPECT_FALSE(message(first).empty()) << first;
    EXPECT_EQ(dump(demo, 36, "3"), orders) << "no second order";

    // Log out over changes not saved: the repeat warns again, and only Log out from the warned page logs out.
    std::string warned = admin.post(boxesOf(admin.page, "soForm.h11=UNSAVED&bLogout=Log+out"));
    ASSERT_TRUE(has(notTaken(warned), "Log out again to drop them")) << warned;
    repeat = admin.repost();
    EXPECT_EQ(notTaken(repeat), notTaken(warned)) << repeat;
    EXPECT_TRUE(has(repeat, "Ada Admin")) << "still logged in\n" << repeat;
    EXPECT_FALSE(has(admin.post("bLogout=Log+out"), "Ada Admin")) << admin.page;
}

// A Save of a page whose user logged out in another tab: the login page says that it was not saved,
// and what was typed comes back to the same user as his next login is answered, on the form.
TEST(OrderFormPosts, APostAfterALogoutInAnotherTabSaysWhatWasNotSaved) {
    DemoServers demo("afterlogout", false, 0, reachingTheErp());
    Session a(demo.port());
    ASSERT_TRUE(has(a.login("admin", "Secret"), "Ada Admin"));
    a.openSalesOrder("SO1003");
    const std::string stored = dump(demo, 36, "3 11");
    Session b(a, demo.port());
    b.page = b.client.get(app + "?AppKey=Backoffice", b.jar).body;
    ASSERT_FALSE(has(b.post("bLogout=Log+out"), "Ada Admin")) << b.page;
    a.jar = b.jar;
    std::string page = a.post(boxesOf(a.page, "soForm.h11=TYPED-A&bSalesOrdersSave=Save"));
    EXPECT_TRUE(has(page, "You had logged out, so what you sent last was not saved. Please log in again.")) << page;
    EXPECT_TRUE(has(page, "name=\"loginName\"")) << page;
    EXPECT_EQ(dump(demo, 36, "3 11"), stored);
    page = a.login("admin", "Secret");
    ASSERT_TRUE(has(page, "Ada Admin")) << page;
    EXPECT_TRUE(has(page, "<span class=\"key\">SO1003</span>")) << page;
    EXPECT_EQ(edit(page, "soForm.h11"), "TYPED-A") << page;
    EXPECT_EQ(dump(demo, 36, "3 11"), stored) << "kept, not saved";
}

// The page of an order of a thousand lines posts a few bytes a value of what it showed: its Save
// is taken and saves.
TEST(OrderFormPosts, AThousandLineOrderSaves) {
    DemoServers demo("thousand", false, 0, reachingTheErp());
    const std::filesystem::path lines = demo.runDir() / "37-thousand-lines.tsv";
    {
        std::ofstream out(lines);
        out << "# 37 Sales Line\n1\t3\t4\t5\t6\t11\t15\n";
        for (int i = 1; i <= 1000; ++i)
            out << "1\tSO1003\t" << (100000 + i * 10) << "\t2\t1000\tBicycle " << i << "\t1\n";
    }
    const std::string load = std::string(QUELLON_BUILD_DIR) + "/bin/erpstore load " +
                             (demo.runDir() / "erp" / "demo.db").string() + " 'Demo Company' " + lines.string();
    ASSERT_EQ(std::system(load.c_str()), 0) << load;
    Session admin(demo.port());
    ASSERT_TRUE(has(admin.login("admin", "Secret"), "Ada Admin"));
    const std::string page = admin.openSalesOrder("SO1003");
    ASSERT_TRUE(has(page, "Bicycle 1000")) << "the lines are shown";
    const std::string saved = admin.post(boxesOf(page, "soForm.h11=THOUSAND&bSalesOrdersSave=Save"));
    EXPECT_EQ(message(saved), "Saved.") << saved.substr(0, 2000);
    EXPECT_TRUE(has(dump(demo, 36, "3 11"), "SO1003\tTHOUSAND\n"));
    const std::string token = edit(page, "soForm.form");
    ASSERT_NE(token, "<none>");
    EXPECT_LT(token.size(), 48 * 1024) << "well under the bound of a field";
}

// Two tabs of one session: what one tab typed is never dropped because the other moved on. Its page
// of lines that the other tab added to keeps what was typed, not saved; its page of another order,
// while the session holds changes not saved, says so and leaves those changes where they are.
TEST(OrderFormPosts, AnotherTabsMoveKeepsWhatWasTyped) {
    DemoServers demo("tabstyping", false, 0, reachingTheErp());
    Session a(demo.port());
    ASSERT_TRUE(has(a.login("admin", "Secret"), "Ada Admin"));
    Session b(a, demo.port());
    a.openSalesOrder("SO1006");
    b.page = b.client.get(app + "?AppKey=Backoffice", b.jar).body;
    b.post("bSalesOrdersNewLine=x");
    const std::string stored = dump(demo, 36, "3 11");
    std::string page = a.post(boxesOf(a.page, "soForm.h11=TYPED-A&bSalesOrdersSave=Save"));
    EXPECT_TRUE(has(message(page), "This page was out of date")) << page;
    EXPECT_EQ(edit(page, "soForm.h11"), "TYPED-A") << page;
    EXPECT_TRUE(has(page, "class=\"unsaved\"")) << page;
    EXPECT_EQ(dump(demo, 36, "3 11"), stored);
    // Saved from the page that shows it, it is written.
    EXPECT_EQ(message(a.post(boxesOf(page, "bSalesOrdersSave=Save"))), "Saved.") << a.page;
    EXPECT_TRUE(has(dump(demo, 36, "3 11"), "SO1006\tTYPED-A\n")) << dump(demo, 36, "3 11");

    // Tab B opens SO1002 and types into it without saving; tab A's page of SO1006 is posted.
    b.post("soFormNo=SO1002&bSoFormOpen=Open");
    b.post(boxesOf(b.page, "soForm.h11=HELD-B"));
    page = a.post(boxesOf(a.page, "soForm.h11=OTHER-A&bSalesOrdersSave=Save"));
    EXPECT_TRUE(has(message(page), "SO1002 is open in this session with changes that were not saved")) << page;
    EXPECT_TRUE(has(page, "<span class=\"key\">SO1002</span>")) << page;
    EXPECT_EQ(edit(page, "soForm.h11"), "HELD-B") << "the session's changes are kept\n" << page;
    EXPECT_TRUE(has(dump(demo, 36, "3 11"), "SO1006\tTYPED-A\n"));
}

// A repeat shows its first answer only over the record that answer was about; over another it names
// its record and claims nothing of the one shown. A page answered already, sent with other values,
// saves nothing and keeps what was typed.
TEST(OrderFormPosts, ARepeatNamesItsRecordAndOtherValuesOfAnAnsweredPageAreKeptNotSaved) {
    DemoServers demo("namedrepeat", false, 0, reachingTheErp());
    Session admin(demo.port());
    ASSERT_TRUE(has(admin.login("admin", "Secret"), "Ada Admin"));
    admin.openSalesOrder("SO1006");
    const std::string page = admin.page;
    ASSERT_EQ(message(admin.post(boxesOf(page, "soForm.h11=REF-81&bSalesOrdersSave=Save"))), "Saved.") << admin.page;
    const std::string save = admin.sent;
    admin.post("soFormNo=SO1002&bSoFormOpen=Open");
    const std::string stored = dump(demo, 36, "3 11");
    admin.sent = save;
    std::string repeat = admin.repost();
    EXPECT_EQ(message(repeat), "SO1006 was saved.") << repeat;
    EXPECT_TRUE(has(repeat, "<span class=\"key\">SO1002</span>")) << repeat;
    EXPECT_EQ(dump(demo, 36, "3 11"), stored);

    // Over SO1006 again, the repeat is answered as the first time.
    admin.post("soFormNo=SO1006&bSoFormOpen=Open");
    admin.sent = save;
    EXPECT_EQ(message(admin.repost()), "Saved.") << admin.page;

    // The Save's page sent again with another reference: nothing is saved, the reference typed is kept.
    admin.page = page;
    const std::string other = admin.post(boxesOf(page, "soForm.h11=OTHER-81&bSalesOrdersSave=Save"));
    EXPECT_TRUE(has(message(other), "was sent already, and now with other values: nothing was saved or done")) << other;
    EXPECT_EQ(edit(other, "soForm.h11"), "OTHER-81") << other;
    EXPECT_TRUE(has(dump(demo, 36, "3 11"), "SO1006\tREF-81\n")) << dump(demo, 36, "3 11");
}

// A Save of a page whose session ended with its server (restarted, perhaps during that very save,
// with the post sent again) may have been done: the login page names the order and says where to
// look, never that it was not saved. An Open of such a page saved nothing, and says so.
TEST(OrderFormPosts, ASaveOfASessionThatEndedWithItsServerNamesTheOrderItMayHaveSaved) {
    DemoServers demo("endedsave", false, 0, reachingTheErp());
    Session admin(demo.port());
    ASSERT_TRUE(has(admin.login("admin", "Secret"), "Ada Admin"));
    const std::string drawn = admin.openSalesOrder("SO1006"), cookies = admin.jar;
    demo.restartAppServer();
    const std::pair<const char*, const char*> cases[] = {
        {"soForm.h11=AFTER&bSalesOrdersSave=Save", "what you sent last to SO1006 may have been saved before it ended"},
        {"soFormNo=SO1006&bSoFormOpen=Open", "Your session had ended, so what you sent last was not saved."}};
    for (const auto& [action, said] : cases) {
        SCOPED_TRACE(action);
        // The restarted server answers that it is loading until it serves again.
        std::string page;
        for (int tries = 0; tries < 200 && !has(page, "name=\"loginName\""); ++tries) {
            admin.page = drawn;
            admin.jar = cookies;
            page = admin.post(boxesOf(drawn, action));
            if (!has(page, "name=\"loginName\"")) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(has(page, said)) << page;
        EXPECT_FALSE(has(page, "AFTER")) << "nothing of it is shown or taken";
    }
    EXPECT_FALSE(has(dump(demo, 36, "3 11"), "AFTER"));
}
