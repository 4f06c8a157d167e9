#pragma once
// One user of the back office or the e-shop behind the balancer: a browser of
// its own on the users' machine (127.0.0.2), logged in, working in rounds of a
// page, a search and an order. It notes which pair answered each page and
// what went wrong; losing its session is an event the test asks about, not a
// failure of the round.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/crowd.h"
#include "tests/e2e/http_client.h"

class User {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr const char* machine = "127.0.0.2";

    // u even: the back office as admin; u odd: the e-shop as shopper u.
    User(int balancerPort, int u, Failures& f);

    int index() const { return u_; }
    bool shop() const { return u_ % 2 == 1; }
    std::string who() const;
    const std::string& pair() const { return pair_; }
    const std::string& sid() const { return sid_; }

    // The first page of a new session (after the application has loaded), then the login.
    bool openAndLogIn();
    // A page, a search and an order in the session; false when the session was
    // lost on the way (lost() holds the page that came instead).
    bool round();
    // After a lost session: the page that came must be the login page of a new
    // session on another pair; then the user logs in there.
    bool moveOn();

    const std::optional<HttpResponse>& lost() const { return lost_; }
    // When the lost session's login page came.
    Clock::time_point lostAt() const { return lostAt_; }
    // Numbers of the orders this user was told were placed or saved, with the quantity of item 1000.
    std::vector<std::pair<std::string, int>> orders;
    // Back-office documents begun ("New document …") and never saved.
    std::vector<std::string> unsaved;

private:
    HttpResponse send(const std::string& body, bool get = false);
    std::string marker() const;  // what every page of the logged-in user shows
    bool logIn();
    std::optional<HttpResponse> inSession(const std::string& body);
    bool shopRound();
    bool backofficeRound();
    void fail(const std::string& what);

    HttpClient client_;
    int u_;
    Failures& f_;
    std::string jar_, sid_, pair_;
    std::string shown_;  // the last page, whose form tokens the next post carries
    int rounds_ = 0;
    std::optional<HttpResponse> lost_;
    Clock::time_point lostAt_;
};

// The first page of an application once it has loaded (it loads in the background after a start).
HttpResponse firstPage(HttpClient& c, const std::string& appKey);
// The session ID that a response sets ("" when none); sidIn reads it from raw text.
std::string sidOf(const HttpResponse& r);
std::string sidIn(const std::string& text);
// What a balancer shows when it has no answer of a pair for the client.
bool isBalancerError(const HttpResponse& r);
