/*
 * Runs the command table for an automation caller. Each Select, Insert or Update member goes
 * through runCommand, which initialises the module on demand, finds the row by kind and name, and
 * then uses the row's own routine or the table-driven steps runKeySet and runData. These build
 * filter rows from the caller's parameters and read through the connector. Errors travel as
 * exceptions up to the member, where failed() logs them and sets the error info, so the caller
 * gets a fallback value instead of an exception. lastCode_ carries the outcome of the latest ERP
 * call to that point.
 */
#include "modules/backoffice/frame/module_frame.h"

#include "lib/ihtable.h"
#include "modules/support/value_text.h"
#include "platform/automation/link.h"
#include "platform/automation/factory.h"
#include "platform/text/casefold.h"

namespace quellon::modules {

namespace {

// A missing trailing argument reads as Empty, and one passed by reference is followed to its
// value.
Variant argument(Args args, size_t i) { return i < args.size() ? args[i].deref() : Variant(); }


}  // namespace

std::string textArgument(const Variant& value) { return textOf(value); }

ModuleFrame::ModuleFrame(ModuleOptions options, std::span<const CommandDef> commands)
    : options_(std::move(options)), commands_(commands) {
    // upperNames_ runs parallel to commands_: find compares by index, so both must keep the same
    // order and length.
    upperNames_.reserve(commands_.size());
    for (const CommandDef& c : commands_) upperNames_.push_back(text::toUpper(c.name));
}

ModuleFrame::~ModuleFrame() = default;

// initialized_ is set only after the library accepted its parent. After a failure the next command
// therefore tries again with a new library.
bool ModuleFrame::Init() {
    lib_ = makeLibrary();
    if (!lib_->SetParent(Ref<Object>(this))) {
        // A connector service that gave no answer fails the command as its calls would.
        if (lib_->initUnanswered()) lastCode_ = NoAnswer;
        return false;
    }
    lib_->WriteLog(options_.className, "Init", 1, "Module '" + options_.className + "' initialized");
    initialized_ = true;
    return true;
}

// Call this from within a catch block, because the text comes from the error being handled. It
// logs only once Init has succeeded.
void ModuleFrame::failed(std::string_view procedure) {
    const std::string text = CMLibrary::currentErrorText();
    if (initialized_ && lib_) lib_->WriteLog(options_.className, procedure, 3, text);
    // A command that failed because the ERP gave one of its calls no answer says so, whichever template:
    // its fallback (Empty, false) would read as no rows, no such user, no permissions.
    if (unansweredNow() || unanswered(lastCode_))
        setErrorInfo({ERP_E_NOANSWER, options_.title + "." + options_.className, text});
    else if (options_.leavesErrorDescription)
        setErrorInfo({E_FAIL, options_.title + "." + options_.className, text});
    else
        clearErrorInfo();
}

void ModuleFrame::succeeded() { clearErrorInfo(); }

Ref<Object> ModuleFrame::newTable() {
    Ref<Object> table = createObject("QApLib.HTable");
    table->call("clear");
    return table;
}

// Without a kind the name alone decides, and the first row that matches wins. The comparison
// ignores case.
const CommandDef* ModuleFrame::find(std::optional<CommandKind> kind, std::string_view command) const {
    std::string wanted = text::toUpper(command);
    for (size_t i = 0; i < commands_.size(); ++i)
        if ((!kind || commands_[i].kind == *kind) && upperNames_[i] == wanted) return &commands_[i];
    return nullptr;
}

// ---- the members ----

Variant ModuleFrame::GetCommandList(Args) {
    Ref<Object> list;
    try {
        list = newTable();
        for (const CommandDef& c : commands_) list->call("add", {c.name, static_cast<int16_t>(c.kind)});
        succeeded();
    } catch (...) {
        failed("GetCommandList");
    }
    return Variant(list);
}

// The answer table is created before the command is looked up, so an unknown command yields an
// empty table along with the error rather than nothing. Initialisation is needed here because the
// field list comes from the library.
Variant ModuleFrame::GetCommandInfo(Args args) {
    Ref<Object> answer;
    try {
        if (!initialized_ && !Init()) fail("Module initialization failed");
        Ref<Object> params = newTable(), calcTable = newTable(), fields = newTable();
        answer = newTable();
        std::string command = textArgument(argument(args, 0));
        const CommandDef* def = find(std::nullopt, command);
        if (!def) fail("Unknown command '" + command + "'");
        for (const ParamInfo& p : def->params) params->call("add", {p.key, p.caption});
        if (!def->infoPrefix.empty()) {
            // The init value is read at each call, so the table listed follows the configuration.
            int32_t table = def->infoTableValue.empty() ? def->table : tableOf(def->infoTableValue);
            lib_->TableFields(Variant(fields), table, def->infoPrefix);
        }
        if (!def->infoPrefix2.empty()) lib_->TableFields(Variant(fields), def->infoTable2, def->infoPrefix2);
        for (const ParamInfo& c : def->calcInputs) calcTable->call("add", {c.key, c.caption});
        for (const CalcColumn& c : def->calc) fields->call("add", {"calc." + c.name, c.caption});
        answer->call("add", {"Description", def->description});
        answer->call("add", {"Params", params});
        answer->call("add", {"calcTable", calcTable});
        answer->call("add", {"Fields", fields});
        succeeded();
    } catch (...) {
        failed("GetCommandInfo");
    }
    return Variant(answer);
}

Variant ModuleFrame::SelectKeySet(Args args) { return runCommand(CommandKind::KeySet, "SelectKeySet", args); }
Variant ModuleFrame::SelectResultSet(Args args) { return runCommand(CommandKind::Data, "SelectResultSet", args); }
Variant ModuleFrame::InsertRecordSet(Args args) { return runCommand(CommandKind::Insert, "InsertRecordSet", args); }
Variant ModuleFrame::UpdateRecordSet(Args args) { return runCommand(CommandKind::Update, "UpdateRecordSet", args); }

// The arguments are positional: 0 is the command, 1 the parameters, 2 the calcTable and 3 the
// fields. Key sets ignore the last two, and only data commands read the fields.
Variant ModuleFrame::runCommand(CommandKind kind, std::string_view member, Args args) {
    // The log source of a failure is the member and the command ("member." when the
    // command could not be read), made only when it is needed.
    std::string command;
    // What the ERP answered an earlier command tells nothing of this one's failure.
    lastCode_ = 0;
    try {
        command = textArgument(argument(args, 0));
        if (!initialized_ && !Init()) fail("Module initialization failed");
        CommandCall call;
        call.params = argument(args, 1);
        if (kind == CommandKind::Data) call.fields = argument(args, 3);
        if (kind != CommandKind::KeySet) call.calcTable = argument(args, 2);
        // This hook runs before the lookup, so call.def is not set yet and must not be used in it.
        beforeMatch(kind, call);
        call.def = find(kind, command);
        if (!call.def) fail("Unknown command '" + command + "'");
        Variant answer;
        // The row's own routine takes precedence over the table-driven steps. Insert and update
        // have no such steps, so their rows need a routine.
        if (call.def->run) answer = call.def->run(*this, call);
        else if (kind == CommandKind::KeySet) answer = runKeySet(call);
        else if (kind == CommandKind::Data) answer = runData(call);
        else fail("Command '" + call.def->name + "' has no routine");
        // A routine that has set call.reported keeps its error info, which succeeded() would
        // clear.
        if (!call.reported) succeeded();
        return answer;
    } catch (...) {
        failed(std::string(member) + "." + command);
    }
    return kind == CommandKind::Update ? Variant(false) : Variant();
}

// An error from Quit is swallowed so that the state is reset in any case. The next command then
// initialises the module afresh.
Variant ModuleFrame::Terminate(Args) {
    try {
        if (lib_) lib_->Quit();
    } catch (...) {
    }
    initialized_ = false;
    globals_ = Variant();
    lib_.reset();
    clearErrorInfo();
    return {};
}

Variant ModuleFrame::getGlobals(Args) { return globals_; }

Variant ModuleFrame::putGlobals(Args args) {
    // The value to store is the last argument, whatever precedes it; with no arguments the globals
    // become Empty.
    globals_ = argument(args, args.empty() ? 0 : args.size() - 1);
    return {};
}

void ModuleFrame::beforeMatch(CommandKind, CommandCall&) {}

std::unique_ptr<CMLibrary> ModuleFrame::makeLibrary() { return std::make_unique<CMLibrary>(options_.title); }

// ---- what command routines use ----

Variant ModuleFrame::param(const CommandCall& call, std::string_view name) {
    return linkOf<IHTable>(call.params, "getValueByKey")->getValueByKey(name);
}

int32_t ModuleFrame::tableOf(std::string_view initValue) { return Variant(lib_->GetVal(initValue)).toI4(); }

// Result and return code come back through by-reference arguments, so both locals must outlive the
// call and the order of the list must stay as the connector expects it.
Variant ModuleFrame::readSet(int32_t table, const Variant& filters, const Variant& columns, const Variant& keys) {
    Variant result, ret;
    std::vector<Variant> a{table, filters, columns, Variant::byRef(result), keys, Variant::byRef(ret)};
    // Set before the call: if the call throws, this value stays and failed() reports that the ERP
    // gave no answer. A call that returns replaces it with the real code, where 0 means success.
    lastCode_ = NoAnswer;
    objectOf(Variant(lib_->Connector()), "GetRecordsetCols").invokeByName("GetRecordsetCols", Method, a);
    lastCode_ = ret.toI4();
    if (lastCode_ != 0) lib_->failCall(lastCode_, table, "GetRecordsetCols");
    return result;
}

// Works like readSet but for a single record. describeGroups relies on an Empty result meaning
// that no record matched.
Variant ModuleFrame::readRecord(int32_t table, const Variant& filters, const Variant& columns, const Variant& keys) {
    Variant result, ret;
    std::vector<Variant> a{table, filters, columns, "-", Variant::byRef(result), keys, Variant::byRef(ret)};
    lastCode_ = NoAnswer;
    objectOf(Variant(lib_->Connector()), "GetRecordCols").invokeByName("GetRecordCols", Method, a);
    lastCode_ = ret.toI4();
    if (lastCode_ != 0) lib_->failCall(lastCode_, table, "GetRecordCols");
    return result;
}

void ModuleFrame::writeRecord(int32_t table, const Variant& filters, const Variant& values, const Variant& keys) {
    Variant ret;
    std::vector<Variant> a{table, filters, values, keys, Variant::byRef(ret)};
    lastCode_ = NoAnswer;
    objectOf(Variant(lib_->Connector()), "PutRecordCols").invokeByName("PutRecordCols", Method, a);
    lastCode_ = ret.toI4();
    if (lastCode_ != 0) lib_->failCall(lastCode_, table, "PutRecordCols");
}

// A value that is blank, zero or negative gives the same message as a missing one. The number must
// be above 0 because it becomes the field of a filter row.
int32_t ModuleFrame::initFieldNumber(const std::string& initValue) {
    const std::string value = lib_->GetVal(initValue);
    const std::string missing = "You must specify parameter '" + initValue + "' in ini file";
    if (lib_->IsBlank(value)) fail(missing);
    const int32_t field = Variant(value).toI4();
    if (field <= 0) fail(missing);
    return field;
}

// Builds one field and text pair per filter row, in the order of the table, and works in two
// passes over the same list.
Variant ModuleFrame::filterRows(CommandCall& call) {
    // Fields named by init values are settled before any parameter is read.
    std::vector<int32_t> initFields;
    for (const FilterRow& f : call.def->filters)
        if (f.source == FilterRow::InitField) initFields.push_back(initFieldNumber(f.text));
    std::vector<Variant> rows;
    size_t nextInitField = 0;
    for (const FilterRow& f : call.def->filters) {
        std::string text;
        switch (f.source) {
        case FilterRow::Param: text = textOf(param(call, f.text)); break;
        case FilterRow::Constant: text = f.text; break;
        case FilterRow::PageKeys:
            text = lib_->KeySetFilter(textOf(param(call, "KeySet")));
            // Only noted here; runData acts on it after its other tests, so a page of blank keys
            // still reports a bad field selection.
            call.noPageKey = text.empty();
            break;
        case FilterRow::ParamIfAny:
            text = textOf(param(call, f.text));
            // This continue belongs to the loop, not the switch, so no row is added for the field.
            if (text.empty()) continue;
            break;
        case FilterRow::ContainsParam: text = "@*" + textOf(param(call, f.text)) + "*"; break;
        case FilterRow::ExactParam: text = lib_->AsFilter(param(call, f.text)); break;
        case FilterRow::RequiredParam: {
            Variant value = param(call, f.text);
            if (lib_->IsBlank(value)) fail("Parameter '" + f.text + "' cannot be empty");
            text = lib_->AsFilter(value);
            break;
        }
        case FilterRow::InitField:
            // The second pass meets the InitField rows in the same order as the first, so the
            // running index pairs each row with its number.
            rows.push_back(makeArray({initFields[nextInitField++], f.value}));
            continue;
        }
        rows.push_back(makeArray({f.field, std::move(text)}));
    }
    return makeArray(std::move(rows));
}

// Asks for the key field alone and lets the library turn the rows into the key array. Filters come
// before the key definition, so a parameter error is reported first.
Variant ModuleFrame::runKeySet(CommandCall& call) {
    const CommandDef& def = *call.def;
    Variant columns = makeArray({def.field});
    Variant filters = filterRows(call);
    Variant key = lib_->GetKey(def.keyCode);
    return lib_->MakeKeySet(readSet(def.table, filters, columns, key));
}

// The fields are tested before they are refreshed, and the KeySet parameter last, which fixes the
// order in which a caller sees these errors.
void ModuleFrame::checkPage(CommandCall& call) {
    if (call.fields.isEmpty()) fail("Parameter 'Fields' cannot be empty");
    call.fields = lib_->RefreshFields(call.fields);
    if (lib_->IsBlank(param(call, "KeySet"))) fail("Parameter 'KeySet' cannot be empty");
}

// The steps depend on each other: prepare runs before the page is read, filterRows sets noPageKey,
// and call.norm holds the columns that readSet asks for.
Variant ModuleFrame::runData(CommandCall& call) {
    const CommandDef& def = *call.def;
    checkPage(call);
    if (def.prepare) def.prepare(*this, call);
    Variant filters = filterRows(call);
    call.norm = lib_->FindFields(call.fields, "norm.");
    Variant key;
    if (def.keyBeforeFieldTest) key = lib_->GetKey(def.keyCode);
    if (call.norm.isEmpty()) fail(def.noFieldText);
    // With rowsAsRead the computed names are never looked up, so call.calc stays Empty and the
    // test after the read returns the rows unchanged.
    if (!def.rowsAsRead) call.calc = lib_->FindFields(call.fields, "calc.");
    if (!def.keyBeforeFieldTest) key = lib_->GetKey(def.keyCode);
    // A page whose keys were all blank selects nothing; an empty filter text
    // would select the whole table.
    if (call.noPageKey) return {};
    call.result = readSet(def.table, filters, call.norm, key);
    if (call.result.isEmpty() || call.calc.isEmpty()) return call.result;
    const SafeArray& rows = call.result.array();
    const SafeArray& names = call.calc.array();
    // Rows keep the bounds of the result, so a compute step uses one row index for both arrays.
    // Columns are shifted to start at 0: names with bounds 1 to 3 give columns 0 to 2.
    call.cells = SafeArray::matrix(rows.lbound(1), rows.ubound(1), 0, names.ubound(1) - names.lbound(1));
    if (def.compute) def.compute(*this, call);
    return lib_->GetResultset(call.fields, call.norm, call.calc, "norm.", "calc.", call.result, Variant(call.cells));
}

}  // namespace quellon::modules
