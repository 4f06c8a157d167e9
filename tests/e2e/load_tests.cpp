#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/e2e/demo_servers.h"
#include "tests/e2e/http_client.h"

namespace {


long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// One user: a session of its own, the form page, then posts of its own value,
// each page checked for that value and nothing else.
void user(int port, int id, int requests, std::atomic<int>& failures, std::string& firstError) {
    try {
        HttpClient c(port);
        HttpResponse r;
        for (int i = 0; i < 200; ++i) {
            r = c.get(app + "?AppKey=Demo");
            if (r.body.find("Wait please") == std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::string jar = cookiesOf(r);
        c.post(app, "panLinkmain_main=form.form", jar);
        for (int i = 0; i < requests; ++i) {
            std::string mine = "user" + std::to_string(id) + "x" + std::to_string(i);
            HttpResponse page = c.post(app, "name=" + mine, jar);
            std::smatch m;
            std::regex value("name=\"name\" size=\"30\" value=\"([^\"]*)\"");
            if (page.status != 200 || !std::regex_search(page.body, m, value) || m[1].str() != mine) {
                if (failures++ == 0) firstError = "user " + std::to_string(id) + " request " + std::to_string(i) + ": status " +
                                                  std::to_string(page.status) + " " + page.body.substr(0, 300);
            }
        }
    } catch (const std::exception& e) {
        if (failures++ == 0) firstError = e.what();
    }
}

void round(int port, int users, int requests, std::atomic<int>& failures, std::string& firstError) {
    std::vector<std::thread> threads;
    for (int u = 0; u < users; ++u) threads.emplace_back(user, port, u, requests, std::ref(failures), std::ref(firstError));
    for (auto& t : threads) t.join();
}

}  // namespace

TEST(Load, SixtyFourSessionsKeepTheirOwnValues) {
    DemoServers demo("load");
    std::atomic<int> failures{0};
    std::string firstError;
    round(demo.port(), 64, 20, failures, firstError);  // warm-up: every session made
    long before = residentKb(demo.appServer());
    round(demo.port(), 64, 200, failures, firstError);
    long after = residentKb(demo.appServer());
    EXPECT_EQ(failures.load(), 0) << firstError;
    // The second round makes no new sessions of its own users' kind, so memory
    // must stay nearly where the first left it.
    EXPECT_LT(after - before, 64 * 1024) << "resident memory grew from " << before << " kB to " << after << " kB";
}
