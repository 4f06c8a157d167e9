// A second-generation application on the application server's own loader and
// the real session, tree-manager and component classes of the build: its
// templates are parsed into one tree for all its sessions, and the tree
// manager is quit and gives its tree up when the application stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "lib/htable.h"
#include "outside/appserver/init_file.h"
#include "outside/appserver/server_application.h"
#include "platform/automation/factory.h"
#include "runtime/session/tests/session_fakes.h"

using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;

namespace {

// A template manager that counts how often each template is asked for.
class CountingTemplates final : public quellon::Object {
public:
    // The info is a local static, so it is built on the first call and is the same object each
    // time; registering and revoking in the test therefore name one and the same class.
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<CountingTemplates>("Test.CountingTemplates", "{6A0F3B2C-9D41-4E57-8B6A-2C1D0E9F8A73}")
                .outMethod("GetTemplate", 1, &CountingTemplates::GetTemplate);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    // Every request is counted before the lookup, so a name without a template shows up in the
    // counts too; it returns false and leaves text as it was.
    bool GetTemplate(const std::string& name, quellon::InOut<std::string> text) {
        std::lock_guard lock(mutex);
        ++asked[name];
        auto it = templates.find(name);
        if (it == templates.end()) return false;
        text = it->second;
        return true;
    }
    // The members are static because the application creates the object itself from its class
    // name: the test can clear and read the counts without reaching that instance.
    static inline std::mutex mutex;
    static inline std::map<std::string, int> asked;
    // The text of main names the component box.box, so loading main must ask for box as well,
    // which gives the two names in the expected counts.
    static inline const std::map<std::string, std::string> templates = {
        {"main", "<p>tree</p><#Component name=box.box class=QApComp.CPanel>"},
        {"box", "<i>inside the box</i>"},
    };
};

// The class names under [Objects] must match those the test registers, and MaxSessionCount leaves
// room for the three sessions it opens at once.
const char* const Ini =
    "SessionClassName=QAp.QApSession\n"
    "[Optimalization]\nBelatedInstancing=true\nBroadcastOnlyToListeners=true\n"
    "[Session]\nMaxSessionCount=10\nSessionTimeout=20\nDefaultLanguage=EN\n"
    "[Locales]\nEN.DecimalSymbol=.\nEN.GroupingSymbol=,\nEN.AMSymbol=AM\nEN.PMSymbol=PM\nEN.TrueSymbol=Yes\n"
    "EN.FalseSymbol=No\nEN.TimeFormat=HH:mm\nEN.DateFormat=yyyy/m/d\nEN.DefaultIntegerFormat=###,###\n"
    "EN.DefaultRealFormat=###,###.##\nEN.DefaultCurrencyFormat=###,###.##\nEN.DefaultDateTimeFormat=DATE\n"
    "[Objects]\n"
    "begin\nname=Log;\nclass=Test.Log;\nend\n"
    "begin\nname=Text;\nclass=Test.Texts;\nend\n"
    "begin\nname=Template;\nclass=Test.CountingTemplates;\nend\n"
    "begin\nname=AppTreeManager;\nclass=AppTreeSvc.AppTreeManager;\nthreadtype=Shared;\nend\n";

// Sends a session one hand-made GET request and returns the first element of the response as text.
std::string page(quellon::Object& session) {
    SafeArray a = SafeArray::vector(0, 28);
    // The fill comes first: run after the next lines, it would overwrite the tables and the
    // method.
    for (Variant& e : a.elements()) e = "";
    a.at(2) = quellon::make<THTable>();
    a.at(7) = quellon::make<THTable>();
    a.at(12) = quellon::make<THTable>();
    a.at(8) = "GET";
    Variant response(SafeArray::vector(0, 7)), sid = std::string(), error = int16_t(0);
    Variant ok = session.call("GetResponse", {Variant(std::move(a)), Variant::byRef(response), Variant::byRef(sid),
                                              Variant::byRef(error), int16_t(4)});
    EXPECT_TRUE(ok.toBool());
    return response.array().at(0).toText();
}

}  // namespace

// Two separate measures show a single build: how often each template was asked for, and how many
// LoadComponents lines the log holds.
TEST(TreeApplication, LoadsBuildsItsTreeOnceServesSessionsAndQuitsItsTreeManager) {
    ::setenv("QUELLON_REGISTRY", QUELLON_BUILD_DIR "/quellon.reg", 1);
    // Registered before the load, which looks the classes up by the names in Ini.
    for (const quellon::ClassInfo* c :
         {&FakeLog::staticClassInfo(), &FakeTexts::staticClassInfo(), &CountingTemplates::staticClassInfo()})
        quellon::registerClassObject(*c);
    // The counts are static and outlive a run of the test, while the comparison below is exact.
    CountingTemplates::asked.clear();

    auto app = quellon::make<ServerApplication>("Tree", parseInitFile(Ini, "tree.ini"));
    app->load();
    ASSERT_TRUE(app->loaded()) << app->lastError();
    // This reference is held past shutDown, so the last call still has an object to reach and its
    // error comes from the manager itself.
    Ref<quellon::Object> manager = app->globalObject("AppTreeManager");
    ASSERT_TRUE(manager);
    // Built once, when the last global object existed: before any session.
    EXPECT_EQ(CountingTemplates::asked, (std::map<std::string, int>{{"box", 1}, {"main", 1}}));
    // Kept to compare after the sessions have rendered: a tree built anew could give another ID.
    const int32_t root = manager->call("getComponentID", {"main.main"}).toI4();

    // A plain pointer that owns nothing: use it only while the application holds the log, so
    // before shutDown.
    auto* log = dynamic_cast<FakeLog*>(app->globalObject("Log").get());
    ASSERT_TRUE(log);
    auto builds = [&] {
        return std::count_if(log->lines.begin(), log->lines.end(),
                             [](const std::string& l) { return l.find("|Session.LoadComponents [") != std::string::npos; });
    };
    EXPECT_EQ(builds(), 1);
    std::vector<Variant> sessions;
    for (int i = 0; i < 3; ++i) {
        // An empty sid asks for a new session, and the call puts the session object into data.
        Variant sid = std::string(), data = quellon::makeArray({1});
        ASSERT_EQ(app->call("GetSession", {Variant::byRef(sid), Variant::byRef(data)}).toI4(), ServerApplication::statusNew);
        std::string text = page(quellon::objectOf(data));
        EXPECT_NE(text.find("<p>tree</p>"), std::string::npos) << text;
        EXPECT_NE(text.find("<i>inside the box</i>"), std::string::npos) << text;
        // Holding each one keeps the three sessions side by side, instead of one ending before the
        // next begins.
        sessions.push_back(data);
    }
    // Each session renders from the one tree: none built one of its own.
    EXPECT_EQ(builds(), 1);
    EXPECT_EQ(manager->call("getComponentID", {"main.main"}).toI4(), root);

    // The test lets go of its sessions before the application stops.
    sessions.clear();
    app->shutDown();
    // Quit and released: the tree manager answers nothing any more.
    EXPECT_THROW(manager->call("getComponentID", {"main.main"}), quellon::AutomationError);

    for (const quellon::ClassInfo* c :
         {&FakeLog::staticClassInfo(), &FakeTexts::staticClassInfo(), &CountingTemplates::staticClassInfo()})
        quellon::revokeClassObject(*c);
}
