// The back-office set-up end to end: on a fresh copy of the demo ERP server
// (no web tables) the replay runs the connection, settings and back-office
// plug-ins; at the import panel the test imports the written file with
// erpstore, as an operator would with the ERP's object designer; the wizard
// then writes the web tables' records, the role and the setup codes, and the
// application's initialization file. A second run gives the same records.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "outside/wizardhost/tests/live_wizard.h"
#include "tests/e2e/demo_servers.h"
#include "tests/e2e/http_client.h"
#include "tests/e2e/page_rows.h"

namespace quellon::wizardhost {
namespace {

namespace fs = std::filesystem;

class BackofficeSetupE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = prepareFreshWizard("wizard-backoffice", {ERP_TOOL, FRESH_MANIFEST, REGTOOL, DELIVERABLES, SOURCE_DIR,
                                                       "Wizard.ini", "backoffice"});
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::string dump(int32_t table, const std::string& fields = "") {
        return run(std::string(ERP_TOOL) + " dump " + (dir / "demo.db").string() + " \"Demo Company\" " +
                   std::to_string(table) + " " + fields)
            .output;
    }
    // One wizard run through the three plug-ins; the file is imported at the import panel.
    static std::string setUp(const fs::path& out) {
        LiveWizard w(WIZARD, dir / "Wizard.ini", out);
        w.send("set vServerName demo\nnext\nnext\nset vAdminName quellon\nleave vAdminName\n"
               "set vAdminPassword demo\nnext\nnext\nnext\nset vLocFile " +
               (dir / "en.stx").string() + "\nnext\nnext\n");
        EXPECT_TRUE(w.waitFor("panel QPluginNFTellmar.NFSetup 0")) << w.output;
        w.send("show vCreateObjectFile\nnext\nnext\nnext\nnext\n");
        EXPECT_TRUE(w.waitFor("panel QPluginNFTellmar.NFSetup 4")) << w.output;
        Ran imported = run(std::string(ERP_TOOL) + " import " + (dir / "demo.db").string() + " " +
                           (dir / "Objects.txt").string());
        EXPECT_EQ(imported.status, 0) << imported.output;
        w.send("next\nshow vQLSetupF10\nshow vQLSetupF19\nnext\nnext\nnext\nnext\nnext\n");
        EXPECT_EQ(w.finish(), 0) << w.output;
        return w.output;
    }
    static inline fs::path dir;
};

TEST_F(BackofficeSetupE2E, TheWizardPreparesAFreshCompanyAndASecondRunGivesTheSameRecords) {
    const fs::path out = dir / "backoffice.ini";
    const std::string output = setUp(out);
    for (const char* line :
         {"control vCreateObjectFile = 1\n", "panel QPluginNFTellmar.NFSetup 5\n", "control vQLSetupF10 = CUST - Customers\n",
          "control vQLSetupF19 = DEFAULT - Default cash batch\n", "panel QPluginNFTellmar.NFSetup 8\n",
          "summary Webusers=50000\n", "work Filling in Quellon Components table = 0\n",
          "work Adding a record for an anonymous user to Quellon Users table = 0\n",
          "work Creating QUELLON user group = 0\n", "work Setting permissions for QUELLON user group = 0\n",
          "work Recording number series settings to Quellon Setup table = 0\n"})
        EXPECT_NE(output.find(line), std::string::npos) << line << output;
    EXPECT_NE(output.find("written " + out.string() + "\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("message "), std::string::npos) << output;

    const std::string components = dump(50002), permissions = dump(50001), roles = dump(2000000004),
                      rights = dump(2000000005), setup = dump(50003), users = dump(50000);
    EXPECT_EQ(dumpedRows(components), 138u);
    EXPECT_EQ(dumpedRows(permissions, "anonymous\t"), 106u);
    EXPECT_EQ(dumpedRows(users, "anonymous\t"), 1u);
    EXPECT_EQ(dumpedRows(roles, "QUELLON\t"), 1u);
    EXPECT_EQ(dumpedRows(rights, "QUELLON\t"), 116u);
    EXPECT_NE(setup.find("\tCUST\tS-QUO\tS-ORD\t"), std::string::npos) << setup;
    EXPECT_NE(setup.find("\tTRANSFER\tDEFAULT\tRES"), std::string::npos) << setup;

    // The file: the back-office lines after the connection and settings parts' keys.
    std::ifstream in(out, std::ios::binary);
    const std::string ini((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(ini.starts_with("Webusers=50000\r\n")) << ini.substr(0, 200);
    EXPECT_NE(ini.find("\r\nTable36ToProcessField=50000\r\n"), std::string::npos);
    EXPECT_NE(ini.find("\r\n[ISCNav]\r\nServer=demo\r\n"), std::string::npos);
    EXPECT_NE(ini.find("\r\nQLAppPath=" + dir.string() + "\r\n"), std::string::npos);
    EXPECT_TRUE(ini.ends_with("\r\nKeyC:1=1\r\n") || ini.find("\r\nKeyC:1=1\r\n") != std::string::npos);

    // A second run: the tables are there, the file is written and imported again.
    setUp(dir / "again.ini");
    EXPECT_EQ(dump(50002), components);
    EXPECT_EQ(dump(50001), permissions);
    EXPECT_EQ(dump(2000000004), roles);
    EXPECT_EQ(dump(2000000005), rights);
    EXPECT_EQ(dump(50003), setup);
    EXPECT_EQ(dump(50000), users);

    // Served from the file beside the demo, with the demo's web users loaded as
    // ./quellon wizard loads them: jdoe's permissions deny the resources' ledger entries.
    must(SOURCE_DIR "/outside/wizardhost/load-web-users.sh " + fs::path(ERP_TOOL).parent_path().parent_path().string() +
         " " + dir.string());
    ::unsetenv("QUELLON_REGISTRY");
    ::unsetenv("QUELLON_RUNTIME_DIR");
    DemoServers demo("wizard-backoffice", false, 0, [&](const fs::path& runDir) {
        ::setenv("QUELLON_ERP_DIR", (runDir / "erp").c_str(), 1);
        must(SOURCE_DIR "/outside/wizardhost/add-to-run.sh " + runDir.string() + " " + dir.string() + " " + out.string());
    });
    HttpClient client(demo.port());
    const std::string app = "/quellon/qlscall.dll";
    EXPECT_EQ(client.get("/wizard").header("location"), app + "?AppKey=Wizard");
    HttpResponse first;
    for (int i = 0; i < 200; ++i) {
        first = client.get(app + "?AppKey=Wizard");
        if (first.status == 200 && first.body.find("Wait please, loading data") == std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(first.status, 200) << first.body;
    std::string jar = cookiesOf(first);
    // Each post carries the token of the page it is sent from, as a browser's does.
    std::string page = first.body;
    auto post = [&](const std::string& body) {
        return page = keepCookies(jar, client.post(app, withFormTokens(page, body), jar)).body;
    };
    const std::string items = post("loginName=jdoe&password=Secret&bLogin=Log+in");
    EXPECT_NE(items.find("John Doe"), std::string::npos) << items;
    // The stylesheet that the written file names is served.
    std::smatch css;
    ASSERT_TRUE(std::regex_search(items, css, std::regex("href=\"([^\"]+\\.css)\""))) << items;
    EXPECT_EQ(css[1].str(), "/quellon/tellmar/QLTellmar.css");
    EXPECT_EQ(client.get(css[1].str()).status, 200);
    // The items list's first cell is the row's link to its item.
    EXPECT_NE(items.find("<tr class=data><td class=\"link\"><button type=\"submit\" name=\"openItem\" value=\"1000\">1000</button>"),
              std::string::npos) << items;
    post("bToItem=Item");
    const std::string item = post("itemNo=1000&bItemShow=Show");
    EXPECT_TRUE(std::regex_search(item, std::regex("BLUE</th><td class=\"stock\">7")) ) << item;
    const std::string resources = post("bToResources=Resources");
    EXPECT_NE(resources.find("<tr class=data><td>R0010</td>"), std::string::npos) << resources;
    EXPECT_EQ(resources.find("name=\"bResourceLedgerEntries\""), std::string::npos) << "jdoe's rows deny the object";
}

}  // namespace
}  // namespace quellon::wizardhost
