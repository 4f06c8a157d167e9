#include "tests/modules_e2e/modules_environment.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "outside/appserver/init_file.h"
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

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

std::string initFileText(const fs::path& dir) {
    const std::string d = dir.string();
    return "AppTitle=Modules Test\n"
           "ISCModule.1=QuellonTest.ComponentsModule\n"
           "ISCModule.2=QuellonTest.ComponentsModule\n"
           "ISConnClassInterface=QApISC.Connect\n"
           "server=demo\nnetwork=tcp\nuser=QUELLON\npassword=demo\ncompany=Demo Company\nwebusers=50000\n"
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
           " param2=Demo Company;\n descript=ERP connector pool on the copy of the demo company;\nend\n";
}

}  // namespace

Variant table(std::initializer_list<std::pair<const char*, Variant>> entries) {
    Ref<Object> t = quellon::createObject("QApLib.HTable");
    for (const auto& [k, v] : entries) t->call("add", {k, v});
    return Variant(t);
}

Variant valueOf(const Variant& t, const char* key) { return quellon::objectOf(t, key).call("getValueByKey", {key}); }

ModulesEnvironment::ModulesEnvironment() {
    std::string tmpl = (fs::temp_directory_path() / "modules-e2e-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    std::string build = std::string(QUELLON_ERP_TOOL) + " build " + QUELLON_DEMO_MANIFEST + " " +
                        (dir_ / "demo.db").string() + " > /dev/null";
    if (std::system(build.c_str()) != 0) throw std::runtime_error("cannot build the demo company: " + build);
    ::setenv("QUELLON_REGISTRY", (buildDir() + "/quellon.reg").c_str(), 1);
    ::setenv("QUELLON_ERP_DIR", dir_.c_str(), 1);
    ::setenv("QUELLON_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    ::unsetenv("QUELLON_CFRONT_LIBRARY");
    ::setenv("QUELLON_TEST_TERMINATE_LOG", terminateLog().c_str(), 1);

    write(dir_ / "texts.txt", "");
    write(dir_ / "templates" / "main.html",
          "<#Component name=user class=QApComp.CUser commandName=Login>\n"
          "<#Component name=probe class=QuellonTest.SessionProbe>\n");
    quellon::registerClassObject(SessionProbe::staticClassInfo());

    // The application server's loading: each global object in file order, the
    // service objects given the init values and the log manager made before them.
    // Repeated here rather than taken from ServerApplication because the pool
    // service's SetInitValues and Init take no trailing Value argument, which
    // the server's loader passes to the in-process services.
    InitFile init = parseInitFile(initFileText(dir_), "modules.ini");
    std::vector<Variant> values(init.initValues.begin(), init.initValues.end());
    Variant initValues = quellon::makeArray(std::move(values));
    SafeArray rows = SafeArray::matrix(0, static_cast<int32_t>(init.objects.size()) - 1, 0, 4);
    Variant logManager;
    for (size_t i = 0; i < init.objects.size(); ++i) {
        const GlobalObjectSpec& block = init.objects[i];
        Ref<Object> o = quellon::createObject(block.progId);
        const std::string params = block.name + "|" + block.param1 + ";" + block.param2;
        if (o->classInfo() == nullptr) {
            // The pool service lives in a process of its own and answers its return code.
            if (o->call("SetInitValues", {initValues}).toI4() != 1 || o->call("Init", {params, logManager}).toI4() != 1)
                throw std::runtime_error(block.name + " did not start");
            service_ = o;
        } else {
            Variant ok;
            o->call("SetInitValues", {initValues, Variant::byRef(ok)});
            o->call("Init", {params, logManager, Variant::byRef(ok)});
            if (!ok.deref().toBool()) throw std::runtime_error(block.name + " did not start");
        }
        if (quellon::text::iequals(block.name, "Log")) logManager = o;
        const int32_t r = static_cast<int32_t>(i);
        rows.at(r, 0) = block.name;
        rows.at(r, 1) = block.progId;
        rows.at(r, 2) = block.param1;
        rows.at(r, 3) = block.param2;
        rows.at(r, 4) = o;
        globals_.push_back(o);
    }
    if (!service_) throw std::runtime_error("the initialization file names no connector service");
    globalsArray_ = Variant(std::move(rows));

    session_ = quellon::createObject(init.value("SessionClassName"));
    session_->call("SetSessionID", {"0123456789ABCDEF0123456789ABCDEF"});
    session_->call("SetGlobalObjects", {globalsArray_});
    session_->call("SetInitValues", {initValues});
    if (!SessionProbe::session.isObject()) throw std::runtime_error("the session built no components:\n" + logText());
}

ModulesEnvironment::~ModulesEnvironment() {
    quit();
    quellon::revokeClassObject(SessionProbe::staticClassInfo());
    ::unsetenv("QUELLON_ERP_DIR");
    ::unsetenv("QUELLON_RUNTIME_DIR");
    ::unsetenv("QUELLON_TEST_TERMINATE_LOG");
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

Variant ModulesEnvironment::innerSession() const { return SessionProbe::session; }

void ModulesEnvironment::quit() {
    if (session_) {
        session_->call("Quit");
        session_.reset();
    }
    SessionProbe::session = Variant();
    globalsArray_ = Variant();
    for (auto it = globals_.rbegin(); it != globals_.rend(); ++it) {
        try {
            if ((*it)->classInfo() == nullptr) (*it)->call("KillGlobalObjects");
            else (*it)->call("Quit");
        } catch (const std::exception&) {
        }
    }
    globals_.clear();
    service_.reset();
}

std::string ModulesEnvironment::logText() const {
    std::ifstream in(dir_ / "Logs" / "modules.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
