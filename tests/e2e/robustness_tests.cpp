// The demo under conditions that used to hurt it: an application server that
// stops answering, clients that take a session and never come back, and a
// very large post.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "tests/e2e/demo_servers.h"
#include "tests/e2e/http_client.h"
#include "tests/e2e/page_rows.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {


long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string sidIn(const HttpResponse& r) {
    std::smatch m;
    std::string cookies = r.header("set-cookie");
    return std::regex_search(cookies, m, std::regex("SID=([0-9A-F]{32});")) ? m[1].str() : "";
}

bool unavailable(const HttpResponse& r) { return r.body.find("temporarily unavailable") != std::string::npos; }

// One browser: a session of its own, on the form page, posting its name field.
struct User {
    explicit User(int port) : client(port) {}

    // Waits while the application loads or has no room yet (at most 10 s).
    void start() {
        HttpResponse r;
        for (int i = 0; i < 100; ++i) {
            r = client.get(app + "?AppKey=Demo");
            if (!sidIn(r).empty()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        sid = sidIn(r);
        if (sid.empty()) throw std::runtime_error("no session for a new user: " + r.body.substr(0, 300));
        jar = cookiesOf(r);
        client.post(app, "panLinkmain_main=form.form", jar);
    }
    // "" when the page answers in this user's session and shows the value posted, else what it showed.
    std::string check(const HttpResponse& page, const std::string& value) const {
        std::smatch m;
        static const std::regex shown("name=\"name\" size=\"30\" value=\"([^\"]*)\"");
        if (page.status == 200 && sidIn(page) == sid && std::regex_search(page.body, m, shown) && m[1].str() == value) return "";
        return "status " + std::to_string(page.status) + ", SID " + sidIn(page) + " (mine " + sid + "): " + page.body.substr(0, 300);
    }
    std::string post(const std::string& value) { return check(client.post(app, "name=" + value, jar), value); }

    HttpClient client;
    std::string sid, jar;
};

// Users posting until told to stop, each waiting `pause` between its posts;
// failures counted, the first one kept.
class Posters {
public:
    explicit Posters(std::vector<std::unique_ptr<User>>& users, std::chrono::milliseconds pause = {}) {
        for (size_t u = 0; u < users.size(); ++u)
            threads_.emplace_back([this, &user = *users[u], u, pause] {
                for (int i = 0; !stop_; ++i) {
                    std::this_thread::sleep_for(pause);
                    std::string error;
                    try {
                        error = user.post("user" + std::to_string(u) + "x" + std::to_string(i));
                    } catch (const std::exception& e) {
                        error = e.what();
                    }
                    if (!error.empty() && failures++ == 0) firstError = "user " + std::to_string(u) + ": " + error;
                    if (error.empty() && !stop_) ++answered;
                }
            });
    }
    void stop() {
        stop_ = true;
        for (auto& t : threads_) t.join();
        threads_.clear();
    }
    ~Posters() {
        if (!threads_.empty()) stop();
    }

    std::atomic<int> failures{0}, answered{0};
    std::string firstError;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

}  // namespace

TEST(Robustness, AStoppedApplicationServerCostsAPageOnlyTheCallTimeOut) {
    DemoServers demo("stopped", false, 0, [](const fs::path& run) { setIniValue(run / "webhost.conf", "Server", "CallTimeout", "2s"); });
    User user(demo.port());
    user.start();

    kill(demo.appServer(), SIGSTOP);
    struct Resume {
        pid_t pid;
        ~Resume() { kill(pid, SIGCONT); }
    } resume{demo.appServer()};
    Clock::time_point start = Clock::now();
    std::future<HttpResponse> page = std::async(std::launch::async, [&] {
        HttpClient c(demo.port());
        return c.get(app + "?AppKey=Demo", user.jar);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the page request is on its way
    HttpClient files(demo.port());
    Clock::time_point fileStart = Clock::now();
    HttpResponse css = files.get("/quellon/static/demo.css");
    long long fileMs = msSince(fileStart);
    EXPECT_EQ(css.status, 200);
    EXPECT_LT(fileMs, 1000);
    EXPECT_EQ(page.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the page did not wait for the server";

    HttpResponse stopped = page.get();
    long long pageMs = msSince(start);
    EXPECT_TRUE(unavailable(stopped)) << stopped.body.substr(0, 300);
    EXPECT_LT(pageMs, 2000 + 3000);
    std::printf("page of a stopped application server after %lld ms (CallTimeout 2 s), a static file meanwhile in %lld ms\n", pageMs,
                fileMs);

    kill(demo.appServer(), SIGCONT);
    EXPECT_EQ(user.post("again"), "");
}

TEST(Robustness, ClientsThatNeverComeBackCannotTakeAllSessions) {
    constexpr int limit = 16, regulars = 8, floodThreads = 8, floodPerThread = 250;
    DemoServers demo("flood", false, 0, [](const fs::path& run) {
        setIniValue(run / "demo.ini", "Session", "MaxSessionCount", std::to_string(limit));
    });
    std::vector<std::unique_ptr<User>> users;
    for (int u = 0; u < regulars; ++u) {
        users.push_back(std::make_unique<User>(demo.port()));
        users.back()->start();
    }

    Posters posting(users);
    std::atomic<int> floodSessions{0}, floodRefused{0}, floodOther{0};
    std::vector<std::thread> flood;
    Clock::time_point start = Clock::now();
    for (int t = 0; t < floodThreads; ++t)
        flood.emplace_back([&] {
            HttpClient c(demo.port());
            // Spread over 3 s, while the regular users keep posting.
            for (int i = 0; i < floodPerThread; ++i) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(12 * i));
                try {
                    HttpResponse r = c.get(app + "?AppKey=Demo");
                    ++(!sidIn(r).empty() ? floodSessions : unavailable(r) ? floodRefused : floodOther);
                } catch (const std::exception&) {
                    ++floodOther;
                }
            }
        });
    for (auto& t : flood) t.join();
    posting.stop();
    std::printf("flood of %d requests in %lld ms: %d got a session, %d refused; the regular users posted %d times meanwhile\n",
                floodThreads * floodPerThread, msSince(start), floodSessions.load(), floodRefused.load(), posting.answered.load());

    // Nobody is logged in to the demo: the idlest sessions made room, the regular users' too when the
    // flood outran them (a table of 16 turns over in a few requests' time), so theirs may have gone.
    EXPECT_GE(posting.answered.load(), regulars);
    EXPECT_EQ(floodOther.load(), 0);
    // Only limit - regulars places were free: more sessions means the idle ones gave way.
    EXPECT_GT(floodSessions.load(), 5 * limit);

    User newcomer(demo.port());
    ASSERT_NO_THROW(newcomer.start());
    EXPECT_EQ(newcomer.post("newcomer"), "");
    for (size_t u = 0; u < users.size(); ++u) {
        users[u]->start();
        EXPECT_EQ(users[u]->post("after" + std::to_string(u)), "") << "user " << u;
    }
}

TEST(Robustness, ASessionThatPostedItsFormOutlastsThousandsOfCookielessVisits) {
    constexpr int limit = 300, threads = 4, each = 500;
    DemoServers demo("outlast", false, 0, [](const fs::path& run) {
        setIniValue(run / "demo.ini", "Session", "MaxSessionCount", std::to_string(limit));
    });
    User user(demo.port());
    user.start();
    ASSERT_EQ(user.post("before"), "");
    // Each visit makes a session and never comes back: those make room for one another.
    std::atomic<int> sessions{0};
    std::vector<std::thread> visits;
    for (int t = 0; t < threads; ++t)
        visits.emplace_back([&] {
            HttpClient c(demo.port());
            for (int i = 0; i < each; ++i)
                if (!sidIn(c.get(app + "?AppKey=Demo")).empty()) ++sessions;
        });
    for (auto& t : visits) t.join();
    EXPECT_EQ(sessions.load(), threads * each);
    EXPECT_EQ(user.post("after"), "");  // its own session, the value it posted
}

TEST(Robustness, AFourMegabytePostOfHalfAMillionFields) {
    DemoServers demo("large");
    User big(demo.port());
    big.start();
    std::string body = "name=bigpost";
    body.reserve(4000004);
    char field[16];
    for (int i = 1; i < 500000; ++i) {
        std::snprintf(field, sizeof field, "&%05x=v", i);
        body += field;
    }
    ASSERT_EQ(body.size(), 4000004u);

    std::vector<std::unique_ptr<User>> others;
    others.push_back(std::make_unique<User>(demo.port()));
    others.back()->start();
    Posters meanwhile(others, std::chrono::milliseconds(20));  // at a person's pace, not a second load
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int answeredBefore = meanwhile.answered.load();
    Clock::time_point start = Clock::now();
    HttpResponse page = big.client.post(app, body, big.jar);
    long long bigMs = msSince(start);
    int answeredDuring = meanwhile.answered.load() - answeredBefore;
    meanwhile.stop();
    std::printf("a post of %zu bytes and 500000 fields answered in %lld ms; another user got %d pages meanwhile\n", body.size(), bigMs,
                answeredDuring);

    EXPECT_EQ(big.check(page, "bigpost"), "");
    // Generous for a shared two-core machine: what it catches is a road that
    // grows worse than linearly with the number of fields.
    EXPECT_LT(bigMs, 10000);
    EXPECT_EQ(meanwhile.failures.load(), 0) << meanwhile.firstError;
    EXPECT_GT(answeredDuring, 0);
}

// Any visitor may post a value that a log line quotes (a panel link that names no panel): 1,000 posts
// of 60,000 characters of junk from anonymous sessions, spread over the three applications, grow the
// run's logs by less than 1 MB, their lines quoting marked excerpts. Where pages carry a token, only a
// post with its page's token reaches a component, so each client sends one such post per application.
TEST(Robustness, PostsOfJunkThatTheLogQuotesGrowItByLessThanAMegabyte) {
    DemoServers demo("junk", false, 0, [](const fs::path& run) { ::setenv("QUELLON_ERP_DIR", (run / "erp").c_str(), 1); });
    // The run's logs: files in its Logs folders and files ending in .log, with their .1 files.
    auto logs = [&](std::string* text = nullptr) {
        uintmax_t bytes = 0;
        for (const auto& e : fs::recursive_directory_iterator(demo.runDir())) {
            const std::string name = e.path().filename().string();
            if (!e.is_regular_file() || (e.path().parent_path().filename() != "Logs" && name.find(".log") == std::string::npos))
                continue;
            bytes += e.file_size();
            if (text) {
                std::ifstream in(e.path(), std::ios::binary);
                text->append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        }
        return bytes;
    };
    const std::vector<std::string> keys = {"Demo", "Backoffice", "Shop"};
    constexpr int posts = 1000, clients = 4;
    const uintmax_t before = logs();
    std::atomic<int> next{0}, served{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            // A client's anonymous session in each application, from one GET.
            HttpClient client(demo.port());
            std::vector<std::string> jars;
            for (const std::string& key : keys) {
                HttpResponse first;
                for (int i = 0; i < 100 && sidIn(first).empty(); ++i) {
                    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    first = client.get(app + "?AppKey=" + key);
                }
                jars.push_back(cookiesOf(first));
                std::string junk = std::to_string(c) + "t" + std::to_string(jars.size() - 1);
                junk.resize(60000, static_cast<char>('a' + jars.size() - 1));
                client.post(app, withFormTokens(first.body, "panLinkmain_main=" + junk), jars.back());
            }
            for (int i; (i = next++) < posts;) {
                // Each post's junk its own, so that no line is a repeat of another.
                std::string junk = std::to_string(c) + "x" + std::to_string(i);
                junk.resize(60000, static_cast<char>('a' + i % 26));
                if (client.post(app, "panLinkmain_main=" + junk, jars[i % keys.size()]).status == 200) ++served;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(served, posts);
    std::string text;
    const uintmax_t grown = logs(&text) - before;
    std::printf("%d posts of 60,000 characters grew the logs by %ju bytes\n", posts, grown);
    EXPECT_LT(grown, 1000000u);
    // Each client's post from the page of application k: its junk was "<client>t<k>" and then one letter.
    for (size_t k = 0; k < keys.size(); ++k)
        EXPECT_NE(text.find("t" + std::to_string(k) + std::string(20, static_cast<char>('a' + k))), std::string::npos)
            << keys[k] << ": its posts are quoted";
    EXPECT_NE(text.find("... [300 of 60"), std::string::npos) << "as marked excerpts";
}
