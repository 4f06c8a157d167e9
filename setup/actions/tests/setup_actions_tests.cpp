/*
 * Runs the custom actions against a recording installer session, with registry, system folder and
 * user database redirected to a temporary folder through environment variables. The fixture builds
 * this world anew for each test, and the tests then write registry values, call an action and look
 * at its result code, the properties and the recorded messages. Two tests go further: one loads
 * the built libraries to look up their exports, the other registers a fake configuration store to
 * follow the clean-up after a failed creation.
 */
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/automation/factory.h"
#include "platform/os/accounts.h"
#include "platform/os/computer_name.h"
#include "platform/installer/tests/recording_session.h"
#include "platform/registry/registry.h"
#include "setup/actions/prerequisites.h"
#include "setup/actions/virtual_directories.h"

using namespace quellon;
using namespace quellon::setup;
namespace fs = std::filesystem;

namespace {

using Session = installer::testing::RecordingSession;

// The session is shared between the fixture and the installer handle, so a test can set properties
// and read messages directly while the actions see them through install_.
class SetupActions : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        dir_ = fs::temp_directory_path() / ("quellon-setupacts-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "sys");
        setenv("QUELLON_REGISTRY", (dir_ / "test.reg").c_str(), 1);
        setenv("QUELLON_SYSTEM_DIR", (dir_ / "sys").c_str(), 1);
        setenv("QUELLON_USER_DATABASE", (dir_ / "passwd").c_str(), 1);
        // Counted before the session is opened, so TearDown must close install_ first for the two
        // counts to agree. A handle that an action leaves open then fails the test.
        handlesBefore_ = installer::openHandleCount();
        session_ = std::make_shared<Session>();
        install_ = installer::openSession(session_);
    }
    void TearDown() override {
        installer::closeHandle(install_);
        EXPECT_EQ(installer::openHandleCount(), handlesBefore_);  // every handle closed
        for (const char* v : {"QUELLON_REGISTRY", "QUELLON_SYSTEM_DIR", "QUELLON_USER_DATABASE"}) unsetenv(v);
        fs::remove_all(dir_);
    }
    registry::Registry& reg() { return registry::Registry::system(); }
    std::string prop(const std::string& name) { return session_->property(name); }
    // Tells whether the property was set at all, which the text from prop cannot show when it is
    // empty.
    bool isSet(const std::string& name) { return session_->properties.count(name) > 0; }
    // Replaces the whole user database; the temporary stream closes at the end of the statement,
    // so the lines are on disk before the next lookup.
    void users(const std::string& lines) { std::ofstream(dir_ / "passwd") << lines; }

    fs::path dir_;
    size_t handlesBefore_ = 0;
    std::shared_ptr<Session> session_;
    installer::Handle install_ = 0;
};

const std::string computer = os::computerName();

}  // namespace

TEST_F(SetupActions, VersionChecksCompareNumbersPartByPart) {
    struct Case {
        const char* required;
        const char* installed;
        // 5.50 meets 5.5 because 50 is more than 5, and 2.5 misses 2.50 for the same reason. An
        // empty requirement is all zeros, a double dot counts as one, the fifth part of 1.0.0.0.9
        // is dropped, and 3 against 2.99 is decided by the first part.
        bool met;
    } cases[] = {{"5.5", "5.50.4134.0600", true}, {"2.50", "2.5", false}, {"", "1.0", true},
                 {"1..2", "1.2", true},           {"1.0.0.0.9", "1", true},  {"3", "2.99", false}};
    for (const auto& c : cases) {
        // Assigning the whole map also drops the flags of the previous case, without which the
        // isSet check below would prove nothing.
        session_->properties = {{"RequiredQLServerVersion", c.required}};
        reg().setValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Dravonix\\Quellon\\Server", "CurrentVersion", c.installed);
        EXPECT_EQ(checkQlServerVersion(install_), 0u);
        EXPECT_EQ(prop("QLServerInstalled"), "1");
        EXPECT_EQ(prop("InstalledQLServerVersion"), c.installed);
        EXPECT_EQ(isSet("RequiredQLServerInstalled"), c.met) << c.required << " vs " << c.installed;
    }
    // No key, or a value that is no text: nothing is set.
    session_->properties.clear();
    EXPECT_EQ(checkIeVersion(install_), 0u);
    // A number instead of a text must be treated like a missing value, so the action succeeds and
    // sets no property.
    reg().setValue("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Internet Explorer", "Version", uint32_t(6));
    EXPECT_EQ(checkIeVersion(install_), 0u);
    EXPECT_TRUE(session_->properties.empty());
}

TEST_F(SetupActions, MissingDefaultAccessAccounts) {
    // Only the entry's type and SID matter to buildMissingDapList; the other two numbers are
    // filler. The parse result is dereferenced unchecked, so the SID texts must be valid.
    auto allow = [](const char* sid) { return os::Ace{os::kAccessAllowed, 0, 1, *os::Sid::parse(sid)}; };
    auto deny = [](const char* sid) { return os::Ace{os::kAccessDenied, 0, 1, *os::Sid::parse(sid)}; };
    const char* key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Ole";
    EXPECT_EQ(buildMissingDapList("WEB1"),
              "WEB1\\Administrators; INTERACTIVE; SYSTEM; WEB1\\IUSR_WEB1; WEB1\\IWAM_WEB1");  // no value
    // These are the well-known SIDs of Administrators, SYSTEM and INTERACTIVE. The last one has
    // only a deny entry, which does not count as access, so INTERACTIVE stays in the list.
    reg().setValue(key, "DefaultAccessPermission",
                   os::makeSecurityDescriptor({allow("S-1-5-32-544"), allow("S-1-5-18"), deny("S-1-5-4")}));
    EXPECT_EQ(buildMissingDapList("WEB1"), "INTERACTIVE; WEB1\\IUSR_WEB1; WEB1\\IWAM_WEB1");

    // Local users by their SIDs; all five allowed: the property is removed (empty).
    users("IUSR_" + computer + ":x:1001:1001::/:/bin/false\nIWAM_" + computer + ":x:1002:1002::/:/bin/false\n");
    // The last numbers of the two local SIDs are the user ids from the lines above plus 1000: 1001
    // becomes 2001 and 1002 becomes 2002.
    reg().setValue(key, "DefaultAccessPermission",
                   os::makeSecurityDescriptor({allow("S-1-5-32-544"), allow("S-1-5-18"), allow("S-1-5-4"),
                                               allow("S-1-5-21-0-0-0-2001"), allow("S-1-5-21-0-0-0-2002")}));
    // An old value is planted so that an action which merely left the property alone would be
    // noticed.
    session_->properties["MissingDAPAccounts"] = "old";
    EXPECT_EQ(getMissingDapAccounts(install_), 0u);
    EXPECT_EQ(prop("MissingDAPAccounts"), "");
    // Three bytes make no security descriptor; the result must be the same full list as with no
    // value.
    reg().setValue(key, "DefaultAccessPermission", registry::Bytes{1, 2, 3});
    EXPECT_EQ(buildMissingDapList("X"), "X\\Administrators; INTERACTIVE; SYSTEM; X\\IUSR_X; X\\IWAM_X");  // no descriptor
}

TEST_F(SetupActions, WebServerAccounts) {
    EXPECT_EQ(getIusrName(install_), 0u);
    EXPECT_EQ(getIwamName(install_), 0u);
    EXPECT_EQ(prop("IUSR_XXX"), "IUSR_" + computer);
    EXPECT_EQ(prop("IWAM_XXX"), "IWAM_" + computer);
    users("IUSR_" + computer + ":x:1001:1001::/:/bin/false\n");  // IWAM missing: nothing set
    EXPECT_EQ(checkIusrIwamUsers(install_), 0u);
    EXPECT_FALSE(isSet("IUSRIWAMUsersExist"));
    // Lower-case prefixes in the database still match, as the account lookup ignores case.
    users("iusr_" + computer + ":x:1001:1001::/:/bin/false\niwam_" + computer + ":x:1002:1002::/:/bin/false\n");
    EXPECT_EQ(checkIusrIwamUsers(install_), 0u);
    EXPECT_EQ(prop("IUSRIWAMUsersExist"), "1");
}

TEST_F(SetupActions, CopiesTheClientLibraryOverItsTarget) {
    // The file is named libcfront.so on disk, although the boxes speak of CFRONT.dll.
    const fs::path target = dir_ / "sys" / "libcfront.so";
    std::ofstream(target) << "old library";
    // Not registered: the box names the system directory, the target stays.
    EXPECT_EQ(copyCfrontDll(install_), 0u);
    ASSERT_EQ(session_->messages.size(), 1u);
    EXPECT_NE(session_->messages[0].find("Cannot locate CFRONT.dll.\n\nThis is not critical"), std::string::npos);
    EXPECT_NE(session_->messages[0].find("into the directory '" + (dir_ / "sys").string() + "' manually"),
              std::string::npos);
    EXPECT_NE(session_->messages[0].find("|Quellon Setup|"), std::string::npos);

    // Writes the two links that locateCfrontLibrary follows: from the ProgID to the class id, and
    // from the class id to the control's file. The control itself is not created, because only its
    // folder is used.
    auto registerControl = [&](const fs::path& folder) {
        reg().setValue("HKEY_CLASSES_ROOT\\CFRONT.CFRONTCtrl.1\\CLSID", "", "{5C1C1D6A-0000-4000-8000-000000000001}");
        reg().setValue("HKEY_CLASSES_ROOT\\CLSID\\{5C1C1D6A-0000-4000-8000-000000000001}\\InprocServer32", "",
                       (folder / "cfrontctrl.so").string());
    };
    fs::create_directories(dir_ / "erp");
    std::ofstream(dir_ / "erp" / "libcfront.so") << "new library";
    registerControl(dir_ / "erp");
    EXPECT_EQ(copyCfrontDll(install_), 0u);
    std::stringstream got;
    got << std::ifstream(target).rdbuf();
    EXPECT_EQ(got.str(), "new library");
    // The temporary copy must be gone after the rename.
    EXPECT_FALSE(fs::exists(dir_ / "sys" / "libcfront.so.new"));

    // Source and target one file: left alone, never deleted first.
    registerControl(dir_ / "sys");
    EXPECT_EQ(copyCfrontDll(install_), 0u);
    EXPECT_EQ(fs::file_size(target), std::string("new library").size());
    EXPECT_EQ(session_->messages.size(), 1u);

    // A target folder that cannot take the copy: the other box, still success.
    registerControl(dir_ / "erp");
    // The source is still found, but the target's folder does not exist, so the copy fails and the
    // second text is chosen.
    setenv("QUELLON_SYSTEM_DIR", (dir_ / "nosuchdir").c_str(), 1);
    EXPECT_EQ(copyCfrontDll(install_), 0u);
    ASSERT_EQ(session_->messages.size(), 2u);
    EXPECT_NE(session_->messages[1].find("Cannot copy CFRONT.dll.\n\n"), std::string::npos);
}

TEST_F(SetupActions, ScriptingHostAndServicePack) {
    session_->properties["ProductName"] = "Quellon";
    // Only the default value is present at first; without the content type the host must count as
    // missing.
    reg().setValue("HKEY_CLASSES_ROOT\\.wsc", "", "scriptletfile");
    EXPECT_EQ(checkWindowsScript(install_), 0u);
    EXPECT_EQ(prop("WSInstalled"), "false");
    ASSERT_EQ(session_->messages.size(), 1u);
    // A recorded message is its kind in eight hex digits, a space, and the fields separated by
    // bars: text first, then the title.
    EXPECT_EQ(session_->messages[0],
              "03010030 Quellon requires Windows Script. You must install Windows Script first and then start Quellon "
              "Setup again.|Quellon Setup||");
    reg().setValue("HKEY_CLASSES_ROOT\\.wsc", "Content Type", "text/scriptlet");
    EXPECT_EQ(checkWindowsScript(install_), 0u);
    EXPECT_EQ(prop("WSInstalled"), "true");

    // Neither the folder nor the program exists, so the start fails with 2, which appears both as
    // the result and inside the box.
    session_->properties["WSLaunchPath"] = (dir_ / "none" / "wsh.exe").string();
    EXPECT_EQ(installWindowsScript(install_), 2u);
    EXPECT_EQ(session_->messages.back(),
              "03010030 Cannot start '" + (dir_ / "none" / "wsh.exe").string() + "' (2).|Quellon Setup||");
    // Starting a program that exists answers 0 and needs no box.
    session_->properties["WSLaunchPath"] = "/bin/true";
    EXPECT_EQ(installWindowsScript(install_), 0u);

    EXPECT_EQ(checkServicePack(install_), 0u);
    EXPECT_EQ(prop("NTServicePack"), "0");
}

TEST_F(SetupActions, LibrariesExportTheirActions) {
    // SETUP_ACTS and SETUP_ACTS2 are macros that must be defined by the build as the paths of the
    // two libraries.
    for (auto [library, names] : {std::pair{SETUP_ACTS, std::vector<const char*>{
                                                             "CheckServicePack", "CheckWindowsScript",
                                                             "InstallWindowsScript", "Finish", "CopyCFRONTDll",
                                                             "GetMissingDAPAccounts", "GetIUSR_XXX", "GetIWAM_XXX",
                                                             "CheckIUSRIWAMUsers", "CheckQLServerVersion",
                                                             "CheckIEVersion", "AttachDebugger"}},
                                  std::pair{SETUP_ACTS2, std::vector<const char*>{"CreateVirtualDirectory",
                                                                                  "RemoveVirtualDirectory",
                                                                                  "AttachDebugger"}}}) {
        // RTLD_NOW makes an unresolved function fail here, not at a later call. RTLD_LOCAL keeps
        // the libraries' names apart, as both export AttachDebugger.
        void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        for (const char* name : names) EXPECT_NE(dlsym(lib, name), nullptr) << name;
        auto finish = reinterpret_cast<uint32_t (*)(installer::Handle)>(dlsym(lib, "Finish"));
        // Only the first library exports Finish; for the second the lookup gives null and the call
        // is skipped.
        if (finish) {
            EXPECT_EQ(finish(install_), 1u);
        }
    }
}

namespace {

// A store whose key type cannot be written: the creation must take its key away again.
class FailingStore final : public Object, public metabase::AdminBase {
public:
    // Static because the store is created through its registered class and the test holds no
    // instance to ask.
    static inline std::vector<std::string> log;
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info = ClassInfo::of<FailingStore>("Test.FailingStore", metabase::kAdminBaseClassId);
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    int32_t openKey(metabase::Handle, std::string_view path, uint32_t, uint32_t, metabase::Handle& key) override {
        log.push_back("open " + std::string(path));
        // An arbitrary key number; the fake does not check it in later calls.
        key = 7;
        return 0;
    }
    int32_t addKey(metabase::Handle, std::string_view path) override {
        log.push_back("add " + std::string(path));
        return 0;
    }
    int32_t deleteKey(metabase::Handle, std::string_view path) override {
        log.push_back("delete " + std::string(path));
        return 0;
    }
    int32_t setData(metabase::Handle, std::string_view, const metabase::DataItem& item) override {
        log.push_back("set " + std::to_string(item.identifier));
        // The path item goes through and the key type fails with 0x80070005, so the failure comes
        // when the key already exists and holds data.
        return item.identifier == metabase::kKeyType ? static_cast<int32_t>(0x80070005u) : 0;
    }
    // Closing is not logged, which is why the expected list shows no close steps.
    int32_t closeKey(metabase::Handle) override { return 0; }
};

}  // namespace

TEST_F(SetupActions, ACreationThatCannotWriteItsKeyTypeTakesTheKeyAway) {
    // Registered under the class id of the real store, so that createVirtualDirectory picks up the
    // fake; it is revoked after the call to keep it out of other tests.
    registerClassObject(FailingStore::staticClassInfo());
    // The digits stand in a separate literal because a hex escape takes in every hex digit that
    // follows: written together, \x01 and 513 would be read as one character.
    session_->properties["CustomActionData"] = std::string("docs\x01/srv/docs\x01") + "513";
    EXPECT_EQ(createVirtualDirectory(install_), 1603u);
    revokeClassObject(FailingStore::staticClassInfo());
    // Root is opened to add the key, then the new key is opened to write its items. After the
    // failed item the third one is not tried, and root is opened again to delete docs.
    const std::vector<std::string> expected = {
        "open /lm/w3svc/1/root", "add docs",  "open /lm/w3svc/1/root/docs", "set 3001", "set 1002",
        "open /lm/w3svc/1/root", "delete docs"};
    EXPECT_EQ(FailingStore::log, expected);
    // The number at the end is 0x80070005 as a signed value. Its low word is 5, not 52, so the
    // general creation message is chosen.
    EXPECT_EQ(session_->messages.back(), "01000000 |25001|docs|-2147024891");
}
