// The sessions of a demo run turned against their users, as an attacker on
// loopback would try: a session ID fixed before a login, a post from another
// site's page, pages kept by the browser, and a crowd or a flood of visitors
// that fills the session table. One run serves every case, in this order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <thread>
#include <vector>

#include "tests/e2e/demo_servers.h"
#include "tests/e2e/http_client.h"
#include "tests/e2e/page_rows.h"

namespace fs = std::filesystem;

namespace {

const char* const proxy = "127.0.0.2";  // the run's TrustedProxies


std::string sidOf(const HttpResponse& r) {
    std::smatch m;
    const std::string cookies = r.header("set-cookie");
    return std::regex_search(cookies, m, std::regex("SID=([0-9A-F]{32})")) ? m[1].str() : "";
}

// One browser of an application: its cookies kept as a browser keeps them.
struct Visitor {
    Visitor(int port, std::string key, std::string source = {}) : client(port, std::move(source)), key(std::move(key)) {}

    // The application's first page, for a visitor without cookies or with the ID given in the query.
    HttpResponse open(const std::string& sid = "") {
        HttpResponse r;
        for (int i = 0; i < 300; ++i) {
            r = client.get(app + "?AppKey=" + key + (sid.empty() ? "" : "&SID=" + sid));
            if (r.status == 200 && !has(r.body, "Wait please, loading data")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        jar = cookiesOf(r);
        page = r.body;
        return r;
    }
    HttpResponse get() { return shown(keepCookies(jar, client.get(app, jar))); }
    // A post carries the token of the page shown last, as a browser does.
    HttpResponse post(const std::string& body) { return shown(keepCookies(jar, client.post(app, withFormTokens(page, body), jar))); }
    HttpResponse shown(HttpResponse r) {
        page = r.body;
        return r;
    }
    HttpResponse login(const std::string& name) { return post("loginName=" + name + "&password=Secret&bLogin=Log+in"); }
    std::string sid() const {
        std::smatch m;
        return std::regex_search(jar, m, std::regex("SID=([0-9A-F]*)")) ? m[1].str() : "";
    }

    HttpClient client;
    std::string key, jar, page;
};

class Sessions : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        demo = new DemoServers("sessions", false, 0, [](const fs::path& run) {
            ::setenv("QUELLON_ERP_DIR", (run / "erp").c_str(), 1);
            setIniValue(run / "webhost.conf", "Server", "TrustedProxies", proxy);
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

// An ID that an attacker got and handed to a victim (by a link with the ID in
// its query) is the victim's until the login only; the logout renews it again.
void fixationFails(int port, const std::string& key, const std::string& user, const std::string& name) {
    Visitor attacker(port, key), victim(port, key);
    attacker.open();
    const std::string fixed = attacker.sid();
    ASSERT_EQ(fixed.size(), 32u);
    victim.open(fixed);
    ASSERT_EQ(victim.sid(), fixed) << "the link's ID is the victim's cookie";

    HttpResponse in = victim.login(user);
    ASSERT_TRUE(has(in.body, name)) << in.body;
    const std::string loggedIn = victim.sid();
    EXPECT_EQ(loggedIn.size(), 32u);
    EXPECT_NE(loggedIn, fixed) << "the login's own answer carries the new ID";

    for (HttpResponse r : {attacker.get(), attacker.post("bToOrders=Orders")}) {
        EXPECT_FALSE(has(r.body, name)) << r.body;
        EXPECT_NE(sidOf(r), loggedIn);
    }
    EXPECT_TRUE(has(victim.post("bToOrders=Orders").body, name));
    EXPECT_EQ(victim.sid(), loggedIn);

    victim.post("bLogout=Log+out");
    const std::string loggedOut = victim.sid();
    EXPECT_EQ(loggedOut.size(), 32u);
    EXPECT_NE(loggedOut, loggedIn);
    Visitor later(port, key);
    HttpResponse r = later.open(loggedIn);
    EXPECT_NE(later.sid(), loggedIn);
    EXPECT_NE(later.sid(), loggedOut);
    EXPECT_FALSE(has(r.body, name));
}

}  // namespace

TEST_F(Sessions, ALoginAndALogoutRenewTheIdAndTheIdBeforeReachesNothing) {
    fixationFails(port(), "Backoffice", "admin", "Ada Admin");
    fixationFails(port(), "Shop", "alice", "Alice Brown");
}

TEST_F(Sessions, CookiesAreHttpOnlyLaxSecureBehindATlsProxyAndSessionAnswersAreNotKept) {
    Visitor plain(port(), "Shop");
    HttpResponse r = plain.open();
    const std::string cookies = r.header("set-cookie");
    EXPECT_TRUE(has(cookies, "AppKey=Shop; Path=/; HttpOnly; SameSite=Lax")) << cookies;
    EXPECT_TRUE(has(cookies, "SID=" + plain.sid() + "; Path=/; HttpOnly; SameSite=Lax")) << cookies;
    EXPECT_FALSE(has(cookies, "Secure")) << cookies;
    EXPECT_EQ(r.header("cache-control"), "no-store");
    EXPECT_EQ(plain.post("bToCatalog=Catalogue").header("cache-control"), "no-store");
    // An error page of the road too; a static file keeps its caching.
    EXPECT_EQ(plain.client.get(app + "?AppKey=NoSuchApplication").header("cache-control"), "no-store");
    EXPECT_NE(plain.client.get("/quellon/static/demo.css").header("cache-control"), "no-store");

    // Only a trusted proxy says that the request came over TLS.
    const std::string overTls = "GET " + app + "?AppKey=Shop HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Forwarded-Proto: https\r\n"
                                "Connection: close\r\n\r\n";
    const std::string forged = HttpClient(port()).raw(overTls);
    EXPECT_TRUE(has(forged, "HttpOnly; SameSite=Lax\r\n")) << forged;
    EXPECT_FALSE(has(forged, "Secure")) << forged;
    const std::string proxied = HttpClient(port(), proxy).raw(overTls);
    EXPECT_TRUE(has(proxied, "; Path=/; HttpOnly; SameSite=Lax; Secure\r\nSet-Cookie: SID=")) << proxied;
}

TEST_F(Sessions, AnOrderPostedFromAnotherSitesPageIsRefusedAndOrdersNothing) {
    Visitor bob(port(), "Shop");
    bob.open();
    ASSERT_TRUE(has(bob.login("bob").body, "Bob Teal"));
    ASSERT_TRUE(has(bob.post("addItem=1000&addQty=1&bAdd=Add").body, "The item is in the basket."));
    const std::vector<std::string> orders = rowsOf(bob.post("bToOrders=Orders").body);
    // The basket page's Order, with its token, as a page of another site would copy it.
    std::string body = withFormTokens(bob.post("bToBasket=Basket").body, "shipType=1&shipDate=&bOrder=Order");
    auto order = [&](const std::string& from) {
        return HttpClient(port()).raw("POST " + app + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + bob.jar + "\r\n" + from +
                                      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    };
    // A page of this host over the other scheme is another site's too.
    for (const std::string& from : {std::string("Origin: http://evil.example\r\n"),
                                    std::string("Referer: http://evil.example/win-a-prize.html\r\n"),
                                    std::string("Origin: https://127.0.0.1\r\n"),
                                    "Origin: https://127.0.0.1:" + std::to_string(port()) + "\r\n"}) {
        const std::string refused = order(from);
        EXPECT_EQ(refused.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << refused;
        EXPECT_TRUE(has(refused, "The request came from a page of another site and was refused.")) << refused;
        EXPECT_FALSE(has(refused, "your order has the number")) << refused;
    }
    EXPECT_EQ(rowsOf(bob.post("bToOrders=Orders").body), orders);
    EXPECT_EQ(rowsOf(bob.post("bToBasket=Basket").body), std::vector<std::string>{"1000"}) << "the basket is still there";
    // The shop's own page orders it.
    body = withFormTokens(bob.page, "shipType=1&shipDate=&bOrder=Order");
    EXPECT_TRUE(has(order("Origin: http://127.0.0.1\r\n"), "your order has the number"));
}

// A link that names another session's ID (an attacker's, to make the victim order for him, or a
// made-up one) is read only by a browser that holds no session: the cookie's session wins.
TEST_F(Sessions, ALinkWithASessionIdNeitherTakesOverNorEndsTheBrowsersSession) {
    Visitor alice(port(), "Shop"), dora(port(), "Shop");
    alice.open();
    dora.open();
    ASSERT_TRUE(has(alice.login("alice").body, "Alice Brown"));
    ASSERT_TRUE(has(dora.login("dora").body, "Dora Abercrombie"));
    const std::string hers = alice.sid();
    for (const std::string& sid : {dora.sid(), std::string(32, '7')}) {
        const HttpResponse linked = keepCookies(alice.jar, alice.client.get(app + "?AppKey=Shop&SID=" + sid, alice.jar));
        EXPECT_TRUE(has(linked.body, "Alice Brown")) << sid << "\n" << linked.body;
        EXPECT_FALSE(has(linked.body, "Dora Abercrombie")) << linked.body;
        EXPECT_EQ(alice.sid(), hers) << "the link's ID became the cookie";
        EXPECT_TRUE(has(alice.post("bToOrders=Orders").body, "Alice Brown"));
    }
    EXPECT_TRUE(has(dora.post("bToOrders=Orders").body, "Dora Abercrombie")) << "dora's session is hers still";
}

// No page or answer of the site, static files and the host's own answers included, may be framed by
// a page of another origin (another port of the same host among them), whose clicks it would steer.
TEST_F(Sessions, EveryAnswerMayBeFramedOnlyByAPageOfItsOwnOrigin) {
    Visitor bob(port(), "Shop");
    HttpClient plain(port());
    const std::vector<std::pair<std::string, HttpResponse>> answers = {
        {"page", bob.open()},
        {"post", bob.post("bToCatalog=Catalogue")},
        {"static file", plain.get("/quellon/static/demo.css")},
        {"redirect", plain.get("/shop")},
        {"not found", plain.get("/nothing-here")},
        {"refused path", plain.get("/quellon/static/%2e%2e/x")},
        {"files are only read", plain.post("/quellon/static/demo.css", "x=1")},
        {"no such application", plain.get(app + "?AppKey=NoSuchApplication")},
    };
    for (const auto& [what, r] : answers) {
        EXPECT_NE(r.status, 0) << what;
        EXPECT_EQ(r.header("x-frame-options"), "SAMEORIGIN") << what << " " << r.status;
        EXPECT_EQ(r.header("content-security-policy"), "frame-ancestors 'self'") << what << " " << r.status;
    }
    // A refusal before any session hears of it, a request the host refuses to read, and a HEAD.
    const std::string refused = HttpClient(port()).raw("POST " + app + "?AppKey=Shop HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                       "Origin: http://evil.example\r\nContent-Length: 3\r\n"
                                                       "Connection: close\r\n\r\nx=1");
    const std::string broken = HttpClient(port()).raw("GET /quellon/static/demo.css HTTP/1.1\r\n\r\n");
    const std::string head = HttpClient(port()).raw("HEAD /quellon/static/demo.css HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                    "Connection: close\r\n\r\n");
    for (const std::string& raw : {refused, broken, head}) {
        const std::string fields = raw.substr(0, raw.find("\r\n\r\n"));
        EXPECT_TRUE(has(fields, "\r\nX-Frame-Options: SAMEORIGIN\r\n")) << raw.substr(0, 400);
        EXPECT_TRUE(has(fields, "\r\nContent-Security-Policy: frame-ancestors 'self'")) << raw.substr(0, 400);
    }
    EXPECT_EQ(refused.rfind("HTTP/1.1 403", 0), 0u) << refused.substr(0, 200);
    EXPECT_EQ(broken.rfind("HTTP/1.1 400", 0), 0u) << broken.substr(0, 200);
}

TEST_F(Sessions, ACrowdOfTwoRequestVisitorsLocksNobodyOut) {
    Visitor admin(port(), "Backoffice");
    admin.open();
    ASSERT_TRUE(has(admin.login("admin").body, "Ada Admin"));

    // More visitors than MaxSessionCount (200), each with a second request that uses its cookie.
    constexpr int visitors = 210, threads = 8;
    std::atomic<int> next{0}, refused{0};
    std::vector<std::thread> crowd;
    for (int t = 0; t < threads; ++t)
        crowd.emplace_back([&] {
            while (next++ < visitors) {
                Visitor v(port(), "Backoffice");
                v.open();
                if (v.sid().empty() || v.get().status != 200) ++refused;
            }
        });
    for (auto& t : crowd) t.join();
    EXPECT_EQ(refused.load(), 0);

    Visitor newcomer(port(), "Backoffice");
    HttpResponse first = newcomer.open();
    ASSERT_FALSE(newcomer.sid().empty()) << first.body;
    EXPECT_TRUE(has(newcomer.login("jdoe").body, "John Doe"));
    EXPECT_TRUE(has(admin.post("bToResources=Resources").body, "Ada Admin"));
}

TEST_F(Sessions, AFloodOfCookielessRequestsLeavesARealUserLoggingIn) {
    const std::string flood = "wrk -t8 -c8 -d15s 'http://127.0.0.1:" + std::to_string(port()) + app +
                              "?AppKey=Backoffice' 2>&1";
    FILE* wrk = ::popen(flood.c_str(), "r");
    ASSERT_NE(wrk, nullptr);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the table is full by now
    // A visitor who takes seconds to type his name and password, from an address of his own: his
    // session, one request old, is the idlest of all, and the flood's make room before it.
    std::string typistFailure = "did not finish";
    std::thread typist([&] {
        Visitor user(port(), "Backoffice", "127.0.0.3");
        user.jar = cookiesOf(user.client.get(app + "?AppKey=Backoffice"));
        const std::string sid = user.sid();
        std::this_thread::sleep_for(std::chrono::seconds(8));
        const HttpResponse typed = user.post("loginName=jd");
        if (has(typed.body, "Your session had ended") || user.sid() != sid) typistFailure = "his session gave way to the flood";
        else if (!has(user.login("jdoe").body, "John Doe")) typistFailure = "no login";
        else typistFailure.clear();
    });
    const auto start = std::chrono::steady_clock::now();
    int loggedIn = 0;
    std::string failure;
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(1200 * i));
        try {
            // The user is not the flood: he comes from an address of his own, as a browser does,
            // while the flood's address holds far more than its share of the sessions.
            Visitor user(port(), "Backoffice", "127.0.0.2");
            HttpResponse first = user.client.get(app + "?AppKey=Backoffice");
            user.jar = cookiesOf(first);
            HttpResponse in = user.login("jdoe");
            if (has(in.body, "John Doe")) ++loggedIn;
            else failure = "try " + std::to_string(i) + ": " + first.body.substr(0, 200) + " / " + in.body.substr(0, 200);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    typist.join();
    EXPECT_EQ(typistFailure, "");
    std::string out;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, wrk)) out += buf;
    ::pclose(wrk);
    std::printf("a real user logged in %d times of 10 under a flood of cookie-less requests:\n%s", loggedIn, out.c_str());
    EXPECT_TRUE(has(out, "Requests/sec")) << out;
    EXPECT_GE(loggedIn, 9) << failure;
}

TEST_F(Sessions, SixtyLoginsOfOneUserLeaveOthersLoggingInAndWorking) {
    Visitor dora(port(), "Shop");
    dora.open();
    ASSERT_TRUE(has(dora.login("dora").body, "Dora Abercrombie"));
    // More logins of one name than the shop has sessions (50), none of them logged out.
    for (int i = 0; i < 60; ++i) {
        Visitor bob(port(), "Shop");
        bob.open();
        ASSERT_TRUE(has(bob.login("bob").body, "Bob Teal")) << "login " << i;
    }
    Visitor alice(port(), "Shop");
    HttpResponse first = alice.open();
    ASSERT_FALSE(alice.sid().empty()) << first.body;
    EXPECT_TRUE(has(alice.login("alice").body, "Alice Brown"));
    const std::string before = dora.sid();
    HttpResponse catalogue = dora.post("bToCatalog=Catalogue");
    EXPECT_TRUE(has(catalogue.body, "Dora Abercrombie")) << catalogue.body.substr(0, 400);
    EXPECT_EQ(dora.sid(), before);
}
