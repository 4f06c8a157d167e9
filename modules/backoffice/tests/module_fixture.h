#pragma once
// A module class bound to the support library's doubles: a recording log
// manager, a connector service that records every call and answers what the
// test scripts, and an init list with the setup's key definitions.
#include <gmock/gmock.h>

#include <map>
#include <string>
#include <vector>

#include "lib/htable.h"
#include "modules/backoffice/modules.h"
#include "modules/support/tests/support_doubles.h"
#include "platform/automation/factory.h"

namespace quellon::modules::testing {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A QApLib.HTable from pairs.
Variant table(std::initializer_list<std::pair<const char*, Variant>> entries);
// A list of texts as a one-dimensional array from 0.
Variant ids(std::initializer_list<const char*> texts);
// "key=value;..." of a table, or "<nothing>".
std::string entries(const Variant& table);
// One connector call: "<operation> <table> [<field>:<text>]... cols(<fields>) key(<fields>)".
std::string describe(const FakeConnector::Call& call);

using Params = std::vector<std::pair<const char*, Variant>>;
// A QApLib.HTable of parameters built at run time.
Variant paramTable(const Params& params);
// A new module of the named class.
Ref<ModuleFrame> moduleOf(const std::string& cls);

// A key-set command and the one read it should make.
struct KeySetCase {
    const char* cls;
    const char* command;
    Params params;
    const char* asked;
};

class ModuleFixture : public ::testing::Test {
protected:
    ModuleFixture();
    ~ModuleFixture() override;

    // Binds the module to the globals (its Globals put); the fixture terminates it at the end, as the host does.
    void bind(Object& module);
    // Answers the next GetRecordsetCols calls in turn (Ret 0), then Empty.
    void answer(std::vector<Variant> results);
    std::vector<std::string> askedFor() const;
    // The log lines "level|source|text", without the module's initialisation line.
    std::vector<std::string> logged() const;

    Ref<RecordingLog> log = make<RecordingLog>();
    Ref<FakeConnector> connector = make<FakeConnector>();
    Ref<THTable> initList = make<THTable>();
    Ref<THTable> userInfo = make<THTable>();
    Ref<THTable> globals = make<THTable>();
    std::vector<Variant> answers;

private:
    std::vector<Ref<Object>> bound_;
};

// A connector that answers from records kept per table, filtered as the ERP
// would (alternatives, quoted values), so a wrong filter finds nothing.
using Record = std::map<int, Variant>;
class StoreFixture : public ModuleFixture {
protected:
    StoreFixture();
    std::map<int32_t, std::vector<Record>> store;
    std::map<std::string, int32_t> failing;  // "<operation> <table>": the Ret it answers
    int32_t vanishing = 0;  // a table whose records are gone once a single record of it is read
};

// Key definitions as the setup writes them into the [NF Keys] section.
extern const std::map<std::string, std::string> SetupKeys;

}  // namespace quellon::modules::testing
