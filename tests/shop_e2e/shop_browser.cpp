#include "tests/shop_e2e/shop_browser.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <thread>

namespace {
const std::string app = "/quellon/qlscall.dll";
}

HttpResponse ShopBrowser::open() {
    HttpResponse r;
    for (int i = 0; i < 300; ++i) {
        r = client.get(app + "?AppKey=Shop");
        if (r.status == 200 && r.body.find("Wait please, loading data") == std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    jar = cookiesOf(r);
    return r;
}

HttpResponse ShopBrowser::post(const std::string& body) { return client.post(app, body, jar); }

HttpResponse ShopBrowser::login(const std::string& name, const std::string& password) {
    return post("loginName=" + name + "&password=" + password + "&bLogin=Log+in");
}

std::vector<std::string> rowsOf(const std::string& page) {
    static const std::regex row("<tr class=data><td>([^<]*)</td>");
    std::vector<std::string> keys;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator(); ++it)
        keys.push_back((*it)[1]);
    return keys;
}

std::vector<std::string> rowOf(const std::string& page, const std::string& key) {
    // The plain cells: a row may end in cells of buttons.
    static const std::regex row("<tr class=data>((?:\\s*<td>[^<]*</td>)*)");
    static const std::regex cell("<td>([^<]*)</td>");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator(); ++it) {
        const std::string cells = (*it)[1];
        std::vector<std::string> out;
        for (auto c = std::sregex_iterator(cells.begin(), cells.end(), cell); c != std::sregex_iterator(); ++c)
            out.push_back((*c)[1]);
        if (!out.empty() && out[0] == key) return out;
    }
    return {};
}

std::string orderNumberOf(const std::string& page) {
    static const std::regex number("your order has the number\\s*(?:<[^>]*>\\s*)*([A-Z0-9()-]+)");
    std::smatch m;
    return std::regex_search(page, m, number) ? m[1].str() : std::string();
}

bool has(const std::string& page, const std::string& part) { return page.find(part) != std::string::npos; }

std::string dumpTable(const std::string& db, int table, const std::string& fields) {
    const std::string cmd = std::string(SHOP_ERP_TOOL) + " dump '" + db + "' 'Demo Company' " + std::to_string(table) + " " + fields;
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 4096> buf{};
    while (p && fgets(buf.data(), buf.size(), p.get())) out += buf.data();
    return out;
}
