/*
 * Drives one shopper's session over HTTP, reads facts out of the returned HTML, and prepares and
 * inspects the ERP database behind the shop. A session starts with open, which fills the cookies
 * and the page; each post then takes its tokens from that page and replaces it with the answer.
 * The ERP side goes through the command-line store tool: test data is written as tab-separated
 * files and loaded, and tables come back as dumped text that is cut into rows and grouped by
 * order.
 */
#include "tests/shop_e2e/shop_browser.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

HttpResponse ShopBrowser::open() {
    HttpResponse r;
    // Up to 300 tries with 100 ms between them, so at least 30 seconds of patience. When they run
    // out nothing is thrown: the last answer is kept and returned, and the caller has to check it.
    for (int i = 0; i < 300; ++i) {
        r = client.get(app + "?AppKey=Shop");
        if (r.status == 200 && r.body.find("Wait please, loading data") == std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Replaces the jar instead of merging into it, so opening again drops the earlier session's
    // cookies.
    jar = cookiesOf(r);
    page = r.body;
    return r;
}

HttpResponse ShopBrowser::post(const std::string& body) {
    // The body is stored with its tokens already in it. repost therefore sends the old page's
    // tokens, although page has moved on to the answer by then.
    sent = withFormTokens(page, body);
    return repost();
}

HttpResponse ShopBrowser::repost() {
    HttpResponse r = client.post(app, sent, jar);
    keepCookies(jar, r);
    page = r.body;
    return r;
}

// Both values go into the body as they are, so characters such as & or % must arrive already
// form-encoded.
HttpResponse ShopBrowser::login(const std::string& name, const std::string& password) {
    return post("loginName=" + name + "&password=" + password + "&bLogin=Log+in");
}

std::vector<std::string> rowOf(const std::string& page, const std::string& key) {
    // The plain cells: a row may end in cells of buttons.
    static const std::regex row("<tr class=data>((?:\\s*<td>[^<]*</td>)*)");
    static const std::regex cell("<td>([^<]*)</td>");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator(); ++it) {
        // A named copy, because the cell iterators point into this string while they run.
        const std::string cells = (*it)[1];
        std::vector<std::string> out;
        for (auto c = std::sregex_iterator(cells.begin(), cells.end(), cell); c != std::sregex_iterator(); ++c)
            out.push_back((*c)[1]);
        if (!out.empty() && out[0] == key) return out;
    }
    return {};
}

OrderRows basketRows(const std::string& page) {
    OrderRows rows;
    for (const std::string& item : rowsOf(page)) {
        const std::vector<std::string> row = rowOf(page, item);
        // The third cell is the quantity; a row with fewer than three plain cells is left out.
        if (row.size() >= 3) rows.emplace_back(item, std::atoi(row[2].c_str()));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::string orderNumberOf(const std::string& page) {
    // Tags may stand between the words and the number: "your order has the number <b>WO1001</b>"
    // gives WO1001, as the match ends at the next "<".
    static const std::regex number("your order has the number\\s*(?:<[^>]*>\\s*)*([A-Z0-9()-]+)");
    std::smatch m;
    return std::regex_search(page, m, number) ? m[1].str() : std::string();
}

std::string piecesIn(const std::string& page) {
    static const std::regex count("<span class=\"count\">([0-9]*)</span>");
    std::smatch m;
    return std::regex_search(page, m, count) ? m[1].str() : "none";
}


// The directory iterator promises no order, so a caller can look for text in the result but not
// rely on which file comes first.
std::string logsOf(const std::filesystem::path& run) {
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(run)) {
        std::string extension = e.path().extension().string();
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool inLogs = e.path().parent_path().filename() == "Logs";
        if (!e.is_regular_file() || (extension != ".log" && !inLogs)) continue;
        std::ifstream log(e.path());
        all.append(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    }
    return all;
}

// Only standard output is captured; a caller who wants the errors too adds 2>&1 to the command.
// The status is in wait format, so on Linux an exit code of 1 arrives as 256, and -1 also stands
// for a pipe that could not be opened.
std::pair<int, std::string> commandOutput(const std::string& cmd) {
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    while (p && fgets(buf.data(), buf.size(), p)) out += buf.data();
    return {p ? pclose(p) : -1, out};
}

// fields stays unquoted so that the shell splits "3 6 15" into three arguments.
std::string dumpTable(const std::string& db, int table, const std::string& fields) {
    return commandOutput(std::string(SHOP_ERP_TOOL) + " dump '" + db + "' 'Demo Company' " + std::to_string(table) + " " + fields)
        .second;
}

std::map<std::string, OrderRows> linesOfOrders(const std::filesystem::path& run) {
    std::map<std::string, OrderRows> lines;
    for (const auto& row : rowsOfDump(dumpTable((run / "erp" / "demo.db").string(), 37, "3 6 15")))
        lines[row.at(0)].emplace_back(row.at(1), static_cast<int>(std::stod(row.at(2))));
    return lines;
}

// Compares order numbers only, so lines added to an order already in before go unnoticed.
std::map<std::string, OrderRows> ordersSince(const std::filesystem::path& run, const std::map<std::string, OrderRows>& before) {
    std::map<std::string, OrderRows> placed;
    for (auto& [number, rows] : linesOfOrders(run))
        if (!before.count(number)) placed[number] = rows;
    return placed;
}

std::vector<std::vector<std::string>> rowsOfDump(const std::string& dump) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(dump);
    bool fieldLine = true;
    for (std::string line; std::getline(in, line);) {
        // The order of the tests matters: exchange runs only for a line that is neither empty nor
        // a comment, so the flag is spent on the field line and not on a comment above it.
        if (line.empty() || line[0] == '#' || std::exchange(fieldLine, false)) continue;
        std::vector<std::string> cells;
        std::istringstream cellsIn(line);
        for (std::string cell; std::getline(cellsIn, cell, '\t');) cells.push_back(cell);
        // getline yields no cell after a final tab, so "WO1001\tC20000\t" gives two; the resize
        // restores the empty third. Callers index cells 0 to 2 relying on this.
        cells.resize(3);
        rows.push_back(std::move(cells));
    }
    return rows;
}

// Pads only below ten: 7 becomes "07", while 100 stays "100".
std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }
std::string loginOf(int u) { return "shopper" + twoDigits(u); }
std::string customerOf(int u) { return "LT" + twoDigits(u); }

void addStock(const std::filesystem::path& run, const std::vector<std::pair<std::string, int>>& pieces) {
    const std::filesystem::path entries = run / "32-stock.tsv";
    std::ofstream out(entries);
    // The field numbers head the columns, so each row below must hold its eleven values in this
    // order.
    out << "1\t2\t3\t4\t6\t8\t12\t13\t29\t30\t47\n";
    int entry = 900000;
    for (const auto& [item, n] : pieces)
        out << ++entry << "\t" << item << "\t2024-01-05\t0\tSTOCK\tBLUE\t" << n << "\t" << n << "\tYes\tYes\tNo\n";
    // Flushes the rows to disk before the tool, a separate process, reads the file.
    out.close();
    const std::string cmd = std::string(SHOP_ERP_TOOL) + " load '" + (run / "erp" / "demo.db").string() +
                            "' 'Demo Company' '" + entries.string() + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

void addShopUsers(const std::filesystem::path& run, const std::string& tag, const std::vector<ShopUser>& users) {
    std::ifstream demo(std::string(QUELLON_SOURCE_DIR) + "/demo/erp/data/18-customer.tsv");
    std::string line, header, model;
    while (std::getline(demo, line)) {
        if (line.empty() || line[0] == '#') continue;
        // The first line that is neither empty nor a comment is the header. The tab in the prefix
        // keeps a longer number such as C100001 from matching.
        if (header.empty()) header = line;
        else if (line.rfind("C10000\t", 0) == 0) model = line;
    }
    // Also reached when the demo file cannot be opened, since no line is read then.
    if (model.empty()) throw std::runtime_error("the demo company has no customer C10000");
    // Starts at the second tab and keeps it: "C10000\tName\tX" leaves "\tX", which is why no tab
    // is written between customerName and rest.
    const std::string rest = model.substr(model.find('\t', model.find('\t') + 1));  // after No. and Name
    // Two calls on the same run need different tags, or the second overwrites the files of the
    // first.
    const std::filesystem::path customers = run / ("18-" + tag + ".tsv"), webUsers = run / ("50005-" + tag + ".tsv");
    std::ofstream c(customers), w(webUsers);
    c << header << "\n";
    w << "1\t2\t3\t5\t6\t8\t9\n";
    for (const ShopUser& u : users) {
        c << u.customer << "\t" << u.customerName << rest << "\n";
        w << u.login << "\tSecret\t" << u.customer << "\tBLUE\t1\t" << u.firstName << "\t" << u.lastName << "\n";
    }
    // Both files must be complete on disk before the load command opens them.
    c.close();
    w.close();
    const std::string cmd = std::string(SHOP_ERP_TOOL) + " load '" + (run / "erp" / "demo.db").string() +
                            "' 'Demo Company' '" + customers.string() + "' '" + webUsers.string() + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

// Shoppers count from zero: a count of 2 gives shopper00 with LT00 and shopper01 with LT01.
void addShoppers(const std::filesystem::path& run, int count) {
    std::vector<ShopUser> users;
    for (int u = 0; u < count; ++u)
        users.push_back({loginOf(u), customerOf(u), "Load Test " + std::to_string(u), "Shopper", "No" + twoDigits(u)});
    addShopUsers(run, "shoppers", users);
}
