// The e-shop of a demo run over real HTTP: the web host, the application
// server with its second-generation sessions, the module host with the shop
// modules, the connector pool and its connector processes on the run's demo
// ERP server.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>
#include <set>
#include <thread>

#include "tests/e2e/demo_servers.h"
#include "tests/shop_e2e/shop_browser.h"

namespace fs = std::filesystem;

namespace {

DemoServers::Configure reachingTheErp() {
    return [](const fs::path& run) { ::setenv("QUELLON_ERP_DIR", (run / "erp").c_str(), 1); };
}

using Rows = std::vector<std::string>;

// Item 1003's unit price less the 10% that Bob's customer discount group gives on spare parts.
const char* const bobsWheelPrice = "44.91";
const char* const loginFirst = "Please log in to keep a basket and to order.";
// The catalogue's first page of ten: the blocked item 1002 is not offered.
const Rows firstPage{"1000", "1001", "1003", "1100", "1101", "1102", "1103", "1104", "1105", "1106"};

// The data row's plain cells of the item in the page (its price is the fourth).
std::string priceOf(const std::string& page, const std::string& item) {
    const Rows row = rowOf(page, item);
    return row.size() > 3 ? row[3] : std::string();
}

size_t count(const std::string& page, const std::string& part) {
    size_t n = 0;
    for (size_t at = page.find(part); at != std::string::npos; at = page.find(part, at + part.size())) ++n;
    return n;
}

// Every way to a page (its focus link, its menu button, Enter in its box, a row's link), posted by
// each demo visitor: the basket, the orders and the invoices are a registered customer's only; the
// anonymous visitor is shown none of them and told once to log in.
void expectEachPageAsTheVisitorMaySeeIt(int port) {
    struct Way {
        std::string post, title;
        bool registeredOnly;
    };
    const std::vector<Way> ways = {
        {"panLinkmain_main=catalog.catalog", "<h2>Catalogue</h2>", false},
        {"itemRow=1000", "<h2>Item</h2>", false},
        {"bToCatalog=x&searchText=wheel&enter=1", "<h2>Catalogue</h2>", false},
        {"panLinkmain_main=basket.basket", "<h2>Basket</h2>", true},
        {"bToBasket=x", "<h2>Basket</h2>", true},
        {"panLinkmain_main=orders.orders", "<h2>Orders</h2>", true},
        {"bToOrders=x", "<h2>Orders</h2>", true},
        {"panLinkmain_main=orders.orders&orderNo=WO1001&enter=1", "<h2>Orders</h2>", true},
        {"panLinkmain_main=invoices.invoices", "<h2>Invoices</h2>", true},
        {"panLinkmain_main=invoices.invoices&invoiceNo=PSI1001&enter=1", "<h2>Invoices</h2>", true},
    };
    for (const char* user : {"anonymous", "bob", "alice", "dora"}) {
        ShopBrowser visitor(port);
        visitor.open();
        const bool registered = std::string(user) != "anonymous";
        if (registered) {
            ASSERT_TRUE(has(visitor.login(user, "Secret").body, "name=\"bLogout\"")) << user;
        }
        for (const Way& w : ways) {
            const std::string page = visitor.post(w.post).body;
            const std::string where = std::string(user) + ": " + w.post + "\n" + page;
            const bool shown = registered || !w.registeredOnly;
            EXPECT_EQ(has(page, w.title), shown) << where;
            EXPECT_EQ(count(page, loginFirst), registered ? 0u : 1u) << where;
            // Nothing of a registered customer's own: no basket to order, no documents of his.
            if (!registered) {
                EXPECT_FALSE(has(page, "name=\"bOrder\"")) << where;
                EXPECT_FALSE(has(page, "WO1001")) << where;
            }
        }
    }
}

}  // namespace

TEST(ShopOverHttp, BobLogsInFindsHisPriceOrdersAndOnlyHeSeesTheOrder) {
    DemoServers demo("shop", false, 0, reachingTheErp());
    HttpClient plain(demo.port());
    EXPECT_EQ(plain.get("/shop").header("location"), "/quellon/qlscall.dll?AppKey=Shop");
    EXPECT_TRUE(has(plain.get("/quellon/static/start.html").body, "href=\"/shop\""));

    // A post of a session that ended (cookies gone, or a session the server let go): the shop's
    // own page says that it was not done, never the server's unavailable page.
    // A visitor who never logged in is asked to log in, not to log in again.
    for (const std::string& cookies : {std::string(), "AppKey=Shop; SID=" + std::string(32, '0')}) {
        HttpResponse ended;
        for (int i = 0; i < 100; ++i) {
            ended = plain.post("/quellon/qlscall.dll?AppKey=Shop", "addRow=1003&qty.1003=1", cookies);
            if (!has(ended.body, "Wait please, loading data")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_FALSE(has(ended.body, "temporarily unavailable")) << ended.body;
        EXPECT_TRUE(has(ended.body, loginFirst)) << cookies << "\n" << ended.body;
        EXPECT_FALSE(has(ended.body, "Your session had ended")) << ended.body;
        EXPECT_TRUE(has(ended.body, "name=\"loginName\"")) << ended.body;
        EXPECT_FALSE(has(ended.body, "The item is in the basket.")) << ended.body;
    }
    // Another application's session in this browser: a post says it was taken over; opening the shop
    // (a new tab while the back office is open) lost nothing and says nothing of the kind.
    const std::string backoffice = "AppKey=Backoffice; SID=" + std::string(32, '1');
    const std::string takenOver =
        "Another application took over your session in this browser, so what you sent last was not done.";
    HttpResponse posted = plain.post("/quellon/qlscall.dll?AppKey=Shop", "addRow=1003&qty.1003=1", backoffice);
    EXPECT_TRUE(has(posted.body, takenOver)) << posted.body;
    EXPECT_FALSE(has(posted.body, "The item is in the basket.")) << posted.body;
    HttpResponse opened = plain.get("/quellon/qlscall.dll?AppKey=Shop", backoffice);
    EXPECT_FALSE(has(opened.body, takenOver)) << opened.body;
    EXPECT_FALSE(has(opened.body, "Your session had ended")) << opened.body;
    EXPECT_TRUE(has(opened.body, "name=\"loginName\"")) << opened.body;

    // A new visitor's front page welcomes him and prices nothing: no list is shown until he asks for one,
    // by its button, by a search or by any other request of his session.
    for (const std::string ask : {"bAllItems=Show+all+items", "searchText=&enter=1", ""}) {
        ShopBrowser visitor(demo.port());
        HttpResponse front = visitor.open();
        ASSERT_EQ(front.status, 200);
        EXPECT_TRUE(has(front.body, "Welcome to the Quellon Shop.")) << front.body;
        EXPECT_TRUE(rowsOf(front.body).empty()) << front.body;
        EXPECT_FALSE(has(front.body, "Prices in")) << front.body;
        EXPECT_TRUE(has(front.body, "<option value=\"FINISHED\">Finished goods</option>")) << front.body;
        // The anonymous visitor browses the catalogue at the price list's prices; the blocked item is not offered.
        HttpResponse list = ask.empty() ? visitor.client.get("/quellon/qlscall.dll?AppKey=Shop", visitor.jar) : visitor.post(ask);
        EXPECT_EQ(rowsOf(list.body), firstPage) << ask << "\n" << list.body;
        EXPECT_TRUE(has(list.body, "Prices in GBP")) << list.body;
        EXPECT_FALSE(has(list.body, "Welcome to the Quellon Shop.")) << list.body;
        EXPECT_FALSE(has(list.body, "name=\"bOrder\""));
    }
    ShopBrowser bob(demo.port());
    bob.open();

    // A forged add and order from the anonymous session order nothing, and the page says why.
    EXPECT_TRUE(has(bob.post("addItem=1000&addQty=1&bAdd=Add").body, loginFirst));
    HttpResponse forged = bob.post("panLinkmain_main=basket.basket&bOrder=Order");
    EXPECT_TRUE(has(forged.body, loginFirst)) << forged.body;
    EXPECT_EQ(rowsOf(forged.body), firstPage) << forged.body;
    EXPECT_EQ(orderNumberOf(forged.body), "");

    HttpResponse refused = bob.login("bob", "secret");
    EXPECT_TRUE(has(refused.body, "The user name or the password is not valid.")) << refused.body;
    EXPECT_FALSE(has(refused.body, "Bob Teal"));

    HttpResponse in = bob.login("bob", "Secret");
    EXPECT_TRUE(has(in.body, "Bob Teal")) << in.body;
    HttpResponse found = bob.post("searchText=wheel&bSearch=Search");
    EXPECT_EQ(rowsOf(found.body), (Rows{"1003"})) << found.body;
    const Rows wheel = rowOf(found.body, "1003");
    ASSERT_EQ(wheel.size(), 6u) << found.body;
    EXPECT_EQ(wheel[1], "Front Wheel");
    EXPECT_EQ(wheel[3], bobsWheelPrice) << found.body;

    // Bad quantities and unknown items put nothing into the basket.
    for (const char* q : {"0", "-5", "abc", "", "1.5"}) {
        HttpResponse bad = bob.post(std::string("addItem=1003&addQty=") + q + "&bAdd=Add");
        EXPECT_TRUE(has(bad.body, "The quantity must be a whole number from 1 to 9999.")) << q << bad.body;
    }
    for (const char* item : {"9999", "1002", "10*", "1000%7C1001"})
        EXPECT_TRUE(has(bob.post(std::string("addItem=") + item + "&addQty=1&bAdd=Add").body,
                        "There is no such item in the catalogue."))
            << item;
    EXPECT_TRUE(rowsOf(bob.post("bToBasket=Basket").body).empty());

    bob.post("bToCatalog=Catalogue");
    EXPECT_TRUE(has(bob.post("addItem=1000&addQty=1&bAdd=Add").body, "The item is in the basket."));
    EXPECT_TRUE(has(bob.post("addItem=1003&addQty=2&bAdd=Add").body, "The item is in the basket."));
    // Sent twice more, as a double-click whose first answer the browser dropped, or a reload: the basket
    // keeps 2, and the answer says what the first one did.
    for (int reload = 0; reload < 2; ++reload) {
        HttpResponse again = bob.repost();
        EXPECT_TRUE(has(again.body, "The item is in the basket.")) << again.body;
        EXPECT_FALSE(has(again.body, "nothing was done")) << again.body;
    }
    HttpResponse basket = bob.post("bToBasket=Basket");
    EXPECT_EQ(rowsOf(basket.body), (Rows{"1000", "1003"})) << basket.body;
    ASSERT_EQ(rowOf(basket.body, "1003").size(), 7u) << basket.body;
    EXPECT_EQ(std::stod(rowOf(basket.body, "1003")[2]), 2.0);

    // Another tab of the browser opens the catalogue: the Order of this basket's tab still orders that basket.
    ShopBrowser tab(demo.port());
    tab.jar = bob.jar;
    tab.page = tab.client.get("/quellon/qlscall.dll?AppKey=Shop", tab.jar).body;
    ASSERT_TRUE(has(tab.post("bToCatalog=Catalogue").body, "<h2>Catalogue</h2>")) << tab.page;
    HttpResponse ordered = bob.post("shipType=1&shipDate=&bOrder=Order");
    const std::string number = orderNumberOf(ordered.body);
    // The shop's series goes on above the demo's documents: its first number.
    EXPECT_EQ(number, "WO1001") << ordered.body;
    // The same page's post once more (a double-click): no second order, and the answer names the first.
    HttpResponse repeated = bob.repost();
    EXPECT_EQ(orderNumberOf(repeated.body), number) << repeated.body;
    EXPECT_TRUE(rowsOf(repeated.body).empty()) << "the basket as it now is\n" << repeated.body;
    // The same post again, as a reload sends it, orders nothing more.
    HttpResponse again = bob.post("shipType=1&shipDate=&bOrder=Order");
    EXPECT_EQ(orderNumberOf(again.body), "") << again.body;
    EXPECT_FALSE(has(dumpTable((demo.runDir() / "erp" / "demo.db").string(), 36, "3"), "WO1002"));
    EXPECT_TRUE(rowsOf(bob.post("bToBasket=Basket").body).empty());

    HttpResponse orders = bob.post("bToOrders=Orders");
    const Rows own = rowsOf(orders.body);
    EXPECT_NE(std::find(own.begin(), own.end(), number), own.end()) << orders.body;
    HttpResponse lines = bob.post("orderNo=" + number + "&bOrderLines=Show+lines");
    EXPECT_EQ(rowOf(lines.body, "10000").at(1), "1000") << lines.body;
    EXPECT_EQ(rowOf(lines.body, "20000").at(1), "1003") << lines.body;

    // Past the list's first page of ten, his newest order is still there to be found: an order in doubt
    // sends him to look under Orders.
    std::string newest;
    for (int i = 0; i < 6; ++i) {
        bob.post("bToCatalog=Catalogue");
        ASSERT_TRUE(has(bob.post("addItem=1003&addQty=1&bAdd=Add").body, "The item is in the basket.")) << bob.page;
        bob.post("bToBasket=Basket");
        newest = orderNumberOf(bob.post("shipType=1&shipDate=&bOrder=Order").body);
        ASSERT_FALSE(newest.empty()) << bob.page;
    }
    const Rows firstTen = rowsOf(bob.post("bToOrders=Orders").body);
    ASSERT_EQ(firstTen.size(), 10u) << bob.page;
    EXPECT_EQ(std::find(firstTen.begin(), firstTen.end(), newest), firstTen.end()) << bob.page;
    const Rows more = rowsOf(bob.post("NEXTordersNav.nav.x=4&NEXTordersNav.nav.y=4").body);
    EXPECT_NE(std::find(more.begin(), more.end(), newest), more.end()) << bob.page;

    // The ERP holds the order of Bob's customer with his two lines.
    const std::string db = (demo.runDir() / "erp" / "demo.db").string();
    const std::string headers = dumpTable(db, 36, "1 3 2");
    EXPECT_TRUE(has(headers, "1\t" + number + "\tC10000")) << headers;
    EXPECT_FALSE(has(headers, "\tWEBSHOP")) << headers;
    const std::string written = dumpTable(db, 37, "3 4 6 15");
    EXPECT_TRUE(has(written, number + "\t10000\t1000\t1")) << written;
    EXPECT_TRUE(has(written, number + "\t20000\t1003\t2")) << written;

    // Alice, another customer, sees none of it, not even by its number.
    ShopBrowser alice(demo.port());
    alice.open();
    HttpResponse aliceIn = alice.login("alice", "Secret");
    EXPECT_TRUE(has(aliceIn.body, "Alice Brown"));
    HttpResponse hers = alice.post("bToOrders=Orders");
    EXPECT_FALSE(has(hers.body, number)) << hers.body;

    // Alice's customer pays in US dollars but is billed to Bob's, in the local currency: her prices are
    // those of the bill-to customer, and so is the currency the page names and her order is written in.
    EXPECT_TRUE(has(aliceIn.body, "Prices in GBP")) << aliceIn.body;
    EXPECT_FALSE(has(aliceIn.body, "USD")) << aliceIn.body;
    alice.post("bToCatalog=Catalogue");
    EXPECT_EQ(priceOf(alice.post("searchText=wheel&bSearch=Search").body, "1003"), bobsWheelPrice);
    alice.post("addItem=1003&addQty=2&bAdd=Add");
    HttpResponse herBasket = alice.post("bToBasket=Basket");
    EXPECT_TRUE(has(herBasket.body, "Prices in GBP")) << herBasket.body;
    EXPECT_TRUE(has(herBasket.body, "89.82 GBP")) << herBasket.body;
    const std::string herOrder = orderNumberOf(alice.post("shipType=1&shipDate=&bOrder=Order").body);
    ASSERT_FALSE(herOrder.empty());
    bool hersWritten = false;
    for (const auto& row : rowsOfDump(dumpTable(db, 36, "3 2 32")))
        if (row[0] == herOrder) {
            hersWritten = true;
            EXPECT_EQ(row[1], "C20000");
            EXPECT_EQ(row[2], "") << "the order's currency";  // the local currency
        }
    EXPECT_TRUE(hersWritten) << dumpTable(db, 36, "3 2 32");
    EXPECT_TRUE(has(dumpTable(db, 37, "3 6 15 29"), herOrder + "\t1003\t2\t89.82")) << dumpTable(db, 37, "3 6 15 29");
    HttpResponse peek = alice.post("orderNo=" + number + "&bOrderLines=Show+lines");
    EXPECT_FALSE(has(peek.body, "Front Wheel"));
    EXPECT_TRUE(rowOf(peek.body, "10000").empty() && rowOf(peek.body, "20000").empty()) << peek.body;

    // After the logout the visitor is anonymous again: no basket, no history.
    HttpResponse out = bob.post("bLogout=Log+out");
    EXPECT_FALSE(has(out.body, "Bob Teal"));
    EXPECT_FALSE(has(out.body, number));
    EXPECT_TRUE(has(bob.post("bOrder=Order").body, loginFirst));

    // The shop's logins ask for no component grants, which its modules do not offer: no error about them in any log.
    const std::string logs = logsOf(demo.runDir());
    EXPECT_FALSE(has(logs, "GetComponents")) << logs;
    EXPECT_FALSE(has(logs, "CheckFavorites")) << logs;

    expectEachPageAsTheVisitorMaySeeIt(demo.port());
}

namespace {

// The text of a label of the page (its span holds nothing else).
std::string labelOf(const std::string& page, const std::string& name) {
    std::smatch m;
    const std::regex label("<span[^>]*id=\"" + name + "\"[^>]*>([^<]*)</span>");
    return std::regex_search(page, m, label) ? m[1].str() : std::string();
}

// A new visitor's first page of the catalogue: his front page, then its button that shows every item.
HttpResponse firstPageOf(ShopBrowser& visitor) {
    EXPECT_EQ(visitor.open().status, 200);
    HttpResponse first = visitor.post("bAllItems=Show+all+items");
    EXPECT_EQ(first.status, 200);
    return first;
}

}  // namespace

// Item 1001 gets an extended text whose lines hold markup: the item page must show it as text.
void addMarkupText(const fs::path& run) {
    const fs::path headers = run / "279-markup.tsv", lines = run / "280-markup.tsv";
    std::ofstream(headers) << "1\t2\t3\t4\t5\t6\t7\t8\n2\t1001\t\t1\t2020-01-01\t\tYes\tMarkup\n";
    std::ofstream(lines) << "1\t2\t3\t4\t5\t6\n2\t1001\t\t1\t10000\t<script>alert(1)</script>\n"
                         << "2\t1001\t\t1\t20000\ta & b <b>bold</b>\n";
    const std::string cmd = std::string(SHOP_ERP_TOOL) + " load '" + (run / "erp" / "demo.db").string() +
                            "' 'Demo Company' '" + headers.string() + "' '" + lines.string() + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

// A customer name saved with markup, quotes and an ampersand (as long as a name may be).
const char* const markupName = R"(<script>alert("x'&y")</script>)";

TEST(ShopOverHttp, CatalogueRowsItemPagePostingGroupsFavouritesAndBasketTotal) {
    DemoServers demo("shop-rows", false, 0, [](const fs::path& run) {
        reachingTheErp()(run);
        addMarkupText(run);
        addShopUsers(run, "markup", {{"mallory", "MARKUP", markupName, "Mal", "Lory"}});
    });
    ShopBrowser visitor(demo.port());
    HttpResponse first = firstPageOf(visitor);
    // Every visitor opens an item's page and filters by category; only a registered user gets the basket column.
    EXPECT_TRUE(has(first.body, "name=\"itemRow\" value=\"1000\"")) << first.body;
    EXPECT_FALSE(has(first.body, "name=\"addRow\"")) << first.body;
    // The categories (the items' posting groups) are offered by their names, not their codes.
    EXPECT_TRUE(has(first.body, "<option value=\"FINISHED\">Finished goods</option>")) << first.body;
    HttpResponse finished = visitor.post("postGroup=FINISHED&bSearch=Search");
    EXPECT_EQ(rowsOf(finished.body),
              (Rows{"1003", "1114", "1115", "1116", "1117", "1118", "1119", "1120", "1121"})) << finished.body;
    EXPECT_FALSE(has(finished.body, "Nothing was found."));
    // A search that finds nothing says so.
    HttpResponse none = visitor.post("searchText=nosuchthing&postGroup=&bSearch=Search");
    EXPECT_TRUE(rowsOf(none.body).empty()) << none.body;
    EXPECT_TRUE(has(none.body, "<p class=\"message\">Nothing was found.")) << none.body;
    HttpResponse item = visitor.post("itemRow=1000");
    EXPECT_TRUE(has(item.body, "<td class=\"desc\">Bicycle</td>")) << item.body;
    EXPECT_TRUE(has(item.body, "<td class=\"desc2\">City model</td>")) << item.body;
    // The extended text's lines show on lines of their own (the cell's style keeps its line breaks), escaped as every ERP text is.
    EXPECT_TRUE(has(item.body, "<td class=\"text\">Sturdy city bicycle\nwith lights and bell</td>")) << item.body;
    EXPECT_TRUE(has(item.body, "<th>Extended text</th>")) << item.body;
    EXPECT_FALSE(has(item.body, "&lt;br&gt;") || has(item.body, "<br>")) << item.body;
    HttpResponse markup = visitor.post("itemRow=1001");
    EXPECT_TRUE(has(markup.body, "<td class=\"text\">&lt;script&gt;alert(1)&lt;/script&gt;\na &amp; b &lt;b&gt;bold&lt;/b&gt;</td>"))
        << markup.body;
    EXPECT_FALSE(has(markup.body, "<script>") || has(markup.body, "<b>") || has(markup.body, "&lt;br&gt;")) << markup.body;
    EXPECT_FALSE(has(item.body, "<td class=\"unit\">&nbsp;</td>")) << item.body;
    // A forged row add or favourite from the anonymous visitor does nothing, and the page says why.
    EXPECT_TRUE(has(visitor.post("addRow=1000&qty.1000=1").body, loginFirst));
    EXPECT_TRUE(has(visitor.post("favRow.add=1000").body, loginFirst));
    EXPECT_FALSE(has(visitor.post("itemRow=1002").body, "Racing Bicycle"));  // blocked

    ShopBrowser bob(demo.port());
    bob.open();
    HttpResponse in = bob.login("bob", "Secret");
    EXPECT_TRUE(has(in.body, "name=\"addRow\" value=\"1003\"")) << in.body;
    for (const char* bad : {"addRow=1003&qty.1003=0", "addRow=1003&qty.1003=abc", "addRow=1003"})
        EXPECT_TRUE(has(bob.post(bad).body, "The quantity must be a whole number from 1 to 9999.")) << bad;
    EXPECT_TRUE(has(bob.post("addRow=1002&qty.1002=1").body, "There is no such item in the catalogue."));
    EXPECT_TRUE(has(bob.post("addRow=1003&qty.1003=2").body, "The item is in the basket."));
    // A row's box comes empty, standing for one piece.
    EXPECT_TRUE(has(in.body, "name=\"qty.1003\" size=\"3\" maxlength=\"4\" value=\"\" placeholder=\"1\"")) << in.body;
    EXPECT_TRUE(has(bob.post("addRow=1115&qty.1115=").body, "The item is in the basket."));
    HttpResponse basket = bob.post("bToBasket=Basket");
    ASSERT_EQ(rowsOf(basket.body), (Rows{"1003", "1115"})) << basket.body;
    // The total is the sum of the rows' amounts, with and without VAT (a cent apart per row, as those are rounded).
    double net = 0, gross = 0;
    for (const char* i : {"1003", "1115"}) {
        const Rows row = rowOf(basket.body, i);
        ASSERT_EQ(row.size(), 7u) << basket.body;
        net += std::stod(row[5]);
        gross += std::stod(row[6]);
    }
    auto number = [](std::string t) {
        std::erase(t, ',');
        return t.empty() ? -1.0 : std::stod(t);
    };
    EXPECT_NEAR(number(labelOf(basket.body, "totalNet")), net, 0.015) << basket.body;
    EXPECT_NEAR(number(labelOf(basket.body, "totalGross")), gross, 0.015) << basket.body;
    EXPECT_NEAR(number(labelOf(basket.body, "totalVat")), gross - net, 0.015) << basket.body;

    // Bob's favourites hold 1003; a row's button adds 1000, then another takes it away again. Each row's
    // button says which way it acts, and posts that way.
    auto favButton = [](const std::string& item, const char* way, const char* caption) {
        return "<button type=\"submit\" name=\"favRow." + std::string(way) + "\" value=\"" + item + "\">" + caption + "</button>";
    };
    HttpResponse catalogue = bob.post("bToCatalog=Catalogue");
    EXPECT_TRUE(has(catalogue.body, favButton("1003", "remove", "Remove from favourites"))) << catalogue.body;
    EXPECT_TRUE(has(catalogue.body, favButton("1000", "add", "Add to favourites"))) << catalogue.body;
    HttpResponse added = bob.post("favRow.add=1000");
    EXPECT_TRUE(has(added.body, "The item is among your favourites."));
    EXPECT_TRUE(has(added.body, favButton("1000", "remove", "Remove from favourites"))) << added.body;
    // A reload of the button does not take the item away again, and says what the button did.
    HttpResponse reloaded = bob.repost();
    EXPECT_TRUE(has(reloaded.body, "The item is among your favourites.")) << reloaded.body;
    EXPECT_TRUE(has(reloaded.body, favButton("1000", "remove", "Remove from favourites"))) << reloaded.body;
    EXPECT_EQ(rowsOf(bob.post("bFavourites=Favourites").body), (Rows{"1000", "1003"}));
    const std::string db = (demo.runDir() / "erp" / "demo.db").string();
    EXPECT_TRUE(has(dumpTable(db, 50005, "1 7"), "bob\t1003|1000")) << dumpTable(db, 50005, "1 7");
    HttpResponse removed = bob.post("favRow.remove=1000");
    EXPECT_TRUE(has(removed.body, "The item is no longer among your favourites."));
    // The list of favourites on show loses the row.
    EXPECT_EQ(rowsOf(removed.body), (Rows{"1003"})) << removed.body;
    EXPECT_EQ(rowsOf(bob.post("bFavourites=Favourites").body), (Rows{"1003"}));
    EXPECT_EQ(rowsOf(bob.post("bSearch=Search").body), firstPage);

    // Two pages (two tabs) offer "Add to favourites" for 1100: the first adds it, the second adds
    // nothing more and says that it is a favourite already. Two offer "Remove from favourites": the
    // second removes nothing more, and never adds it back. A post that names no way does nothing.
    auto twoPages = [&] {
        auto tab = [&] { return bob.client.get("/quellon/qlscall.dll?AppKey=Shop", bob.jar).body; };
        const std::string one = tab();
        return std::pair{one, tab()};
    };
    auto bobsFavourites = [&] {
        for (const auto& row : rowsOfDump(dumpTable(db, 50005, "1 7")))
            if (row.size() > 1 && row[0] == "bob") return row[1];
        return std::string("<none>");
    };
    auto [addOne, addTwo] = twoPages();
    ASSERT_TRUE(has(addTwo, favButton("1100", "add", "Add to favourites"))) << addTwo;
    bob.page = addOne;
    EXPECT_TRUE(has(bob.post("favRow.add=1100").body, "The item is among your favourites.")) << bob.page;
    bob.page = addTwo;
    const std::string already = bob.post("favRow.add=1100").body;
    EXPECT_TRUE(has(already, "The item is among your favourites already.")) << already;
    EXPECT_TRUE(has(already, favButton("1100", "remove", "Remove from favourites"))) << already;
    EXPECT_EQ(bobsFavourites(), "1003|1100");
    auto [removeOne, removeTwo] = twoPages();
    bob.page = removeOne;
    EXPECT_TRUE(has(bob.post("favRow.remove=1100").body, "The item is no longer among your favourites.")) << bob.page;
    bob.page = removeTwo;
    const std::string gone = bob.post("favRow.remove=1100").body;
    EXPECT_TRUE(has(gone, "The item is no longer among your favourites.")) << gone;
    EXPECT_TRUE(has(gone, favButton("1100", "add", "Add to favourites"))) << gone;
    EXPECT_FALSE(has(bob.post("favRow=1003").body, "favourites.")) << bob.page;
    EXPECT_EQ(bobsFavourites(), "1003");

    // Dora's customer reads German: the item's translation and its German extended text; her invoice is listed.
    ShopBrowser dora(demo.port());
    dora.open();
    EXPECT_TRUE(has(dora.login("dora", "Secret").body, "Dora Abercrombie"));
    HttpResponse hers = dora.post("itemRow=1000");
    EXPECT_TRUE(has(hers.body, "<td class=\"desc\">Fahrrad</td>")) << hers.body;
    EXPECT_TRUE(has(hers.body, "Robustes Stadtrad")) << hers.body;
    EXPECT_EQ(rowsOf(dora.post("bToInvoices=Invoices").body), (Rows{"PSI1005"}));

    // The ship-to list of a customer whose name holds markup shows the name as text.
    ShopBrowser mallory(demo.port());
    mallory.open();
    ASSERT_TRUE(has(mallory.login("mallory", "Secret").body, "Mal Lory"));
    HttpResponse shipTo = mallory.post("bToBasket=Basket");
    EXPECT_TRUE(has(shipTo.body, R"x(<option selected value="(Default customer address)">)x"
                                 "&lt;script&gt;alert(&quot;x&#39;&amp;y&quot;)&lt;/script&gt;, 192 Market Square"))
        << shipTo.body;
    EXPECT_FALSE(has(shipTo.body, "<script")) << shipTo.body;
    const std::string logs = logsOf(demo.runDir());
    EXPECT_FALSE(has(logs, "PageControl")) << logs;
}

namespace {

// A value for a form field: every byte but letters and digits as %XX.
std::string encoded(const std::string& value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c)) out += static_cast<char>(c);
        else out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

}  // namespace

TEST(ShopOverHttp, EnterBasketChangesDatesRoundingLogoutAndBadInput) {
    DemoServers demo("shop-basket", false, 0, [](const fs::path& run) {
        reachingTheErp()(run);
        addStock(run, {{"1101", 20000}});
    });
    ShopBrowser bob(demo.port());
    HttpResponse first = firstPageOf(bob);
    // Every row button has its caption, in both languages; the price list's prices carry their currency.
    EXPECT_TRUE(has(first.body, "<button type=\"submit\" name=\"itemRow\" value=\"1000\">Details</button>")) << first.body;
    EXPECT_TRUE(has(first.body, "Prices in GBP")) << first.body;
    EXPECT_TRUE(has(first.body, "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"));
    const std::string listPrice = priceOf(first.body, "1000");
    EXPECT_EQ(listPrice, "499.00") << first.body;

    // Enter in the password box (the form's default button posted) logs in.
    HttpResponse in = bob.post("loginName=bob&password=Secret&searchText=&addItem=&enter=1");
    EXPECT_TRUE(has(in.body, "Bob Teal")) << in.body;
    EXPECT_NE(priceOf(in.body, "1000"), listPrice) << in.body;  // his discount
    for (const char* caption : {">Add</button>", ">Add to favourites</button>", ">Details</button>"})
        EXPECT_TRUE(has(in.body, caption)) << caption;
    HttpResponse czech = bob.post("CZ.x=1&CZ.y=1");
    for (const char* caption : {">Přidat</button>", ">Přidat k oblíbeným</button>", ">Detail</button>"})
        EXPECT_TRUE(has(czech.body, caption)) << caption << czech.body;
    // The search names the item's group as a shopper does, not by the ERP's word for it.
    for (const auto& [page, words] : {std::pair{&in.body, "Category <select"}, {&in.body, ">All categories</option>"},
                                      {&czech.body, "Kategorie <select"}, {&czech.body, ">Všechny kategorie</option>"}})
        EXPECT_TRUE(has(*page, words)) << words << "\n" << *page;
    // The unit is in the page's language, whatever the customer's language the ERP named it in.
    EXPECT_EQ(rowOf(in.body, "1000").at(2), "Piece") << in.body;
    EXPECT_EQ(rowOf(czech.body, "1000").at(2), "ks") << czech.body;
    bob.post("EN.x=1&EN.y=1");

    // Enter in a search box searches; in the item box it adds, and the number is not added twice.
    EXPECT_EQ(rowsOf(bob.post("password=&searchText=wheel&addItem=&enter=1").body), (Rows{"1003"}));
    // Enter in a row's quantity box adds that row, though the search box still holds its text.
    HttpResponse rowEnter = bob.post("password=&searchText=wheel&addItem=&addQty=1&qty.1003=1&enter=1");
    EXPECT_TRUE(has(rowEnter.body, "The item is in the basket.")) << rowEnter.body;
    EXPECT_TRUE(has(rowEnter.body, "<span class=\"count\">1</span>")) << rowEnter.body;
    HttpResponse added = bob.post("password=&searchText=wheel&addItem=1000&addQty=1&qty.1003=&enter=1");
    EXPECT_TRUE(has(added.body, "The item is in the basket.")) << added.body;
    EXPECT_TRUE(has(added.body, "name=\"addItem\" size=\"12\" value=\"\"")) << added.body;
    EXPECT_TRUE(has(added.body, "<span class=\"count\">2</span>")) << added.body;

    // A basket line's quantity changes, another goes; one wrong box changes nothing.
    bob.post("bToBasket=Basket");
    HttpResponse wrong = bob.post("bqty.1003=2&bqty.1000=abc&bUpdate=Update");
    EXPECT_TRUE(has(wrong.body, "The quantity must be a whole number from 1 to 9999.")) << wrong.body;
    EXPECT_EQ(std::stod(rowOf(wrong.body, "1003").at(2)), 1.0) << wrong.body;
    HttpResponse changed = bob.post("bqty.1003=2&bqty.1000=&shipDate=&enter=1");
    EXPECT_TRUE(has(changed.body, "The basket has the new quantities.")) << changed.body;
    EXPECT_EQ(std::stod(rowOf(changed.body, "1003").at(2)), 2.0) << changed.body;
    HttpResponse removed = bob.post("removeRow=1000&bqty.1003=&bqty.1000=");
    EXPECT_EQ(rowsOf(removed.body), (Rows{"1003"})) << removed.body;
    EXPECT_TRUE(has(removed.body, "<span class=\"count\">2</span>")) << removed.body;
    // Two front wheels at 44.91: VAT 22.455 and 112.275 with it, in the local currency's cents.
    EXPECT_EQ(labelOf(removed.body, "totalNet"), "89.82 GBP") << removed.body;
    EXPECT_EQ(labelOf(removed.body, "totalVat"), "22.46 GBP") << removed.body;
    EXPECT_EQ(labelOf(removed.body, "totalGross"), "112.28 GBP") << removed.body;
    EXPECT_EQ(rowOf(removed.body, "1003").at(6), "112.28") << removed.body;

    // An impossible date orders nothing and says so; a real one is the order's.
    const std::string db = (demo.runDir() / "erp" / "demo.db").string();
    for (const char* date : {"31/31/2024", "02/30/2031", "tomorrow"}) {
        HttpResponse refused = bob.post(std::string("shipType=1&shipDate=") + encoded(date) + "&bOrder=Order");
        EXPECT_TRUE(has(refused.body, "The shipment date is not a valid date")) << date << refused.body;
        EXPECT_EQ(orderNumberOf(refused.body), "") << date;
    }
    EXPECT_FALSE(has(dumpTable(db, 36, "3"), "WO1"));
    // A past day is refused beside the date's box, not moved to today behind the user's back.
    HttpResponse past = bob.post("shipType=1&shipDate=01%2F15%2F2020&bOrder=Order");
    EXPECT_TRUE(std::regex_search(past.body, std::regex("name=\"shipDate\"[^>]*> <span class=\"refusal\">The shipment date is in "
                                                        "the past: please choose today or a later day.</span>")))
        << past.body;
    EXPECT_EQ(orderNumberOf(past.body), "") << past.body;
    EXPECT_FALSE(has(dumpTable(db, 36, "3"), "WO1"));
    HttpResponse ordered = bob.post("shipType=1&shipDate=12%2F31%2F2030&bOrder=Order");
    ASSERT_EQ(orderNumberOf(ordered.body), "WO1001") << ordered.body;
    EXPECT_TRUE(has(dumpTable(db, 36, "3 21"), "WO1001\t2030-12-31"));
    // Amount, amount including VAT, its second copy and its local-currency twin, rounded to the cent.
    EXPECT_TRUE(has(dumpTable(db, 37, "3 6 15 29 30 57 92"), "WO1001\t1003\t2\t89.82\t112.28\t112.28\t112.28"))
        << dumpTable(db, 37, "3 6 15 29 30 57 92");

    // After the logout the very next page shows the price list's prices, not bob's favourites nor his search.
    bob.post("bToCatalog=Catalogue");
    EXPECT_EQ(rowsOf(bob.post("bFavourites=Favourites").body), (Rows{"1003"}));
    HttpResponse out = bob.post("bLogout=Log+out");
    EXPECT_EQ(rowsOf(out.body), firstPage) << out.body;
    EXPECT_EQ(priceOf(out.body, "1000"), listPrice) << out.body;
    // A login post while bob is logged in (no page of his offers one) logs nobody out: his prices stay.
    bob.login("bob", "Secret");
    HttpResponse refusedLogin = bob.login("bob", "wrong");
    EXPECT_TRUE(has(refusedLogin.body, "Bob Teal")) << refusedLogin.body;
    EXPECT_NE(priceOf(refusedLogin.body, "1000"), listPrice) << refusedLogin.body;

    // Bad input in every text box: escaped or refused, never internal text, nothing stored.
    bob.login("bob", "Secret");
    const std::string before36 = dumpTable(db, 36, "3"), before50005 = dumpTable(db, 50005, "1 7");
    const std::string payloads[] = {"<script>alert(1)</script>", "\"'><img src=x onerror=alert(1)>",
                                    std::string(10000, 'x'), std::string("a\0b", 3), "\xff\xfe\xc3"};
    const char* boxes[] = {"searchText", "searchCode", "addItem", "addQty", "loginName", "orderNo", "invoiceNo",
                           "shipDate", "bqty.1003", "qty.1000", "password"};
    for (const char* page : {"bToCatalog=1", "bToBasket=1", "bToOrders=1", "bToInvoices=1"}) {
        bob.post(page);
        for (const std::string& bad : payloads)
            for (const char* box : boxes) {
                HttpResponse r = bob.post(std::string(box) + "=" + encoded(bad) + "&enter=1");
                const std::string what = std::string(page) + " " + box + " " + bad.substr(0, 12);
                EXPECT_EQ(r.status, 200) << what;
                EXPECT_FALSE(has(r.body, "<script>alert") || has(r.body, "<img src=x")) << what;
                EXPECT_FALSE(std::regex_search(r.body, std::regex("Error [0-9]{4}"))) << what;
            }
    }
    bob.post("bOrder=Order");
    EXPECT_EQ(dumpTable(db, 36, "3"), before36);
    EXPECT_EQ(dumpTable(db, 50005, "1 7"), before50005);
    // The shop goes on: emptied boxes list the catalogue again.
    bob.post("bToCatalog=1");
    EXPECT_EQ(rowsOf(bob.post("searchText=&searchCode=&bSearch=Search").body), firstPage);

    // A line holds no more than is in stock (1100 has 3 pieces) nor more than 9999 pieces (1101, of which the
    // run has 20000): what goes beyond is not added, and every add says what happened.
    bob.login("bob", "Secret");
    auto held = [&](const std::string& item) {
        const Rows row = rowOf(bob.post("bToBasket=Basket").body, item);
        std::string q = row.size() > 2 ? row[2] : "-1";
        std::erase(q, ',');
        bob.post("bToCatalog=Catalogue");
        return std::stod(q);
    };
    const std::pair<std::string, const char*> adds[] = {
        {"1100&addQty=9999", "Not that many are in stock: the basket now holds all there are of the item."},
        {"1100&addQty=1", "The basket already holds all there is in stock of the item: nothing was added."},
        {"1101&addQty=9999", "The item is in the basket."},
        {"1101&addQty=1", "The basket already holds 9999 pieces of the item, the most a line takes: nothing was added."},
    };
    for (const auto& [add, said] : adds) {
        const HttpResponse r = bob.post("addItem=" + add + "&bAdd=Add");
        EXPECT_TRUE(has(r.body, said)) << add << r.body;
    }
    EXPECT_EQ(held("1100"), 3);
    EXPECT_EQ(held("1101"), 9999);
    bob.post("bToBasket=Basket");
    EXPECT_TRUE(has(bob.post("bqty.1101=9990&bUpdate=Update").body, "The basket has the new quantities."));
    HttpResponse beyond = bob.post("bqty.1100=4&bUpdate=Update");
    EXPECT_TRUE(has(beyond.body, "A new quantity is more than there is in stock: the basket is unchanged.")) << beyond.body;
    bob.post("bToCatalog=Catalogue");
    EXPECT_TRUE(has(bob.post("addRow=1101&qty.1101=20").body, "A line takes at most 9999 pieces: the basket now holds 9999 of the item."));
    EXPECT_EQ(held("1100"), 3);
    EXPECT_EQ(held("1101"), 9999);
}

// The application server restarted and loads the shop a while: its first visitor meets the waiting
// page, without a cookie. Who waits as that page asks gets the shop, not the unavailable page.
TEST(ShopOverHttp, TheFirstVisitorAfterARestartWhoWaitsAsThePageAsksGetsTheShop) {
    DemoServers demo("shop-restart", false, 1500, reachingTheErp());
    ShopBrowser before(demo.port());
    ASSERT_TRUE(has(before.open().body, "name=\"loginName\"")) << before.page;
    demo.restartAppServer();

    HttpClient visitor(demo.port());
    HttpResponse page = visitor.get("/quellon/qlscall.dll?AppKey=Shop");
    ASSERT_TRUE(has(page.body, "Wait please, loading data")) << page.body;
    static const std::regex refresh("<meta http-equiv=\"refresh\" content=\"7, ([^\"]*)\">");
    for (int i = 0; i < 100 && has(page.body, "Wait please, loading data"); ++i) {
        EXPECT_TRUE(page.header("set-cookie").empty()) << page.header("set-cookie");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(page.body, m, refresh)) << page.body;
        const std::string target = std::regex_replace(m[1].str(), std::regex("&amp;"), "&");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // sooner than the page's 7 s, as often
        page = visitor.get(target);
    }
    EXPECT_FALSE(has(page.body, "temporarily unavailable")) << page.body;
    EXPECT_TRUE(has(page.body, "name=\"loginName\"")) << page.body;
    EXPECT_FALSE(cookiesOf(page).empty());
}

TEST(ShopOverHttp, WithoutItsErpServerTheShopSaysSoWithinASecondOrTwo) {
    // No QUELLON_ERP_DIR: the server name finds no database, and no connector starts.
    ::unsetenv("QUELLON_ERP_DIR");
    DemoServers demo("shop-noerp");
    ShopBrowser b(demo.port());
    const HttpResponse first = b.open();
    EXPECT_TRUE(has(first.body, "The shop cannot reach its ERP server now.")) << first.body;
    const auto asked = std::chrono::steady_clock::now();
    const HttpResponse refused = b.login("bob", "Secret");
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_LT(took, std::chrono::seconds(2)) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_TRUE(has(refused.body, "The shop cannot reach its ERP server now.")) << refused.body;
    EXPECT_FALSE(has(refused.body, "The user name or the password is not valid.")) << refused.body;
}

TEST(ShopOverHttp, TheLoginThrottleHoldsBackGuessersNotTheUsersWhoLoggedInBefore) {
    DemoServers demo("shop-throttle", false, 0, reachingTheErp());
    const char* const held = "Too many failed logins.";
    // Bob's browser logs in once, and carries the proof of it.
    ShopBrowser bob(demo.port());
    bob.open();
    ASSERT_TRUE(has(bob.login("bob", "Secret").body, "name=\"bLogout\""));
    EXPECT_TRUE(has(bob.jar, "DeviceShop=")) << bob.jar;
    bob.post("bLogout=Log+out");
    // Guessers at bob's name and at many names from his address (an office's): a browser without
    // the proof is held back, bob's own browser is not.
    for (int i = 0; i < 6; ++i) {
        ShopBrowser guesser(demo.port());
        guesser.open();
        guesser.login("bob", "guess");
    }
    for (int i = 0; i < 20; ++i) {
        ShopBrowser guesser(demo.port());
        guesser.open();
        guesser.login("user" + std::to_string(i), "guess");
    }
    ShopBrowser stranger(demo.port());
    stranger.open();
    const std::string heldBack = stranger.login("bob", "Secret").body;
    EXPECT_TRUE(has(heldBack, held));
    EXPECT_FALSE(has(heldBack, loginFirst)) << "one sentence says why\n" << heldBack;
    EXPECT_TRUE(has(stranger.login("alice", "Secret").body, held)) << "the address is held for clients without a proof";
    const std::string in = bob.login("bob", "Secret").body;
    EXPECT_TRUE(has(in, "name=\"bLogout\"")) << in;

    // The shop's names are not the back office's: the failures of the name admin in the shop hold nobody back there.
    HttpClient office(demo.port());
    std::string jar;
    for (int i = 0; i < 100; ++i) {
        const HttpResponse first = keepCookies(jar, office.get("/quellon/qlscall.dll?AppKey=Backoffice"));
        if (!has(first.body, "Wait please, loading data")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int i = 0; i < 6; ++i) {
        ShopBrowser guesser(demo.port());
        guesser.open();
        guesser.login("admin", "guess");
    }
    const HttpResponse admin =
        keepCookies(jar, office.post("/quellon/qlscall.dll?AppKey=Backoffice", "loginName=admin&password=Secret&bLogin=Log+in", jar));
    EXPECT_TRUE(has(admin.body, "Ada Admin")) << admin.body;
}

TEST(ShopOverHttp, ABasketOutlivesTheSessionAndComesBackWhereverItsUserLogsIn) {
    DemoServers demo("shop-kept", false, 0, reachingTheErp());
    {
        ShopBrowser bob(demo.port());
        bob.open();
        bob.login("bob", "Secret");
        bob.post("addItem=1003&addQty=3&bAdd=Add");
        EXPECT_EQ(piecesIn(bob.post("addItem=1100&addQty=2&bAdd=Add").body), "5");
        bob.post("bLogout=Log+out");
        const std::string back = bob.login("bob", "Secret").body;
        EXPECT_EQ(piecesIn(back), "5") << "after a logout: " << back;
    }
    // Another browser, the same user: his basket is there; alice's is her own.
    ShopBrowser elsewhere(demo.port());
    elsewhere.open();
    EXPECT_EQ(piecesIn(elsewhere.login("bob", "Secret").body), "5");
    const std::string basket = elsewhere.post("bToBasket=Basket").body;
    EXPECT_EQ(rowsOf(basket), (Rows{"1003", "1100"})) << basket;
    // The choices name what the user chooses, not its codes.
    EXPECT_TRUE(has(basket, ">Blue warehouse</option>")) << basket;
    EXPECT_FALSE(has(basket, "BLUE|RED")) << basket;
    // The catalogue's button shows the catalogue, after the favourites as after any page.
    elsewhere.post("bToCatalog=Catalogue");
    EXPECT_EQ(rowsOf(elsewhere.post("bFavourites=Favourites").body), (Rows{"1003"}));
    const std::string catalogue = elsewhere.post("bToCatalog=Catalogue").body;
    EXPECT_EQ(rowsOf(catalogue), firstPage) << catalogue;
    EXPECT_TRUE(has(catalogue, ">All categories</option>")) << catalogue;
    ShopBrowser alice(demo.port());
    alice.open();
    EXPECT_EQ(piecesIn(alice.login("alice", "Secret").body), "0");
    // An order empties the basket that is kept.
    elsewhere.post("bToBasket=Basket");
    EXPECT_FALSE(orderNumberOf(elsewhere.post("bOrder=Order").body).empty());
    ShopBrowser later(demo.port());
    later.open();
    EXPECT_EQ(piecesIn(later.login("bob", "Secret").body), "0");
}

// The shipment date is read in the language its page was drawn in: a date typed on an English
// page, CZ pressed, shows as the same day on the Czech page, and is ordered for that day.
TEST(ShopOverHttp, TheShipmentDateKeepsItsDayWhenTheLanguageChanges) {
    DemoServers demo("shoplanguage", false, 0, reachingTheErp());
    ShopBrowser bob(demo.port());
    bob.open();
    ASSERT_TRUE(has(bob.login("bob", "Secret").body, "name=\"bLogout\""));
    bob.post("addItem=1003&addQty=1&bAdd=Add");
    bob.post("bToBasket=Basket");
    const std::string czech = bob.post("lang=EN&shipType=1&shipDate=02%2F03%2F2027&CZ.x=3&CZ.y=3").body;
    EXPECT_TRUE(std::regex_search(czech, std::regex("name=\"shipDate\"[^>]* value=\"3\\.2\\.2027\""))) << czech;
    const std::string ordered = bob.post("lang=CZ&shipType=1&shipDate=3.2.2027&bOrder=Order").body;
    // The Czech page names the order in Czech.
    std::smatch number;
    ASSERT_TRUE(std::regex_search(ordered, number, std::regex("class=\"message\">[^<]*(WO[0-9]+)"))) << ordered;
    const std::string db = (demo.runDir() / "erp" / "demo.db").string();
    EXPECT_TRUE(has(dumpTable(db, 36, "3 21"), number[1].str() + "\t2027-02-03")) << dumpTable(db, 36, "3 21");
}

// The basket's totals are worded as its rows are, in the language of the page drawn, whichever
// language the page was in where the basket last changed: a Czech page groups with a space that
// does not break (the character itself: the page never shows an entity as text), an English one with a comma.
TEST(ShopOverHttp, TheBasketsTotalsReadInThePagesOwnLanguage) {
    DemoServers demo("shop-totals", false, 0, reachingTheErp());
    const std::string nbsp = "\xC2\xA0";
    // The row's amount as its cell shows it, as the label writes it.
    auto asLabel = [&](std::string cell) {
        for (size_t at = cell.find("&nbsp;"); at != std::string::npos; at = cell.find("&nbsp;", at)) cell.replace(at, 6, nbsp);
        return cell + " GBP";
    };
    const std::regex czech("[0-9]{1,3}(\xC2\xA0[0-9]{3})*,[0-9]{2} GBP"), english("[0-9]{1,3}(,[0-9]{3})*\\.[0-9]{2} GBP");
    // A basket of one line: its totals are the line's amounts, and the VAT their difference.
    auto expectTotals = [&](const std::string& page, const std::regex& format, const std::string& what) {
        const Rows row = rowOf(page, "1103");
        ASSERT_EQ(row.size(), 7u) << what << "\n" << page;
        EXPECT_EQ(labelOf(page, "totalNet"), asLabel(row[5])) << what << "\n" << page;
        EXPECT_EQ(labelOf(page, "totalGross"), asLabel(row[6])) << what << "\n" << page;
        for (const char* total : {"totalNet", "totalVat", "totalGross"})
            EXPECT_TRUE(std::regex_match(labelOf(page, total), format)) << what << ": " << total << "\n" << page;
        EXPECT_FALSE(has(page, "&amp;nbsp;")) << what << "\n" << page;
    };
    ShopBrowser alice(demo.port());
    alice.open();
    ASSERT_TRUE(has(alice.login("alice", "Secret").body, "Alice Brown"));
    ASSERT_TRUE(has(alice.post("addItem=1103&addQty=1&bAdd=Add").body, "The item is in the basket."));
    expectTotals(alice.post("bToBasket=Basket").body, english, "added on an English page");
    const std::string cz = alice.post("CZ.x=1&CZ.y=1").body;
    ASSERT_TRUE(has(cz, "Celkem s DPH")) << cz;
    // The line is above a thousand pounds: its amounts are grouped.
    ASSERT_TRUE(has(rowOf(cz, "1103").at(5), "&nbsp;")) << cz;
    expectTotals(cz, czech, "added on an English page, shown on a Czech one");
    const std::string changed = alice.post("bqty.1103=2&bUpdate=x").body;
    ASSERT_TRUE(has(changed, "Košík má nová množství.")) << changed;
    expectTotals(changed, czech, "changed on a Czech page");
    expectTotals(alice.post("EN.x=1&EN.y=1").body, english, "changed on a Czech page, shown on an English one");
}

// The next user of a browser finds nothing of the last one: not the shipment date he typed on
// a Czech page, nor his search or his choices, in the language the page keeps or in another. Each
// box holds what the page gives it, not merely nothing: a quantity of one, the standard shipment.
TEST(ShopOverHttp, ALogoutLeavesNothingTypedToTheNextUserOfTheBrowser) {
    DemoServers demo("shop-nextuser", false, 0, reachingTheErp());
    ShopBrowser browser(demo.port());
    browser.open();
    ASSERT_TRUE(has(browser.login("bob", "Secret").body, "name=\"bLogout\""));
    EXPECT_EQ(rowsOf(browser.post("searchText=wheel&bSearch=Search").body), (Rows{"1003"}));
    browser.post("addItem=1003&addQty=2&bAdd=Add");
    browser.post("bToBasket=Basket");
    ASSERT_EQ(boxValue(browser.post("lang=EN&CZ.x=3&CZ.y=3").body, "shipDate"), "");
    // Bob types the date and logs out, as the browser posts the page's boxes with the button.
    const std::string out = browser.post("lang=CZ&shipType=2&shipDate=15.1.2020&bLogout=x").body;
    EXPECT_FALSE(has(out, "Bob Teal")) << out;
    EXPECT_EQ(boxValue(out, "searchText"), "") << out;
    EXPECT_EQ(boxValue(out, "addQty"), "1") << out;
    EXPECT_EQ(rowsOf(out), firstPage) << out;

    ASSERT_TRUE(has(browser.login("alice", "Secret").body, "Alice Brown"));
    const std::string czech = browser.post("bToBasket=Basket").body;
    EXPECT_TRUE(has(czech, "Košík")) << "the page keeps its language\n" << czech;
    EXPECT_EQ(boxValue(czech, "shipDate"), "") << czech;
    EXPECT_TRUE(has(czech, "<option selected value=\"1\">")) << czech;
    EXPECT_EQ(boxValue(browser.post("lang=CZ&EN.x=3&EN.y=3").body, "shipDate"), "");
}

// Without its ERP server the shop says so, and nothing on its page pretends to work: no login
// form, no catalogue, no prices in an empty currency, no count of nothing; a post of the login
// form all the same is answered at once with the same page.
TEST(ShopOverHttp, WithoutItsErpServerThePageOffersNothingThatNeedsIt) {
    ::unsetenv("QUELLON_ERP_DIR");
    DemoServers demo("shop-noerp-page");
    ShopBrowser b(demo.port());
    std::vector<std::pair<std::string, std::string>> pages;
    pages.emplace_back("opened", b.open().body);
    pages.emplace_back("catalogue asked", b.post("panLinkmain_main=catalog.catalog&bToCatalog=x").body);
    const auto asked = std::chrono::steady_clock::now();
    pages.emplace_back("login posted", b.login("bob", "Secret").body);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    for (const auto& [what, page] : pages) {
        EXPECT_TRUE(has(page, "The shop cannot reach its ERP server now.")) << what << "\n" << page;
        for (const char* pretends : {"name=\"loginName\"", "name=\"password\"", "name=\"bLogin\"", "name=\"bToCatalog\"",
                                     "Prices in", "0 / 0", "<h2>", loginFirst, "The user name or the password"})
            EXPECT_FALSE(has(page, pretends)) << what << ": " << pretends << "\n" << page;
    }
}

namespace {

// Another tab of a browser: the browser's cookies, and a page of its own.
ShopBrowser tabOf(const ShopBrowser& other, int port) {
    ShopBrowser tab(port);
    tab.jar = other.jar;
    tab.page = tab.client.get("/quellon/qlscall.dll?AppKey=Shop", tab.jar).body;
    return tab;
}

}  // namespace

// A post is read against the page it came from: the login it was drawn for and the basket it
// showed. A page of one login never acts for the next user of the browser, a stale basket tab
// orders nothing it did not show, and a post after a logout says that it was not done.
TEST(ShopOverHttp, APageActsOnlyForItsLoginAndTheBasketItShowed) {
    DemoServers demo("shoppages", false, 0, reachingTheErp());
    const std::string db = (demo.runDir() / "erp" / "demo.db").string();
    auto orders = [&] { return dumpTable(db, 36, "3 2"); };
    ShopBrowser a(demo.port());
    a.open();
    ASSERT_TRUE(has(a.login("dora", "Secret").body, "name=\"bLogout\""));
    a.post("addItem=1003&addQty=1&bAdd=Add");
    ShopBrowser doraCatalogue = tabOf(a, demo.port());
    ASSERT_EQ(rowsOf(a.post("bToBasket=Basket").body), (Rows{"1003"})) << a.page;
    const std::string before = orders();

    // In a second tab: Log out, bob logs in and adds 1106. dora's basket tab orders: nothing is.
    ShopBrowser b = tabOf(a, demo.port());
    b.post("bLogout=Log+out");
    ASSERT_TRUE(has(b.login("bob", "Secret").body, "Bob Teal"));
    b.post("addItem=1106&addQty=3&bAdd=Add");
    a.jar = b.jar;
    HttpResponse stale = a.post("shipType=1&shipDate=11%2F11%2F2027&bOrder=Order");
    EXPECT_EQ(orderNumberOf(stale.body), "") << stale.body;
    EXPECT_TRUE(has(stale.body, "This page belonged to an earlier login: nothing was done.")) << stale.body;
    EXPECT_TRUE(has(stale.body, "Bob Teal")) << stale.body;
    EXPECT_EQ(orders(), before);
    // Nor does an Add of dora's catalogue page put anything into bob's basket.
    doraCatalogue.jar = b.jar;
    doraCatalogue.post("addItem=1105&addQty=2&bAdd=Add");
    EXPECT_EQ(rowsOf(b.post("bToBasket=Basket").body), (Rows{"1106"})) << b.page;

    // Two tabs show bob's basket; tab A orders it, then adds 1104. Tab B's Order stores nothing: it is
    // told the order of the basket it showed, beside the basket as it stands now.
    ShopBrowser tabA = tabOf(b, demo.port()), tabB = tabOf(b, demo.port());
    tabA.post("bToBasket=Basket");
    ASSERT_EQ(rowsOf(tabB.post("bToBasket=Basket").body), (Rows{"1106"})) << tabB.page;
    const std::string first = orderNumberOf(tabA.post("shipType=1&shipDate=&bOrder=Order").body);
    ASSERT_FALSE(first.empty()) << tabA.page;
    tabA.post("bToCatalog=Catalogue");
    tabA.post("addItem=1104&addQty=2&bAdd=Add");
    const std::string afterFirst = orders();
    HttpResponse moved = tabB.post("shipType=1&shipDate=&bOrder=Order");
    EXPECT_EQ(orderNumberOf(moved.body), first) << moved.body;
    EXPECT_TRUE(has(moved.body, "This basket was ordered meanwhile, in another window or on another device.")) << moved.body;
    EXPECT_EQ(rowsOf(moved.body), (Rows{"1104"})) << "the basket as it stands\n" << moved.body;
    EXPECT_EQ(orders(), afterFirst);
    // Tab A adds 1105: tab B's quantity, typed for the basket it showed, changes nothing.
    tabA.post("addItem=1105&addQty=1&bAdd=Add");
    HttpResponse update = tabB.post("bqty.1104=5&bUpdate=Update");
    EXPECT_TRUE(has(update.body, "Your basket was changed in another window or on another device since this page was drawn"))
        << update.body;
    EXPECT_EQ(basketRows(update.body), (OrderRows{{"1104", 2}, {"1105", 1}})) << update.body;

    // bob logs out in tab B; tab A's Order says that it was not done.
    tabA.post("bToBasket=Basket");
    tabB.jar = tabA.jar;
    tabB.post("bLogout=Log+out");
    tabA.jar = tabB.jar;
    HttpResponse out = tabA.post("shipType=1&shipDate=&bOrder=Order");
    EXPECT_TRUE(has(out.body, "You had logged out, so what you sent last was not done. Please log in again.")) << out.body;
    EXPECT_FALSE(has(out.body, loginFirst)) << "one sentence says why\n" << out.body;
    EXPECT_EQ(orders(), afterFirst);
}

// A page answered already, sent again with other values, does nothing and keeps what was typed; with
// the same values it is a repeat and answers as the first time. A post without a page's token acts
// on nothing, whatever page the session drew last. The order's lines show their numbers as numbers.
TEST(ShopOverHttp, APostOfAnAnsweredPageWithOtherValuesOrWithoutATokenDoesNothing) {
    DemoServers demo("shopanswered", false, 0, reachingTheErp());
    const std::string db = (demo.runDir() / "erp" / "demo.db").string();
    ShopBrowser bob(demo.port());
    bob.open();
    ASSERT_TRUE(has(bob.login("bob", "Secret").body, "Bob Teal"));
    const std::string catalogue = bob.page;
    ASSERT_TRUE(has(bob.post("addItem=1100&addQty=1&bAdd=Add").body, "The item is in the basket.")) << bob.page;
    bob.page = catalogue;
    const std::string other = bob.post("addItem=1102&addQty=3&bAdd=Add").body;
    EXPECT_TRUE(has(other, "This page was sent already, and now with other values, so nothing was done; what you typed is "
                           "back in its boxes, not saved.")) << other;
    EXPECT_FALSE(has(other, "The item is in the basket.")) << other;
    EXPECT_EQ(boxValue(other, "addItem"), "1102") << other;
    EXPECT_EQ(boxValue(other, "addQty"), "3") << other;
    bob.page = catalogue;
    EXPECT_TRUE(has(bob.post("addItem=1100&addQty=1&bAdd=Add").body, "The item is in the basket.")) << "a repeat\n" << bob.page;
    EXPECT_EQ(rowsOf(bob.post("bToBasket=Basket").body), (Rows{"1100"})) << bob.page;
    EXPECT_TRUE(has(bob.page, "<span class=\"count\">1</span>")) << "one piece, added once\n" << bob.page;

    // A bare Order, without the basket page's token, orders nothing; the basket stays.
    const std::string before = dumpTable(db, 36, "3");
    HttpClient bare(demo.port());
    const HttpResponse forged = bare.post("/quellon/qlscall.dll", "bOrder=Order", bob.jar);
    EXPECT_EQ(orderNumberOf(forged.body), "") << forged.body;
    EXPECT_EQ(dumpTable(db, 36, "3"), before);
    EXPECT_EQ(rowsOf(bob.post("bToBasket=Basket").body), (Rows{"1100"})) << bob.page;

    // Ordered from its page, the order's lines show line 10000 as a number, not as an amount.
    const std::string number = orderNumberOf(bob.post("shipType=1&shipDate=&bOrder=Order").body);
    ASSERT_FALSE(number.empty()) << bob.page;
    bob.post("bToOrders=Orders");
    const std::string lines = bob.post("orderNo=" + number + "&bOrderLines=Show").body;
    EXPECT_TRUE(has(lines, "<td>10000</td>")) << lines;
    EXPECT_FALSE(has(lines, "10,000")) << lines;
}

// A visitor's post that needs no login (an item's details, a search) is served by a new session
// when his own ended; what needs a login says that it was not done, and a page of a login says that
// the session ended, "again" only to whoever had logged in.
TEST(ShopOverHttp, APostOfAnEndedSessionThatNeedsNoLoginIsServed) {
    DemoServers demo("shopended", false, 0, reachingTheErp());
    ShopBrowser visitor(demo.port());
    visitor.open();
    const std::string list = visitor.post("bAllItems=Show+all+items").body;
    ASSERT_FALSE(rowsOf(list).empty()) << list;
    HttpClient plain(demo.port());
    const std::string app = "/quellon/qlscall.dll?AppKey=Shop";
    HttpResponse details = plain.post(app, withFormTokens(list, "itemRow=1000"));
    EXPECT_TRUE(has(details.body, "<h2>Item</h2>")) << details.body;
    HttpResponse search = plain.post(app, withFormTokens(list, "searchText=bicycle&enter=1"));
    EXPECT_FALSE(rowsOf(search.body).empty()) << search.body;
    for (const HttpResponse* r : {&details, &search}) EXPECT_FALSE(has(r->body, "Your session had ended")) << r->body;
    ShopBrowser bob(demo.port());
    bob.open();
    ASSERT_TRUE(has(bob.login("bob", "Secret").body, "Bob Teal"));
    HttpResponse bobsSearch = plain.post(app, withFormTokens(bob.page, "searchText=bicycle&enter=1"));
    EXPECT_FALSE(rowsOf(bobsSearch.body).empty()) << bobsSearch.body;
    // Served, and bob learns that his login ended with his session, never that his search was not done.
    EXPECT_TRUE(has(bobsSearch.body, "Your session had ended, so you are no longer logged in. Please log in again."))
        << bobsSearch.body;
    EXPECT_FALSE(has(bobsSearch.body, "not done")) << bobsSearch.body;
    HttpResponse bobsAdd = plain.post(app, withFormTokens(bob.page, "addItem=1003&addQty=1&bAdd=Add"));
    EXPECT_TRUE(has(bobsAdd.body, "Your session had ended, so what you sent last was not done. Please log in again."))
        << bobsAdd.body;
    EXPECT_FALSE(has(bobsAdd.body, "The item is in the basket.")) << bobsAdd.body;
}

// A double-click on Log in whose first answer the browser dropped: the second post carries the ID
// that the first login renewed, or waited behind that login while the ERP was slow, and is answered
// with a logged-in session of its own. The first login's session ends: each double-click holds one
// session of the user, not two.
TEST(ShopOverHttp, ADoubleClickOnLogInLeavesOneSessionOfTheUser) {
    DemoServers demo("shop-twice", false, 0, reachingTheErp());
    const std::string app = "/quellon/qlscall.dll";
    HttpClient plain(demo.port());
    for (const bool erpSlow : {false, true}) {
        ShopBrowser clicked(demo.port());
        clicked.open();
        const std::string login = withFormTokens(clicked.page, "loginName=bob&password=Secret&bLogin=Log+in");
        HttpClient one(demo.port()), other(demo.port());
        HttpResponse first, second;
        if (!erpSlow) {
            first = one.post(app, login, clicked.jar);
            second = other.post(app, login, clicked.jar);
        } else {
            HeldConnectors held(demo);
            ASSERT_FALSE(held.pids().empty());
            auto firstAnswer = std::async(std::launch::async, [&] { return one.post(app, login, clicked.jar); });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the first surely at the server first
            auto secondAnswer = std::async(std::launch::async, [&] { return other.post(app, login, clicked.jar); });
            // The ERP answers late: both posts are at the server before the first login is.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            held.release();
            first = firstAnswer.get();
            second = secondAnswer.get();
        }
        const std::string how = erpSlow ? "ERP slow" : "first answer dropped";
        ASSERT_TRUE(has(first.body, "Bob Teal")) << how << "\n" << first.body;
        EXPECT_TRUE(has(second.body, "Bob Teal")) << how << "\n" << second.body;
        EXPECT_FALSE(has(second.body, "Your session had ended")) << how << "\n" << second.body;
        // The browser holds the second answer's session, logged in.
        ShopBrowser kept(demo.port());
        kept.jar = clicked.jar;
        keepCookies(kept.jar, second);
        kept.page = second.body;
        EXPECT_TRUE(has(kept.post("bToBasket=Basket").body, "Bob Teal")) << how << ": its cookie names the logged-in session";
        // The first login's session is gone: its cookie leads to the login form.
        std::string dropped = clicked.jar;
        keepCookies(dropped, first);
        const std::string firstSession = plain.get(app + "?AppKey=Shop", dropped).body;
        EXPECT_FALSE(has(firstSession, "Bob Teal")) << how << "\n" << firstSession;
        EXPECT_TRUE(has(firstSession, "name=\"loginName\"")) << how << "\n" << firstSession;
    }
}

// Both connector pools killed (kill -9) while the shop is in use: the next requests start a new
// pool, without a restart, and meanwhile nobody is told that an item that exists does not, nor
// answered a login with an empty catalogue. The application server's log names the process that
// died and the one that took its place.
TEST(ShopOverHttp, AKilledPoolIsStartedAgainAndNobodyIsToldAnUntruthMeanwhile) {
    DemoServers demo("shop-poolkill", false, 0, reachingTheErp());
    const char* const unreachable = "The shop cannot reach its ERP server now.";
    ShopBrowser bob(demo.port()), visitor(demo.port());
    bob.open();
    ASSERT_TRUE(has(bob.login("bob", "Secret").body, "Bob Teal"));
    ASSERT_TRUE(has(bob.post("addItem=1003&addQty=1&bAdd=Add").body, "The item is in the basket."));
    visitor.open();
    const std::set<pid_t> pools = demo.poolProcesses();
    ASSERT_FALSE(pools.empty());
    for (pid_t pid : pools) ::kill(pid, SIGKILL);
    const auto killed = std::chrono::steady_clock::now();

    // A login post of the visitor while the pool is gone, or the one that took its place.
    const std::string login = visitor.login("alice", "Secret").body;
    EXPECT_TRUE(has(login, unreachable) || has(login, "Alice Brown")) << login;
    EXPECT_FALSE(has(login, "0 / 0")) << login;
    bool served = false;
    while (!served && std::chrono::steady_clock::now() - killed < std::chrono::seconds(10)) {
        const std::string added = bob.post("addItem=1003&addQty=1&bAdd=Add").body;
        EXPECT_FALSE(has(added, "There is no such item in the catalogue.")) << added;
        served = has(added, "The item is in the basket.");
        if (!served) {
            EXPECT_TRUE(has(added, unreachable)) << added;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    ASSERT_TRUE(served) << "no add served within 10 s of the kill";
    bob.post("bToBasket=Basket");
    const std::string number = orderNumberOf(bob.post("shipType=1&shipDate=&bOrder=Order").body);
    ASSERT_FALSE(number.empty()) << bob.page;
    EXPECT_TRUE(has(dumpTable((demo.runDir() / "erp" / "demo.db").string(), 36, "3"), number));
    const std::set<pid_t> now = demo.poolProcesses();
    EXPECT_FALSE(now.empty());
    for (pid_t pid : pools) EXPECT_EQ(now.count(pid), 0u);
    // The pools of the applications nobody used since stay gone until a call needs them.
    const std::string said = demo.appServerErrors();
    size_t named = 0;
    for (pid_t pid : pools) named += has(said, "(process " + std::to_string(pid) + ") has ended");
    EXPECT_EQ(named, now.size()) << said;
    for (pid_t pid : now) EXPECT_TRUE(has(said, "new process (process " + std::to_string(pid) + ")")) << said;
}

// The application server's first SIGTERM ends its pools and their connectors with it.
TEST(ShopOverHttp, TheApplicationServersStopEndsItsPoolsAndTheirConnectors) {
    DemoServers demo("shop-stop", false, 0, reachingTheErp());
    ShopBrowser bob(demo.port());
    bob.open();
    ASSERT_TRUE(has(bob.login("bob", "Secret").body, "Bob Teal"));
    ASSERT_FALSE(demo.poolProcesses().empty());
    ASSERT_FALSE(demo.connectorProcesses().empty());
    demo.stopAppServer();
    const auto stopped = std::chrono::steady_clock::now();
    while ((!demo.poolProcesses().empty() || !demo.connectorProcesses().empty()) &&
           std::chrono::steady_clock::now() - stopped < std::chrono::seconds(3))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(demo.poolProcesses().empty());
    EXPECT_TRUE(demo.connectorProcesses().empty());
}

// Bob at his basket's page with item 1003 in it, on a run whose web host gives up on a call after
// callTimeout; before: the orders the ERP held then.
struct BobAtHisBasket {
    BobAtHisBasket(const std::string& name, const std::string& callTimeout)
        : demo(name, false, 0, [callTimeout](const fs::path& run) {
              reachingTheErp()(run);
              setIniValue(run / "webhost.conf", "Server", "CallTimeout", callTimeout);
          }),
          db((demo.runDir() / "erp" / "demo.db").string()),
          bob(demo.port()) {}
    ::testing::AssertionResult reached() {
        bob.open();
        if (!has(bob.login("bob", "Secret").body, "Bob Teal")) return ::testing::AssertionFailure() << bob.page;
        if (!has(bob.post("addItem=1003&addQty=1&bAdd=Add").body, "The item is in the basket."))
            return ::testing::AssertionFailure() << bob.page;
        bob.post("bToBasket=Basket");
        before = dumpTable(db, 36, "3");
        return ::testing::AssertionSuccess();
    }
    DemoServers demo;
    const std::string db;
    ShopBrowser bob;
    std::string before;
};

// Whether an Order's answer says that nothing was ordered: refused, or its reads got no answer in time.
bool toldNotPlaced(const std::string& answer) {
    return has(answer, "The order could not be placed.") || has(answer, "so the order was not placed.");
}

// The connectors stopped (SIGSTOP) while an order waits on them, past the call's time-out: the
// order is answered as not placed before the web host gives up. The stopped connectors go on (before
// their pool's question would find them hung): one that is then asked to write the order sees that
// its caller no longer waits and rolls it back, so nothing is stored later; the next order is served
// at once.
TEST(ShopOverHttp, AnOrderOnAStoppedConnectorIsToldNotPlacedAndNeverStoredLater) {
    BobAtHisBasket at("shop-stopped", "6s");
    ASSERT_TRUE(at.reached());
    DemoServers& demo = at.demo;
    ShopBrowser& bob = at.bob;
    const std::string &db = at.db, &before = at.before;
    std::string answer;
    std::chrono::steady_clock::duration took{};
    {
        HeldConnectors held(demo);
        ASSERT_FALSE(held.pids().empty());
        const auto asked = std::chrono::steady_clock::now();
        answer = bob.post("shipType=1&shipDate=&bOrder=Order").body;
        took = std::chrono::steady_clock::now() - asked;
    }
    EXPECT_LT(took, std::chrono::seconds(6)) << "answered by the shop, not by the web host's time-out";
    EXPECT_FALSE(has(answer, "temporarily unavailable")) << answer;
    EXPECT_TRUE(toldNotPlaced(answer) || has(answer, "The shop cannot reach its ERP server now.")) << answer;
    EXPECT_EQ(orderNumberOf(answer), "") << answer;
    std::this_thread::sleep_for(std::chrono::seconds(2));  // a connector that went on would store the order now
    EXPECT_EQ(dumpTable(db, 36, "3"), before);

    const auto again = std::chrono::steady_clock::now();
    std::string number;
    while (number.empty() && std::chrono::steady_clock::now() - again < std::chrono::seconds(5)) {
        bob.post("bToBasket=Basket");
        number = orderNumberOf(bob.post("shipType=1&shipDate=&bOrder=Order").body);
    }
    EXPECT_FALSE(number.empty()) << bob.page;
    EXPECT_TRUE(has(dumpTable(db, 36, "3"), number));
}

// The pools stopped (SIGSTOP), as hung ones would be, while an Order waits on the shop's: the
// application server ends them within seconds and starts others, the Order is answered by the shop
// long before the web host would give up, orders are placed again while the stopped ones would still
// be stopped, and their connectors end with them. An Order told not placed is not stored; one told
// its number (placed on the new pool within its own time) is.
TEST(ShopOverHttp, AStoppedPoolIsEndedAndReplacedAndTheShopOrdersAgain) {
    BobAtHisBasket at("shop-stuck-pool", "40s");
    ASSERT_TRUE(at.reached());
    DemoServers& demo = at.demo;
    ShopBrowser& bob = at.bob;
    const std::string &db = at.db, &before = at.before;
    const std::set<pid_t> pools = demo.poolProcesses(), connectors = demo.connectorProcesses();
    ASSERT_FALSE(pools.empty());
    for (pid_t pid : pools) ::kill(pid, SIGSTOP);
    const auto stopped = std::chrono::steady_clock::now();
    const std::string answer = bob.post("shipType=1&shipDate=&bOrder=Order").body;
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(30))
        << "answered by the shop, not by the web host's time-out";
    // A pool started again within the Order's own time may place it: then it is told with its number.
    std::string number = orderNumberOf(answer);
    EXPECT_TRUE(!number.empty() || toldNotPlaced(answer) || has(answer, "Your order may have been placed") ||
                has(answer, "The shop cannot reach its ERP server now."))
        << answer;
    if (toldNotPlaced(answer)) {
        EXPECT_EQ(dumpTable(db, 36, "3"), before);
    }

    while (number.empty() && std::chrono::steady_clock::now() - stopped < std::chrono::seconds(30)) {
        bob.post("bToBasket=Basket");
        number = orderNumberOf(bob.post("shipType=1&shipDate=&bOrder=Order").body);
    }
    EXPECT_FALSE(number.empty()) << "no order placed within 30 s of the stop\n" << bob.page;
    EXPECT_TRUE(has(dumpTable(db, 36, "3"), number));
    const std::string said = demo.appServerErrors();
    for (pid_t pid : pools)
        EXPECT_TRUE(has(said, "(process " + std::to_string(pid) + ") did not answer in time: it is ended and replaced"))
            << said;
    std::set<pid_t> left;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);;) {
        left.clear();
        for (const std::set<pid_t>& now : {demo.poolProcesses(), demo.connectorProcesses()})
            for (pid_t pid : now) if (pools.count(pid) || connectors.count(pid)) left.insert(pid);
        if (left.empty() || std::chrono::steady_clock::now() > until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(left.empty()) << left.size() << " of the stopped pools and their connectors are still there";
    for (pid_t pid : left) ::kill(pid, SIGKILL);
}

// A basket page drawn while its rows cannot be read (the pools killed with the ERP's data away)
// shows none of them, neither the rows its list read last (an earlier basket's) nor an empty one,
// offers no Order and says why. Its Order, sent all the same once the ERP answers, stores nothing; the
// page that shows the basket orders the rows it showed.
TEST(ShopOverHttp, ABasketPageThatCouldNotReadItsRowsShowsNoneAndItsOrderStoresNothing) {
    DemoServers demo("shop-unread", false, 0, reachingTheErp());
    const std::string db = (demo.runDir() / "erp" / "demo.db").string();
    ShopBrowser bob(demo.port()), visitor(demo.port());
    bob.open();
    visitor.open();
    ASSERT_TRUE(has(bob.login("bob", "Secret").body, "Bob Teal"));
    ASSERT_TRUE(has(bob.post("addItem=1003&addQty=5&bAdd=Add").body, "The item is in the basket."));
    ASSERT_EQ(rowsOf(bob.post("bToBasket=Basket").body), (Rows{"1003"})) << bob.page;
    ASSERT_FALSE(orderNumberOf(bob.post("shipType=1&shipDate=&bOrder=Order").body).empty()) << bob.page;
    bob.post("bToCatalog=Catalogue");
    ASSERT_TRUE(has(bob.post("addItem=1105&addQty=3&bAdd=Add").body, "The item is in the basket."));
    ASSERT_TRUE(has(bob.post("addItem=1106&addQty=3&bAdd=Add").body, "The item is in the basket."));
    const std::string orders = dumpTable(db, 36, "3");
    auto killPools = [&] {
        for (pid_t pid : demo.poolProcesses()) ::kill(pid, SIGKILL);
    };
    fs::rename(demo.runDir() / "erp", demo.runDir() / "erp-away");
    ASSERT_FALSE(demo.poolProcesses().empty());
    killPools();
    const std::string unread = bob.post("bToBasket=Basket").body;
    EXPECT_TRUE(has(unread, "<h2>Basket</h2>")) << unread;
    EXPECT_TRUE(rowsOf(unread).empty()) << unread;
    EXPECT_TRUE(has(unread, "The shop cannot reach its ERP server now.")) << unread;
    EXPECT_TRUE(std::regex_search(unread, std::regex("name=\"bOrder\"[^>]* disabled>"))) << unread;

    // The data back and a pool that reads it: the page's Order, sent all the same, is refused. A pool
    // started while the data was away is ended (its start may have failed, and none runs just now: the
    // next call starts one).
    fs::rename(demo.runDir() / "erp-away", demo.runDir() / "erp");
    killPools();
    for (auto since = std::chrono::steady_clock::now();
         rowsOf(visitor.post("bAllItems=Show+all+items").body).empty() && std::chrono::steady_clock::now() - since < std::chrono::seconds(10);)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string refused = bob.post("shipType=1&shipDate=&bOrder=Order").body;
    EXPECT_EQ(orderNumberOf(refused), "") << refused;
    EXPECT_TRUE(has(refused, "This page did not show your basket as it stands, so nothing was done.")) << refused;
    EXPECT_EQ(dumpTable(db, 36, "3"), orders);
    ASSERT_EQ(rowsOf(refused), (Rows{"1105", "1106"})) << refused;
    const std::string number = orderNumberOf(bob.post("shipType=1&shipDate=&bOrder=Order").body);
    ASSERT_FALSE(number.empty()) << bob.page;
    std::vector<std::string> lines;
    for (const auto& row : rowsOfDump(dumpTable(db, 37, "3 6 15")))
        if (row.size() > 2 && row[0] == number) lines.push_back(row[1] + " x " + row[2]);
    EXPECT_EQ(lines, (std::vector<std::string>{"1105 x 3", "1106 x 3"}));
}

// A location, delivery or ship-to address that the basket page did not offer (a post no browser
// sends from it) orders nothing and says so; what the page offers is what the order stores.
TEST(ShopOverHttp, AnOrderWithAChoiceThePageDidNotOfferIsRefusedAndStoresNothing) {
    DemoServers demo("shop-choices", false, 0, reachingTheErp());
    const std::string db = (demo.runDir() / "erp" / "demo.db").string();
    ShopBrowser bob(demo.port());
    bob.open();
    ASSERT_TRUE(has(bob.login("bob", "Secret").body, "Bob Teal"));
    ASSERT_TRUE(has(bob.post("addItem=1000&addQty=1&bAdd=Add").body, "The item is in the basket."));
    const std::string basket = bob.post("bToBasket=Basket").body;
    // The values each choice of the page offers.
    auto offered = [&](const std::string& name) {
        std::vector<std::string> values;
        std::smatch m;
        if (!std::regex_search(basket, m, std::regex("<select[^>]*name=\"" + name + "\"[^>]*>(.*?)</select>"))) return values;
        const std::string options = m[1].str();
        const std::regex value("value=\"([^\"]*)\"");
        for (auto it = std::sregex_iterator(options.begin(), options.end(), value); it != std::sregex_iterator(); ++it)
            values.push_back((*it)[1].str());
        return values;
    };
    const std::vector<std::string> locations = offered("shipLocation"), shipTos = offered("shipTo");
    ASSERT_FALSE(locations.empty()) << basket;
    ASSERT_GE(shipTos.size(), 2u) << basket;

    const std::string refusal =
        "The location, delivery or ship-to address sent is not one that the page offers: nothing was ordered.";
    const std::vector<std::string> forgeries = {"shipLocation=GREEN", "shipLocation=" + locations[0] + "%20", "shipType=3",
                                                "shipType=", "shipTo=NOWHERE", "shipTo=" + shipTos[1] + "&shipLocation=RED%7CBLUE"};
    for (const std::string& forged : forgeries) {
        HttpResponse refused = bob.post(forged + "&shipDate=&bOrder=Order");
        EXPECT_TRUE(has(refused.body, refusal)) << forged << "\n" << refused.body;
        EXPECT_EQ(orderNumberOf(refused.body), "") << forged;
        EXPECT_EQ(rowsOf(refused.body), (Rows{"1000"})) << forged << ": the basket stays";
    }
    EXPECT_FALSE(has(dumpTable(db, 36, "3"), "WO1")) << dumpTable(db, 36, "3");

    // Offered choices order, and the order carries them.
    HttpResponse ordered = bob.post("shipLocation=" + locations.back() + "&shipType=1&shipTo=" + shipTos[1] +
                                    "&shipDate=&bOrder=Order");
    ASSERT_EQ(orderNumberOf(ordered.body), "WO1001") << ordered.body;
    EXPECT_FALSE(has(ordered.body, refusal));
    EXPECT_TRUE(has(dumpTable(db, 36, "3 12 28"), "WO1001\t" + shipTos[1] + "\t" + locations.back()))
        << dumpTable(db, 36, "3 12 28");
}
