// The login of a demo run tried from outside, as an attacker and as a user with
// several tabs would: request text that names another application, posts under an
// ID that a login renewed moments ago, refused tries in one tab while another goes
// on, and a flood of new sessions from one address beside groups behind others.
// One run of both applications serves every case.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/demo_servers.h"
#include "tests/e2e/http_client.h"
#include "tests/e2e/page_rows.h"

namespace fs = std::filesystem;

namespace {

const std::string notValid = "The user name or the password is not valid.";
const std::regex paused("Too many failed logins. Please try again in [0-9]+ seconds?.");


std::string sidIn(const std::string& cookies) {
    std::smatch m;
    return std::regex_search(cookies, m, std::regex("SID=([0-9A-F]*)")) ? m[1].str() : "";
}

// One tab of a browser: its page, and the cookies it shares with the browser's other tabs.
struct Tab {
    Tab(int port, std::string key, std::string source = {})
        : client(port, std::move(source)), key(std::move(key)), jar(std::make_shared<std::string>()) {}
    // Another tab of the same browser, on the application's first page.
    Tab another() const {
        Tab t(*this);
        t.page = t.client.get(app + "?AppKey=" + key, *jar).body;
        return t;
    }
    HttpResponse open() {
        HttpResponse r;
        for (int i = 0; i < 300; ++i) {
            r = client.get(app + "?AppKey=" + key);
            if (r.status == 200 && !has(r.body, "Wait please, loading data")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        *jar = cookiesOf(r);
        page = r.body;
        return r;
    }
    // A post of the page shown, to target (the form's address unless told).
    HttpResponse post(const std::string& body, const std::string& target = app) {
        HttpResponse r = client.post(target, withFormTokens(page, body), *jar);
        keepCookies(*jar, r);
        if (r.status == 200) page = r.body;
        return r;
    }
    HttpResponse login(const std::string& name, const std::string& password, const std::string& target = app) {
        return post("loginName=" + name + "&password=" + password + "&bLogin=Log+in", target);
    }
    std::string sid() const { return sidIn(*jar); }

    HttpClient client;
    std::string key;
    std::shared_ptr<std::string> jar;
    std::string page;
};

// The resident memory of a process, in kB.
long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

size_t filesIn(const fs::path& folder) {
    size_t n = 0;
    if (fs::exists(folder))
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

class LoginRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        demo = new DemoServers("loginroad", false, 0, [](const fs::path& run) {
            ::setenv("QUELLON_ERP_DIR", (run / "erp").c_str(), 1);
            setIniValue(run / "backoffice.ini", "Session", "MaxSessionCount", "200");
            setIniValue(run / "shop.ini", "Session", "MaxSessionCount", "50");
        });
    }
    static void TearDownTestSuite() {
        delete demo;
        demo = nullptr;
    }
    static int port() { return demo->port(); }
    static inline DemoServers* demo = nullptr;
};

}  // namespace

// A full table of sessions without a login, one or two per client, as a many-address flood leaves it,
// and a group of three visitors behind one address who browse; then one connection that makes new
// sessions from another address, 18 a second, while three more visitors behind a third address and a
// lone one open their pages, half a second apart. The flood loses its own sessions or waits: the group
// keeps every one, and each newcomer posts his page in the session it came in.
// First of the run, on a shop table that nothing else has filled.
TEST_F(LoginRoad, AFloodFromOneAddressTakesNoSessionOfAClientThatMadeFewer) {
    std::vector<Tab> group;
    for (int i = 0; i < 3; ++i) {
        group.emplace_back(port(), "Shop", "127.0.20.1");
        group.back().open();
        ASSERT_EQ(rowsOf(group.back().post("searchText=wheel&bSearch=Search").body), (std::vector<std::string>{"1003"}));
    }
    std::vector<Tab> visitors;
    for (int i = 0; i < 47; ++i) {
        visitors.emplace_back(port(), "Shop", "127.0.10." + std::to_string(1 + i / 2));
        visitors.back().open();
    }
    // What counts is how many sessions a client made lately: the table filled some seconds ago.
    std::this_thread::sleep_for(std::chrono::seconds(11));
    const auto start = std::chrono::steady_clock::now();
    std::thread flood([&] {
        HttpClient c(port(), "127.0.30.1");
        for (int i = 0; i < 54; ++i) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(56 * i));
            c.get(app + "?AppKey=Shop");
        }
    });
    std::vector<Tab> newcomers;
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(500 * (i + 1)));
        newcomers.emplace_back(port(), "Shop", i < 3 ? "127.0.21.1" : "127.0.22.1");
        Tab& tab = newcomers.back();
        const HttpResponse page = tab.client.get(app + "?AppKey=Shop");
        *tab.jar = cookiesOf(page);
        tab.page = page.body;
        EXPECT_EQ(page.status, 200) << "newcomer " << i;
    }
    flood.join();
    int kept = 0, posted = 0;
    for (Tab& member : group) {
        const std::string sid = member.sid();
        HttpResponse r = member.post("searchText=wheel&bSearch=Search");
        kept += member.sid() == sid && rowsOf(r.body) == std::vector<std::string>{"1003"};
    }
    for (Tab& newcomer : newcomers) {
        const std::string sid = newcomer.sid();
        HttpResponse r = newcomer.post("searchText=wheel&bSearch=Search");
        posted += !sid.empty() && newcomer.sid() == sid && rowsOf(r.body) == std::vector<std::string>{"1003"};
    }
    EXPECT_EQ(kept, 3);
    EXPECT_EQ(posted, 4);
    // The other cases of the run, whose client makes many sessions, meet a table no flood has filled.
    demo->restartAppServer();
}

// The throttle and the device cookie are those of the application the server holds the session under:
// an appkey of the request's own (in the query, in a cookie) picks neither, makes no throttle, and
// writes no device key; however many such posts come, the server's memory stays where it was.
TEST_F(LoginRoad, NoRequestTextPicksTheThrottleOrTheDeviceCookie) {
    Tab jdoe(port(), "Backoffice");
    jdoe.open();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(has(jdoe.login("jdoe", "guess" + std::to_string(i)).body, notValid)) << i;
    ASSERT_TRUE(std::regex_search(jdoe.login("jdoe", "Secret").body, paused));
    const fs::path keys = demo->runDir() / "runtime" / "device-keys";
    const size_t keyFiles = filesIn(keys);
    const long before = residentKb(demo->appServer());

    // Wrong passwords under made-up application names: not one reaches the ERP, which would say "not valid".
    int reachedErp = 0;
    for (int n = 0; n < 50; ++n) {
        const std::string page = jdoe.login("jdoe", "guess", app + "?AppKey=Backoffice&appkey=Junk" + std::to_string(n)).body;
        reachedErp += has(page, notValid);
        EXPECT_TRUE(std::regex_search(page, paused)) << n << "\n" << page.substr(0, 400);
    }
    EXPECT_EQ(reachedErp, 0);
    // The right password under another name is paused as well, and gets no device cookie of that name.
    HttpResponse right = jdoe.login("jdoe", "Secret", app + "?AppKey=Backoffice&appkey=JunkRight");
    EXPECT_FALSE(has(right.body, "John Doe")) << right.body.substr(0, 400);
    EXPECT_FALSE(has(right.header("set-cookie"), "Device")) << right.header("set-cookie");
    // Nor does a cookie pair that names two.
    {
        HttpClient paired(port());
        const std::string cookies = *jdoe.jar + "; appkey=JunkCookie";
        HttpResponse r = paired.post(app, withFormTokens(jdoe.page, "loginName=jdoe&password=Secret&bLogin=Log+in"), cookies);
        EXPECT_FALSE(has(r.body, "John Doe")) << r.body.substr(0, 400);
        EXPECT_FALSE(has(r.header("set-cookie"), "DeviceJunk")) << r.header("set-cookie");
    }

    // A thousand more under made-up names leave the application server's memory where it was.
    long grown = residentKb(demo->appServer()) - before;
    for (int n = 0; n < 1000 && grown < 5 * 1024; ++n) {
        jdoe.login("jdoe", "guess", app + "?AppKey=Backoffice&appkey=Made" + std::to_string(n));
        if (n % 50 == 49) grown = residentKb(demo->appServer()) - before;
    }
    grown = residentKb(demo->appServer()) - before;
    std::printf("the application server's memory over the posts with made-up appkey values: %ld kB -> %ld kB\n", before,
                before + grown);
    EXPECT_LT(grown, 5 * 1024);
    EXPECT_EQ(filesIn(keys), keyFiles) << "no device key for a made-up application";
}

// The ID before a login names its renewal for the whole window, however many others renew meanwhile: a
// post of the user's other tab under it is asked again without a cookie, and a page asked for under it
// (a reload) is served without one, so that the login's cookie stays the browser's.
TEST_F(LoginRoad, AnIdALoginRenewedIsKnownForItsWholeWindow) {
    for (const bool reload : {false, true}) {
        SCOPED_TRACE(reload ? "a reload" : "a post");
        Tab admin(port(), "Backoffice");
        admin.open();
        Tab other = admin.another();
        const std::string before = admin.sid();
        ASSERT_TRUE(has(admin.login("admin", "Secret").body, "Ada Admin"));
        const std::string after = admin.sid();
        ASSERT_NE(after, before);

        // Seventy renewals by other visitors meanwhile (logins and logouts), and seventy empty login forms
        // in the shop.
        const auto loggedInAt = std::chrono::steady_clock::now();
        std::atomic<int> renewals{0};
        std::vector<std::thread> others;
        for (int t = 0; t < 7; ++t)
            others.emplace_back([&] {
                Tab visitor(port(), "Backoffice");
                visitor.open();
                for (int i = 0; i < 5; ++i) {
                    std::string was = visitor.sid();
                    visitor.login("admin", "Secret");
                    renewals += visitor.sid() != was;
                    was = visitor.sid();
                    visitor.post("bLogout=Log+out");
                    renewals += visitor.sid() != was;
                }
            });
        for (std::thread& t : others) t.join();
        ASSERT_EQ(renewals.load(), 70);
        Tab shopper(port(), "Shop");
        shopper.open();
        for (int i = 0; i < 70; ++i) shopper.login("", "");
        ASSERT_LT(std::chrono::steady_clock::now() - loggedInAt, std::chrono::seconds(8)) << "within the window";

        const std::string oldCookies = "AppKey=Backoffice; SID=" + before;
        HttpResponse r = reload ? other.client.get(app, oldCookies)
                                : other.client.post(app, withFormTokens(other.page, "bToResources=Resources"), oldCookies);
        if (reload) {
            EXPECT_EQ(r.status, 200);
            EXPECT_FALSE(has(r.body, "Ada Admin"));
        } else {
            EXPECT_EQ(r.status, 303) << r.body.substr(0, 300);
        }
        EXPECT_EQ(r.header("set-cookie"), "") << "the login's cookie stays the browser's";
        EXPECT_TRUE(has(admin.post("bToResources=Resources").body, "Ada Admin"));
        EXPECT_EQ(admin.sid(), after);
    }
}

// In the shop, a mistyped password or an empty login form in one tab changes nothing: the visitor's
// ID stays, and the other tab's search is done as if nothing had happened.
TEST_F(LoginRoad, ARefusedLoginInOneTabEndsNothingOfTheOther) {
    Tab searching(port(), "Shop");
    searching.open();
    Tab typing = searching.another();
    const std::string sid = searching.sid();
    for (const auto& [name, password] : {std::pair{"bob", "mistyped"}, {"", ""}, {"nosuchuser", "x"}}) {
        SCOPED_TRACE(std::string("login of '") + name + "'");
        typing.login(name, password);
        EXPECT_EQ(typing.sid(), sid) << "no renewal";
        HttpResponse found = searching.post("searchText=wheel&bSearch=Search");
        EXPECT_FALSE(has(found.body, "You had logged out")) << found.body.substr(0, 600);
        EXPECT_EQ(rowsOf(found.body), (std::vector<std::string>{"1003"})) << found.body.substr(0, 600);
        EXPECT_EQ(searching.sid(), sid);
    }
    EXPECT_TRUE(has(typing.login("bob", "Secret").body, "Bob Teal"));
    EXPECT_NE(typing.sid(), sid) << "the login renews it";
}

// A login post of a page from before a logout is tried once, never kept for the next login: the
// right password after a mistyped one logs in.
TEST_F(LoginRoad, ALoginPostIsNeverKeptForTheNextLogin) {
    for (const std::string key : {"Shop", "Backoffice"}) {
        SCOPED_TRACE(key);
        const std::string user = key == "Shop" ? "bob" : "admin", name = key == "Shop" ? "Bob Teal" : "Ada Admin";
        Tab first(port(), key);
        first.open();
        HttpResponse loggedIn = first.login(user, "Secret");
        ASSERT_TRUE(has(loggedIn.body, name)) << loggedIn.status << " " << loggedIn.body.substr(0, 3000);
        Tab second = first.another();
        second.post("bLogout=Log+out");
        // The first tab's page is of the login that ended; its login box gets a mistyped password, then the right one.
        EXPECT_TRUE(has(first.login(user, "mistyped").body, notValid)) << first.page.substr(0, 600);
        HttpResponse in = first.login(user, "Secret");
        EXPECT_TRUE(has(in.body, name)) << in.body.substr(0, 600);
        EXPECT_TRUE(has(in.body, "name=\"bLogout\"")) << in.body.substr(0, 600);
        EXPECT_FALSE(has(in.body, notValid)) << in.body.substr(0, 600);
        EXPECT_FALSE(has(in.body, "nothing was done")) << in.body.substr(0, 600);
    }
}


// A login is answered with a 303 to a GET of the page it drew, under the new ID, and so is a logout: no
// post with a password stays in the browser's history. The login's page asked for again (a reload) is
// the page of now; after a logout, Back to it and reload show the login page and log nobody in.
TEST_F(LoginRoad, ALoginIsAnsweredWithAGetOfItsPageSoBackAfterALogoutLogsNobodyIn) {
    for (const std::string key : {"Shop", "Backoffice"}) {
        SCOPED_TRACE(key);
        const std::string user = key == "Shop" ? "bob" : "admin", name = key == "Shop" ? "Bob Teal" : "Ada Admin";
        Tab tab(port(), key);
        tab.open();
        const std::string before = tab.sid();
        HttpResponse in = tab.login(user, "Secret");
        ASSERT_TRUE(has(in.body, name)) << in.body.substr(0, 600);
        ASSERT_EQ(in.seeOther.rfind(app + "?Answer=", 0), 0u) << in.seeOther;
        EXPECT_NE(tab.sid(), before);
        EXPECT_TRUE(has(tab.client.get(in.seeOther, *tab.jar).body, name)) << "a reload: the page of now";
        HttpResponse out = tab.post("bLogout=Log+out");
        EXPECT_FALSE(out.seeOther.empty());
        EXPECT_FALSE(has(out.body, name));
        for (const char* step : {"Back", "reload"}) {
            HttpResponse back = tab.client.get(in.seeOther, *tab.jar);
            EXPECT_EQ(back.status, 200) << step;
            EXPECT_FALSE(has(back.body, name)) << step;
            EXPECT_TRUE(has(back.body, "name=\"loginName\"")) << step << ": the login page";
        }
    }
}

// A logged-in user is offered no login. A login post of another tab's page drawn before his login is that
// page's post: refused as such, a mistyped password and another user's right one alike, it logs nobody in
// or out, and his tabs go on with his login.
TEST_F(LoginRoad, ALoginPostOfAPageFromBeforeTheLoginOfNowIsRefusedAndEndsNoLogin) {
    for (const std::string key : {"Shop", "Backoffice"}) {
        SCOPED_TRACE(key);
        const bool shop = key == "Shop";
        const std::string user = shop ? "dora" : "admin", other = shop ? "alice" : "jdoe";
        const std::string name = shop ? "Dora Abercrombie" : "Ada Admin", otherName = shop ? "Alice Brown" : "John Doe";
        Tab tab(port(), key);
        tab.open();
        std::vector<Tab> before{tab.another(), tab.another()};
        ASSERT_TRUE(has(tab.login(user, "Secret").body, name)) << tab.page.substr(0, 600);
        EXPECT_FALSE(has(tab.page, "name=\"loginName\"")) << "Log out only";
        EXPECT_FALSE(has(tab.page, "name=\"bLogin\""));
        const std::string sid = tab.sid();
        for (size_t i = 0; i < before.size(); ++i) {
            HttpResponse r = before[i].login(i == 0 ? user : other, i == 0 ? "mistyped" : "Secret");
            EXPECT_TRUE(has(r.body, "This page belonged to an earlier login: nothing was done.")) << i << r.body.substr(0, 900);
            EXPECT_FALSE(has(r.body, notValid)) << i;
            EXPECT_FALSE(has(r.body, otherName)) << i;
            EXPECT_EQ(tab.sid(), sid) << i << ": no renewal";
            HttpResponse next = tab.post(shop ? "searchText=wheel&bSearch=Search" : "bToResources=Resources");
            EXPECT_TRUE(has(next.body, name)) << i << next.body.substr(0, 900);
            EXPECT_FALSE(has(next.body, "You had logged out")) << i;
            EXPECT_FALSE(has(next.body, "nothing was done")) << i;
        }
    }
}

// What a page says of a post is said in the answer to that post only: a refused login in one tab is not
// on the other tab's next page, and "You had logged out" on a page of the login that ended is not on the
// next page loaded.
TEST_F(LoginRoad, ANoticeIsSaidInTheAnswerToItsPostOnly) {
    Tab typing(port(), "Shop");
    typing.open();
    Tab searching = typing.another();
    ASSERT_TRUE(has(typing.login("bob", "mistyped").body, notValid));
    HttpResponse found = searching.post("searchText=wheel&bSearch=Search");
    EXPECT_FALSE(has(found.body, notValid)) << found.body.substr(0, 900);
    EXPECT_EQ(rowsOf(found.body), (std::vector<std::string>{"1003"}));

    ASSERT_TRUE(has(typing.login("bob", "Secret").body, "Bob Teal"));
    Tab ofTheLogin = typing.another();
    typing.post("bLogout=Log+out");
    EXPECT_TRUE(has(ofTheLogin.post("searchText=wheel&bSearch=Search").body, "You had logged out"));
    const Tab loaded = typing.another();
    EXPECT_FALSE(has(loaded.page, "You had logged out")) << loaded.page.substr(0, 900);
    EXPECT_FALSE(has(loaded.page, notValid));
}

// A refused post leaves the session as it was: after a post of another browser's login page, or of his own
// page from before his login, each refused, the shopper's next Add from his own catalogue page adds.
TEST_F(LoginRoad, ARefusedPostLeavesTheSessionAsItWasForTheNextPostOfTheUsersOwnPage) {
    Tab bob(port(), "Shop");
    bob.open();
    const Tab early = bob.another();
    ASSERT_TRUE(has(bob.login("bob", "Secret").body, "Bob Teal"));
    Tab dora(port(), "Shop");
    dora.open();
    ASSERT_TRUE(has(dora.login("dora", "Secret").body, "Dora Abercrombie"));
    auto count = [](const std::string& page) {
        std::smatch m;
        return std::regex_search(page, m, std::regex("class=\"count\">([0-9]*)<")) ? m[1].str() : std::string();
    };
    for (const auto& [what, page] : {std::pair{"another browser's page", dora.page}, {"his page from before his login", early.page}}) {
        SCOPED_TRACE(what);
        const std::string catalogue = bob.post("bAllItems=Show+all+items").body;
        bob.page = page;
        const HttpResponse refused = bob.login("dora", "Secret");
        EXPECT_TRUE(has(refused.body, "nothing was done")) << refused.body.substr(0, 900);
        EXPECT_FALSE(has(refused.body, "Dora Abercrombie"));
        bob.page = catalogue;
        const std::string before = count(catalogue);
        const HttpResponse added = bob.post("bAdd=Add&addItem=1101&addQty=1");
        EXPECT_TRUE(has(added.body, "The item is in the basket.")) << added.body.substr(0, 900);
        EXPECT_NE(count(added.body), before);
        EXPECT_TRUE(has(added.body, "Bob Teal"));
    }
}
