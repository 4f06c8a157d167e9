// The order form and the customer card over real HTTP: the admin makes a sales
// order with lines field by field, saves, deletes a line and posts it, and
// renames a customer whose contact links a vendor; every step is read back
// from the run's ERP company. A wrong password, a forged post and a user
// without the permissions change nothing.
#include <regex>

#include "tests/orderform_e2e/order_form.h"

using namespace orderform;

namespace {

size_t linesOf(const DemoServers& demo, const std::string& no) {
    const std::string lines = dump(demo, 37, "3 4");
    size_t n = 0;
    for (size_t at = lines.find(no + "\t"); at != std::string::npos; at = lines.find(no + "\t", at + 1)) ++n;
    return n;
}

// Two tabs of one session, reloads of every action that writes, and numbers the form cannot read.
void expectEachPostActsOnceOnWhatItsPageShowed(const DemoServers& demo) {
    Session a(demo.port());
    ASSERT_TRUE(has(a.login("admin", "Secret"), "Ada Admin"));
    ASSERT_TRUE(has(a.openSalesOrder("SO1008"), ">SO1008<")) << a.page;
    Session b(a, demo.port());
    b.openSalesOrder("SO1002");
    const std::string stored = dump(demo, 36, "3 11 21") + dump(demo, 37, "3 4 15 22");
    // Tab A's save of what it showed of SO1008 writes nothing, into SO1002 (which the session holds now) nor
    // SO1008: that order is shown again with what was typed kept.
    std::string page = a.post("soForm.h11=TAB-A&soForm.h21=01%2F20%2F2025&bSalesOrdersSave=Save");
    EXPECT_TRUE(has(message(page), "another order was opened in this session")) << page;
    EXPECT_TRUE(has(page, ">SO1008<")) << page;
    EXPECT_EQ(edit(page, "soForm.h11"), "TAB-A");
    EXPECT_EQ(dump(demo, 36, "3 11 21") + dump(demo, 37, "3 4 15 22"), stored);
    // Tab B's page of SO1002 is now the other one: refused the same way, SO1002 shown again with its typing.
    page = b.post("soForm.h11=TAB-B&bSalesOrdersSave=Save");
    EXPECT_TRUE(has(page, ">SO1002<")) << page;
    EXPECT_EQ(message(b.post(boxesOf(b.page, "bSalesOrdersSave=Save"))), "Saved.") << b.page;
    EXPECT_TRUE(has(dump(demo, 36, "3 11"), "SO1002\tTAB-B\n")) << dump(demo, 36, "3 11");

    // New order, then the same post twice more: one order.
    page = a.post("bSalesOrdersNew=New");
    std::smatch m;
    const std::string said = message(page);
    ASSERT_TRUE(std::regex_search(said, m, std::regex("New document (SO[0-9]+)\\."))) << page;
    const std::string no = m[1];
    const std::string orders = dump(demo, 36, "1 3");
    for (int reload = 0; reload < 2; ++reload) {
        page = a.repost();
        EXPECT_EQ(message(page), said) << "answered as the first time\n" << page;
        EXPECT_EQ(notTaken(page), "") << page;
        EXPECT_TRUE(has(page, ">" + no + "<")) << "the order made is shown again\n" << page;
    }
    EXPECT_EQ(dump(demo, 36, "1 3"), orders);

    // New line, reloaded: one line. Numbers as the form's language writes them, anything else refused beside its box.
    a.post("bSalesOrdersNewLine=x");
    a.repost();
    EXPECT_EQ(linesOf(demo, no), 1u);
    a.post("soForm.l1.f5=2");
    a.post("soForm.l1.f6=1000");
    for (const std::string typed : {"1,5", "1e6", "1,00", "2.5.1"}) {
        const std::string lines = dump(demo, 37, "3 4 15");
        page = a.post("soForm.l1.f15=" + typed + "&bSalesOrdersSave=Save");
        EXPECT_EQ(refusal(page, "soForm.l1.f15"),
                  "Quantity: &#39;" + typed + "&#39; is not a number: write it like 1,234.5, a comma only between groups of three digits, no exponent.")
            << page;
        EXPECT_EQ(edit(page, "soForm.l1.f15"), typed);
        EXPECT_EQ(message(page), "Nothing was saved: correct the marked fields first.") << page;
        EXPECT_EQ(dump(demo, 37, "3 4 15"), lines);
    }
    a.post("soForm.l1.f15=1,000");
    page = a.post("soForm.l1.f22=1.5&bSalesOrdersSave=Save");
    EXPECT_EQ(message(page), "Saved.") << page;
    EXPECT_TRUE(has(dump(demo, 37, "3 4 15 22"), no + "\t10000\t1000\t1.5\n")) << dump(demo, 37, "3 4 15 22");
    EXPECT_EQ(message(a.repost()), "Saved.");

    // Delete line, reloaded: the second line goes, the first stays.
    a.post("bSalesOrdersNewLine=x");
    ASSERT_EQ(linesOf(demo, no), 2u);
    page = a.post("soForm.sel=2&bSOrdLDel=x");
    EXPECT_EQ(message(page), "Line deleted.") << page;
    EXPECT_EQ(message(a.repost()), "Line deleted.");
    EXPECT_EQ(linesOf(demo, no), 1u);

    // Post, reloaded: marked once, and the reload says so.
    EXPECT_EQ(message(a.post("bSalesOrdersPost=Post")), "Marked for posting.");
    EXPECT_EQ(message(a.repost()), "Marked for posting.");
    EXPECT_TRUE(has(dump(demo, 36, "3 50000"), no + "\t1\n"));

    // In Czech the form writes and reads dates and numbers as the Czech lists do.
    const std::regex englishDate("[01][0-9]/[0-3][0-9]/[0-9]{4}"), czechDate("[1-9][0-9]?\\.[1-9][0-9]?\\.[0-9]{4}");
    EXPECT_TRUE(std::regex_match(edit(a.post("soFormNo=SO1002&bSoFormOpen=Open"), "soForm.h20"), englishDate)) << a.page;
    a.post("CZ.x=4&CZ.y=4");
    page = a.post("soFormNo=SO1002&bSoFormOpen=Open");
    EXPECT_TRUE(std::regex_match(edit(page, "soForm.h20"), czechDate)) << page;
    page = a.post("soForm.l2.f15=10.5&bSalesOrdersSave=Save");
    EXPECT_TRUE(has(refusal(page, "soForm.l2.f15"), "10.5")) << page;
    page = a.post("soForm.l2.f15=10,5&bSalesOrdersSave=Save");
    EXPECT_EQ(message(page), "Uloženo.") << page;
    EXPECT_EQ(edit(page, "soForm.l2.f15"), "10,5") << page;
    EXPECT_TRUE(has(dump(demo, 37, "3 4 15"), "SO1002\t20000\t10.5\n")) << dump(demo, 37, "3 4 15");
    a.post("EN.x=4&EN.y=4");
}

}  // namespace

TEST(OrderFormOverHttp, AdminMakesSavesAndPostsASalesOrder) {
    DemoServers demo("orderform", false, 0, reachingTheErp());
    const std::string headers = dump(demo, 36, "1 3 2 11 50000");

    Session mallory(demo.port());
    // Without a login, and with a wrong password, the form's buttons and fields do nothing.
    mallory.post("bToSoForm=x&bSalesOrdersNew=x");
    EXPECT_FALSE(has(mallory.login("admin", "wrong"), "name=\"soForm.h2\""));
    mallory.post("bSalesOrdersNew=x&soFormNo=SO1001&bSoFormOpen=x&soForm.h2=C20000&bSalesOrdersSave=x");
    EXPECT_EQ(dump(demo, 36, "1 3 2 11 50000"), headers);

    Session admin(demo.port());
    {
        const std::string in = admin.login("admin", "Secret");
        ASSERT_TRUE(has(in, "Ada Admin")) << in;
    }
    std::string page = admin.post("bToSoForm=x");
    ASSERT_TRUE(has(page, "name=\"bSalesOrdersNew\"")) << page;
    page = admin.post("bSalesOrdersNew=New");
    std::smatch m;
    const std::string said = message(page);
    ASSERT_TRUE(std::regex_search(said, m, std::regex("New document (SO[0-9]+)\\."))) << page;
    const std::string no = m[1];
    EXPECT_FALSE(has(headers, "\t" + no + "\t")) << "a number the company already held";

    // Header fields, one post each, go through Validate; a stop label shows its text and value.
    page = admin.post("soForm.h2=C10000");
    EXPECT_EQ(edit(page, "soForm.h2"), "C10000") << page;
    EXPECT_EQ(message(page), "");
    page = admin.post("soForm.h79=Cannon+Group");
    EXPECT_EQ(edit(page, "soForm.h79"), "Cannon Group");
    page = admin.post("soForm.h11=%3Cb%3EREF-1");
    EXPECT_EQ(edit(page, "soForm.h11"), "&lt;b&gt;REF-1") << "escaped";
    EXPECT_FALSE(has(page, "<b>REF-1"));

    // A new line and its fields.
    page = admin.post("bSalesOrdersNewLine=x");
    ASSERT_EQ(edit(page, "soForm.l1.f6"), "") << page;
    page = admin.post("soForm.l1.f5=2");
    page = admin.post("soForm.l1.f6=1000");
    EXPECT_EQ(message(page), "");
    EXPECT_EQ(edit(page, "soForm.l1.f11"), "Bicycle") << page;
    page = admin.post("soForm.l1.f15=3");
    EXPECT_EQ(message(page), "") << page;
    page = admin.post("soForm.l1.f6=NOSUCH");
    EXPECT_EQ(refusal(page, "soForm.l1.f6"), "No.: There is no item NOSUCH.") << "the item's rule stops";
    EXPECT_EQ(edit(page, "soForm.l1.f6"), "NOSUCH") << "what was typed stays in the box";
    EXPECT_EQ(message(page), "");

    page = admin.post("bSalesOrdersSave=Save");
    EXPECT_EQ(message(page), "Saved.") << page;
    EXPECT_TRUE(has(dump(demo, 36, "1 3 2 11"), "1\t" + no + "\tC10000\t<b>REF-1\n")) << dump(demo, 36, "1 3 2 11");

    // A Save that arrives after its session ended (timed out: the server no longer holds its SID)
    // lands on the login page, which says that it was not saved; nothing of it is written.
    {
        const std::string stored = dump(demo, 36, "1 3 2 11") + dump(demo, 37, "3 4 5 6 15");
        HttpResponse late = admin.client.post(app + "?AppKey=Backoffice", "soForm.h11=LATE&soForm.l1.f15=7&bSalesOrdersSave=Save",
                                              "AppKey=Backoffice; SID=" + std::string(32, '0'));
        EXPECT_TRUE(has(late.body, "Your session had ended, so what you sent last was not saved. Please log in again."))
            << late.body;
        EXPECT_TRUE(has(late.body, "name=\"loginName\"")) << late.body;
        EXPECT_FALSE(has(late.body, "temporarily unavailable"));
        EXPECT_EQ(dump(demo, 36, "1 3 2 11") + dump(demo, 37, "3 4 5 6 15"), stored);
    }
    EXPECT_TRUE(has(dump(demo, 37, "3 4 5 6 11 15"), no + "\t10000\t2\t1000\tBicycle\t3\n")) << dump(demo, 37, "3 4 5 6 11 15");

    // The sales module's own pages show what the store holds.
    admin.post("bSalesOrders=x");
    admin.post("bCustOrders=x");
    page = admin.post("soNo=" + no + "&bSoShow=Show");
    EXPECT_TRUE(has(page, "<td class=\"no\">" + no + "</td>")) << page;
    EXPECT_TRUE(has(page, "Bicycle")) << page;

    // A second line, then deleted by its row: only the first stays.
    admin.post("bToSoForm=x");
    page = admin.post("bSalesOrdersNewLine=x");
    EXPECT_NE(edit(page, "soForm.l2.f6"), "<none>") << page;
    EXPECT_TRUE(has(dump(demo, 37, "3 4"), no + "\t20000\n"));
    page = admin.post("soForm.sel=2&bSOrdLDel=x");
    EXPECT_EQ(message(page), "Line deleted.") << page;
    EXPECT_FALSE(has(dump(demo, 37, "3 4"), no + "\t20000\n"));
    EXPECT_TRUE(has(dump(demo, 37, "3 4"), no + "\t10000\n"));

    // Posting marks the order; it leaves the open-order list.
    admin.post("bSalesOrders=x");
    page = admin.post("soName=Cannon&bSoSearch=Search");
    EXPECT_TRUE(has(page, ">" + no + "<")) << page;
    admin.post("bToSoForm=x");
    page = admin.post("bSalesOrdersPost=Post");
    EXPECT_EQ(message(page), "Marked for posting.") << page;
    EXPECT_TRUE(has(dump(demo, 36, "3 50000"), no + "\t1\n"));
    admin.post("bSalesOrders=x");
    EXPECT_FALSE(has(admin.post("soName=Cannon&bSoSearch=Search"), ">" + no + "<"));

    // jdoe may not work on orders: neither the buttons nor a forged post do anything.
    Session jdoe(demo.port());
    jdoe.login("jdoe", "Secret");
    page = jdoe.post("bToSoForm=x");
    EXPECT_FALSE(has(page, "name=\"bSalesOrdersSave\""));
    const std::string before = dump(demo, 36, "1 3 2 11 50000") + dump(demo, 37, "1 3 4 5 6 15");
    page = jdoe.post("soFormNo=" + no + "&bSoFormOpen=x");
    EXPECT_FALSE(has(page, "name=\"soForm.h2\"")) << page;
    jdoe.post("bSalesOrdersNew=x&bSalesOrdersNewLine=x&soForm.h2=C20000&bSalesOrdersSave=x&bSOrdLDel=x&soForm.sel=1");
    EXPECT_EQ(dump(demo, 36, "1 3 2 11 50000") + dump(demo, 37, "1 3 4 5 6 15"), before);
    // A disabled button: after the admin logs out, his buttons post nothing.
    admin.post("bLogout=x");
    admin.post("bSalesOrdersNew=x&bSalesOrdersNewLine=x&bSalesOrdersPost=x");
    EXPECT_EQ(dump(demo, 36, "1 3 2 11 50000") + dump(demo, 37, "1 3 4 5 6 15"), before);
    expectEachPostActsOnceOnWhatItsPageShowed(demo);
}

TEST(OrderFormOverHttp, ACustomersNewNameReachesTheContactAndTheLinkedVendor) {
    DemoServers demo("custcard", false, 0, reachingTheErp());
    Session admin(demo.port());
    {
        const std::string in = admin.login("admin", "Secret");
        ASSERT_TRUE(has(in, "Ada Admin")) << in;
    }
    admin.post("bToCustCard=x");
    std::string page = admin.post("custCardNo=C40000&bCustCardOpen=Open");
    ASSERT_EQ(edit(page, "custForm.h2"), "deerfield Graphics") << page;
    page = admin.post("custForm.h2=Litware+Graphics");
    EXPECT_EQ(edit(page, "custForm.h3"), "LITWARE GRAPHICS") << "the search name follows";
    page = admin.post("custForm.h88=NONE");
    EXPECT_EQ(refusal(page, "custForm.h88"), "Gen. Bus. Posting Group: The posting group NONE does not exist.") << page;
    EXPECT_EQ(edit(page, "custForm.h88"), "NONE");
    page = admin.post("bCustSave=Save");
    EXPECT_EQ(message(page), "Saved.") << page;
    EXPECT_TRUE(has(dump(demo, 18, "1 2 3"), "C40000\tLitware Graphics\tLITWARE GRAPHICS\n")) << dump(demo, 18, "1 2 3");
    // A name longer than the field is refused in words, and nothing of the save is written.
    const std::string longName(39, 'L');
    page = admin.post("custForm.h2=" + longName + "&custForm.h5=New+Street+1&bCustSave=Save");
    EXPECT_EQ(refusal(page, "custForm.h2"), "Name: This field holds at most 30 characters.") << page;
    EXPECT_EQ(edit(page, "custForm.h2"), longName);
    EXPECT_EQ(message(page), "Nothing was saved: correct the marked fields first.");
    EXPECT_FALSE(has(page, "Error 4002")) << page;
    EXPECT_TRUE(has(dump(demo, 18, "1 2 5"), "C40000\tLitware Graphics\t")) << dump(demo, 18, "1 2 5");
    EXPECT_FALSE(has(dump(demo, 18, "5"), "New Street 1"));
    EXPECT_TRUE(has(dump(demo, 5000, "1 2 3"), "CT0003\tLitware Graphics\tLITWARE GRAPHICS\n")) << dump(demo, 5000, "1 2 3");
    EXPECT_TRUE(has(dump(demo, 23, "1 2 3"), "V20000\tLitware Graphics\tLITWARE GRAPHICS\n")) << dump(demo, 23, "1 2 3");

    // jdoe is not granted customers: the card stays empty and a forged save writes nothing.
    Session jdoe(demo.port());
    jdoe.login("jdoe", "Secret");
    jdoe.post("bToCustCard=x");
    page = jdoe.post("custCardNo=C40000&bCustCardOpen=Open&custForm.h2=Forged&bCustSave=x");
    EXPECT_FALSE(has(page, "name=\"custForm.h2\"")) << page;
    EXPECT_TRUE(has(dump(demo, 18, "1 2"), "C40000\tLitware Graphics\n"));
}

// A Save with nothing changed writes nothing: another user's page of the same customer, drawn
// before it, still saves, where a write of the record as it stood would have refused it as
// changed elsewhere.
TEST(OrderFormOverHttp, ASaveWithNothingChangedWritesNothing) {
    DemoServers demo("nochange", false, 0, reachingTheErp());
    Session admin(demo.port()), clerk(demo.port());
    for (Session* s : {&admin, &clerk}) {
        ASSERT_TRUE(has(s->login("admin", "Secret"), "Ada Admin"));
        s->post("bToCustCard=x");
        ASSERT_EQ(edit(s->post("custCardNo=C40000&bCustCardOpen=Open"), "custForm.h2"), "deerfield Graphics") << s->page;
    }
    const std::string stored = dump(demo, 18, "1 2 3 5");
    EXPECT_EQ(message(admin.post(boxesOf(admin.page, "bCustSave=Save"))), "Nothing was changed, so nothing needed saving.")
        << admin.page;
    EXPECT_EQ(dump(demo, 18, "1 2 3 5"), stored);
    EXPECT_EQ(message(clerk.post(boxesOf(clerk.page, "custForm.h5=Clerk+Street+2&bCustSave=Save"))), "Saved.") << clerk.page;
    EXPECT_TRUE(has(dump(demo, 18, "1 5"), "C40000\tClerk Street 2\n")) << dump(demo, 18, "1 5");
    // The sales order form likewise: Enter in a box of an order opened and not changed saves nothing.
    admin.openSalesOrder("SO1006");
    EXPECT_EQ(message(admin.post(boxesOf(admin.page, "enter=1"))), "Nothing was changed, so nothing needed saving.")
        << admin.page;
}
