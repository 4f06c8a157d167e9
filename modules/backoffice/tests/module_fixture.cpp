#include "modules/backoffice/tests/module_fixture.h"

#include "modules/support/value_text.h"

namespace quellon::modules::testing {

const std::map<std::string, std::string> SetupKeys = {
    {"Key20:2", "2"},         {"Key27:1", "1"},         {"Key27:1-4", "1"},       {"Key28:1", "1,2"},
    {"Key29:1", "1,3"},       {"Key32:2", "2,5402,47,8"}, {"Key32:2-3", "2"},     {"Key37:1-5-6", "1,5,6"},
    {"Key39:1-5-6", "1,5,6"}, {"Key156:1", "1"},        {"Key201:1", "1,2,3,4,6"}, {"Key203:5-4", "5,4"},
    {"Key340:1", "1"},        {"KeyW:1", "1"},          {"KeyW:1-2", "1"},        {"KeyP:1", "1"},
    {"KeyC:1", "1"},
};

Variant table(std::initializer_list<std::pair<const char*, Variant>> entries) {
    Ref<THTable> t = make<THTable>();
    for (const auto& [k, v] : entries) t->add(k, v);
    return Variant(t);
}

Variant ids(std::initializer_list<const char*> texts) {
    std::vector<Variant> v(texts.begin(), texts.end());
    return makeArray(std::move(v));
}

std::string entries(const Variant& t) {
    if (!t.isObject() || !t.object()) return "<nothing>";
    Object& o = *t.object();
    std::string out;
    const int32_t n = o.call("count").toI4();
    for (int32_t i = 0; i < n; ++i) {
        Variant value = o.call("getValueByIndex", {i});
        out += (i > 0 ? ";" : "") + o.call("getKeyByIndex", {i}).toText() + "=" +
               (value.isObject() ? "{" + entries(value) + "}" : value.isEmpty() ? "<empty>" : value.toText());
    }
    return out;
}

namespace {
std::string fieldList(const Variant& v) {
    if (v.isEmpty()) return "";
    std::string out;
    for (const Variant& f : v.array().elements()) out += (out.empty() ? "" : ",") + f.toText();
    return out;
}
}  // namespace

std::string describe(const FakeConnector::Call& call) {
    std::string out = call.operation + " " + std::to_string(call.table);
    if (!call.filters.isEmpty())
        for (const Variant& row : call.filters.array().elements())
            out += " [" + row.array().at(0).toText() + ":" + textOf(row.array().at(1)) + "]";
    if (!call.columns.isEmpty()) out += " cols(" + fieldList(call.columns) + ")";
    if (!call.searchMethod.empty()) out += " " + call.searchMethod;
    return out + " key(" + fieldList(call.keys) + ")";
}

ModuleFixture::ModuleFixture() {
    registerClassObject(THTable::staticClassInfo());
    globals->add("LogManager", log);
    globals->add("NF20Gateway", connector);
    globals->add("InitList", initList);
    globals->add("UserInfo", userInfo);
    initList->add("Keys", "use");
    for (const auto& [name, fields] : SetupKeys) initList->add(name, fields);
    initList->add("Webusers", "50000");
    initList->add("Webpermissions", "50001");
    initList->add("Webcomponents", "50002");
    initList->add("Weblocations", "50004");
    initList->add("NaviYes", "Yes");
    initList->add("TotalInventoryForBlankLocationCode", "0");
    connector->tableInfo = matrix(0, {{1, "No."}, {3, "Description"}});
    connector->respond = [this](const FakeConnector::Call&, Variant& result) {
        if (answers.empty()) return 0;
        result = answers.front();
        answers.erase(answers.begin());
        return 0;
    };
}

ModuleFixture::~ModuleFixture() { revokeClassObject(THTable::staticClassInfo()); }

void ModuleFixture::bind(Object& module) { module.put("Globals", Variant(globals)); }

void ModuleFixture::answer(std::vector<Variant> results) { answers = std::move(results); }

std::vector<std::string> ModuleFixture::askedFor() const {
    std::vector<std::string> out;
    for (const auto& c : connector->calls) out.push_back(describe(c));
    return out;
}

std::vector<std::string> ModuleFixture::logged() const {
    std::vector<std::string> out;
    for (const std::string& l : log->lines)
        if (!l.ends_with("' initialized")) out.push_back(l);
    return out;
}

}  // namespace quellon::modules::testing
