// A small ISC module of the tests' own, built on CMLibrary like the delivered
// modules: it logs a web user in from the demo company's user table and serves
// a key set and pages of the component table, both only to a logged-in user;
// a page's keys come as an array or as a comma-separated text.
#include <cstdlib>
#include <fstream>

#include "modules/support/cmlibrary.h"
#include "platform/automation/classinfo.h"
#include "platform/automation/error.h"
#include "platform/automation/factory.h"
#include "platform/text/casefold.h"

namespace quellon::modules::test {
namespace {

constexpr int32_t UserTable = 50000;
constexpr int32_t ComponentTable = 50002;
// Serves both to register the class and as the source of its errors; the ISCModule lines of the
// test's initialization text must name the same class.
constexpr const char* ProgId = "QuellonTest.ComponentsModule";

Variant fieldList(std::initializer_list<int32_t> fields) {
    std::vector<Variant> v(fields.begin(), fields.end());
    return makeArray(std::move(v));
}

// Gives an empty Variant when params is no object or a null one, so callers can ask for a key
// without checking first.
Variant param(const Variant& params, const char* key) {
    if (!params.deref().isObject() || !params.deref().object()) return Variant();
    return params.deref().object()->call("getValueByKey", {key});
}

// Globals is put from outside, commands are run by name, and Terminate ends the module. A select
// command first ties lib_ to this module, then checks the command name and, except for Login, the
// user, before it reads through the connector. A refusal or failed read sets the error info and
// returns an empty Variant. No login state is kept here: each check asks the library again.
class ComponentsModule final : public Object {
public:
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info =
            ClassInfo::of<ComponentsModule>(ProgId, "{3B8F6A0D-5C21-4E7B-9A14-6D2E0C8B71F5}")
                .outMethod("GetCommandList", 1, &ComponentsModule::GetCommandList)
                .outMethod("GetCommandInfo", 2, &ComponentsModule::GetCommandInfo)
                .outMethod("SelectKeySet", 3, &ComponentsModule::SelectKeySet)
                .outMethod("SelectResultSet", 4, &ComponentsModule::SelectResultSet)
                .method("Terminate", 7, &ComponentsModule::Terminate)
                .get("Globals", 8, &ComponentsModule::getGlobals)
                .put("Globals", 8, &ComponentsModule::putGlobals);
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    // The numbers follow the method that answers: 1 for ComponentKeys, served by SelectKeySet, 2
    // for the two commands served by SelectResultSet.
    Variant GetCommandList() {
        Ref<Object> list = createObject("QApLib.HTable");
        list->call("add", {"Login", int16_t(2)});
        list->call("add", {"ComponentKeys", int16_t(1)});
        list->call("add", {"Components", int16_t(2)});
        return Variant(list);
    }
    Variant GetCommandInfo(const std::string& command) {
        if (text::iequals(command, "Login")) return "loginname, password -> Login, Category, First Name, Last Name, Email";
        if (text::iequals(command, "ComponentKeys")) return "filter -> component names";
        if (text::iequals(command, "Components")) return "keyset, first, count -> Component, Object";
        return Variant();
    }

    Variant SelectKeySet(const std::string& command, const Variant& params) {
        if (!ready()) return failed("The module could not reach its global objects");
        if (!text::iequals(command, "ComponentKeys")) return failed("Unknown command '" + command + "'");
        if (!loggedIn()) return failed("No user is logged in");
        // One condition is a pair of field number and text: the filter bCust* becomes {1,
        // "bCust*"}. The text goes on as sent, so its wildcard is kept.
        Variant filter = makeArray({makeArray({int32_t(1), param(params, "filter")})});
        Variant rows;
        if (!read(ComponentTable, filter, fieldList({1}), rows)) return Variant();
        return lib_.MakeKeySet(rows);
    }

    Variant SelectResultSet(const std::string& command, const Variant& params, const Variant&, const Variant&) {
        if (!ready()) return failed("The module could not reach its global objects");
        // Comes before the login check, since nobody could log in otherwise.
        if (text::iequals(command, "Login")) return login(params);
        if (!text::iequals(command, "Components")) return failed("Unknown command '" + command + "'");
        if (!loggedIn()) return failed("No user is logged in");
        Variant keys = param(params, "keyset");
        // The data components send the page's keys as one comma-separated text.
        if (keys.deref().isText()) keys = lib_.DecodeKeySet(keys.deref().text());
        if (!keys.deref().isArray()) return failed("The key set is missing");
        const SafeArray& all = keys.deref().array();
        Variant firstParam = param(params, "first"), countParam = param(params, "count");
        int32_t first = firstParam.isEmpty() ? 0 : firstParam.toI4();
        int32_t count = countParam.isEmpty() ? static_cast<int32_t>(all.size()) : countParam.toI4();
        std::vector<Variant> page;
        // first is an offset from the lower bound: with bounds 0 to 7, first 2 and count 3 take
        // keys 2, 3 and 4. The upper bound cuts a page short, and a first past the end leaves it
        // empty.
        for (int32_t i = all.lbound(1) + first; i <= all.ubound(1) && static_cast<int32_t>(page.size()) < count; ++i)
            page.push_back(all.at(i));
        if (page.empty()) return failed("The page holds no keys");
        // The page's keys become one condition on field 1. Nothing here puts the rows back in the
        // order of the keys.
        Variant filter = makeArray({makeArray({int32_t(1), lib_.CreateFilter(makeArray(std::move(page)))})});
        Variant rows;
        if (!read(ComponentTable, filter, fieldList({1, 2}), rows)) return Variant();
        return rows;
    }

    // Appends, because the module instances share one file and the test counts a line for each.
    void Terminate() {
        // A module that never ran a command has no Globals, so the file comes
        // from the process environment, which the test shares with every module.
        if (const char* file = std::getenv("QUELLON_TEST_TERMINATE_LOG")) std::ofstream(file, std::ios::app) << "Terminate\n";
        // The library has this module as its parent, so it quits while Globals can still be read.
        lib_.Quit();
        globals_ = Variant();
    }
    Variant getGlobals() { return globals_; }
    void putGlobals(const Variant& g) { globals_ = g; }

private:
    bool ready() { return lib_.SetParent(Ref<Object>(this)); }

    bool loggedIn() {
        Variant login = lib_.UserInfo("login");
        return !login.isEmpty() && !login.toText().empty();
    }

    Variant failed(const std::string& text) {
        setErrorInfo({E_FAIL, ProgId, text});
        return Variant();
    }

    // The connector fills rows through the reference and returns 0 on success. On false the error
    // info is already set, so a caller just returns.
    bool read(int32_t table, const Variant& filters, const Variant& columns, Variant& rows) {
        Variant ret = lib_.Connector()->call("GetRecordsetCols", {table, filters, columns, Variant::byRef(rows), Variant()});
        if (ret.toI4() == 0) return true;
        failed(lib_.GetErrorText(ret.toI4(), table, "GetRecordsetCols"));
        return false;
    }

    Variant login(const Variant& params) {
        const std::string name = param(params, "loginname").toText();
        const std::string password = param(params, "password").toText();
        Variant filter = makeArray({makeArray({int32_t(1), lib_.AsFilter(name)})});
        Variant rows;
        // An empty name stops here without a read. Every refusal in this method gives the same
        // text, also after a failed read.
        if (name.empty() || !read(UserTable, filter, fieldList({1, 2, 6, 8, 9, 10}), rows)) {
            return failed("Wrong login name or password");
        }
        if (!rows.isArray() || rows.array().dims() != 2 || rows.array().size() == 0) {
            return failed("Wrong login name or password");
        }
        const SafeArray& found = rows.array();
        const int32_t r = found.lbound(1), c = found.lbound(2);
        if (found.at(r, c + 1).toText() != password) return failed("Wrong login name or password");
        SafeArray user = SafeArray::matrix(0, 0, 0, 4);
        user.at(0, 0) = found.at(r, c);
        // Skips field 2: of the fields read, 1, 2, 6, 8, 9 and 10, column 1 takes c + 2 (field 6)
        // and column 4 takes c + 5 (field 10), in the order GetCommandInfo lists.
        for (int32_t i = 1; i < 5; ++i) user.at(0, i) = found.at(r, c + i + 1);
        return Variant(std::move(user));
    }

    CMLibrary lib_{"QLModulesTest"};
    Variant globals_;
};

}  // namespace
}  // namespace quellon::modules::test

QUELLON_INPROC_SERVER(&quellon::modules::test::ComponentsModule::staticClassInfo())
