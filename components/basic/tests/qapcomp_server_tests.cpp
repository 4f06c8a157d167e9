/*
 * Registers the two component libraries in a temporary registry with the registration tool, then
 * creates each listed class by its ProgID and checks its type name. An edit field is finally
 * initialised and rendered, using tables created from the other library.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/automation/factory.h"

namespace fs = std::filesystem;
using quellon::Variant;

// The library loaded at run time through a registry, as the sessions use it.
TEST(QApCompServer, EveryClassIsCreatedByProgId) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // registry.
    fs::path dir = fs::temp_directory_path() / ("qapcomp-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Must be set before the tool starts, because the child process inherits it and so writes to
    // the registry used here.
    setenv("QUELLON_REGISTRY", (dir / "r.reg").c_str(), 1);
    std::string cmd = std::string(QUELLON_REGTOOL) + " " + QUELLON_QAPLIB + " " + QUELLON_QAPCOMP;
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    auto release = [](quellon::Object& component) {
        quellon::Ref<quellon::Object> m = quellon::createObject("QApLib.QApMessage");
        m->call("init", {80, Variant(), "", 0, Variant()});
        component.call("processMessage", {m});
    };
    for (const char* progId : {"QApComp.CPanel", "QApComp.CImgButton", "QApComp.CLabel", "QApComp.CEdit",
                               "QApComp.CTextArea", "QApComp.CButton", "QApComp.CCheckBox", "QApComp.CCheckBox2",
                               "QApComp.CRadioPanel", "QApComp.CChoice", "QApComp.CLocalizer", "QApComp.CLangPanel",
                               "QApComp.CUser"}) {
        quellon::Ref<quellon::Object> o = quellon::createObject(progId);
        EXPECT_EQ(o->typeName(), progId);
        // Components hold themselves until the session releases them.
        if (std::string(progId) != "QApComp.CLocalizer") release(*o);
    }
    quellon::Ref<quellon::Object> globals = quellon::createObject("QApLib.HTable");
    quellon::Ref<quellon::Object> params = quellon::createObject("QApLib.HTable");
    params->call("add", {"text", "abc"});
    quellon::Ref<quellon::Object> ed = quellon::createObject("QApComp.CEdit");
    ed->call("init", {globals, "ed1", params});
    EXPECT_EQ(ed->call("getResponse").toText(), R"(<input type="text" class="CEdit" name="ed1" size="20" value="abc">)");
    // Releasing creates a message by ProgID, so it comes before the registry variable and
    // directory are removed.
    release(*ed);
    unsetenv("QUELLON_REGISTRY");
    fs::remove_all(dir);
}
