/*
 * Builds a complete throwaway application in one temporary folder: it makes the ERP database, sets
 * the environment variables, writes the texts and templates, then loads the application from
 * initialization text and asks it for one session. The main template names a probe component,
 * whose init leaves the inner session in a static that the constructor checks and innerSession()
 * returns. That static and the environment variables belong to the whole process, so environments
 * must follow one another, not overlap.
 */
#include "tests/modules_e2e/modules_environment.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "outside/appserver/init_file.h"
#include "outside/appserver/server_application.h"
#include "platform/automation/classinfo.h"
#include "platform/automation/factory.h"
#include "platform/text/casefold.h"

namespace fs = std::filesystem;
using quellon::Object;
using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;

namespace {

// A component of the tests' own in the session's main template: the session
// gives every component its global objects, which hold the session itself.
class SessionProbe final : public Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<SessionProbe>("QuellonTest.SessionProbe", "{9E41C2A7-0B6D-4F58-8C3E-2A7D5B1F0C64}")
                .method("init", 1, &SessionProbe::init)
                .method("processMessage", 2, &SessionProbe::processMessage)
                .outMethod("getResponse", 3, &SessionProbe::getResponse)
                .method("onHTMLTagInit", 4, &SessionProbe::onHTMLTagInit);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    // The session creates the probe by class name, so the environment has no pointer to it; this
    // static is where the two meet.
    static inline Variant session;

    void init(const Variant& globals, const std::string&, const Variant&) { session = valueOf(globals, "session"); }
    // Every message this probe gets is its release: it lets the session go.
    void processMessage(const Variant&) { session = Variant(); }
    std::string getResponse() { return ""; }
    void onHTMLTagInit(const std::string&, const Variant&) {}
};

std::string buildDir() {
    const char* dir = std::getenv("QUELLON_BUILD_DIR");
    return dir ? dir : QUELLON_BUILD_DIR;
}

// An output stream does not create folders, so the parents come first; the templates folder comes
// into being this way.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// Several values must agree with other code: the log path with logText(), the templates folder
// with what the constructor writes, the name NF20Gateway with its globalObject() lookup. The
// company goes in twice, for the application and for the connector pool.
std::string initFileText(const fs::path& dir, const std::string& company) {
    const std::string d = dir.string();
    return "AppTitle=Modules Test\n"
           "ISCModule.1=QuellonTest.ComponentsModule\n"
           "ISCModule.2=QuellonTest.ComponentsModule\n"
           "ISConnClassInterface=QApISC.Connect\n"
           "server=demo\nnetwork=tcp\nuser=QUELLON\npassword=demo\ncompany=" + company + "\nwebusers=50000\n"
           "ConnectorsCount=2\nTimeout=20000\nMaxMem=4000000\nReconnectInterval=60\n"
           "[Paths]\nQLAppPath=" + d + "\nWebPath=" + d + "\n"
           "[Log Manager]\nWriteLogLevel=0\n"
           "[Session]\nSessionClassName=QAp.QApSession\nMaxSessionCount=10\nSessionTimeout=20\nDefaultLanguage=EN\n"
           "[Locales]\nEN.DecimalSymbol=.\nEN.GroupingSymbol=,\nEN.AMSymbol=AM\nEN.PMSymbol=PM\nEN.TrueSymbol=Yes\n"
           "EN.FalseSymbol=No\nEN.TimeFormat=HH:mm\nEN.DateFormat=yyyy/m/d\nEN.DefaultIntegerFormat=###,###\n"
           "EN.DefaultRealFormat=###,###.##\nEN.DefaultCurrencyFormat=###,###.##\nEN.DefaultDateTimeFormat=DATE\n"
           "[Objects]\n"
           "begin\n name=Log;\n class=QAPLGM.QAPLogManager20;\n threadtype=Shared;\n param1=" + d + "/Logs/modules.log;\n"
           " descript=Log Manager Service;\nend\n"
           "begin\n name=Text;\n class=QAPTXM.QAPTextManager20;\n threadtype=Shared;\n param1=" + d + "/texts.txt;\n"
           " descript=Text Manager Service;\nend\n"
           "begin\n name=Template;\n class=QAPTEM.QAPTemplateManager20;\n threadtype=Shared;\n param1=" + d + "/templates;\n"
           " descript=Template Manager Service;\nend\n"
           "begin\n name=NF20Gateway;\n class=NF20Gateway.QApService;\n threadtype=Shared;\n param1=demo;\n"
           " param2=" + company + ";\n descript=ERP connector pool on the application's company;\nend\n";
}

}  // namespace

// Each pair becomes one add call, so {{"first", 2}, {"count", 3}} makes two. An empty list still
// yields a table object, not an empty Variant.
Variant table(std::initializer_list<std::pair<const char*, Variant>> entries) {
    Ref<Object> t = quellon::createObject("QApLib.HTable");
    for (const auto& [k, v] : entries) t->call("add", {k, v});
    return Variant(t);
}

Variant valueOf(const Variant& t, const char* key) { return quellon::objectOf(t, key).call("getValueByKey", {key}); }

ModulesEnvironment::ModulesEnvironment(const ModulesOptions& options) {
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and tmpl
    // holds the real folder name afterwards.
    std::string tmpl = (fs::temp_directory_path() / "modules-e2e-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    std::string build = std::string(QUELLON_ERP_TOOL) + " build " + options.manifest + " " +
                        (dir_ / "demo.db").string() + " > /dev/null";
    if (std::system(build.c_str()) != 0) throw std::runtime_error("cannot build the ERP database: " + build);
    ::setenv("QUELLON_REGISTRY", (buildDir() + "/quellon.reg").c_str(), 1);
    ::setenv("QUELLON_ERP_DIR", dir_.c_str(), 1);
    ::setenv("QUELLON_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    ::unsetenv("QUELLON_CFRONT_LIBRARY");
    ::setenv("QUELLON_TEST_TERMINATE_LOG", terminateLog().c_str(), 1);

    write(dir_ / "texts.txt", "");
    write(dir_ / "templates" / "main.html",
          "<#Component name=user class=QApComp.CUser commandName=Login>\n"
          "<#Component name=probe class=QuellonTest.SessionProbe>\n" + options.mainTemplate);
    for (const auto& [name, text] : options.templates) write(dir_ / "templates" / (name + ".html"), text);
    // Must come before the session is requested, because the main template refers to the probe by
    // this class name.
    quellon::registerClassObject(SessionProbe::staticClassInfo());

    app_ = quellon::make<ServerApplication>("Modules", parseInitFile(initFileText(dir_, options.company), "modules.ini"));
    app_->load();
    if (!app_->loaded()) throw std::runtime_error("the application did not load: " + app_->lastError());
    service_ = app_->globalObject("NF20Gateway");
    if (!service_) throw std::runtime_error("the initialization file names no connector service");
    // Both arguments are passed by reference: data goes in as a one-element array and comes back
    // holding the session object.
    Variant sid = std::string(), data = quellon::makeArray({1});
    if (app_->call("GetSession", {Variant::byRef(sid), Variant::byRef(data)}).toI4() != ServerApplication::statusNew)
        throw std::runtime_error("the application refused a session");
    session_ = data.toObject();
    // The probe's init fills this while the session is being made; still empty means the main
    // template's components were not built.
    if (!SessionProbe::session.isObject()) throw std::runtime_error("the session built no components:\n" + logText());
}

ModulesEnvironment::~ModulesEnvironment() {
    quit();
    quellon::revokeClassObject(SessionProbe::staticClassInfo());
    ::unsetenv("QUELLON_ERP_DIR");
    ::unsetenv("QUELLON_RUNTIME_DIR");
    ::unsetenv("QUELLON_TEST_TERMINATE_LOG");
    // The error_code form reports a file system error without throwing; an exception leaving a
    // destructor would end the process.
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

Variant ModulesEnvironment::innerSession() const { return SessionProbe::session; }

// May run twice, once from a test and again from the destructor: app_ is then null and the resets
// find nothing to release.
void ModulesEnvironment::quit() {
    // As the server stops an application: the sessions quit, then the global
    // objects in reverse order of making.
    session_.reset();
    if (app_) app_->shutDown();
    SessionProbe::session = Variant();
    service_.reset();
    app_.reset();
}

// If the log does not exist yet, nothing is copied and the result is an empty string, so a failure
// message can call this at any point.
std::string ModulesEnvironment::logText() const {
    std::ifstream in(dir_ / "Logs" / "modules.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
