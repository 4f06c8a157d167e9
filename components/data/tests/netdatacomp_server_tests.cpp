/*
 * Runs the registration tool as a child process on two libraries, with a registry file of this
 * test's own, then creates each class of a table by its program id through the factory. Each
 * object must report that id as its type name and give the listed dispatch id for each listed
 * member.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/automation/factory.h"

namespace fs = std::filesystem;
using quellon::Variant;

// The library loaded at run time through a registry, as the sessions use it;
// callers may bind by the dispatch ids as well as by name.
TEST(NetDataCompServer, EveryClassIsCreatedByProgIdWithItsDispatchIds) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // registry.
    fs::path dir = fs::temp_directory_path() / ("netdatacomp-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Set before the tool starts, because a child process inherits the environment as it is at
    // that moment.
    setenv("QUELLON_REGISTRY", (dir / "r.reg").c_str(), 1);
    std::string cmd = std::string(QUELLON_REGTOOL) + " " + QUELLON_QAPLIB + " " + QUELLON_NETDATACOMP;
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    const struct {
        const char* progId;
        std::vector<std::pair<const char*, quellon::DispId>> ids;
    } classes[] = {
        {"QApDataComp.CKeySet", {{"getCurPage", 25}, {"load", 28}, {"fillKeySet", 12}, {"toString", 36}}},
        {"QApDataComp.CNavigatorPanel", {{"enabled", 4}, {"lastDisabledImage", 29}, {"stepByPage", 33}}},
        {"QApDataComp.CRow", {{"registerCell", 4}, {"getBindValue", 17}, {"headerCells", 10}}},
        {"QApDataComp.CHeaderRow", {{"cells", 7}, {"repeatIndex", 4095}}},
        {"QApDataComp.CBrowse", {{"registerRow", 4}, {"getDataCell", 18}, {"calcTable", 20}}},
        {"QApDataComp.CCell", {{"setDataCell", 12}, {"Value", 16}, {"visible", 30}}},
        {"QApDataComp.CDetailRow", {{"getBindValue", 11}, {"repeatCount", 12}, {"repeatIndex", 13}}},
        {"QApDataComp.CDetail", {{"registerRow", 4}, {"user", 19}, {"getHeaderCell", 15}}},
    };
    for (const auto& c : classes) {
        quellon::Ref<quellon::Object> o = quellon::createObject(c.progId);
        EXPECT_EQ(o->typeName(), c.progId);
        // EXPECT lets the loop run on, so one run reports every id that differs.
        for (const auto& [member, id] : c.ids) EXPECT_EQ(o->dispIdOf(member), id) << c.progId << "." << member;
        // Components hold themselves until the session releases them.
        quellon::Ref<quellon::Object> m = quellon::createObject("QApLib.QApMessage");
        m->call("init", {80, Variant(), "", 0, Variant()});
        o->call("processMessage", {m});
    }
    unsetenv("QUELLON_REGISTRY");
    fs::remove_all(dir);
}
