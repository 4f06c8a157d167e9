// The back-office set-up end to end: on a fresh copy of the demo ERP server
// (no web tables) the replay runs the connection, settings and back-office
// plug-ins; at the import panel the test imports the written file with
// erpstore, as an operator would with the ERP's object designer; the wizard
// then writes the web tables' records, the role and the setup codes, and the
// application's initialization file. A second run gives the same records.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/e2e/demo_servers.h"
#include "tests/e2e/http_client.h"

extern char** environ;

namespace quellon::wizardhost {
namespace {

namespace fs = std::filesystem;

struct Ran {
    int status;
    std::string output;
};

Ran run(const std::string& command) {
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The wizard with its replay read from a pipe, so that the test can act
// between two commands, as the operator does between two clicks.
class LiveWizard {
public:
    LiveWizard(const fs::path& settings, const fs::path& out) {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 2);
        for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<std::string> args{WIZARD, "--settings", settings.string(), "--out", out.string(), "--replay", "-"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, WIZARD, &actions, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn failed");
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in_ = ::fdopen(toChild[1], "w");
        out_ = ::fdopen(fromChild[0], "r");
    }
    ~LiveWizard() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            finish();
        }
    }
    void send(const std::string& commands) {
        fputs(commands.c_str(), in_);
        fflush(in_);
    }
    // Reads the wizard's lines until one equals `line`; false at the end of its output.
    bool waitFor(const std::string& line) {
        char buf[8192];
        while (fgets(buf, sizeof buf, out_)) {
            output += buf;
            std::string l = buf;
            if (!l.empty() && l.back() == '\n') l.pop_back();
            if (l == line) return true;
        }
        return false;
    }
    int finish() {
        if (in_) fclose(in_), in_ = nullptr;
        waitFor("\x01");
        if (out_) fclose(out_), out_ = nullptr;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string output;

private:
    pid_t pid_ = -1;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
};

class BackofficeSetupE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string tmpl = (fs::temp_directory_path() / "wizard-backoffice-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir = tmpl;
        ::setenv("QUELLON_ERP_DIR", dir.c_str(), 1);
        ::setenv("QUELLON_REGISTRY", (dir / "test.reg").c_str(), 1);
        ::setenv("QUELLON_RUNTIME_DIR", (dir / "run").c_str(), 1);
        ::unsetenv("QUELLON_CFRONT_LIBRARY");
        must(std::string(ERP_TOOL) + " build " + FRESH_MANIFEST + " " + (dir / "demo.db").string());
        must(std::string(REGTOOL) + " " + DELIVERABLES);
        fs::copy_file(SOURCE_DIR "/outside/wizardhost/demo/Wizard.ini", dir / "Wizard.ini");
        fs::copy_file(SOURCE_DIR "/outside/wizardhost/demo/en.stx", dir / "en.stx");
        // The application's folder (the settings plug-in's default: the wizard's) with the demo
        // back office's templates and texts.
        std::ofstream(dir / "Templates.txt") << "Folder=" SOURCE_DIR "/demo/backoffice/templates\n";
        fs::copy_file(SOURCE_DIR "/demo/backoffice/texts.txt", dir / "Texts.txt");
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static void must(const std::string& command) {
        Ran r = run(command);
        if (r.status != 0) throw std::runtime_error("failed: " + command + "\n" + r.output);
    }
    static std::string dump(int32_t table, const std::string& fields = "") {
        return run(std::string(ERP_TOOL) + " dump " + (dir / "demo.db").string() + " \"Demo Company\" " +
                   std::to_string(table) + " " + fields)
            .output;
    }
    static size_t rows(const std::string& dumped, const std::string& prefix = "") {
        std::istringstream in(dumped);
        size_t n = 0;
        bool header = true;
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("#")) continue;
            if (header) {
                header = false;
                continue;
            }
            n += line.starts_with(prefix);
        }
        return n;
    }
    // One wizard run through the three plug-ins; the file is imported at the import panel.
    static std::string setUp(const fs::path& out) {
        LiveWizard w(dir / "Wizard.ini", out);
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
    EXPECT_EQ(rows(components), 138u);
    EXPECT_EQ(rows(permissions, "anonymous\t"), 106u);
    EXPECT_EQ(rows(users, "anonymous\t"), 1u);
    EXPECT_EQ(rows(roles, "QUELLON\t"), 1u);
    EXPECT_EQ(rows(rights, "QUELLON\t"), 116u);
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

    // Served from the file beside the demo: a web user added to the ERP, with the demo's
    // permissions and locations of jdoe (no resource ledger entries), logs in.
    const std::string data = SOURCE_DIR "/demo/erp/data/";
    for (const auto& [table, file] : {std::pair{50000, "50000-quellon-users.tsv"}, {50001, "50001-quellon-permissions.tsv"},
                                      {50004, "50004-quellon-inventory-locations.tsv"}}) {
        std::ifstream in(data + file);
        std::ofstream outFile(dir / (std::to_string(table) + "-jdoe.tsv"));
        bool header = true;
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("#")) continue;
            if (header || line.starts_with("jdoe\t")) outFile << line << "\n";
            header = false;
        }
        outFile.close();
        must(std::string(ERP_TOOL) + " load " + (dir / "demo.db").string() + " \"Demo Company\" " +
             (dir / (std::to_string(table) + "-jdoe.tsv")).string());
    }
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
    const std::string jar = cookiesOf(first);
    auto post = [&](const std::string& body) { return client.post(app, body, jar).body; };
    const std::string items = post("loginName=jdoe&password=Secret&bLogin=Log+in");
    EXPECT_NE(items.find("John Doe"), std::string::npos) << items;
    EXPECT_NE(items.find("<tr class=data><td>1000</td>"), std::string::npos) << items;
    post("bToItem=Item");
    const std::string item = post("itemNo=1000&bItemShow=Show");
    EXPECT_TRUE(std::regex_search(item, std::regex("BLUE</th><td class=\"stock\">7")) ) << item;
    const std::string resources = post("bToResources=Resources");
    EXPECT_NE(resources.find("<tr class=data><td>R0010</td>"), std::string::npos) << resources;
    EXPECT_EQ(resources.find("name=\"bResourceLedgerEntries\""), std::string::npos) << "jdoe's rows deny the object";
}

}  // namespace
}  // namespace quellon::wizardhost
