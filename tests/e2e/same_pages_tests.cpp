// Six pages of the demo run compared byte for byte with the pages kept in
// tests/e2e/pages: the component demo's form page, the back office's next page
// of items, a sales order's page and the e-shop's front page and catalogue
// (anonymous and logged in). The road's in-process shortcuts must not change a byte of what
// a user gets. QUELLON_RECORD_PAGES=1 writes the kept pages afresh from this
// build, for a change that means to change a page.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "tests/e2e/demo_servers.h"
#include "tests/e2e/http_client.h"
#include "tests/e2e/page_rows.h"

namespace fs = std::filesystem;

namespace {


class Visitor {
public:
    Visitor(int port, const std::string& key) : client_(port) {
        HttpResponse r;
        for (int i = 0; i < 300; ++i) {
            r = client_.get(app + "?AppKey=" + key);
            if (r.status == 200 && r.body.find("Wait please, loading data") == std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        jar_ = cookiesOf(r);
        first_ = last_ = r.body;
    }
    const std::string& first() const { return first_; }
    // A post carries the token of the page shown last, as a browser does.
    std::string post(const std::string& body) {
        const HttpResponse r = keepCookies(jar_, client_.post(app, withFormTokens(last_, body), jar_));
        EXPECT_EQ(r.status, 200) << body;
        return last_ = r.body;
    }

private:
    HttpClient client_;
    std::string jar_, first_, last_;
};

// Compares a page with the kept one, or keeps it when recording. A page's token is drawn
// afresh for every page: it is kept as "token".
void expectSamePage(const std::string& name, const std::string& drawn) {
    static const std::regex token("(<input type=\"hidden\" name=\"[A-Za-z]+\\.form\" value=\")[^\"]*\"");
    const std::string page = std::regex_replace(drawn, token, "$1token\"");
    const fs::path kept = fs::path(QUELLON_SOURCE_DIR) / "tests/e2e/pages" / (name + ".html");
    const char* record = std::getenv("QUELLON_RECORD_PAGES");
    if (record && std::string(record) == "1") {
        std::ofstream(kept, std::ios::binary | std::ios::trunc) << page;
        return;
    }
    std::ifstream in(kept, std::ios::binary);
    ASSERT_TRUE(in) << "no kept page " << kept;
    const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (page == expected) return;
    size_t at = 0;
    while (at < page.size() && at < expected.size() && page[at] == expected[at]) ++at;
    const size_t from = at < 80 ? 0 : at - 80;
    ADD_FAILURE() << name << " differs from its kept page at byte " << at << " (" << page.size() << " bytes, kept "
                  << expected.size() << ")\n got:  " << page.substr(from, 200) << "\n kept: "
                  << expected.substr(from, 200);
}

}  // namespace

TEST(SamePages, FormNextItemsOrderAndCatalogue) {
    DemoServers demo("same-pages", false, 0,
                     [](const fs::path& run) { ::setenv("QUELLON_ERP_DIR", (run / "erp").c_str(), 1); });

    Visitor form(demo.port(), "Demo");
    form.post("panLinkmain_main=form.form");
    expectSamePage("demo-form", form.post("name=Ann&note=hello&colour=blue"));

    Visitor office(demo.port(), "Backoffice");
    office.post("loginName=admin&password=Secret&bLogin=Log+in");
    expectSamePage("backoffice-next", office.post("NEXTitemsNav.nav.x=3&NEXTitemsNav.nav.y=3"));
    office.post("bSalesOrders=Sales+orders");
    office.post("bCustOrders=Order");
    expectSamePage("backoffice-order", office.post("soNo=SO1006&bSoShow=Show"));

    Visitor shop(demo.port(), "Shop");
    expectSamePage("shop-front", shop.first());
    expectSamePage("shop-catalogue", shop.post("bAllItems=Show+all+items"));
    expectSamePage("shop-catalogue-bob", shop.post("loginName=bob&password=Secret&bLogin=Log+in"));
}
