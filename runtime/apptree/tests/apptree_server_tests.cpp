// The deliverable loaded at run time through a registry, as the application
// server loads it, and reached early-bound across the library boundary, as
// the second-generation sessions reach it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>

#include "platform/automation/factory.h"
#include "runtime/apptree/iapp_tree_manager.h"

namespace fs = std::filesystem;
using quellon::Variant;

namespace {

// Knows one template, "main", whose single tag makes a.ta the component with ID 1, after the root
// with ID 0. For another name, such as "ta", it answers false and leaves the text alone, which
// causes the one missing-template line counted at the end of the test.
class Templates final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<Templates>("Test.ServerTemplates", "{5B1E2C3D-4F60-4A71-8B92-A3B4C5D6E711}")
                .method("GetTemplate", 1, &Templates::GetTemplate);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    bool GetTemplate(const std::string& name, quellon::InOut<std::string> text) {
        if (name != "main") return false;
        text = "<#Component name=a.ta class=Test.Comp>";
        return true;
    }
};

// Keeps the source of each line only, since the test needs no more than the number of lines.
class Log final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info = quellon::ClassInfo::of<Log>("Test.ServerLog", "{5B1E2C3D-4F60-4A71-8B92-A3B4C5D6E712}")
                                                   .method("WriteLogLine", 2, &Log::WriteLogLine);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void WriteLogLine(int32_t, const std::string& source, int32_t, const std::string&) { sources.push_back(source); }
    std::vector<std::string> sources;
};

}  // namespace

TEST(AppTreeSvcServer, ServesTheTreeByProgIdAndEarlyBound) {
    fs::path dir = fs::temp_directory_path() / ("apptree-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Must be set before the registration tool starts, which inherits the environment, and before
    // createObject looks up the class in this process.
    setenv("QUELLON_REGISTRY", (dir / "r.reg").c_str(), 1);
    std::string cmd = std::string(QUELLON_REGTOOL) + " " + QUELLON_QAPLIB + " " + QUELLON_APPTREESVC;
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    quellon::Ref<Log> log = quellon::make<Log>();
    quellon::SafeArray globals = quellon::SafeArray::matrix(0, 0, 0, 4);
    globals.at(0, 0) = "Template";
    globals.at(0, 4) = quellon::make<Templates>();
    {
        // The inner block lets go of the manager and of the faces taken from it before the log is
        // counted and the registry directory is removed.
        quellon::Ref<quellon::Object> m = quellon::createObject("AppTreeSvc.AppTreeManager");
        EXPECT_EQ(m->typeName(), "AppTreeSvc.AppTreeManager");
        // Receives each member's boolean answer by reference, as a caller by name gets it.
        Variant ok;
        m->call("initService", {"AppTreeManager|;", log, Variant::byRef(ok)});
        m->call("setGlobalObjects", {Variant(std::move(globals)), Variant::byRef(ok)});
        EXPECT_EQ(ok, Variant(true));
        m->call("setInitValues", {quellon::makeArray({"BelatedInstancing=true"}), Variant::byRef(ok)});
        EXPECT_EQ(ok, Variant(true));
        EXPECT_EQ(m->call("getComponentID", {"a.ta"}), Variant(1));

        // The same object is now asked for its C++ interface, so the calls below are plain virtual
        // calls into the loaded library; query gives null if the object does not offer it.
        IAppTreeManager* early = quellon::query<IAppTreeManager>(m);
        ASSERT_NE(early, nullptr);
        EXPECT_EQ(early->getComponentID("main.main"), 0);
        EXPECT_EQ(early->getCompTablePattern().array().at(1, 0), Variant("Test.Comp"));
        ASSERT_NE(quellon::query<IQLApAppService>(m), nullptr);
        EXPECT_TRUE(quellon::query<IQLApAppService>(m)->quitService());
    }
    // One line for the template plus four for the stopwatches makes five.
    EXPECT_EQ(log->sources.size(), 5u) << "the template 'ta' is missing, and the four stopwatches";
    unsetenv("QUELLON_REGISTRY");
    fs::remove_all(dir);
}
