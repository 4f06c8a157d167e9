// The language of a page over real HTTP: what a page posts is read in the
// language it was drawn in, whichever language button was pressed and whatever
// another tab switched to since; the next page shows the same values in the
// session's language, its captions and refusals in that language too. A date
// filter is read in the page's language, and a session that ended goes on in
// the language of the page that was sent.
#include "tests/e2e/page_rows.h"
#include "tests/orderform_e2e/order_form.h"

using namespace orderform;

TEST(OrderFormLanguage, APostIsReadInTheLanguageItsPageWasDrawnIn) {
    DemoServers demo("formlanguage", false, 0, reachingTheErp());
    Session admin(demo.port());
    ASSERT_TRUE(has(admin.login("admin", "Secret"), "Ada Admin"));
    std::string page = admin.openSalesOrder("SO1004");
    ASSERT_EQ(edit(page, "soForm.h21"), "03/01/2024") << page;

    // CZ pressed with a reference typed: a Czech page with the same dates.
    page = admin.post(boxesOf(page, "soForm.h11=LANG-1&CZ.x=3&CZ.y=3"));
    EXPECT_TRUE(has(page, "<th>Datum dodávky</th>")) << page;
    EXPECT_EQ(edit(page, "soForm.h21") + ";" + edit(page, "soForm.h99") + ";" + edit(page, "soForm.h11"),
              "1.3.2024;1.3.2024;LANG-1")
        << page;
    EXPECT_EQ(message(page), "") << page;
    EXPECT_FALSE(has(page, "class=\"refused\"")) << page;
    // Its captions and a line's type are Czech words.
    EXPECT_TRUE(has(page, "<th>Účetní skupina zákazníka</th>")) << page;
    EXPECT_TRUE(has(page, ">Zboží</option>") && !has(page, ">Item</option>")) << page;

    // A quantity with the Czech decimal comma, then EN pressed: the same quantity in English.
    page = admin.post(boxesOf(page, "soForm.l1.f15=2%2C125&EN.x=3&EN.y=3"));
    EXPECT_EQ(edit(page, "soForm.l1.f15") + ";" + edit(page, "soForm.h21"), "2.125;03/01/2024") << page;
    page = admin.post(boxesOf(page, "bSalesOrdersSave=Save"));
    EXPECT_EQ(message(page), "Saved.") << page;
    EXPECT_TRUE(has(dump(demo, 36, "3 11 21"), "SO1004\tLANG-1\t2024-03-01\n")) << dump(demo, 36, "3 11 21");
    EXPECT_TRUE(has(dump(demo, 37, "3 4 15"), "SO1004\t10000\t2.125\n")) << dump(demo, 37, "3 4 15");

    // Another tab of the session switches to Czech; this tab's English page is still read in English.
    Session tab(admin, demo.port());
    tab.page = tab.client.get(app + "?AppKey=Backoffice", tab.jar).body;
    tab.post("CZ.x=3&CZ.y=3");
    page = admin.post(boxesOf(page, "soForm.h21=04%2F02%2F2024&bSalesOrdersSave=Save"));
    EXPECT_EQ(message(page), "Uloženo.") << page;
    EXPECT_EQ(edit(page, "soForm.h21"), "2.4.2024") << page;
    EXPECT_TRUE(has(dump(demo, 36, "3 21"), "SO1004\t2024-04-02\n")) << dump(demo, 36, "3 21");

    // On a Czech page a refusal names its field in Czech.
    page = admin.post(boxesOf(page, "soForm.h99=31.31.2024&bSalesOrdersSave=Save"));
    EXPECT_EQ(refusal(page, "soForm.h99"),
              "Datum dokladu: &#39;31.31.2024&#39; není datum: zadejte existující den ve tvaru jako ostatní data.")
        << page;
    EXPECT_TRUE(has(page, "<th>Datum dodávky</th>")) << page;
}

TEST(OrderFormLanguage, LedgerDatesAreReadInThePagesLanguage) {
    DemoServers demo("ledgerlanguage", false, 0, reachingTheErp());
    Session admin(demo.port());
    ASSERT_TRUE(has(admin.login("admin", "Secret"), "Ada Admin"));
    admin.post("CZ.x=3&CZ.y=3");
    admin.post("bSalesCustomers=x");
    admin.post("bCustLedgerEntries=x");
    using Rows = std::vector<std::string>;
    std::string page = admin.post("custledNo=C10000&custledDates=1.1.2024..28.2.2024&bCustLedgerShow=x");
    EXPECT_EQ(rowsOf(page), (Rows{"2", "3", "4"})) << page;
    page = admin.post("custledNo=C10000&custledDates=31%2F31%2F2024&bCustLedgerShow=x");
    EXPECT_TRUE(rowsOf(page).empty());
    EXPECT_FALSE(has(page, "Nic nebylo nalezeno.")) << page;
    EXPECT_TRUE(has(page, "To není datum")) << page;
    // The box keeps its dates when the page changes language.
    page = admin.post("custledNo=C10000&custledDates=1.1.2024..28.2.2024&EN.x=3&EN.y=3");
    EXPECT_TRUE(has(page, "value=\"01/01/2024..02/28/2024\"")) << page;
}

TEST(OrderFormLanguage, ASessionThatEndedGoesOnInThePagesLanguage) {
    DemoServers demo("endedlanguage", false, 0, reachingTheErp());
    Session admin(demo.port());
    ASSERT_TRUE(has(admin.login("admin", "Secret"), "Ada Admin"));
    admin.post("CZ.x=3&CZ.y=3");
    // A Czech page sent after its session ended: the login page says so in Czech, and goes on in Czech.
    HttpClient fresh(demo.port());
    const HttpResponse ended = fresh.post(app + "?AppKey=Backoffice", withFormTokens(admin.page, "bToResources=x"), "");
    EXPECT_TRUE(has(ended.body, "Vaše relace skončila, proto to, co jste naposledy odeslali, nebylo uloženo.")) << ended.body;
    EXPECT_TRUE(has(ended.body, "value=\"Přihlásit\"")) << ended.body;
    // A token altered to name another language than the application's changes nothing.
    HttpClient other(demo.port());
    std::string forged = withFormTokens(admin.page, "bToResources=x");
    forged.replace(forged.rfind("CZ"), 2, "XX");
    const HttpResponse unknown = other.post(app + "?AppKey=Backoffice", forged, "");
    EXPECT_TRUE(has(unknown.body, "Your session had ended")) << unknown.body;
}
