// The e-shop set-up end to end: on a fresh copy of the demo ERP server (no
// web-user table 50005) the replay runs the connection, settings and e-shop
// plug-ins with the object file's box ticked; at the import panel the test
// imports the written file with erpstore; the wizard reads the lists, writes
// the anonymous user of the chosen customer, the group QLPAVESCO with its
// rows and the initialization file. Served from that file with the demo
// e-shop's templates, the anonymous visitor sees that customer's prices and a
// shop user's order takes its number from the series chosen in the wizard.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "outside/wizardhost/tests/live_wizard.h"
#include "tests/e2e/demo_servers.h"
#include "tests/shop_e2e/shop_browser.h"

namespace quellon::wizardhost {
namespace {

namespace fs = std::filesystem;

class ShopSetupE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = prepareFreshWizard("wizard-shop", {ERP_TOOL, FRESH_MANIFEST, REGTOOL, DELIVERABLES, SOURCE_DIR,
                                                 "Shop.ini", "shop"});
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::string dump(const fs::path& db, int32_t table) {
        return run(std::string(ERP_TOOL) + " dump " + db.string() + " \"Demo Company\" " + std::to_string(table)).output;
    }
    static inline fs::path dir;
};

TEST_F(ShopSetupE2E, TheWizardSetsTheShopUpAndTheShopServesItsChoices) {
    const fs::path out = dir / "shop.ini";
    LiveWizard w(WIZARD, dir / "Shop.ini", out);
    w.send("set vServerName demo\nnext\nnext\nset vAdminName quellon\nleave vAdminName\n"
           "set vAdminPassword demo\nnext\nnext\nnext\nset vLocFile " +
           (dir / "en.stx").string() + "\nnext\nnext\n");
    ASSERT_TRUE(w.waitFor("panel QPluginNFPavesco.NFSetup 0")) << w.output;
    w.send("show vCreateObjectFile\nshow vWebusers\nnext\nnext\n");
    ASSERT_TRUE(w.waitFor("panel QPluginNFPavesco.NFSetup 2")) << w.output;
    const Ran imported =
        run(std::string(ERP_TOOL) + " import " + (dir / "demo.db").string() + " " + (dir / "Object.txt").string());
    ASSERT_EQ(imported.status, 0) << imported.output;
    w.send("next\nset vCustomer C10000\nleave vCustomer\nshow vCustomer\nnext\n"
           "set vLocationCode BLUE\nleave vLocationCode\nnext\nnext\nnext\n"
           "set vShpMethod POST\nleave vShpMethod\nset vShpAgent DHL\nleave vShpAgent\n"
           "set vShpPickup PICKUP\nleave vShpPickup\nnext\n"
           "set vOrdSeries S-ORD\nleave vOrdSeries\nshow vOrdSeries\nshow vInvSeries\nnext\nnext\n");
    ASSERT_EQ(w.finish(), 0) << w.output;
    for (const char* line :
         {"control vCreateObjectFile = 1\n", "control vWebusers = 50005\n", "panel QPluginNFPavesco.NFSetup 3\n",
          "control vCustomer = C10000 - Cannon Group\n", "panel QPluginNFPavesco.NFSetup 8\n",
          "control vOrdSeries = S-ORD - Sales orders\n", "control vInvSeries = SHOP-INV - Shop invoices\n",
          "summary Webusers=50005\n", "summary LocationFilter=BLUE\n",
          "work Adding a record for an anonymous user to Quellon Pavesco Users table = 0\n",
          "work Creating QLPAVESCO user group = 0\n", "work Setting permissions for QLPAVESCO user group = 0\n"})
        EXPECT_NE(w.output.find(line), std::string::npos) << line << w.output;
    EXPECT_NE(w.output.find("written " + out.string() + "\n"), std::string::npos) << w.output;
    EXPECT_EQ(w.output.find("message "), std::string::npos) << w.output;

    const fs::path db = dir / "demo.db";
    const std::string users = dump(db, 50005);
    EXPECT_EQ(dumpedRows(users, "anonymous\t\tC10000\tBLUE\t\t"), 1u) << users;
    EXPECT_EQ(dumpedRows(dump(db, 2000000004), "QLPAVESCO\tQuellon Pavesco Group"), 1u);
    EXPECT_EQ(dumpedRows(dump(db, 2000000005), "QLPAVESCO\t"), 31u);

    std::ifstream in(out, std::ios::binary);
    const std::string ini((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(ini.starts_with("Webusers=50005\r\nLocationCode=BLUE\r\nLocationFilter=BLUE\r\nDiscount=0\r\n"
                                "ShpMethod=POST\r\nShpAgent=DHL\r\nShpPickup=PICKUP\r\nOrdSeries=S-ORD\r\n"
                                "InvSeries=SHOP-INV\r\nShpSeries=SHOP-SHP\r\n"))
        << ini.substr(0, 400);
    EXPECT_NE(ini.find("\r\nAppKey=QLPavesco\r\n"), std::string::npos);
    EXPECT_NE(ini.find("\r\n[ISCNav]\r\nServer=demo\r\n"), std::string::npos);

    // A registered shop user of customer C10000 added to the ERP, as the shop's operator would.
    {
        std::ofstream bob(dir / "50005-bob.tsv");
        bob << "1\t2\t3\t5\t6\t7\t8\t9\t10\nbob\tSecret\tC10000\tBLUE\t1\t\tBob\tTeal\tbob@example.com\n";
    }
    must(std::string(ERP_TOOL) + " load " + db.string() + " \"Demo Company\" " + (dir / "50005-bob.tsv").string());

    ::unsetenv("QUELLON_REGISTRY");
    ::unsetenv("QUELLON_RUNTIME_DIR");
    DemoServers demo("wizard-shop", false, 0, [&](const fs::path& runDir) {
        ::setenv("QUELLON_ERP_DIR", (runDir / "erp").c_str(), 1);
        must(SOURCE_DIR "/outside/wizardhost/add-to-run.sh " + runDir.string() + " " + dir.string() + " " +
             out.string() + " WizardShop");
    });
    ShopBrowser visitor(demo.port());
    const std::string app = "/quellon/qlscall.dll";
    EXPECT_EQ(visitor.client.get("/wizardshop").header("location"), app + "?AppKey=WizardShop");
    HttpResponse first;
    for (int i = 0; i < 300; ++i) {
        first = visitor.client.get(app + "?AppKey=WizardShop");
        if (first.status == 200 && first.body.find("Wait please, loading data") == std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(first.status, 200) << first.body;
    visitor.jar = cookiesOf(first);
    // The stylesheet that the written file names is served.
    std::smatch css;
    ASSERT_TRUE(std::regex_search(first.body, css, std::regex("href=\"([^\"]+\\.css)\""))) << first.body;
    EXPECT_EQ(css[1].str(), "/quellon/pavesco/QLPavesco.css");
    EXPECT_EQ(visitor.client.get(css[1].str()).status, 200);

    // The anonymous visitor sees the prices of the customer chosen for it: item 1003 less
    // the 10% that C10000's discount group gives on spare parts.
    const HttpResponse wheel = visitor.post("searchText=wheel&bSearch=Search");
    const std::vector<std::string> row = rowOf(wheel.body, "1003");
    ASSERT_EQ(row.size(), 6u) << wheel.body;
    EXPECT_EQ(row[3], "44.91") << wheel.body;

    // Bob's order takes its number from the order series chosen on the series panel.
    EXPECT_TRUE(has(visitor.login("bob", "Secret").body, "Bob Teal"));
    EXPECT_TRUE(has(visitor.post("addItem=1000&addQty=1&bAdd=Add").body, "The item is in the basket."));
    visitor.post("bToBasket=Basket");
    const HttpResponse ordered = visitor.post("shipType=1&shipDate=&bOrder=Order");
    const std::string number = orderNumberOf(ordered.body);
    EXPECT_EQ(number, "SO1008") << ordered.body;
    const std::string headers = dumpTable((demo.runDir() / "erp" / "wizardshop.db").string(), 36, "1 3 2");
    EXPECT_TRUE(has(headers, "1\t" + number + "\tC10000")) << headers;
}

}  // namespace
}  // namespace quellon::wizardhost
