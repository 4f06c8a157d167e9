/*
 * Plays one user, of the back office or the shop, whose session runs through the balancer.
 * openAndLogIn() comes first and records the pair and the session ID that later answers are held
 * against. A round is then a chain of inSession() requests: wrong content is reported and the
 * round mostly goes on, while a lost session ends it and keeps the answer that showed the loss.
 * moveOn() takes that answer up and logs in again.
 */
#include "tests/balancer_e2e/user.h"

#include <regex>
#include <thread>

#include "tests/orderform_e2e/order_form.h"
#include "tests/shop_e2e/shop_browser.h"

namespace {

std::string start(const std::string& body, size_t n = 300) { return body.substr(0, n); }

bool isLoginPage(const HttpResponse& r) { return r.status == 200 && has(r.body, "name=\"loginName\""); }

}  // namespace

HttpResponse firstPage(HttpClient& c, const std::string& appKey) {
    HttpResponse r;
    // 300 tries 100 ms apart take some 30 seconds plus the requests' own time. The last answer is
    // returned even if it is no finished page, so callers check it.
    for (int i = 0; i < 300; ++i) {
        r = c.get(app + "?AppKey=" + appKey);
        if (r.status == 200 && !has(r.body, "Wait please, loading data")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return r;
}

// "SID=1aF0; path=/" gives "1aF0"; text without an ID gives an empty string.
std::string sidIn(const std::string& text) {
    std::smatch m;
    return std::regex_search(text, m, std::regex("SID=([0-9A-Fa-f]+)")) ? m[1].str() : std::string();
}

std::string sidOf(const HttpResponse& r) { return sidIn(r.header("set-cookie")); }

// A pair's own 5xx counts too, as does an answer of any status without the field that the
// balancer's configuration adds.
bool isBalancerError(const HttpResponse& r) {
    // HAProxy's own pages: 502, 503 and 504 with its text, no pair named.
    return r.status >= 500 || has(r.body, "Service Unavailable") || has(r.body, "Bad Gateway") ||
           has(r.body, "Gateway Timeout") || r.header("x-quellon-pair").empty();
}

User::User(int balancerPort, int u, Failures& f) : client_(balancerPort, machine), u_(u), f_(f) {}

std::string User::who() const { return (shop() ? loginOf(u_) : "admin") + " (user " + std::to_string(u_) + ")"; }

void User::fail(const std::string& what) { f_.add(who() + " on " + pair_ + ": " + what); }

HttpResponse User::send(const std::string& body, bool get) {
    HttpResponse r = keepCookies(jar_, get ? client_.get(app + body, jar_)
                                           : client_.post(app, orderform::withFormTokens(shown_, body), jar_));
    // The next post is built from this page, so one user's requests must follow each other.
    shown_ = r.body;
    return r;
}

bool User::openAndLogIn() {
    HttpResponse first = firstPage(client_, shop() ? "Shop" : "Backoffice");
    jar_ = cookiesOf(first);
    if (isBalancerError(first) || !isLoginPage(first)) {
        fail("no login page: " + start(first.body));
        return false;
    }
    // inSession() compares with these two; logIn() renews the ID but never the pair.
    pair_ = first.header("x-quellon-pair");
    sid_ = sidOf(first);
    return logIn();
}

std::string User::marker() const { return shop() ? "Shopper No" + twoDigits(u_) : "Ada Admin"; }

bool User::logIn() {
    HttpResponse in = send("loginName=" + std::string(shop() ? loginOf(u_) : "admin") + "&password=Secret&bLogin=Log+in");
    if (has(in.body, marker()) && in.header("x-quellon-pair") == pair_) {
        // The login gives the session a new ID; the balancer keeps it on this pair (checked by every page after).
        const std::string renewed = sidOf(in);
        if (renewed.empty() || renewed == sid_) fail("the login kept the session's ID " + sid_);
        sid_ = renewed;
        return true;
    }
    fail("login refused: " + start(in.body));
    return false;
}

std::optional<HttpResponse> User::inSession(const std::string& body) {
    HttpResponse r = send(body);
    // Tested first, because an error page lacks the marker too: it is a failure, not a lost
    // session, and leaves lost_ alone.
    if (isBalancerError(r)) {
        fail("the balancer answered " + std::to_string(r.status) + ": " + start(r.body));
        return std::nullopt;
    }
    const std::string sid = sidOf(r);
    // One sign is enough: the user's name is gone, another pair answered, or the cookie brings a
    // different ID. An answer that sets no SID leaves the ID as it was.
    if (!has(r.body, marker()) || r.header("x-quellon-pair") != pair_ || (!sid.empty() && sid != sid_)) {
        lost_ = r;
        lostAt_ = Clock::now();
        return std::nullopt;
    }
    return r;
}

bool User::round() {
    // Counted before the work, so a round cut short still uses up its number.
    ++rounds_;
    return shop() ? shopRound() : backofficeRound();
}

bool User::shopRound() {
    auto catalogue = inSession("bToCatalog=Catalogue");
    if (!catalogue) return false;
    if (rowsOf(catalogue->body).empty()) fail("an empty catalogue");
    auto found = inSession("searchText=wheel&bSearch=Search");
    if (!found) return false;
    if (rowsOf(found->body) != std::vector<std::string>{"1003"}) fail("search: " + start(found->body, 2000));

    // User 5 orders 6 pieces in round 1 and 7 in round 2.
    const int quantity = u_ + rounds_;
    auto added = inSession("addItem=1000&addQty=" + std::to_string(quantity) + "&bAdd=Add");
    if (!added) return false;
    if (!has(added->body, "The item is in the basket.")) fail("not added: " + start(added->body, 2000));
    auto basket = inSession("bToBasket=Basket");
    if (!basket) return false;
    const std::vector<std::string> row = rowOf(basket->body, "1000");
    // The size is tested before row[2] is read, and the quantity is compared as a number, not as
    // text.
    if (rowsOf(basket->body) != std::vector<std::string>{"1000"} || row.size() < 3 || std::stod(row[2]) != quantity)
        fail("basket: " + start(basket->body, 2000));
    auto ordered = inSession("shipType=1&shipDate=&bOrder=Order");
    if (!ordered) return false;
    const std::string number = orderNumberOf(ordered->body);
    if (number.empty()) fail("no order number: " + start(ordered->body, 2000));
    else orders.emplace_back(number, quantity);
    return true;
}

bool User::backofficeRound() {
    using orderform::message;
    auto customers = inSession("bSalesCustomers=Customers");
    if (!customers) return false;
    if (rowsOf(customers->body).empty()) fail("no customers: " + start(customers->body, 2000));
    auto found = inSession("custNo=C1*&custName=%40*cannon*&bCustSearch=Search");
    if (!found) return false;
    if (rowsOf(found->body) != std::vector<std::string>{"C10000"}) fail("search: " + start(found->body, 2000));

    if (!inSession("bToSoForm=x")) return false;
    auto begun = inSession("bSalesOrdersNew=New");
    if (!begun) return false;
    std::smatch m;
    const std::string said = message(begun->body);
    if (!std::regex_search(said, m, std::regex("New document (SO[0-9]+)\\."))) {
        fail("no new document: " + start(begun->body, 2000));
        // True because the session still holds; false is for a request that inSession() gave no
        // page for.
        return true;
    }
    const std::string number = m[1];
    // Noted before the steps below, so a session lost among them leaves the number here as begun
    // and not saved.
    unsaved.push_back(number);
    const int quantity = u_ + rounds_;
    // Each step is a request of its own, and the line is asked for before its fields are filled.
    for (const std::string& step : {std::string("soForm.h2=C10000"), std::string("bSalesOrdersNewLine=x"),
                                    std::string("soForm.l1.f5=2"), std::string("soForm.l1.f6=1000"),
                                    "soForm.l1.f15=" + std::to_string(quantity)}) {
        auto filled = inSession(step);
        if (!filled) return false;
        if (!message(filled->body).empty()) fail(step + ": " + message(filled->body));
    }
    auto saved = inSession("bSalesOrdersSave=Save");
    if (!saved) return false;
    if (message(saved->body) != "Saved.") return fail("not saved: " + message(saved->body)), true;
    unsaved.pop_back();
    orders.emplace_back(number, quantity);
    return true;
}

// Call it only after inSession() has filled lost_. Balancer errors were ruled out there, so the
// answer names a pair.
bool User::moveOn() {
    const HttpResponse& r = *lost_;
    const std::string from = pair_;
    if (!isLoginPage(r)) return fail("instead of its page: " + std::to_string(r.status) + " " + start(r.body)), false;
    if (r.header("x-quellon-pair") == from) fail("the login page came from the lost pair");
    const std::string sid = sidOf(r);
    if (sid.empty() || sid == sid_) fail("no new session");
    pair_ = r.header("x-quellon-pair");
    sid_ = sid;
    // r refers into lost_, so whatever is needed from it has to be copied before this.
    lost_.reset();
    return logIn();
}
