// The back office of a demo run over real HTTP: the web host, the application
// server with its second-generation sessions, the module host, the connector
// pool and its connector processes on the run's demo ERP server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <source_location>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "tests/e2e/demo_servers.h"
#include "tests/e2e/http_client.h"
#include "tests/e2e/page_rows.h"

namespace fs = std::filesystem;

namespace {


// The demo's processes with the back office on the run's ERP server.
DemoServers::Configure reachingTheErp() {
    return [](const fs::path& run) { ::setenv("QUELLON_ERP_DIR", (run / "erp").c_str(), 1); };
}

// One browser in the back office: a session of its own and its cookies. A post carries
// the token of the page the browser shows, as a browser sends its hidden fields.
struct Browser {
    explicit Browser(int port) : client(port) {}

    HttpResponse open() {
        HttpResponse r;
        for (int i = 0; i < 200; ++i) {
            r = client.get(app + "?AppKey=Backoffice");
            if (r.status == 200 && r.body.find("Wait please, loading data") == std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        jar = cookiesOf(r);
        page = r.body;
        return r;
    }
    HttpResponse post(const std::string& body) {
        sent = withFormTokens(page, body);
        return repost();
    }
    // The last post once more, as a reload or the Back button sends it.
    HttpResponse repost() {
        HttpResponse r = client.post(app, sent, jar);
        keepCookies(jar, r);
        page = r.body;
        return r;
    }
    HttpResponse login(const std::string& name, const std::string& password) {
        return post("loginName=" + name + "&password=" + password + "&bLogin=Log+in");
    }

    HttpClient client;
    std::string jar, page, sent;
};


// Where the page's form posts to.
std::string formAction(const std::string& page) {
    std::smatch m;
    return std::regex_search(page, m, std::regex("<form name=\"qlform\"[^>]* action=\"([^\"]*)\"")) ? m[1].str() : "";
}

const std::string sessionEnded = "Your session had ended, so what you sent last was not saved. Please log in again.";

using Rows = std::vector<std::string>;

// What a page without a login may show: the login form, nothing of the ERP.
void expectNoErpData(const std::string& page, std::source_location at = std::source_location::current()) {
    EXPECT_TRUE(has(page, "name=\"loginName\"")) << "called at line " << at.line() << "\n" << page;
    for (const char* erp : {"Bicycle", "R0010", "Mary Installer", "SO1001", "BLUE"}) EXPECT_FALSE(has(page, erp)) << erp << "\n" << page;
    EXPECT_TRUE(rowsOf(page).empty());
}

// The bytes of an item's picture (field 92) as the demo's ERP data holds them, in hex.
std::string pictureOfItem(const std::string& item) {
    std::ifstream data(std::string(QUELLON_SOURCE_DIR) + "/demo/erp/data/27-item.tsv");
    std::string line, cell;
    std::getline(data, line);
    std::getline(data, line);
    std::vector<std::string> fields;
    for (std::istringstream in(line); std::getline(in, cell, '\t');) fields.push_back(cell);
    const size_t at = std::find(fields.begin(), fields.end(), "92") - fields.begin();
    while (std::getline(data, line)) {
        std::vector<std::string> cells;
        for (std::istringstream in(line); std::getline(in, cell, '\t');) cells.push_back(cell);
        if (cells.empty() || cells[0] != item || at >= cells.size()) continue;
        std::string bytes;
        for (size_t i = 0; i + 1 < cells[at].size(); i += 2)
            bytes += static_cast<char>(std::stoi(cells[at].substr(i, 2), nullptr, 16));
        return bytes;
    }
    return {};
}


// Whether the demo's ERP grants the user the object of a component, as its
// permission and component tables hold them.
bool granted(const std::string& user, const std::string& component) {
    auto rows = [](const char* file) {
        std::ifstream in(std::string(QUELLON_SOURCE_DIR) + "/demo/erp/data/" + file);
        std::vector<std::vector<std::string>> out;
        std::string line, cell;
        while (std::getline(in, line)) {
            std::vector<std::string> cells;
            for (std::istringstream l(line); std::getline(l, cell, '\t');) cells.push_back(cell);
            out.push_back(std::move(cells));
        }
        return out;
    };
    std::string object;
    for (const auto& r : rows("50002-quellon-components.tsv"))
        if (r.size() == 2 && r[0] == component) object = r[1];
    for (const auto& r : rows("50001-quellon-permissions.tsv"))
        if (r.size() == 3 && r[0] == user && r[1] == object) return r[2] == "Yes";
    return false;
}

std::vector<std::string> listOf(const std::string& posts) {
    std::vector<std::string> out;
    std::string post;
    for (std::istringstream in(posts); std::getline(in, post, '|');) out.push_back(post);
    return out;
}

size_t count(const std::string& page, const std::string& part) {
    size_t n = 0;
    for (size_t at = page.find(part); at != std::string::npos; at = page.find(part, at + part.size())) ++n;
    return n;
}

// Every way to a page (its focus link, its menu button, Enter in its box, a row's link, its form's
// open button), posted by each demo user: a page the user's permissions deny shows nothing of its
// data and says so once; one they grant shows it.
void expectEveryPageAsItsPermissionSays(int port) {
    struct Way {
        std::string posts, component, title, data;  // posts apart by "|"; component: whose permission grants the page
    };
    const std::vector<Way> ways = {
        {"panLinkmain_main=items.items", "bToInventory", "<h2>Items</h2>", "Bicycle"},
        {"bToInventory=x", "bToInventory", "<h2>Items</h2>", "Bicycle"},
        {"panLinkmain_main=item.item|itemNo=1000&enter=1", "bToInventory", "<h2>Item and its stock</h2>", "<td class=\"no\">1000</td>"},
        {"openItem=1000", "bToInventory", "<h2>Item and its stock</h2>", "<td class=\"no\">1000</td>"},
        {"panLinkmain_main=resources.resources", "bToResources", "<h2>Resources</h2>", "R0010"},
        {"panLinkmain_main=ledger.ledger", "bResourceLedgerEntries", "<h2>Resource ledger entries</h2>", "<td>SO1001</td>"},
        {"bResourceLedgerEntries=x", "bResourceLedgerEntries", "<h2>Resource ledger entries</h2>", "<td>SO1001</td>"},
        {"panLinkmain_main=customers.customers", "bSalesCustomers", "<h2>Customers</h2>", "Cannon Group"},
        {"bSalesCustomers=x", "bSalesCustomers", "<h2>Customers</h2>", "Cannon Group"},
        {"panLinkmain_main=customers.customers|custNo=C1*&enter=1", "bSalesCustomers", "<h2>Customers</h2>", "Cannon Group"},
        {"panLinkmain_main=custledger.custledger|custledNo=C10000&custledDates=&enter=1", "bCustLedgerEntries",
         "<h2>Customer ledger entries</h2>", "PSI1002"},
        {"bCustLedgerEntries=x", "bCustLedgerEntries", "<h2>Customer ledger entries</h2>", ""},
        {"panLinkmain_main=vendors.vendors", "bPurchasesVendors", "<h2>Vendors</h2>", "V10000"},
        {"bPurchasesVendors=x", "bPurchasesVendors", "<h2>Vendors</h2>", "V10000"},
        {"panLinkmain_main=vendledger.vendledger|vendledNo=V10000&vendledDates=&enter=1", "bVendorLedgerEntries",
         "<h2>Vendor ledger entries</h2>", "PPI1001"},
        {"panLinkmain_main=salesorders.salesorders", "bSalesOrders", "<h2>Sales orders</h2>", "SO1006"},
        {"bSalesOrders=x", "bSalesOrders", "<h2>Sales orders</h2>", "SO1006"},
        {"panLinkmain_main=salesorder.salesorder|soNo=SO1006&enter=1", "bCustOrders", "<h2>Sales order</h2>", "<td class=\"no\">SO1006</td>"},
        {"openSalesOrder=SO1006", "bCustOrders", "<h2>Sales order</h2>", "<td class=\"no\">SO1006</td>"},
        {"panLinkmain_main=purchorders.purchorders", "bPurchasesOrders", "<h2>Purchase orders</h2>", "PO1002"},
        {"panLinkmain_main=purchorder.purchorder|poNo=PO1002&enter=1", "bVendorOrders", "<h2>Purchase order</h2>", "<td class=\"no\">PO1002</td>"},
        {"openPurchaseOrder=PO1002", "bVendorOrders", "<h2>Purchase order</h2>", "<td class=\"no\">PO1002</td>"},
        {"panLinkmain_main=soform.soform|soFormNo=SO1006&bSoFormOpen=x", "bSalesOrders", "<h2>Sales order form</h2>", "name=\"soForm.h2\""},
        {"bToSoForm=x|soFormNo=SO1006&enter=1", "bSalesOrders", "<h2>Sales order form</h2>", "name=\"soForm.h2\""},
        {"panLinkmain_main=poform.poform|poFormNo=PO1002&bPoFormOpen=x", "bPurchasesOrders", "<h2>Purchase order form</h2>", "name=\"poForm.h"},
        {"panLinkmain_main=custcard.custcard|custCardNo=C10000&enter=1", "bSalesCustomers", "<h2>Customer card</h2>", "name=\"custForm.h2\""},
        {"openCustomer=C10000", "bSalesCustomers", "<h2>Customer card</h2>", "name=\"custForm.h2\""},
    };
    const std::string denied = "Your permissions do not include this page";
    for (const char* user : {"admin", "jdoe"}) {
        Browser b(port);
        b.open();
        ASSERT_TRUE(has(b.login(user, "Secret").body, "name=\"bLogout\"")) << user;
        // The first post asks for the page, and a denied one says so; a further one (a box and Enter,
        // as a user would next) may find no page, yet shows nothing of it either.
        for (const Way& w : ways) {
            const bool may = granted(user, w.component);
            std::string page;
            for (const std::string& post : listOf(w.posts)) {
                const bool first = page.empty();
                page = b.post(post).body;
                const std::string where = std::string(user) + ": " + post + "\n" + page;
                if (!may) {
                    EXPECT_FALSE(has(page, w.title)) << where;
                    EXPECT_TRUE(w.data.empty() || !has(page, w.data)) << where;
                }
                EXPECT_EQ(count(page, denied), !may && first ? 1u : 0u) << where;
            }
            if (may) {
                EXPECT_TRUE(has(page, w.title)) << user << ": " << w.posts << "\n" << page;
                EXPECT_TRUE(w.data.empty() || has(page, w.data)) << user << ": " << w.posts << "\n" << page;
            }
        }
    }
}

}  // namespace

TEST(BackofficeOverHttp, JdoeBrowsesItemsStockAndResourcesThenLogsOut) {
    DemoServers demo("backoffice", false, 0, reachingTheErp());
    HttpClient plain(demo.port());
    EXPECT_EQ(plain.get("/backoffice").header("location"), app + "?AppKey=Backoffice");
    HttpResponse start = plain.get("/quellon/static/start.html");
    EXPECT_TRUE(has(start.body, "href=\"/backoffice\"") && has(start.body, "href=\"/demo\"")) << start.body;

    Browser b(demo.port());
    HttpResponse first = b.open();
    ASSERT_EQ(first.status, 200);
    expectNoErpData(first.body);

    // Before a login: a forged focus link, a navigator click and another page's search show nothing.
    expectNoErpData(b.post("panLinkmain_main=items.items").body);
    expectNoErpData(b.post("NEXTitemsNav.nav.x=4&NEXTitemsNav.nav.y=4").body);
    expectNoErpData(b.post("panLinkmain_main=resources.resources&itemsSearch=1000&bItemSearch=Search").body);

    // Refusals: the application's own text, never the name typed.
    for (const std::string& name : {std::string("jdoe"), std::string(300, 'x'), std::string("%3Cb%3Emallory")}) {
        HttpResponse refused = b.login(name, name == "jdoe" ? "secret" : "Secret");
        EXPECT_TRUE(has(refused.body, "The user name or the password is not valid.")) << refused.body;
        EXPECT_FALSE(has(refused.body, "<b>mallory"));
        expectNoErpData(refused.body);
    }

    HttpResponse items = b.login("jdoe", "Secret");
    EXPECT_EQ(rowsOf(items.body), (Rows{"1000", "1001", "1002", "1003", "1100", "1101", "1102", "1103", "1104", "1105"}))
        << items.body;
    EXPECT_TRUE(has(items.body, "John Doe"));
    EXPECT_FALSE(has(items.body, "The user name or the password is not valid."));
    HttpResponse next = b.post("NEXTitemsNav.nav.x=4&NEXTitemsNav.nav.y=4");
    const Rows second = rowsOf(next.body);
    EXPECT_TRUE(!second.empty() && second.front() == "1106") << next.body;
    // The same page sent again (a reload, or Back and the same button) acts on nothing: it is answered
    // as the first time, with the page as it stands. A page this session never gave out says so.
    for (int reload = 0; reload < 2; ++reload) {
        HttpResponse again = b.repost();
        EXPECT_EQ(rowsOf(again.body), second) << again.body;
        EXPECT_FALSE(has(again.body, "nothing was done")) << again.body;
    }
    HttpResponse forged = b.post("NEXTitemsNav.nav.x=4&NEXTitemsNav.nav.y=4&ctl.form=ffff-0123456789ABCDEF");
    EXPECT_EQ(rowsOf(forged.body), second) << forged.body;
    EXPECT_TRUE(has(forged.body, "What you sent did not come from a page of your current session, so nothing was saved or done."))
        << forged.body;
    EXPECT_FALSE(has(b.post("bToResources=Resources").body, "nothing was done")) << "said once";
    // A page drawn in English sent again after the session turned Czech is answered as the first
    // time, on the page as it stands now, in Czech.
    const std::string english = b.sent;
    b.post("CZ.x=4&CZ.y=4");
    HttpResponse czech = b.client.post(app, english, b.jar);
    EXPECT_FALSE(has(czech.body, "nothing was done")) << czech.body;
    EXPECT_TRUE(has(czech.body, "Zdroje")) << "the page itself in Czech\n" << czech.body;
    EXPECT_TRUE(has(b.post("EN.x=4&EN.y=4").body, "Resources"));

    b.post("bToItem=Item");
    HttpResponse item = b.post("itemNo=1000&bItemShow=Show");
    EXPECT_TRUE(has(item.body, "<td class=\"no\">1000</td>")) << item.body;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(item.body, m, std::regex("(BLUE)</th><td class=\"stock\">([^<]*)</td>[\\s\\S]*(RED)</th><td class=\"stock\">([^<]*)</td>")))
        << item.body;
    EXPECT_EQ(std::strtod(m[2].str().c_str(), nullptr), 7.0) << m[2];
    EXPECT_TRUE(m[4].str() == "" || m[4].str() == "&nbsp;") << m[4];
    // The item's picture comes out of the ERP as an image whose address serves its very bytes.
    ASSERT_TRUE(std::regex_search(item.body, m, std::regex("<td class=\"picture\"><img src=\"([^\"]+)\"")))
        << item.body;
    HttpResponse picture = plain.get(m[1]);
    EXPECT_EQ(picture.status, 200) << m[1];
    EXPECT_EQ(picture.header("content-type"), "image/png");
    const std::string expected = pictureOfItem("1000");
    ASSERT_GT(expected.size(), 8u) << "item 1000 has a picture in the demo data";
    EXPECT_TRUE(picture.body == expected) << picture.body.size() << " bytes, not the item's " << expected.size();

    HttpResponse resources = b.post("bToResources=Resources");
    EXPECT_EQ(rowsOf(resources.body), (Rows{"R0010", "R0020"})) << resources.body;
    // jdoe may not open the ledger entries: the button is not there, and a forged click does nothing.
    EXPECT_FALSE(has(resources.body, "name=\"bResourceLedgerEntries\""));
    EXPECT_FALSE(has(b.post("bResourceLedgerEntries=x").body, "SO1001"));
    // A post naming the items page's components from the resources page changes nothing there.
    EXPECT_EQ(rowsOf(b.post("itemsSearch=1004&bItemSearch=Search").body), (Rows{"R0010", "R0020"}));

    // A tab left on the items list goes on to that list's next page, though another tab of the browser moved on.
    const Rows shown = rowsOf(b.post("bToInventory=Items").body);
    ASSERT_TRUE(!shown.empty() && shown.front() == "1106") << b.page;
    Browser other(demo.port());
    other.jar = b.jar;
    other.page = other.client.get(app + "?AppKey=Backoffice", other.jar).body;
    EXPECT_EQ(rowsOf(other.post("bToResources=Resources").body), (Rows{"R0010", "R0020"}));
    const Rows following = rowsOf(b.post("NEXTitemsNav.nav.x=4&NEXTitemsNav.nav.y=4").body);
    EXPECT_TRUE(!following.empty() && following.front() == "1116") << b.page;

    HttpResponse out = b.post("bLogout=Log+out");
    expectNoErpData(out.body);
    EXPECT_FALSE(has(out.body, "John Doe"));
    expectNoErpData(b.post("panLinkmain_main=items.items").body);
    expectNoErpData(b.post("panLinkmain_main=item.item&itemNo=1000&bItemShow=Show").body);

    // A session that ended: its cookies gone (the form still names its application), or still sent
    // after the server let the session go (timed out). The login page says so, and a login goes on.
    Browser again(demo.port());
    again.open();
    const std::string action = formAction(again.login("jdoe", "Secret").body);
    EXPECT_EQ(action, app + "?AppKey=Backoffice");
    const std::string gone = "AppKey=Backoffice; SID=" + std::string(32, '0');
    for (const std::string& cookies : {std::string(), gone}) {
        // The page's token, as a browser posts it: the ended session's, which this one never gave out.
        HttpResponse ended = plain.post(action, "bToResources=Resources&ctl.form=2-0123456789ABCDEF", cookies);
        EXPECT_EQ(ended.status, 200);
        EXPECT_FALSE(has(ended.body, "nothing was done")) << "one sentence\n" << ended.body;
        EXPECT_FALSE(has(ended.body, "temporarily unavailable")) << ended.body;
        EXPECT_TRUE(has(ended.body, sessionEnded)) << cookies << "\n" << ended.body;
        expectNoErpData(ended.body);
        Browser back(demo.port());
        back.jar = cookiesOf(ended);
        HttpResponse in = back.login("jdoe", "Secret");
        EXPECT_TRUE(has(in.body, "John Doe")) << in.body;
        EXPECT_FALSE(has(in.body, sessionEnded));
    }
    // A login post needs nothing of the session its page came from: it logs in whoever knows the password.
    for (const std::string& cookies : {std::string(), gone}) {
        const std::string fields = "&bLogin=Log+in&ctl.form=2-0123456789ABCDEF";
        HttpResponse guessed = plain.post(action, "loginName=jdoe&password=guess" + fields, cookies);
        EXPECT_TRUE(has(guessed.body, "The user name or the password is not valid.")) << cookies << "\n" << guessed.body;
        expectNoErpData(guessed.body);
        HttpResponse in = plain.post(action, "loginName=jdoe&password=Secret" + fields, cookies);
        EXPECT_TRUE(has(in.body, "John Doe")) << cookies << "\n" << in.body;
        EXPECT_FALSE(has(in.body, sessionEnded)) << in.body;
    }
    // A logout from such a page lost nothing, and says nothing of the kind. (The ID before is one that a
    // login renewed by now: a post under it is asked again, as below.)
    for (const std::string& cookies : {std::string(), "AppKey=Backoffice; SID=" + std::string(32, '1')}) {
        HttpResponse out = plain.post(action, "bLogout=Log+out&ctl.form=2-0123456789ABCDEF", cookies);
        EXPECT_FALSE(has(out.body, sessionEnded)) << cookies << "\n" << out.body;
        expectNoErpData(out.body);
    }
    // A double-click on Log in whose first answer never reached the browser: the second post carries
    // the ID that the first one renewed, and is answered with a logged-in session and its cookie.
    Browser twice(demo.port());
    twice.open();
    const std::string loginPage = twice.page, before = twice.jar;
    ASSERT_TRUE(has(twice.login("jdoe", "Secret").body, "John Doe"));
    twice.jar = before;
    HttpResponse repeated = twice.repost();
    EXPECT_TRUE(has(repeated.body, "John Doe")) << repeated.body;
    EXPECT_FALSE(has(repeated.body, sessionEnded));
    EXPECT_TRUE(has(twice.post("bToResources=Resources").body, "John Doe")) << "its cookie names the logged-in session";
    // Whoever holds that ID without the password gets nothing.
    HttpResponse planted = plain.post(app, withFormTokens(loginPage, "loginName=jdoe&password=guess&bLogin=Log+in"), before);
    EXPECT_FALSE(has(planted.body, "John Doe")) << planted.body;
    expectNoErpData(planted.body);
    // The clicks 100 ms apart (the first surely at the server first) while the ERP is slow to check the
    // password: the second post waits behind the first login, which renews the ID it carries. A second
    // click on Log in is answered with a logged-in session of its own, and only with the right password.
    // Another tab's post is sent to ask again, without a cookie: the login's cookie stays the browser's,
    // and both tabs go on logged in.
    struct Racer {
        std::string what, fields;
    };
    for (const Racer& racer : {Racer{"Secret", "loginName=jdoe&password=Secret&bLogin=Log+in"},
                               Racer{"guess", "loginName=jdoe&password=guess&bLogin=Log+in"},
                               Racer{"another tab", "bToResources=Resources"}}) {
        Browser clicked(demo.port());
        clicked.open();
        const std::string page = clicked.page;
        HttpClient one(demo.port()), other(demo.port());
        HttpResponse first, second;
        {
            HeldConnectors held(demo);
            ASSERT_FALSE(held.pids().empty());
            auto firstAnswer = std::async(std::launch::async, [&] {
                return one.post(app, withFormTokens(page, "loginName=jdoe&password=Secret&bLogin=Log+in"), clicked.jar);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            auto secondAnswer = std::async(std::launch::async, [&] {
                return other.post(app, withFormTokens(page, racer.fields), clicked.jar);
            });
            // The ERP answers late: both posts are at the server before the first login is.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            held.release();
            first = firstAnswer.get();
            second = secondAnswer.get();
        }
        EXPECT_TRUE(has(first.body, "John Doe")) << first.body;
        if (racer.what == "another tab") {
            EXPECT_EQ(second.status, 303) << second.body;
            EXPECT_EQ(second.header("location"), app);
            EXPECT_TRUE(second.header("set-cookie").empty()) << second.header("set-cookie");
            keepCookies(clicked.jar, first);
            keepCookies(clicked.jar, second);
            EXPECT_TRUE(has(clicked.client.get(app, clicked.jar).body, "John Doe")) << "the tab that asked again";
            clicked.page = first.body;
            EXPECT_TRUE(has(clicked.post("bToResources=Resources").body, "John Doe")) << "the tab that logged in";
            continue;
        }
        EXPECT_EQ(second.status, 200) << racer.what;
        EXPECT_FALSE(has(second.body, sessionEnded)) << racer.what << "\n" << second.body;
        if (racer.what != "Secret") {
            EXPECT_TRUE(has(second.body, "The user name or the password is not valid.")) << second.body;
            expectNoErpData(second.body);
            continue;
        }
        EXPECT_TRUE(has(second.body, "John Doe")) << second.body;
        std::string dropped = clicked.jar;
        keepCookies(dropped, first);
        keepCookies(clicked.jar, second);
        clicked.page = second.body;
        EXPECT_TRUE(has(clicked.post("bToResources=Resources").body, "John Doe")) << "its cookie names a logged-in session";
        // The first login's session ended once answered: the browser holds the second.
        expectNoErpData(plain.get(app + "?AppKey=Backoffice", dropped).body);
    }
    // Another tab's post sent before the login's answer reached the browser, at the server after it:
    // the ID it carries names no session by then. It is asked again too, and the tab that asks again
    // has the login's cookie.
    {
        Browser tabs(demo.port());
        tabs.open();
        const std::string page = tabs.page, before = tabs.jar;
        ASSERT_TRUE(has(tabs.login("jdoe", "Secret").body, "John Doe"));
        HttpResponse late = plain.post(app, withFormTokens(page, "bToResources=Resources"), before);
        EXPECT_EQ(late.status, 303) << late.body;
        EXPECT_EQ(late.header("location"), app);
        EXPECT_TRUE(late.header("set-cookie").empty()) << late.header("set-cookie");
        EXPECT_TRUE(has(plain.get(app, tabs.jar).body, "John Doe")) << "the tab that asked again";
        EXPECT_TRUE(has(tabs.post("bToResources=Resources").body, "John Doe")) << "the tab that logged in";
    }

    // A session that goes on says nothing of the kind.
    EXPECT_FALSE(has(again.post("bToResources=Resources").body, sessionEnded));

    // Guessing is slowed: after five wrong passwords for a name, even the right one must wait, and the page says how long.
    again.post("bLogout=Log+out");
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(has(again.login("admin", "guess" + std::to_string(i)).body, "The user name or the password is not valid.")) << i;
    HttpResponse paused = again.login("admin", "Secret");
    EXPECT_TRUE(std::regex_search(paused.body, std::regex("Too many failed logins. Please try again in (30|29) seconds."))) << paused.body;
    expectNoErpData(paused.body);
    EXPECT_TRUE(has(again.login("jdoe", "Secret").body, "John Doe")) << "another user of that address is not held up";
}

// A login post that finds no session (none sent, or one that ended) is tried as one from a page:
// the application's throttle, the client's address and the application's device cookie.
TEST(BackofficeOverHttp, ALoginPostWithoutASessionMeetsTheThrottleOfThePage) {
    DemoServers demo("backoffice", false, 0, reachingTheErp());
    Browser b(demo.port());
    b.open();
    const std::string action = formAction(b.page), loginPage = b.page;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(has(b.login("jdoe", "guess" + std::to_string(i)).body, "The user name or the password is not valid.")) << i;
    HttpClient plain(demo.port());
    const std::regex paused("Too many failed logins. Please try again in [0-9]+ seconds.");
    HttpResponse right = plain.post(action, withFormTokens(loginPage, "loginName=jdoe&password=Secret&bLogin=Log+in"));
    EXPECT_TRUE(std::regex_search(right.body, paused)) << "the name's pause holds without a session\n" << right.body;
    expectNoErpData(right.body);

    // Twenty wrong passwords from one client (jdoe's five and fifteen more, each without a session
    // and for another name): the address is held, and the next made-up name never reaches the ERP.
    for (int i = 0; i < 15; ++i) {
        HttpResponse r = plain.post(action, withFormTokens(loginPage, "loginName=nobody" + std::to_string(i) +
                                                                          "&password=x&bLogin=Log+in"));
        ASSERT_TRUE(has(r.body, "The user name or the password is not valid.")) << i << "\n" << r.body;
    }
    HttpResponse held = plain.post(action, withFormTokens(loginPage, "loginName=nobody99&password=x&bLogin=Log+in"));
    EXPECT_TRUE(std::regex_search(held.body, paused)) << held.body;

    // Another client logs in without a session: his browser gets the application's device cookie.
    HttpClient other(demo.port(), "127.0.0.3");
    HttpResponse in = other.post(action, withFormTokens(loginPage, "loginName=admin&password=Secret&bLogin=Log+in"));
    EXPECT_TRUE(has(in.body, "Ada Admin")) << in.body;
    EXPECT_TRUE(has(in.header("set-cookie"), "DeviceBackoffice=")) << in.header("set-cookie");
}

TEST(BackofficeOverHttp, AdminPagesCustomersAndVendorsAndOpensTheirLedgerEntries) {
    DemoServers demo("backoffice-partners", false, 0, reachingTheErp());
    Browser b(demo.port());
    b.open();
    HttpResponse start = b.login("admin", "Secret");
    ASSERT_TRUE(has(start.body, "name=\"bSalesCustomers\"")) << start.body;

    HttpResponse customers = b.post("bSalesCustomers=Customers");
    EXPECT_EQ(rowsOf(customers.body), (Rows{"C10000", "C20000", "C30000", "C40000", "C50000", "WEBSHOP"})) << customers.body;
    // By search name, then by number; the balance of C10000 is the sum of its open amounts.
    HttpResponse cannon = b.post("custNo=&custName=%40*cannon*&bCustSearch=Search");
    EXPECT_EQ(rowsOf(cannon.body), (Rows{"C10000"})) << cannon.body;
    EXPECT_TRUE(std::regex_search(cannon.body, std::regex("Cannon Group</td>\\s*<td>2,730.00</td>"))) << cannon.body;
    EXPECT_EQ(rowsOf(b.post("custNo=C4*&custName=&bCustSearch=Search").body), (Rows{"C40000"}));

    b.post("bCustLedgerEntries=Ledger+entries");
    HttpResponse entries = b.post("custledNo=C10000&custledDates=2024-01-01..2024-02-28&bCustLedgerShow=Show");
    EXPECT_EQ(rowsOf(entries.body), (Rows{"2", "3", "4"})) << entries.body;
    EXPECT_TRUE(has(entries.body, "PAY001"));
    // Dates in the language's one form, the order forms' (EN: month/day/year).
    EXPECT_TRUE(std::regex_search(entries.body, std::regex("<td>0[12]/[0-3][0-9]/2024</td>"))) << entries.body;
    EXPECT_FALSE(has(entries.body, "2024/")) << entries.body;

    HttpResponse vendors = b.post("bPurchasesVendors=Vendors");
    EXPECT_EQ(rowsOf(vendors.body), (Rows{"V10000", "V20000"})) << vendors.body;
    EXPECT_EQ(rowsOf(b.post("vendNo=V2*&bVendSearch=Search").body), (Rows{"V20000"}));
    b.post("bVendorLedgerEntries=Ledger+entries");
    HttpResponse vendorEntries = b.post("vendledNo=V10000&vendledDates=2024-02-01..&bVendLedgerShow=Show");
    EXPECT_EQ(rowsOf(vendorEntries.body), (Rows{"2"})) << vendorEntries.body;

    // jdoe may not see customers or vendors: no button, and a forged click shows none.
    HttpResponse out = b.post("bLogout=Log+out");
    expectNoErpData(out.body);
    HttpResponse jdoe = b.login("jdoe", "Secret");
    EXPECT_FALSE(has(jdoe.body, "name=\"bSalesCustomers\"")) << jdoe.body;
    EXPECT_FALSE(has(b.post("bSalesCustomers=Customers").body, "C10000"));
    EXPECT_FALSE(has(b.post("bPurchasesVendors=Vendors").body, "V10000"));
    expectEveryPageAsItsPermissionSays(demo.port());
}

TEST(BackofficeOverHttp, EightSessionsAtOnceEachSeeTheirOwnUser) {
    DemoServers demo("backoffice-load", false, 0, reachingTheErp());
    std::vector<std::future<std::string>> runs;
    for (int i = 0; i < 8; ++i) {
        runs.push_back(std::async(std::launch::async, [port = demo.port(), i] {
            const bool admin = i % 2 == 0;
            Browser b(port);
            b.open();
            HttpResponse items = b.login(admin ? "admin" : "jdoe", "Secret");
            const std::string mine = admin ? "Ada Admin" : "John Doe", other = admin ? "John Doe" : "Ada Admin";
            if (!has(items.body, mine) || has(items.body, other)) return "login " + std::to_string(i) + ": " + items.body;
            HttpResponse resources = b.post("bToResources=Resources");
            if (!has(resources.body, mine) || rowsOf(resources.body) != Rows{"R0010", "R0020"})
                return "resources " + std::to_string(i) + ": " + resources.body;
            // The admin may open the ledger entries; jdoe is not shown the button.
            if (has(resources.body, "name=\"bResourceLedgerEntries\"") != admin) return "ledger button " + std::to_string(i);
            return std::string();
        }));
    }
    for (auto& r : runs) EXPECT_EQ(r.get(), "");
}

TEST(BackofficeOverHttp, WithoutItsErpServerSessionsAreRefusedTheLogSaysWhyAndTheDemoStillServes) {
    // No QUELLON_ERP_DIR: the server name finds no database.
    ::unsetenv("QUELLON_ERP_DIR");
    DemoServers demo("backoffice-noerp");
    Browser b(demo.port());
    HttpResponse first = b.open();
    EXPECT_TRUE(has(first.body, "The back office cannot reach its ERP server now.")) << first.body;
    // A login while the ERP cannot be reached says so, not that the password was wrong.
    HttpResponse refused = b.login("jdoe", "Secret");
    EXPECT_TRUE(has(refused.body, "The back office cannot reach its ERP server now.")) << refused.body;
    EXPECT_FALSE(has(refused.body, "The user name or the password is not valid.")) << refused.body;
    expectNoErpData(refused.body);
    std::ifstream in(demo.runDir() / "Logs" / "QLTellmar.log");
    const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(has(log, "The ERP server cannot be reached (code 5000): the back office refuses the session.")) << log;

    HttpClient c(demo.port());
    HttpResponse form;
    for (int i = 0; i < 100; ++i) {
        form = c.get(app + "?AppKey=Demo");
        if (!has(form.body, "Wait please, loading data")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(has(form.body, "<form name=\"qlform\"")) << form.body;
}

// Every read of the pages meets the connectors stopped (SIGSTOP), so that no answer comes: a list, a
// search, a record's stock and a login each say that the ERP did not answer, and none is told as no
// rows, nothing found, a refused filter, a wrong password or a pause. Once the connectors go on, the
// login that was refused gets in at once and the lists show their rows.
TEST(BackofficeOverHttp, ReadsTheErpGivesNoAnswerSaySoAndAreNeverToldAsNothingOrAWrongPassword) {
    DemoServers demo("backoffice-busy", false, 0, [](const fs::path& run) {
        reachingTheErp()(run);
        setIniValue(run / "webhost.conf", "Server", "CallTimeout", "4s");
    });
    Browser clerk(demo.port()), newcomer(demo.port());
    clerk.open();
    ASSERT_FALSE(rowsOf(clerk.login("jdoe", "Secret").body).empty()) << clerk.page;
    newcomer.open();
    const std::string busy = "The back office cannot reach its ERP server now. It did not answer in time";
    struct Read {
        const char* what;
        const char* before;  // posted first, while the ERP answers; empty for nothing
        std::function<HttpResponse()> ask;
        const char* said;
    };
    const Read reads[] = {
        {"an item search", "", [&] { return clerk.post("itemsSearch=1000&bItemSearch=Search"); }, busy.c_str()},
        {"the resources list", "", [&] { return clerk.post("bToResources=Resources"); }, busy.c_str()},
        {"an item's stock", "bToItem=Item", [&] { return clerk.post("itemNo=1000&bItemShow=Show"); }, busy.c_str()},
        {"a login", "", [&] { return newcomer.login("jdoe", "Secret"); }, "The ERP server did not answer in time"},
    };
    for (const Read& r : reads) {
        if (*r.before) clerk.post(r.before);
        HttpResponse answer;
        {
            HeldConnectors held(demo);
            ASSERT_FALSE(held.pids().empty());
            answer = r.ask();
        }
        EXPECT_EQ(answer.status, 200) << r.what;
        EXPECT_TRUE(has(answer.body, r.said)) << r.what << "\n" << answer.body;
        EXPECT_TRUE(rowsOf(answer.body).empty()) << r.what << "\n" << answer.body;
        for (const char* untrue : {"Nothing was found.", "There is no such record.", "The filter was refused.",
                                   "The user name or the password is not valid.", "Too many failed logins"})
            EXPECT_FALSE(has(answer.body, untrue)) << r.what << ": " << untrue;
    }
    EXPECT_FALSE(has(newcomer.page, "John Doe")) << "nobody logged in half-way";
    // The ERP answers again: the login gets in without a pause (its first tries may still meet the
    // connectors busy with what they were stopped in), and the clerk's lists show their rows.
    HttpResponse in;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20); std::chrono::steady_clock::now() < until;) {
        in = newcomer.login("jdoe", "Secret");
        if (!has(in.body, "The ERP server did not answer in time")) break;
    }
    EXPECT_TRUE(has(in.body, "John Doe")) << in.body;
    EXPECT_FALSE(rowsOf(in.body).empty()) << in.body;
    EXPECT_FALSE(rowsOf(clerk.post("bToInventory=Items").body).empty()) << clerk.page;
}

TEST(BackofficeOverHttp, SearchesSayWhyTheyShowNothingAndRowsOpenTheirRecords) {
    DemoServers demo("backoffice-lists", false, 0, reachingTheErp());
    Browser b(demo.port());
    b.open();
    b.login("admin", "Secret");
    const std::string none = "There is no such record.", nothing = "Nothing was found.", refused = "The filter was refused.";
    auto notices = [&](const std::string& page) {
        return std::string(has(page, none) ? "none " : "") + (has(page, nothing) ? "nothing " : "") + (has(page, refused) ? "refused" : "");
    };
    // Three reasons, three messages; a search that finds something says none of them.
    HttpResponse zzz = b.post("itemsSearch=zzz&enter=1");
    EXPECT_EQ(notices(zzz.body), "nothing ") << zzz.body;
    EXPECT_TRUE(rowsOf(zzz.body).empty());
    for (const char* bad : {"10(", "1000|", "%3C%3E", "..1000..", "1000%7C%7C1001"}) {
        HttpResponse r = b.post(std::string("itemsSearch=") + bad + "&bItemSearch=Search");
        EXPECT_EQ(notices(r.body), "refused") << bad << "\n" << r.body;
        EXPECT_TRUE(rowsOf(r.body).empty()) << bad;
    }
    EXPECT_EQ(notices(b.post("itemsSearch=1000&bItemSearch=Search").body), "");
    // A range of no entries is nothing found; one of some entries shows no message.
    b.post("bSalesCustomers=Customers");
    b.post("bCustLedgerEntries=Ledger+entries");
    EXPECT_EQ(notices(b.post("custledNo=C10000&custledDates=2030-01-01..2030-12-31&bCustLedgerShow=Show").body), "nothing ");
    EXPECT_EQ(notices(b.post("custledNo=C10000&custledDates=2024-01-01..2024-02-28&bCustLedgerShow=Show").body), "");
    b.post("bToItem=Item");
    EXPECT_EQ(notices(b.post("itemNo=9999&bItemShow=Show").body), "none ");

    // A plain word: what the number or name contains, whatever its case; filter syntax stays what it says.
    b.post("bSalesCustomers=Customers");
    for (const char* word : {"cannon", "CANNON", "+cannon+", "annon+Gr"})
        EXPECT_EQ(rowsOf(b.post(std::string("custNo=&custName=") + word + "&bCustSearch=Search").body), (Rows{"C10000"})) << word;
    EXPECT_EQ(rowsOf(b.post("custNo=c2&custName=&bCustSearch=Search").body), (Rows{"C20000"}));
    EXPECT_EQ(rowsOf(b.post("custNo=C1*%7CC2*&custName=&bCustSearch=Search").body), (Rows{"C10000", "C20000"}));
    // Apostrophes make one exact value: no record's number is exactly C1.
    EXPECT_EQ(notices(b.post("custNo='C1'&custName=&bCustSearch=Search").body), "nothing ");

    // Each row opens its record's page; a number that is no plain number opens nothing.
    HttpResponse item = b.post("panLinkmain_main=items.items&openItem=1000");
    EXPECT_TRUE(has(item.body, "<td class=\"no\">1000</td>")) << item.body;
    b.post("bSalesOrders=Sales+orders");
    HttpResponse order = b.post("openSalesOrder=SO1006");
    EXPECT_TRUE(has(order.body, "<td class=\"no\">SO1006</td>")) << order.body;
    HttpResponse odd = b.post("openSalesOrder=SO(7)");
    EXPECT_TRUE(has(odd.body, "<td class=\"no\">SO(7)</td>")) << odd.body;
    b.post("bSalesCustomers=Customers");
    b.post("custNo=&custName=cannon&enter=1");
    HttpResponse card = b.post("panLinkmain_main=&panLinkbar_bar=&panLinkcustomers_customers=&custNo=&custName=cannon&openCustomer=C10000");
    EXPECT_TRUE(has(card.body, "Cannon Group") && has(card.body, "name=\"custCardNo\"")) << card.body;
    HttpResponse wild = b.post("openItem=10*");
    EXPECT_EQ(notices(wild.body), "none ") << wild.body;
    EXPECT_FALSE(has(wild.body, "<td class=\"no\">")) << wild.body;

    // The order lists' name box reads like the others: a plain word is what the name contains, a filter
    // stays what it says, and a filter the ERP could not read is refused before it is sent.
    b.post("bSalesOrders=Sales+orders");
    auto sorted = [](Rows r) {
        std::sort(r.begin(), r.end());
        return r;
    };
    const Rows cannon{"SO1001", "SO1002", "SO1006"};
    const std::vector<std::tuple<std::string, Rows, std::string>> names = {
        {"cannon", cannon, ""},
        {"%40*cannon*", cannon, ""},
        {"cannon*%7C*deer", {}, "nothing "},
        {"%40*deer*%7C%40*selang*", {"SO(7)", "SO1003", "SO1007"}, ""},
        {"%7C", {}, "refused"},
        {"%26", {}, "refused"},
        {"(", {}, "refused"},
    };
    for (const auto& [typed, rows, notice] : names) {
        HttpResponse r = b.post("soName=" + typed + "&bSoSearch=Search");
        EXPECT_EQ(sorted(rowsOf(r.body)), sorted(rows)) << typed << "\n" << r.body;
        EXPECT_EQ(notices(r.body), notice) << typed;
    }

    // A filter the ERP refuses restarts no connector: after ten bad dates every connector of before still
    // runs (a pool that grows under load is no restart).
    const std::set<pid_t> connectors = demo.connectorProcesses();
    ASSERT_FALSE(connectors.empty());
    b.post("bSalesCustomers=Customers");
    b.post("bCustLedgerEntries=Ledger+entries");
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(rowsOf(b.post("custledNo=C10000&custledDates=2024-13-45&bCustLedgerShow=Show").body).empty()) << i;
    // The pool looks at a connector that refused at once; a restart would follow within a second.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::set<pid_t> after = demo.connectorProcesses();
    EXPECT_TRUE(std::includes(after.begin(), after.end(), connectors.begin(), connectors.end()))
        << "connectors before: " << connectors.size() << ", after: " << after.size();
    EXPECT_EQ(notices(b.post("custledNo=C10000&custledDates=2024-01-01..2024-02-28&bCustLedgerShow=Show").body), "");

    // jdoe: no menu button of a page his permissions deny, and a forged row link opens nothing.
    b.post("bLogout=Log+out");
    HttpResponse jdoe = b.login("jdoe", "Secret");
    for (const char* denied : {"bToSoForm", "bToPoForm", "bToCustCard", "bSalesOrders", "bCustOrders", "bSalesCustomers"})
        EXPECT_FALSE(has(jdoe.body, std::string("name=\"") + denied + "\"")) << denied;
    EXPECT_FALSE(has(b.post("openCustomer=C10000").body, "Cannon Group"));
    EXPECT_FALSE(has(b.post("openSalesOrder=SO1006").body, "SO1006"));
}

TEST(BackofficeOverHttp, BadInputInEveryBoxShowsNoMarkupAndNoInternalText) {
    DemoServers demo("backoffice-badinput", false, 0, reachingTheErp());
    Browser b(demo.port());
    b.open();
    const std::string tenThousand(10000, 'x');
    const std::vector<std::string> bad = {"%3Cscript%3Ealert(1)%3C%2Fscript%3E", "%22'%3E%3Cimg+src%3Dx+onerror%3Dalert(1)%3E",
                                          tenThousand, "a%00b", "%C3%28%FF"};
    auto clean = [](const std::string& page, const std::string& where) {
        EXPECT_FALSE(has(page, "<script>alert") || has(page, "<img src=x")) << where << "\n" << page;
        for (const char* internal : {"Error", "Exception", "PutRecordCols", "Table "})
            EXPECT_FALSE(has(page, internal)) << internal << " at " << where << "\n" << page;
    };
    for (const std::string& v : bad) clean(b.login(v, v).body, "login");
    b.login("admin", "Secret");
    // Every box of the lists and detail pages, posted with its page's default button.
    const std::vector<std::pair<std::string, std::vector<std::string>>> pages = {
        {"bToInventory=Items", {"itemsSearch"}},
        {"bToItem=Item", {"itemNo"}},
        {"bSalesCustomers=Customers", {"custNo", "custName"}},
        {"bCustLedgerEntries=Ledger+entries", {"custledNo", "custledDates"}},
        {"bPurchasesVendors=Vendors", {"vendNo", "vendName"}},
        {"bVendorLedgerEntries=Ledger+entries", {"vendledNo", "vendledDates"}},
        {"bSalesOrders=Sales+orders", {"soName"}},
        {"bCustOrders=Order", {"soNo"}},
        {"bPurchasesOrders=Purchase+orders", {"poName"}},
        {"bVendorOrders=Order", {"poNo"}},
    };
    for (const auto& [open, boxes] : pages) {
        const std::string page = b.post(open).body;
        // The browser submits a form by Enter through its first submit button: the hidden default one.
        std::smatch m;
        ASSERT_TRUE(std::regex_search(page, m, std::regex("<input type=\"(?:submit|image)\"[^>]*>|<button[^>]*>"))) << open;
        EXPECT_TRUE(has(m[0].str(), "name=\"enter\"")) << open << ": " << m[0].str();
        for (const std::string& box : boxes)
            for (const std::string& v : bad) clean(b.post(box + "=" + v + "&enter=1").body, open + " " + box);
    }
}
