/*
 * Builds the surroundings in which the back-office modules are tested and turns what they did into
 * short texts that tests compare. The base fixture fills the globals with the doubles and the init
 * list, and binding a module gives it those globals. Its connector plays back a queue of scripted
 * answers, while the store variant replaces that responder with one that filters and projects
 * records kept per table. Both leave the calls recorded in the connector, from where they are
 * rendered as text. Bound modules are terminated before the class registration is withdrawn.
 */
#include "modules/backoffice/tests/module_fixture.h"

#include <algorithm>

#include "modules/support/value_text.h"

namespace quellon::modules::testing {

// Maps a key's name to the fields it consists of. The fields cannot be read off the name:
// Key37:1-3 stands for 1,3,4. The key(...) part of an expected read comes from here, so a change
// shows in the tests that use that key.
const std::map<std::string, std::string> SetupKeys = {
    {"Key20:2", "2"},         {"Key27:1", "1"},         {"Key27:1-4", "1"},       {"Key28:1", "1,2"},
    {"Key29:1", "1,3"},       {"Key32:2", "2,5402,47,8"}, {"Key32:2-3", "2"},     {"Key37:1-5-6", "1,5,6"},
    {"Key39:1-5-6", "1,5,6"}, {"Key156:1", "1"},        {"Key201:1", "1,2,3,4,6"}, {"Key203:5-4", "5,4"},
    {"Key340:1", "1"},        {"KeyW:1", "1"},          {"KeyW:1-2", "1"},        {"KeyP:1", "1"},
    {"KeyC:1", "1"},         {"Key18:1", "1"},         {"Key19:1-5-2", "1,5,2"}, {"Key20:1-2", "1,2"},
    {"Key21:1", "1"},         {"Key21:3-4", "3,4"},     {"Key23:1", "1"},         {"Key24:1-5-2", "1,5,2"},
    {"Key25:1", "1"},         {"Key25:3-4", "3,4"},     {"Key36:1-3", "1,3"},     {"Key37:1-3", "1,3,4"},
    {"Key38:1-3", "1,3"},     {"Key39:1-3", "1,3,4"},   {"Key110:3", "3"},        {"Key111:3", "3,4"},
    {"Key112:3", "3"},        {"Key113:3", "3,4"},      {"Key114:3", "3"},        {"Key115:3", "3,4"},
    {"Key120:3", "3"},        {"Key121:3", "3,4"},      {"Key122:3", "3"},        {"Key123:3", "3,4"},
    {"Key124:3", "3"},        {"Key125:3", "3,4"},      {"Key341:1", "1"},        {"Key37:1-3-4", "1,3,4"},
    {"Key39:1-3-4", "1,3,4"}, {"Key111:3-4", "3,4"},    {"Key113:3-4", "3,4"},    {"Key115:3-4", "3,4"},
    {"Key121:3-4", "3,4"},    {"Key123:3-4", "3,4"},    {"Key125:3-4", "3,4"},
};

Variant table(std::initializer_list<std::pair<const char*, Variant>> entries) {
    Ref<THTable> t = make<THTable>();
    for (const auto& [k, v] : entries) t->add(k, v);
    return Variant(t);
}

// Takes a vector because parameters held in a case table must outlive the expression that lists
// them, which the elements behind an initializer_list do not.
Variant paramTable(const Params& params) {
    Ref<THTable> t = make<THTable>();
    for (const auto& [k, v] : params) t->add(k, v);
    return Variant(t);
}

// A name that matches none of the comparisons, a misspelt one included, gives a Login.
Ref<ModuleFrame> moduleOf(const std::string& cls) {
    if (cls == "Resources") return make<Resources>();
    if (cls == "Inventory") return make<Inventory>();
    if (cls == "Lookup") return make<Lookup>();
    if (cls == "Sales") return make<Sales>();
    if (cls == "Purchases") return make<Purchases>();
    return make<Login>();
}

Variant ids(std::initializer_list<const char*> texts) {
    std::vector<Variant> v(texts.begin(), texts.end());
    return makeArray(std::move(v));
}

// Reads the table through its automation members, by index, so the text follows the table's own
// order. A table without entries gives an empty text and a missing object "<nothing>". Nested
// tables are printed in braces by recursion.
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
// The alternatives of a filter text, each unquoted; "|" inside quotes is a character.
std::vector<std::string> alternatives(const std::string& text) {
    // Starts with one empty alternative so that back() is valid from the first character. Quotes
    // are dropped and only switch the meaning of "|": 'a|b'|c gives a|b and c, and '' gives a
    // single empty text.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (char ch : text) {
        if (ch == '\'') quoted = !quoted;
        else if (ch == '|' && !quoted) out.emplace_back();
        else out.back() += ch;
    }
    return out;
}

// A record has to satisfy each filter row, and within a row one alternative is enough. The
// comparison is of whole texts without wildcards, so A* finds only a value that is literally A*.
bool passes(const Record& record, const Variant& filters) {
    if (filters.isEmpty()) return true;
    for (const Variant& row : filters.array().elements()) {
        const std::string text = textOf(row.array().at(1));
        // An empty filter text restricts nothing. A quoted empty text is not empty here and
        // selects the records whose field is empty or absent.
        if (text.empty()) continue;
        auto field = record.find(row.array().at(0).toI4());
        const std::string value = field == record.end() ? "" : textOf(field->second);
        const std::vector<std::string> any = alternatives(text);
        if (std::find(any.begin(), any.end(), value) == any.end()) return false;
    }
    return true;
}

std::string fieldList(const Variant& v) {
    if (v.isEmpty()) return "";
    std::string out;
    for (const Variant& f : v.array().elements()) out += (out.empty() ? "" : ",") + f.toText();
    return out;
}
}  // namespace

// The key part is written even when there are no key fields, while empty columns and an empty
// search method are left out, as in "GetTableInfo 14 key()".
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
    // These table numbers are what the modules look up by name; the reads of 50000, 50001 and
    // 50002 expected by the login tests come from here.
    initList->add("Webusers", "50000");
    initList->add("Webpermissions", "50001");
    initList->add("Webcomponents", "50002");
    initList->add("Weblocations", "50004");
    initList->add("NaviYes", "Yes");
    initList->add("TotalInventoryForBlankLocationCode", "0");
    initList->add("Table36ToProcessField", "50000");
    initList->add("Table38ToProcessField", "50000");
    connector->tableInfo = matrix(0, {{1, "No."}, {3, "Description"}});
    // Takes the answers from the front. Once they have run out the result stays untouched and Ret
    // is still 0, which a module sees as a read that found nothing.
    connector->respond = [this](const FakeConnector::Call&, Variant& result) {
        if (answers.empty()) return 0;
        result = answers.front();
        answers.erase(answers.begin());
        return 0;
    };
}

ModuleFixture::~ModuleFixture() {
    // A module holds itself through its library until Terminate.
    for (Ref<Object>& module : bound_) module->call("Terminate");
    revokeClassObject(THTable::staticClassInfo());
}

void ModuleFixture::bind(Object& module) {
    module.put("Globals", Variant(globals));
    // This reference keeps the module alive for Terminate: a derived fixture's own members are
    // destroyed before the base destructor runs.
    bound_.emplace_back(&module);
}

// Replaces the queue, so answers left over from an earlier call are dropped.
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

// Overrides the responder set by the base constructor, so answers queued with answer() have no
// effect in this fixture.
StoreFixture::StoreFixture() {
    connector->respond = [this](const FakeConnector::Call& call, Variant& result) {
        if (auto f = failing.find(call.operation + " " + std::to_string(call.table)); f != failing.end())
            return f->second;
        // The table is emptied before the rows are gathered, so this read of a single record
        // already finds nothing, as do later reads of the table.
        if (call.operation == "GetRecordCols" && call.table == vanishing) store[vanishing].clear();
        std::vector<std::vector<Variant>> rows;
        for (const Record& record : store[call.table]) {
            if (!passes(record, call.filters)) continue;
            std::vector<Variant> values;
            for (const Variant& c : call.columns.array().elements()) {
                auto v = record.find(c.toI4());
                // A field the record does not have is answered as an empty text, which keeps the
                // columns in step with those asked for.
                values.push_back(v == record.end() ? Variant(std::string()) : v->second);
            }
            rows.push_back(std::move(values));
        }
        if (rows.empty()) return 0;
        // A single-record read gets the first match as a plain row; other reads get a matrix of
        // all matches.
        result = call.operation == "GetRecordCols" ? row(rows.front()) : matrix(0, rows);
        return 0;
    };
}

}  // namespace quellon::modules::testing
