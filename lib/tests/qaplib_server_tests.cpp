/*
 * Registers the built library with the registration tool in a throwaway registry, then creates its
 * classes by ProgID through the object factory. The environment variable must be set before the
 * tool starts, because the child process inherits it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/automation/factory.h"

namespace fs = std::filesystem;
using quellon::Variant;

// The library loaded at run time through a registry, as other deliverables use it.
TEST(QApLibServer, EveryClassIsCreatedByProgId) {
    // The process id in the name keeps test runs in parallel processes out of each other's
    // registry.
    fs::path dir = fs::temp_directory_path() / ("qaplib-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    setenv("QUELLON_REGISTRY", (dir / "r.reg").c_str(), 1);
    std::string cmd = std::string(QUELLON_REGTOOL) + " " + QUELLON_QAPLIB;
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    for (const char* progId :
         {"QApLib.HTable", "QApLib.FTable", "QApLib.HTTPRequest", "QApLib.HTTPResponse", "QApLib.QApMessage"}) {
        quellon::Ref<quellon::Object> o = quellon::createObject(progId);
        EXPECT_EQ(o->typeName(), progId);
    }
    quellon::Ref<quellon::Object> t = quellon::createObject("QApLib.HTable");
    t->call("add", {"k", "v"});
    // The key went in as "k" and is asked for as "K", so the table's lookup must ignore case.
    EXPECT_EQ(t->call("getValueByKey", {"K"}), Variant("v"));
    unsetenv("QUELLON_REGISTRY");
    fs::remove_all(dir);
}
