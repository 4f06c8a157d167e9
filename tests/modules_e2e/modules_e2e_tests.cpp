// An application's ISC module on real processes: the session's module host
// logs the web user in through the tests' own module, which then answers a key
// set and a page of the demo company's components through the connector pool
// service, its connector processes and the ERP stand-in; the session's Quit
// terminates every module.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/automation/error.h"
#include "tests/modules_e2e/modules_environment.h"

namespace {

namespace fs = std::filesystem;
using quellon::AutomationError;
using quellon::SafeArray;
using quellon::Variant;
using ::testing::HasSubstr;

// The demo company's components as its data file holds them: name -> object.
std::map<std::string, std::string> demoComponents() {
    std::ifstream in(std::string(QUELLON_SOURCE_DIR) + "/demo/erp/data/50002-quellon-components.tsv");
    std::map<std::string, std::string> out;
    std::string line;
    std::getline(in, line);  // title
    std::getline(in, line);  // field numbers
    while (std::getline(in, line)) {
        auto tab = line.find('\t');
        if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return out;
}

// Connector processes serving this environment's copy of the demo company.
int connectorProcesses(const fs::path& erpDir) {
    int n = 0;
    const std::string wanted = "QUELLON_ERP_DIR=" + erpDir.string();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        if (fs::read_symlink(entry.path() / "exe", ec).filename() != "CFGate") continue;
        std::ifstream env(entry.path() / "environ");
        std::string var;
        while (std::getline(env, var, '\0'))
            if (var == wanted) ++n;
    }
    return n;
}

std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const AutomationError& e) {
        return e.description();
    }
    return "(no failure)";
}

std::vector<std::string> lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST(ModulesEndToEnd, LogsInReadsAKeySetAndAPageThroughThePoolAndTerminatesEveryModuleAtQuit) {
    ModulesEnvironment env;
    Variant inner = env.innerSession();
    ASSERT_TRUE(inner.isObject()) << env.logText();
    Variant user = quellon::objectOf(inner).call("getComponent", {"user"});
    ASSERT_TRUE(user.isObject()) << env.logText();
    quellon::Object& u = quellon::objectOf(user);
    u.put("commandFields", quellon::makeArray({"login", "category", "firstname", "lastname", "email"}));
    u.put("accessLevelKey", "category");
    Variant host = quellon::objectOf(inner).get("isconn");
    ASSERT_TRUE(host.isObject()) << env.logText();
    quellon::Object& h = quellon::objectOf(host);

    auto keys = [&](const char* filter) { return h.call("makeKeySet", {"ComponentKeys", table({{"filter", filter}})}); };
    auto page = [&](const Variant& keySet, int first, int count) {
        return h.call("makeCalcResultSet", {"Components", table({{"keyset", keySet}, {"first", first}, {"count", count}}),
                                            table({}), quellon::makeArray({"component", "object"})});
    };

    // Nobody is logged in yet: the module finds no UserInfo and refuses.
    EXPECT_THAT(failureOf([&] { keys("bCust*"); }), HasSubstr("No user is logged in"));
    // A wrong password reaches the user component as the module's own text.
    EXPECT_THAT(failureOf([&] { u.call("login", {"jdoe", "secret"}); }), HasSubstr("Wrong login name or password"));
    EXPECT_THAT(failureOf([&] { keys("bCust*"); }), HasSubstr("No user is logged in"));

    ASSERT_EQ(u.call("login", {"jdoe", "Secret"}), Variant(true)) << env.logText();
    EXPECT_EQ(valueOf(u.get("attributes"), "firstname"), Variant("John"));
    EXPECT_EQ(valueOf(u.get("attributes"), "email"), Variant("jdoe@example.com"));
    EXPECT_EQ(u.get("accessLevel"), Variant(1));

    // The key set: every component whose name begins with bCust, from the ERP.
    const auto demo = demoComponents();
    std::set<std::string> expected;
    for (const auto& [name, object] : demo)
        if (name.starts_with("bCust")) expected.insert(name);
    ASSERT_GE(expected.size(), 5u);
    Variant keySet = keys("bCust*");
    ASSERT_TRUE(keySet.isArray()) << env.logText();
    std::vector<std::string> got;
    for (const Variant& k : keySet.array().elements()) got.push_back(k.toText());
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), expected);
    EXPECT_EQ(got.size(), expected.size());

    // A page of three records from the third key on, each with its object.
    Variant rows = page(keySet, 2, 3);
    ASSERT_TRUE(rows.isArray()) << env.logText();
    const SafeArray& r = rows.array();
    ASSERT_EQ(r.dims(), 2);
    ASSERT_EQ(r.ubound(1) - r.lbound(1) + 1, 3);
    std::set<std::string> pageNames;
    for (int32_t i = r.lbound(1); i <= r.ubound(1); ++i) {
        std::string name = r.at(i, r.lbound(2)).toText();
        pageNames.insert(name);
        EXPECT_EQ(r.at(i, r.lbound(2) + 1).toText(), demo.at(name)) << name;
    }
    EXPECT_EQ(pageNames, (std::set<std::string>{got[2], got[3], got[4]}));
    EXPECT_GE(connectorProcesses(env.folder()), 1);

    // After the host's logout the modules find no user again.
    h.call("logout");
    EXPECT_THAT(failureOf([&] { page(keySet, 0, 2); }), HasSubstr("No user is logged in"));

    EXPECT_TRUE(lines(env.terminateLog()).empty());
    user = Variant();
    host = Variant();
    inner = Variant();
    env.quit();
    // Both module instances (ISCModule.1 and .2) are terminated, once each.
    auto terminated = lines(env.terminateLog());
    EXPECT_EQ(terminated.size(), 2u) << env.logText();
    for (const auto& l : terminated) EXPECT_TRUE(l.starts_with("Terminate")) << l;
}

}  // namespace
