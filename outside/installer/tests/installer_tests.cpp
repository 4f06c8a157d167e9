/*
 * Runs whole packages, written as text, through parsing, installation and removal, and tests the
 * parser and the table views on their own. The fixture gives a test its own folder, registry file
 * and web host configuration, found through environment variables. Results are checked by the
 * return code, the installer's output, and the configuration, read back or served by a real
 * server. Runs share no object, so what one leaves for the next is in those files.
 */
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "outside/installer/installation.h"
#include "outside/installer/table_view.h"
#include "outside/webhost/config.h"
#include "outside/webhost/server.h"
#include "outside/webhost/tests/http_client.h"
#include "platform/automation/factory.h"
#include "platform/installer/installer.h"

using namespace quellon;
using namespace quellon::installer_host;
namespace fs = std::filesystem;

namespace {

// The sections common to the installing packages. Only the two immediate actions stand in a
// sequence; the other three are there for those to schedule by name. Rollback and removal are two
// actions on the same entry, which lets the output tell them apart.
std::string actions() {
    return std::string("[Actions]\n") +
           "ProcessVirtualDirectories = " SETUP_ACTS2_PROCESS " ProcessVirtualDirectories immediate\n"
           "UninstallVirtualDirectories = " SETUP_ACTS2_PROCESS " UninstallVirtualDirectories immediate\n"
           "CreateVirtualDirectory = " SETUP_ACTS2 " CreateVirtualDirectory deferred\n"
           "RollbackVirtualDirectory = " SETUP_ACTS2 " RemoveVirtualDirectory rollback\n"
           "RemoveVirtualDirectory = " SETUP_ACTS2 " RemoveVirtualDirectory deferred\n"
           "[InstallSequence]\nProcessVirtualDirectories\n[UninstallSequence]\nUninstallVirtualDirectories\n"
           "[Messages]\n"
           "25001 = Cannot create the virtual directory [2] ([3]).\n"
           "25002 = The virtual directory [2] exists already.\n"
           "25003 = Cannot remove the virtual directory [2] ([3]).\n"
           "25004 = The virtual directory [2] is not there.\n";
}

class Installer : public ::testing::Test {
protected:
    // The process id keeps test processes running side by side out of each other's folder, and
    // remove_all clears what an earlier process of the same id left.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quellon-installer-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "site" / "docs");
        fs::create_directories(dir_ / "site" / "img");
        std::ofstream(dir_ / "site" / "docs" / "a.txt") << "served";
        std::ofstream(dir_ / "site" / "img" / "b.txt") << "image";
        // Port 0 lets the system choose a free one, which status() asks the server for. The one
        // directory listed here is the baseline that the tests' directory counts include.
        std::ofstream(dir_ / "webhost.conf") << "[Server]\nListen = 127.0.0.1:0\n\n[VirtualDirectories]\n/quellon/static = "
                                             << (dir_ / "site").string() << "\n";
        // Both variables are set before the registration below and before a package runs, so that
        // code reading them finds this test's files.
        setenv("QUELLON_REGISTRY", (dir_ / "test.reg").c_str(), 1);
        setenv("QUELLON_WEBHOST_CONFIG", (dir_ / "webhost.conf").c_str(), 1);
        void* lib = dlopen(WEBHOST_METABASE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        ASSERT_EQ(reinterpret_cast<DllFn>(dlsym(lib, "DllRegisterServer"))(), S_OK);
        // Counted last, so that handles still open after the registration belong to the baseline
        // and not to the test.
        handlesBefore_ = installer::openHandleCount();
    }
    void TearDown() override {
        EXPECT_EQ(installer::openHandleCount(), handlesBefore_);  // every handle closed
        unsetenv("QUELLON_REGISTRY");
        unsetenv("QUELLON_WEBHOST_CONFIG");
        fs::remove_all(dir_);
    }

    // Puts the table last, so the rows can simply be appended. A [SITE] in a row stays as written
    // here; the installer replaces it from the property.
    std::string package(const std::string& rows) {
        return "[Properties]\nSITE = " + (dir_ / "site").string() + "\n" + actions() +
               "[Table CustomVirtualDirectories]\nVirtualDirectory | Path | AccessPermissions | Sequence\n" + rows;
    }
    // Runs a package; the result and the installer's output.
    std::pair<uint32_t, std::string> run(const std::string& text, bool install) {
        // Parses the text and builds an installation anew for a run, so a second run can know of
        // the first only through the files.
        std::ostringstream out;
        Installation installation(parsePackage(text, dir_), out);
        uint32_t rc = installation.run(install);
        return {rc, out.str()};
    }
    std::string conf() {
        std::ifstream in(dir_ / "webhost.conf");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Loads the configuration from disk for a server of its own, so the answer shows what the
    // package wrote. Without a response it gives -1, which equals no HTTP status.
    int status(const std::string& target) {
        webhost::Server server(webhost::loadConfig(dir_ / "webhost.conf"));
        server.start();
        auto r = webhost_test::get(server.port(), target);
        server.stop();
        return r ? r->status : -1;
    }

    fs::path dir_;
    size_t handlesBefore_ = 0;
};

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

}  // namespace

TEST_F(Installer, InstallsServesAndUninstallsVirtualDirectories) {
    // The rows stand against their Sequence values, so that file order and scheduling order
    // differ.
    const std::string pkg = package("docs | [SITE]/docs | 513 | 2\nimages/small | [SITE]/img | 1 | 1\n");
    auto [rc, out] = run(pkg, true);
    EXPECT_EQ(rc, 0u) << out;
    // Sequence 1 is scheduled first; each creation's rollback goes ahead of it.
    EXPECT_LT(out.find("ProcessVirtualDirectories: images/small, " + (dir_ / "site/img").string()),
              out.find("ProcessVirtualDirectories: docs"));
    EXPECT_TRUE(has(out, "Action CreateVirtualDirectory (deferred)\n  CreateVirtualDirectory: images/small")) << out;
    webhost::Config c = webhost::loadConfig(dir_ / "webhost.conf");
    // One directory from SetUp and two from the package. Since images/small has Sequence 1 it was
    // added first, at index 1, which puts docs at index 2.
    ASSERT_EQ(c.virtualDirectories.size(), 3u);
    EXPECT_EQ(c.virtualDirectories[2].folder, dir_ / "site/docs");
    EXPECT_EQ(c.directoryAccess.at("/docs"), 513u);
    EXPECT_EQ(status("/docs/a.txt"), 200);
    EXPECT_EQ(status("/images/small/b.txt"), 200);

    // Again: the first row that is there already stops the scheduling; nothing changes.
    const std::string installed = conf();
    std::tie(rc, out) = run(pkg, true);
    EXPECT_EQ(rc, 1603u);
    EXPECT_TRUE(has(out, "Error 25002: The virtual directory images/small exists already.")) << out;
    // The existing directory is found by the immediate action, before any creation is scheduled,
    // so there is nothing to roll back either.
    EXPECT_FALSE(has(out, "CreateVirtualDirectory"));
    EXPECT_EQ(conf(), installed);

    std::tie(rc, out) = run(pkg, false);
    EXPECT_EQ(rc, 0u) << out;
    EXPECT_EQ(status("/docs/a.txt"), 404);
    // Only the directory from SetUp is left.
    EXPECT_EQ(webhost::loadConfig(dir_ / "webhost.conf").virtualDirectories.size(), 1u);

    // Removing what is gone is a warning and still succeeds, whereas creating what exists is an
    // error that ends the installation.
    std::tie(rc, out) = run(pkg, false);
    EXPECT_EQ(rc, 0u);
    EXPECT_TRUE(has(out, "Warning 25004: The virtual directory docs is not there.")) << out;
}

TEST_F(Installer, AFailedCreationRollsBackToTheDirectoriesThereBefore) {
    const std::string before = conf();
    // The empty path of the third row: kept as empty, it cannot shift the access text into the path.
    auto [rc, out] = run(package("a | [SITE]/docs | 1 | 1\nb | [SITE]/img | 1 | 2\nc | [NOSUCH] | 1 | 3\n"), true);
    EXPECT_EQ(rc, 1603u);
    // The number is the HRESULT 0x80070057 (E_INVALIDARG) written as a signed decimal.
    EXPECT_TRUE(has(out, "Error 25001: Cannot create the virtual directory c (-2147024809).")) << out;
    // Rolled back in reverse: c (never made: an error during rollback), then b and a.
    EXPECT_TRUE(has(out, "Error 25003: Cannot remove the virtual directory c")) << out;
    // For an absent text find gives npos, the largest value, so a missing rollback of b fails here
    // too.
    EXPECT_LT(out.find("RollbackVirtualDirectory: b"), out.find("RollbackVirtualDirectory: a"));
    // Compares the file's text, so the rollback must restore its layout too and not just its
    // entries.
    EXPECT_EQ(conf(), before);
}

TEST_F(Installer, AccessTextsAndPackagesWithoutTheTable) {
    auto [rc, out] = run(package("n | [SITE]/docs | not a number | 1\n"), true);
    EXPECT_EQ(rc, 0u) << out;
    // An access text that is no number does not fail the installation but counts as 0. The
    // directory then exists and refuses the request with 403, where the value 1 in the first test
    // let the file be served.
    EXPECT_EQ(webhost::loadConfig(dir_ / "webhost.conf").directoryAccess.at("/n"), 0u);
    EXPECT_EQ(status("/n/a.txt"), 403);

    // The actions are still in the sequences but find no table to read; both directions must take
    // that as nothing to do.
    const std::string noTable = "[Properties]\nX = 1\n" + actions();
    for (bool install : {true, false}) {
        std::tie(rc, out) = run(noTable, install);
        EXPECT_EQ(rc, 0u) << out;
    }
}

TEST_F(Installer, BrokenActionsFailClearly) {
    // The return code is 1603 in all three cases, so the text in says tells which failure was met.
    // The property A bears the action's own name and supplies the deferred action's data: a name
    // with no path after it.
    struct Case {
        const char* what;
        std::string actions;
        const char* says;
    } cases[] = {
        {"missing library", "A = " + (dir_ / "none.so").string() + " Entry immediate\n", "cannot load"},
        {"missing export", "A = " SETUP_ACTS2 " NoSuchEntry immediate\n", "has no entry NoSuchEntry"},
        {"deferred data without a path", "A = " SETUP_ACTS2 " CreateVirtualDirectory deferred\n",
         "Action A failed: 1603"},
    };
    for (const auto& c : cases) {
        auto [rc, out] = run("[Properties]\nA = nameonly\n[Actions]\n" + c.actions + "[InstallSequence]\nA\n", true);
        EXPECT_EQ(rc, 1603u) << c.what;
        EXPECT_TRUE(has(out, c.says)) << c.what << "\n" << out;
    }
}

TEST_F(Installer, MalformedPackagesNameTheLine) {
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"[Nope]\n", "line 1: unknown section [Nope]"},
        {"X = 1\n", "line 1: a line outside a section"},
        {"[Actions]\nA = lib.so Entry sometimes\n", "line 2: unknown kind 'sometimes'"},
        {"[Actions]\nA = lib.so\n", "line 2: expected: action = library entry"},
        {"[InstallSequence]\n\nGhost\n", "line 3: the sequence names the unknown action Ghost"},
        {"[Table T]\na | b\n1 | 2 | 3\n", "line 3: a row of 3 fields in a table of 2 columns"},
        {"[Messages]\nabc = text\n", "line 2: a message number is a number"},
    };
    for (const auto& c : cases) {
        try {
            parsePackage(c.text, "/");
            // Records the failure without ending the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const PackageError& e) {
            // Only the start is compared, so a message may go on with further detail.
            EXPECT_TRUE(std::string(e.what()).starts_with(c.error)) << e.what();
        }
    }
}

TEST_F(Installer, ViewsSelectAndOrder) {
    Package p = parsePackage("[Table T]\nName | Seq | Kind\nb | 10 | x\na | 9 | y\nc | 10 | a\n", "/");
    uint32_t error = 0;
    // Mixes quoted and bare names, and orders by Seq, which is not selected.
    auto view = openTableView(p, "SELECT `Name`, Kind FROM `T` ORDER BY `Seq`, Kind", error);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->execute(), 0u);
    std::string names;
    while (auto row = view->fetch(error)) names += row->text(1) + row->text(2);
    // The loop ends on any missing row; this makes sure it was the end of the rows and not an
    // error.
    EXPECT_EQ(error, installer::kNoMoreItems);
    // Row a has Seq 9 and gives "ay". Rows c and b tie on 10, so Kind decides: a before x gives
    // "ca", then "bx".
    EXPECT_EQ(names, "aycabx");  // 9 before 10: numbers compare as numbers
    // The queries fail at different checks: unknown table, unknown column, too few tokens, wrong
    // verb, ORDER without BY, and a comma with no name after it.
    for (const char* bad : {"SELECT Name FROM Missing", "SELECT Nope FROM T", "SELECT FROM T", "DELETE FROM T",
                            "SELECT Name FROM T ORDER Seq", "SELECT Name, FROM T"}) {
        EXPECT_FALSE(openTableView(p, bad, error)) << bad;
        EXPECT_EQ(error, installer::kBadQuerySyntax);
    }
}
