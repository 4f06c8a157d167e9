/*
 * Creates objects by progID and by class id and checks the codes and messages of each way it can
 * fail. The fixture points QUELLON_REGISTRY at a file in a fresh folder before each test body
 * runs, and the tests rely on Registry::system() and the registration tool following that
 * variable. Some tests fill the registry through the test server's own entry point, some write the
 * entries by hand, and one registers a class in this process only.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/automation/factory.h"
#include "platform/registry/registry.h"

using namespace quellon;
namespace fs = std::filesystem;

namespace {

const char* const counterProgId = "QuellonTest.Counter";
const char* const counterClsid = "{2B24EFE6-AD4C-4967-9ED4-1E60E1CE28C4}";

// Each test gets a registry of its own in a fresh folder.
class Factory : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run side by side apart, and the test name does
        // the same for the tests within one program.
        dir_ = fs::temp_directory_path() / ("quellon-factory-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a folder left by a run that ended early could otherwise
        // hand its old test.reg to this test.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The final 1 replaces a value already in the environment. Child processes inherit the
        // variable, which is how the registration tool comes to write the same file that this
        // process reads.
        setenv("QUELLON_REGISTRY", (dir_ / "test.reg").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QUELLON_REGISTRY");
        fs::remove_all(dir_);
    }
    // Loads the server into this process and calls its exported registration function, so the
    // entries land in the registry the fixture chose. The handle is not closed, so the library
    // stays loaded. A failed ASSERT leaves only this helper, and the calling test goes on.
    static void registerTestServer() {
        void* h = dlopen(QUELLON_TEST_SERVER, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        auto reg = reinterpret_cast<DllFn>(dlsym(h, "DllRegisterServer"));
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
    }
    fs::path dir_;
};

// Creates an object, drops it at once and turns the outcome into a code: S_OK when nothing was
// thrown, else the code of the AutomationError. The message is written only on failure, so after a
// success it still holds the text of an earlier call. Exceptions of other types pass through.
HRESULT codeOf(std::string_view progId, std::string* message = nullptr) {
    try {
        createObject(progId);
    } catch (const AutomationError& e) {
        if (message) *message = e.description();
        return e.code();
    }
    return S_OK;
}

}  // namespace

TEST_F(Factory, CreatesByProgIdAndClassIdThroughTheRegistry) {
    registerTestServer();
    registry::Registry& reg = registry::Registry::system();
    // The empty value name asks for a key's default value. Creation follows two such values: from
    // the progID to the class id, then from the class id to the library file.
    EXPECT_EQ(reg.text(std::string("HKEY_CLASSES_ROOT\\") + counterProgId + "\\CLSID", ""), std::string(counterClsid));
    auto path = reg.text(std::string("HKEY_CLASSES_ROOT\\CLSID\\") + counterClsid + "\\InprocServer32", "");
    ASSERT_TRUE(path);
    // The stored path is the resolved one, so the expected path is made canonical before the two
    // are compared.
    EXPECT_EQ(fs::path(*path), fs::weakly_canonical(QUELLON_TEST_SERVER));

    Ref<Object> a = createObject("quellontest.counter");  // progIDs ignore case
    a->call("increment", {5});
    EXPECT_EQ(a->get("value"), Variant(5));
    // The first counter stands at 5 by now; a 0 here proves that each creation gives an instance
    // of its own.
    Ref<Object> b = createObject(counterClsid);
    EXPECT_EQ(b->get("value"), Variant(0));
    // The object was asked for in lower case but reports the spelling of its class info.
    EXPECT_EQ(a->typeName(), counterProgId);
    EXPECT_EQ(clsidFromProgId(counterProgId), counterClsid);
}

TEST_F(Factory, UnknownClassesAndBrokenLibrariesFailClearly) {
    std::string msg;
    EXPECT_EQ(codeOf("No.Such", &msg), CO_E_CLASSSTRING);
    EXPECT_NE(msg.find("No.Such"), std::string::npos);
    // A well-formed class id that nobody registered has its own code, apart from that of a progID
    // that leads to no class id.
    EXPECT_EQ(codeOf("{00000000-0000-0000-0000-000000000001}"), REGDB_E_CLASSNOTREG);

    registry::Registry& reg = registry::Registry::system();
    // Writes just the two entries that creation follows, with no check that the file exists. Each
    // case needs its own class id, or the second would replace the library of the first.
    auto point = [&](const std::string& progId, const std::string& clsid, const std::string& file) {
        reg.setValue("HKEY_CLASSES_ROOT\\" + progId + "\\CLSID", "", clsid);
        reg.setValue("HKEY_CLASSES_ROOT\\CLSID\\" + clsid + "\\InprocServer32", "", file);
    };
    point("Broken.Missing", "{11111111-0000-0000-0000-000000000001}", (dir_ / "nothere.so").string());
    EXPECT_EQ(codeOf("Broken.Missing", &msg), CO_E_DLLNOTFOUND);
    EXPECT_NE(msg.find("nothere.so"), std::string::npos);

    // A real library without the entry points.
    point("Broken.NoEntry", "{11111111-0000-0000-0000-000000000002}", "libm.so.6");
    // This library loads, so the failure comes one step later than in the case before, when the
    // entry point is looked up, and the message has to name that entry point.
    EXPECT_EQ(codeOf("Broken.NoEntry", &msg), CO_E_ERRORINDLL);
    EXPECT_NE(msg.find("DllGetClassObject"), std::string::npos);
}

TEST_F(Factory, CorruptRegistryNamesTheFile) {
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before creation reads it.
    std::ofstream(dir_ / "test.reg") << "this is not a registry\n";
    std::string msg;
    // An unreadable registry must not pass for an unknown progID, which would give
    // CO_E_CLASSSTRING.
    EXPECT_EQ(codeOf("Never.Created", &msg), REGDB_E_READREGDB);
    EXPECT_NE(msg.find("test.reg"), std::string::npos) << msg;
}

namespace {
class LocalThing final : public Object {
public:
    static const ClassInfo& staticClassInfo() {
        // Built on the first call and kept, so registering and revoking are handed the same
        // object.
        static const ClassInfo info = ClassInfo::of<LocalThing>("Test.Local", "{36A46C3F-29FF-40BD-9D12-DCC8B5A8A887}");
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
};
}  // namespace

TEST_F(Factory, ClassesOfThisProcessNeedNoRegistry) {
    EXPECT_EQ(codeOf("Test.Local"), CO_E_CLASSSTRING);
    registerClassObject(LocalThing::staticClassInfo());
    EXPECT_EQ(codeOf("Test.Local"), S_OK);
    EXPECT_EQ(codeOf("{36A46C3F-29FF-40BD-9D12-DCC8B5A8A887}"), S_OK);
    // Undone by hand, because the fixture resets only the registry file and the environment.
    revokeClassObject(LocalThing::staticClassInfo());
    EXPECT_EQ(codeOf("Test.Local"), CO_E_CLASSSTRING);
}

TEST_F(Factory, RegistrationToolRegistersAndUnregisters) {
    std::string cmd = std::string(QUELLON_REGTOOL) + " " + QUELLON_TEST_SERVER;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_TRUE(registry::Registry::system().keyExists(std::string("HKEY_CLASSES_ROOT\\") + counterProgId));
    cmd = std::string(QUELLON_REGTOOL) + " /u " + QUELLON_TEST_SERVER;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The tool ran as another process, so this look has to see a change made outside this one,
    // after the key was found present above.
    EXPECT_FALSE(registry::Registry::system().keyExists(std::string("HKEY_CLASSES_ROOT\\") + counterProgId));
    // The error output is dropped because this failure is expected.
    cmd = std::string(QUELLON_REGTOOL) + " /nonexistent.so 2>/dev/null";
    EXPECT_NE(std::system(cmd.c_str()), 0);
}

namespace {
class VersionedThing final : public Object {
public:
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info =
            ClassInfo::of<VersionedThing>("Test.Versioned.1", "{5C0A52B1-61E3-4F0B-9D2B-3C1D5B9E6A70}", "Versioned Class")
                .versionIndependent("Test.Versioned");
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
};
}  // namespace

TEST_F(Factory, VersionIndependentProgIdNamesTheCurrentVersion) {
    const ClassInfo* classes[] = {&VersionedThing::staticClassInfo()};
    // The library path need not exist: the test reads the entries back and creates nothing from
    // them.
    registerClasses(classes, "/x/libVersioned.so", false);
    registry::Registry& reg = registry::Registry::system();
    EXPECT_EQ(clsidFromProgId("Test.Versioned"), "{5C0A52B1-61E3-4F0B-9D2B-3C1D5B9E6A70}");
    EXPECT_EQ(clsidFromProgId("Test.Versioned.1"), "{5C0A52B1-61E3-4F0B-9D2B-3C1D5B9E6A70}");
    // The two progIDs point at each other: CurVer leads from the plain name to the numbered one,
    // and VersionIndependentProgID under the class id leads back to the plain name.
    EXPECT_EQ(reg.text("HKEY_CLASSES_ROOT\\Test.Versioned\\CurVer", ""), std::string("Test.Versioned.1"));
    EXPECT_EQ(reg.text("HKEY_CLASSES_ROOT\\CLSID\\{5C0A52B1-61E3-4F0B-9D2B-3C1D5B9E6A70}\\VersionIndependentProgID", ""),
              std::string("Test.Versioned"));
    unregisterClasses(classes);
    EXPECT_FALSE(reg.keyExists("HKEY_CLASSES_ROOT\\Test.Versioned"));
}
