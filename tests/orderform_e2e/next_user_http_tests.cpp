// What one user of a browser leaves in the back office is not the next one's: a
// search box he typed in, the order he had open in the form with a change not
// saved, the form's number box; and a page of that form posted again later
// writes nothing; only its own user sees again what he typed on it.
#include "tests/e2e/page_rows.h"
#include "tests/orderform_e2e/order_form.h"

using namespace orderform;

TEST(OrderFormNextUser, ALogoutLeavesTheNextUserEmptyBoxesAndAnEmptyForm) {
    DemoServers demo("formnextuser", false, 0, reachingTheErp());
    Session browser(demo.port());
    ASSERT_TRUE(has(browser.login("admin", "Secret"), "Ada Admin"));
    browser.post("itemsSearch=bicycle&bItemSearch=Search");
    std::string page = browser.openSalesOrder("SO1004");
    ASSERT_EQ(boxValue(page, "soFormNo"), "SO1004") << page;
    ASSERT_NE(edit(page, "soForm.h11"), "<none>") << page;
    const std::string formPage = page;
    // A reference typed and not saved, and the logout pressed on the same page: the order is named, and
    // the logout pressed again drops it.
    page = browser.post(boxesOf(page, "soForm.h11=LEFT-BEHIND&bLogout=Log+out"));
    EXPECT_TRUE(has(page, "SO1004 holds changes that were not saved.")) << page;
    page = browser.post("bLogout=Log+out");
    EXPECT_FALSE(has(page, "Ada Admin")) << page;

    page = browser.login("jdoe", "Secret");
    ASSERT_TRUE(has(page, "John Doe")) << page;
    EXPECT_EQ(boxValue(page, "itemsSearch"), "") << page;
    browser.post("bLogout=Log+out");

    ASSERT_TRUE(has(browser.login("admin", "Secret"), "Ada Admin"));
    page = browser.post("bToSoForm=x");
    EXPECT_EQ(boxValue(page, "soFormNo"), "") << page;
    EXPECT_EQ(edit(page, "soForm.h11"), "<none>") << "no order open\n" << page;
    EXPECT_FALSE(has(page, "LEFT-BEHIND")) << page;
    // The form's page from before the logout, sent again as a kept tab would: nothing is saved.
    keepCookies(browser.jar, browser.client.post(app, withFormTokens(formPage, boxesOf(formPage, "soForm.h11=LEFT-BEHIND&bSalesOrdersSave=Save")),
                                                 browser.jar));
    EXPECT_FALSE(has(dump(demo, 36, "3 11"), "LEFT-BEHIND")) << dump(demo, 36, "3 11");
}

// A Save from a tab kept open while another tab logged out and in again saves nothing. Its own user
// gets that page back with what he typed; any other user who logged in gets nothing of it.
TEST(OrderFormNextUser, APageOfAnEndedLoginShowsWhatWasTypedToItsOwnUserOnly) {
    DemoServers demo("formrelogin", false, 0, reachingTheErp());
    Session browser(demo.port());
    ASSERT_TRUE(has(browser.login("admin", "Secret"), "Ada Admin"));
    const std::string forOther = browser.openSalesOrder("SO1004");
    const std::string forOwn = browser.post("soFormNo=SO1004&bSoFormOpen=Open");
    ASSERT_NE(edit(forOwn, "soForm.h11"), "<none>") << forOwn;
    auto saveKept = [&](const std::string& kept, const std::string& typed) {
        return keepCookies(browser.jar, browser.client.post(app, withFormTokens(kept, boxesOf(kept, "soForm.h11=" + typed +
                                                                                                        "&bSalesOrdersSave=Save")),
                                                            browser.jar))
            .body;
    };
    const std::string before = dump(demo, 36, "3 11");
    // Another tab logs out: it posts none of these pages' tokens, but that of the page it opened.
    browser.page = browser.client.get(app + "?AppKey=Backoffice", browser.jar).body;
    browser.post("bLogout=Log+out");

    ASSERT_TRUE(has(browser.login("jdoe", "Secret"), "John Doe"));
    std::string page = saveKept(forOther, "NOT-HIS");
    EXPECT_FALSE(has(page, "NOT-HIS")) << page;
    EXPECT_EQ(edit(page, "soForm.h11"), "<none>") << page;
    browser.post("bLogout=Log+out");

    ASSERT_TRUE(has(browser.login("admin", "Secret"), "Ada Admin"));
    page = saveKept(forOwn, "TYPED-BEFORE");
    EXPECT_EQ(message(page),
              "This page was drawn before you logged out, and a page of an ended login is never saved: nothing was saved or "
              "done. SO1004 is shown again, with what you typed kept in its boxes and not saved yet.")
        << page;
    EXPECT_TRUE(has(page, "<span class=\"key\">SO1004</span>")) << page;
    EXPECT_EQ(edit(page, "soForm.h11"), "TYPED-BEFORE") << page;
    EXPECT_EQ(dump(demo, 36, "3 11"), before);
    // The page shown is of this login: its Save saves what was typed.
    browser.page = page;
    page = browser.post(boxesOf(page, "bSalesOrdersSave=Save"));
    EXPECT_EQ(message(page), "Saved.") << page;
    EXPECT_TRUE(has(dump(demo, 36, "3 11"), "SO1004\tTYPED-BEFORE\n")) << dump(demo, 36, "3 11");
}
