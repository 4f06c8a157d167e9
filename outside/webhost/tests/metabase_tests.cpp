/*
 * Tests the metabase calls that an installer makes, with a configuration file as the only lasting
 * state. Each test starts from a small file in a temporary folder, changes it through handles
 * (open a key, change it, close it), and checks both the returned codes and the file. The file is
 * read back as raw text, through loadConfig(), and in one test through a Router, so that a change
 * has to work for the host as well.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "outside/webhost/config.h"
#include "outside/webhost/metabase.h"
#include "outside/webhost/routing.h"

using namespace quellon;
using namespace quellon::metabase;
namespace fs = std::filesystem;

namespace {

// The tests rely on what SetUp() writes: one virtual directory and one redirect, as if entered by
// hand.
class MetabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side apart; remove_all() clears what
        // an earlier process with the same id may have left.
        dir_ = fs::temp_directory_path() / ("quellon-metabase-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "web");
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a test opens it.
        std::ofstream(dir_ / "webhost.conf") << "[Server]\nListen = 127.0.0.1:0\n\n[VirtualDirectories]\n"
                                                "/quellon/static = " << (dir_ / "web").string() << "\n\n[Redirects]\n/ = /x\n";
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string conf() {
        std::ifstream in(dir_ / "webhost.conf");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Adds a virtual directory the way the installer's actions do.
    int32_t create(AdminBase& mb, const std::string& name, const std::string& folder, uint32_t access) {
        Handle root = 0, key = 0;
        if (int32_t hr = mb.openKey(kMasterRootHandle, "/lm/w3svc/1/root", 3, 1000, root); hr < 0) return hr;
        int32_t hr = mb.addKey(root, name);
        mb.closeKey(root);
        if (hr < 0) return hr;
        if ((hr = mb.openKey(kMasterRootHandle, "/lm/w3svc/1/root/" + name, 3, 1000, key)) < 0) return hr;
        // Stops at the first item refused. The key added above then remains, and the caller has to
        // remove it.
        for (const DataItem& item : {DataItem{kVrPath, kInheritable, kUserTypeFile, folder},
                                     DataItem{kKeyType, kInheritable, kUserTypeFile, std::string("IIsWebVirtualDir")},
                                     DataItem{kAccessPerm, kInheritable, kUserTypeFile, access}})
            if ((hr = mb.setData(key, "/", item)) < 0) break;
        // The result of closing is ignored so that hr still holds the error from setData().
        mb.closeKey(key);
        return hr;
    }
    int32_t remove(AdminBase& mb, const std::string& name) {
        Handle root = 0;
        if (int32_t hr = mb.openKey(kMasterRootHandle, "/lm/w3svc/1/root", 3, 1000, root); hr < 0) return hr;
        int32_t hr = mb.deleteKey(root, name);
        mb.closeKey(root);
        return hr;
    }
    fs::path dir_;
};

}  // namespace

// "docs" gets 513, which is 512 + 1, and "hidden" gets 512 on the same folder: only the missing
// lowest bit makes the second Forbidden.
TEST_F(MetabaseTest, VirtualDirectoriesBecomeConfigurationLines) {
    webhost::Metabase mb(dir_ / "webhost.conf");
    fs::create_directories(dir_ / "docs");
    EXPECT_EQ(create(mb, "docs", (dir_ / "docs").string(), 513), 0);
    EXPECT_EQ(create(mb, "hidden", (dir_ / "docs").string(), 512), 0);
    EXPECT_EQ(create(mb, "Docs", (dir_ / "docs").string(), 1), kDuplicateName);  // URLs ignore case
    EXPECT_EQ(create(mb, "quellon/static", "/x", 1), kDuplicateName);           // one written by hand

    webhost::Config c = webhost::loadConfig(dir_ / "webhost.conf");
    // The line from SetUp() comes first, then "docs" at index 1; the two refused duplicates add
    // nothing.
    ASSERT_EQ(c.virtualDirectories.size(), 3u);
    EXPECT_EQ(c.virtualDirectories[1].url, "/docs");
    EXPECT_EQ(c.directoryAccess.at("/docs"), 513u);
    EXPECT_FALSE(c.directoryAccess.count("/quellon/static"));
    std::ofstream(dir_ / "docs" / "a.txt") << "a";
    webhost::Router router(c);
    EXPECT_EQ(router.route("/docs/a.txt").kind, webhost::Route::Static);
    EXPECT_EQ(router.route("/hidden/a.txt").kind, webhost::Route::Forbidden);  // no read bit
    EXPECT_NE(conf().find("[Redirects]\n/ = /x"), std::string::npos);          // other lines untouched

    Handle key = 0;
    // Upper case and a trailing slash still lead to the same key.
    EXPECT_EQ(mb.openKey(kMasterRootHandle, "/LM/W3SVC/1/ROOT/docs/", 3, 1000, key), 0);
    EXPECT_EQ(mb.closeKey(key), 0);
    EXPECT_EQ(mb.closeKey(key), kInvalidHandle);

    EXPECT_EQ(remove(mb, "docs"), 0);
    EXPECT_EQ(remove(mb, "docs"), kPathNotFound);
    EXPECT_EQ(mb.openKey(kMasterRootHandle, "/lm/w3svc/1/root/docs", 3, 1000, key), kPathNotFound);
    // The line break and the space matter: the line of "hidden" still names the docs folder, so a
    // search for "/docs" alone would find it.
    EXPECT_EQ(conf().find("\n/docs "), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "webhost.conf.new"));
}

TEST_F(MetabaseTest, NamesAndDataThatCannotBeServedAreRefused) {
    webhost::Metabase mb(dir_ / "webhost.conf");
    const std::string before = conf();
    for (const char* name : {"", ".", "..", "a/../b", "a//b", "a\\b", "a b", "a=b", "a?b", "a#b", "a;b", "%2e%2e"})
        EXPECT_EQ(create(mb, name, "/srv", 1), kInvalidArgument) << name;
    // Nothing is removed between the names, so this one comparison shows that none of them left a
    // trace.
    EXPECT_EQ(conf(), before);

    // A folder with a line break would add a line of its own: refused, the key stays for the caller to undo.
    EXPECT_EQ(create(mb, "evil", "/srv\n[Extensions]\n/x = /tmp/lib.so", 1), kInvalidArgument);
    EXPECT_EQ(webhost::loadConfig(dir_ / "webhost.conf").extensions.size(), 0u);
    // Success here shows that the key itself was added and only its folder was refused.
    EXPECT_EQ(remove(mb, "evil"), 0);
    EXPECT_EQ(conf(), before);

    // Constructing over an absent file is no error; the first openKey() reports it.
    webhost::Metabase missing(dir_ / "none.conf");
    Handle key = 0;
    EXPECT_EQ(missing.openKey(kMasterRootHandle, "/lm/w3svc/1/root", 3, 1000, key), kPathNotFound);
}
