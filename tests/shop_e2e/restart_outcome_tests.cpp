// The application server killed (SIGKILL) and started again, twice, while shoppers order and two
// clerks save one order, over real HTTP. Each keeps on as a person does: a page that did not come is
// asked for again, an ended session is logged into again, a basket found again is ordered again. What
// each was told is checked against what the ERP holds: every order stored was told its shopper with
// its number, none was told not placed, none told placed is missing, no basket was ordered twice, and
// every "Saved." a clerk read is what the ERP holds until that clerk's next save.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "tests/e2e/crowd.h"
#include "tests/e2e/demo_servers.h"
#include "tests/orderform_e2e/order_form.h"
#include "tests/shop_e2e/shop_browser.h"

namespace restarts {

using Clock = std::chrono::steady_clock;
using Rows = OrderRows;

// The run's size: QUELLON_RESTARTS_SHOPPERS and QUELLON_RESTARTS_ROUNDS.
const int shoppers = crowdSize("QUELLON_RESTARTS_SHOPPERS", 50);
const int rounds = crowdSize("QUELLON_RESTARTS_ROUNDS", 3);

// How many rounds the shoppers ended; the kills wait for it.
struct Progress {
    std::mutex mu;
    std::condition_variable cv;
    int ended = 0, pressed = 0;
    bool over = false;
    void step() {
        std::lock_guard lock(mu);
        ++ended;
        cv.notify_all();
    }
    void press() {
        std::lock_guard lock(mu);
        ++pressed;
        cv.notify_all();
    }
    // Waits for the next press of Order; false once the shoppers are done.
    bool nextPress() {
        std::unique_lock lock(mu);
        const int seen = pressed;
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return pressed > seen || over; });
        return pressed > seen;
    }
    void finish() {
        std::lock_guard lock(mu);
        over = true;
        cv.notify_all();
    }
    bool reach(int n) {
        std::unique_lock lock(mu);
        cv.wait_for(lock, std::chrono::seconds(180), [&] { return ended >= n || over; });
        return ended >= n;
    }
};

// What a page says in words, without its markup, for a failure's message.
std::string words(const std::string& page) {
    std::string out;
    bool inTag = false;
    for (char c : page.substr(std::min(page.size(), page.find("<body")))) {
        if (c == '<') inTag = true;
        else if (c == '>') inTag = false, out += ' ';
        else if (!inTag && !(c == ' ' && !out.empty() && out.back() == ' ') && c != '\n') out += c;
    }
    return out.substr(0, 1500);
}

// A page of the application itself, not the web host's while the application server is away.
bool shopPage(const std::string& page) { return has(page, "bToCatalog") || has(page, "name=\"loginName\""); }

std::string text(const Rows& rows) {
    std::string out;
    for (const auto& [item, n] : rows) out += " " + item + "x" + std::to_string(n);
    return out;
}

// One press of Order, or a later page that told what became of it.
struct Told {
    enum Kind { Placed, NotPlaced, Unknown } kind = Unknown;
    std::string number, said;
};

class Shopper {
public:
    Shopper(int port, int u) : browser_(port), u_(u) {}
    std::string who() const { return loginOf(u_); }

    // Each round: its basket as the page showed it when Order was last pressed, and what was told.
    struct Round {
        Rows shown;
        std::vector<Told> told;
        int lost = 0;  // presses of Order whose answer did not come
    };
    std::vector<Round> done;

    void run(Progress& p, Failures& f) {
        browser_.open();
        if (!logIn()) return f.add(who() + ": no login");
        for (int r = 0; r < rounds; ++r) {
            Round round;
            if (!orderRound(r, round, p, f)) {
                std::string told;
                for (const Told& t : round.told) told += " [" + std::to_string(t.kind) + " " + t.number + ": " + words(t.said) + "]";
                f.add(who() + ": round " + std::to_string(r) + " did not end:" + told + " now: " + words(browser_.page));
            }
            done.push_back(std::move(round));
            p.step();
        }
    }

private:
    // Logs in again until the shop says who he is. An earlier order that the login names goes to
    // the round under way.
    bool logIn(Round* round = nullptr) {
        for (auto end = Clock::now() + std::chrono::seconds(60); Clock::now() < end;) {
            if (!shopPage(browser_.page) || !has(browser_.page, "name=\"loginName\"")) browser_.open();
            browser_.login(loginOf(u_), "Secret");
            if (has(browser_.page, "Shopper No" + twoDigits(u_))) {
                if (round) note(*round);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }
    // What the page says of an order, when it says something.
    void note(Round& round) {
        Told t;
        t.number = orderNumberOf(browser_.page);
        if (!t.number.empty()) t.kind = Told::Placed;
        else if (has(browser_.page, "The order could not be placed.") || has(browser_.page, "so your order was not placed") ||
                 has(browser_.page, "so the order was not placed."))
            t.kind = Told::NotPlaced;
        else if (has(browser_.page, "may have been placed") || has(browser_.page, "cannot learn now whether your order"))
            t.kind = Told::Unknown;
        else return;
        t.said = browser_.page;
        round.told.push_back(t);
    }
    // The answer to a post once the application serves again: a reload while the web host answers
    // for it, then a login when the session ended. False when it never came.
    bool answered(Round& round) {
        for (auto end = Clock::now() + std::chrono::seconds(60); Clock::now() < end;) {
            if (shopPage(browser_.page)) {
                note(round);
                if (has(browser_.page, "Shopper No" + twoDigits(u_))) return true;
                return logIn(&round);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            browser_.repost();
        }
        return false;
    }
    bool settled(const Round& round) const {
        return !round.told.empty() && round.told.back().kind != Told::Unknown;
    }
    // Fills the basket with the round's items and orders it, again while the answer is not known.
    bool orderRound(int r, Round& round, Progress& progress, Failures& f) {
        const std::vector<std::pair<std::string, int>> plan = {{"1000", r + 1}, {r % 2 ? "1003" : "1001", 1}};
        size_t added = 0;
        bool interrupted = false;  // since the items were added
        for (auto end = Clock::now() + std::chrono::seconds(150); Clock::now() < end;) {
            if (added < plan.size()) {
                if (!has(browser_.page, "name=\"addItem\"")) browser_.post("bToCatalog=Catalogue");
                const auto& [item, n] = plan[added];
                browser_.post("addItem=" + item + "&addQty=" + std::to_string(n) + "&bAdd=Add");
                if (has(browser_.page, "The item is in the basket.")) ++added;
                else if (!answered(round)) return false;
                interrupted = false;
                continue;
            }
            browser_.post("bToBasket=Basket");
            if (!has(browser_.page, "Shopper No" + twoDigits(u_))) {
                interrupted = true;
                if (!answered(round)) return false;
                if (settled(round)) return true;
                continue;
            }
            const Rows rows = basketRows(browser_.page);
            if (rows.empty()) {
                // An empty basket once Order was pressed: the order was placed, which a page said.
                if (!round.told.empty()) return settled(round);
                if (!interrupted) f.add(who() + ": the items added in round " + std::to_string(r) + " are not in the basket");
                added = 0;
                continue;
            }
            round.shown = rows;
            progress.press();
            browser_.post("shipType=1&shipDate=&bOrder=Order");
            const size_t before = round.told.size();
            if (!has(browser_.page, "Shopper No" + twoDigits(u_))) {
                interrupted = true;
                round.lost += !shopPage(browser_.page);
                if (!answered(round)) return false;
            } else {
                note(round);
            }
            if (settled(round)) return true;
            if (round.told.size() == before) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

    ShopBrowser browser_;
    int u_;
};

// A clerk of the back office: saves one field of SO1001 again and again, the other clerk another
// field of the same order, each reading what the ERP holds before each save.
class Clerk {
public:
    Clerk(const DemoServers& demo, bool lines) : demo_(demo), lines_(lines), tab_(std::make_unique<orderform::Session>(demo.port())) {}
    struct Counts {
        int saved = 0, refused = 0, notSaved = 0, unknown = 0, interrupted = 0;
    };
    Counts counts;

    void run(std::atomic<bool>& going, Failures& f) {
        for (int k = 1; going && k <= 500; ++k) {
            if (!ready()) return f.add(who() + ": the order form did not open: " + tab_->page.substr(0, 300));
            if (!lastSaved_.empty() && stored() != lastSaved_)
                f.add(who() + ": told \"Saved.\" of " + lastSaved_ + ", the ERP holds " + stored());
            const std::string value = std::string(lines_ ? "LINE-" : "REF-") + std::to_string(k);
            tab_->post(std::string(box()) + "=" + value + "&bSalesOrdersSave=Save");
            if (!has(tab_->page, "soFormNo")) {
                ++counts.interrupted;
                for (auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end && !has(tab_->page, "name=\"bLogin\"") && !has(tab_->page, "soFormNo");) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    tab_->repost();
                }
            }
            judge(value, f);
        }
    }
    std::string who() const { return lines_ ? "the clerk of the line" : "the clerk of the header"; }
    // What the ERP holds of the clerk's field.
    std::string stored() const {
        if (!lines_) {
            for (const auto& row : rowsOfDump(orderform::dump(demo_, 36, "3 11")))
                if (row.at(0) == "SO1001") return row.at(1);
        } else {
            for (const auto& row : rowsOfDump(orderform::dump(demo_, 37, "3 4 11")))
                if (row.at(0) == "SO1001" && row.at(1) == "10000") return row.at(2);
        }
        return "<none>";
    }
    const std::string& lastSaved() const { return lastSaved_; }

private:
    const char* box() const { return lines_ ? "soForm.l1.f11" : "soForm.h11"; }
    // Logged in, with SO1001 open on the form.
    bool ready() {
        for (auto end = Clock::now() + std::chrono::seconds(60); Clock::now() < end;) {
            if (orderform::edit(tab_->page, box()) != "<none>" && has(tab_->page, "<span class=\"key\">SO1001</span>")) return true;
            if (!has(tab_->page, "Ada Admin")) {
                tab_ = std::make_unique<orderform::Session>(demo_.port());
                tab_->login("admin", "Secret");
            }
            if (has(tab_->page, "Ada Admin")) tab_->openSalesOrder("SO1001");
            else std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return false;
    }
    // What the page says of the save, wherever it says it: the form's line, a notice above the page,
    // or the login page of a session that ended.
    void judge(const std::string& value, Failures& f) {
        const std::string& page = tab_->page;
        const std::string said = orderform::message(page);
        const std::string now = stored();
        if (has(page, "changed on another page or by another user")) {
            ++counts.refused;
            if (now == value) f.add(who() + ": told changed elsewhere, the ERP holds " + value);
        } else if (has(page, "may have been saved")) {
            ++counts.unknown;
            lastSaved_.clear();
        } else if (said == "Saved." || said == "SO1001 was saved.") {
            ++counts.saved;
            lastSaved_ = value;
            if (now != value) f.add(who() + ": told saved " + value + ", the ERP holds " + now);
        } else {
            // Whatever else it says, nothing was saved: it must be right.
            ++counts.notSaved;
            if (now == value)
                f.add(who() + ": told \"" + said + " " + orderform::notTaken(page) + "\", the ERP holds " + value);
        }
    }

    const DemoServers& demo_;
    bool lines_;
    std::unique_ptr<orderform::Session> tab_;
    std::string lastSaved_;
};

TEST(UncertainOutcomes, ARestartedApplicationServerTellsNobodyAnUntruth) {
    DemoServers demo("restarts", false, 0, [](const std::filesystem::path& run) {
        ::setenv("QUELLON_ERP_DIR", (run / "erp").c_str(), 1);
        addShoppers(run, shoppers);
        addStock(run, {{"1000", 5000}, {"1001", 5000}, {"1003", 5000}});
        setIniValue(run / "shop.ini", "NF20Gateway", "Timeout", "10000");
    });
    const auto started = Clock::now();
    Progress progress;
    Failures f;
    std::atomic<bool> going{true};
    std::vector<std::string> kills;
    const int total = shoppers * rounds;
    std::thread killer([&] {
        for (int after : {total / 5, total * 3 / 5}) {
            // While an order is on its way: some are stored, some not, and their answers are lost.
            if (!progress.reach(after) || !progress.nextPress()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            demo.killAppServer();
            // As the run's supervisor does: a quarter of a second, then the server again.
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            demo.startAppServer();
            kills.push_back("after " + std::to_string(after) + " rounds");
        }
    });
    std::vector<std::unique_ptr<Clerk>> clerks;
    clerks.push_back(std::make_unique<Clerk>(demo, false));
    clerks.push_back(std::make_unique<Clerk>(demo, true));
    std::vector<std::thread> office;
    for (auto& c : clerks) office.emplace_back([&, clerk = c.get()] { clerk->run(going, f); });
    std::vector<std::unique_ptr<Shopper>> all;
    for (int u = 0; u < shoppers; ++u) all.push_back(std::make_unique<Shopper>(demo.port(), u));
    everyoneAtOnce(all, f, [&](Shopper& s) { s.run(progress, f); });
    going = false;
    progress.finish();
    killer.join();
    for (std::thread& t : office) t.join();
    for (const auto& c : clerks)
        EXPECT_TRUE(c->lastSaved().empty() || c->stored() == c->lastSaved())
            << c->who() << " was told that " << c->lastSaved() << " was saved last; the ERP holds " << c->stored();
    for (const std::string& failure : f.seen) ADD_FAILURE() << failure;
    EXPECT_EQ(kills.size(), 2u);

    // What the ERP holds: each order of the shoppers' customers with its rows.
    const std::string db = (demo.runDir() / "erp" / "demo.db").string();
    std::map<std::string, std::string> customerOfOrder;
    std::map<std::string, std::vector<std::string>> ordersOf;
    for (const auto& row : rowsOfDump(dumpTable(db, 36, "3 2"))) {
        customerOfOrder[row.at(0)] = row.at(1);
        ordersOf[row.at(1)].push_back(row.at(0));
    }
    std::map<std::string, Rows> lines;
    for (const auto& row : rowsOfDump(dumpTable(db, 37, "3 6 15")))
        if (customerOfOrder.count(row.at(0))) lines[row.at(0)].emplace_back(row.at(1), static_cast<int>(std::stod(row.at(2))));

    int placed = 0, notPlaced = 0, unknown = 0, lost = 0;
    for (int u = 0; u < shoppers; ++u) {
        const Shopper& s = *all[static_cast<size_t>(u)];
        std::set<std::string> toldPlaced;
        for (const Shopper::Round& round : s.done) {
            std::set<std::string> numbers;
            lost += round.lost;
            for (const Told& t : round.told) {
                if (t.kind != Told::Placed) continue;
                numbers.insert(t.number);
                toldPlaced.insert(t.number);
                if (customerOfOrder[t.number] != customerOf(u))
                    ADD_FAILURE() << s.who() << " was told " << t.number << " was placed; the ERP holds it for '"
                                  << customerOfOrder[t.number] << "'";
                Rows got = lines[t.number];
                std::sort(got.begin(), got.end());
                if (got != round.shown)
                    ADD_FAILURE() << s.who() << " was told " << t.number << " was placed from a page that showed"
                                  << text(round.shown) << "; the ERP holds" << text(got);
            }
            EXPECT_LE(numbers.size(), 1u) << s.who() << ": one basket was told as several orders";
            const Told::Kind last = round.told.empty() ? Told::Unknown : round.told.back().kind;
            placed += last == Told::Placed;
            notPlaced += last == Told::NotPlaced;
            unknown += last == Told::Unknown;
        }
        // Every order of his customer was told him as placed: none was told not done, none is a
        // basket ordered a second time.
        for (const std::string& n : ordersOf[customerOf(u)])
            if (!toldPlaced.count(n)) {
                Rows got = lines[n];
                std::sort(got.begin(), got.end());
                ADD_FAILURE() << s.who() << ": the ERP holds " << n << " (" << text(got) << ") that he was never told of";
            }
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
    std::cout << "rounds: " << placed << " placed, " << notPlaced << " not placed, " << unknown << " unknown, " << lost
              << " answers to Order lost; ";
    for (const auto& c : clerks)
        std::cout << c->who() << ": " << c->counts.saved << " saved, " << c->counts.refused << " refused as changed, "
                  << c->counts.notSaved << " not saved, " << c->counts.unknown << " unknown, " << c->counts.interrupted
                  << " interrupted; ";
    std::cout << seconds << " s\n";
    EXPECT_GT(placed, 0);
    EXPECT_GT(clerks[0]->counts.saved + clerks[1]->counts.saved, 0);
}

}  // namespace restarts

