#pragma once
// The command frame every ISC module class runs: lazy binding to its support
// library, matching of command names, the key-set, data and update steps over
// a command table, and one error path that logs a failed command and answers
// the member's fallback. No member raises: a failure is told to the caller by
// the thread's error object, with ERP_E_NOANSWER where the ERP gave a call no answer.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modules/backoffice/frame/command_table.h"
#include "modules/support/cmlibrary.h"
#include "platform/automation/classinfo.h"

namespace quellon::modules {

struct ModuleOptions {
    std::string title;      // the deliverable: the first part of every log source
    std::string className;  // the second part, and the name in "Module '...' initialized"
    // The error text of a failed command is left in the thread's error object
    // for the host; otherwise that object is cleared and the text only logged,
    // but for a command that failed for want of the ERP's answer (ERP_E_NOANSWER).
    bool leavesErrorDescription = false;
};

// A command being run: its arguments and what its steps have gathered.
struct CommandCall {
    const CommandDef* def = nullptr;
    Variant params;
    Variant fields;  // the Fields argument, copied from index 0 once checked
    Variant norm;    // the field numbers of the "norm." identifiers
    Variant calc;    // the names of the "calc." identifiers
    Variant result;  // the connector's rows
    SafeArray cells;  // computed cells: the rows of result, one column per calc name
    std::vector<std::string> texts;  // what the command's prepare step read
    bool noPageKey = false;          // KeySet held no key once split
    Variant calcTable;               // the calcTable argument of data, insert and update commands
    // The routine failed and has logged and described the failure itself.
    bool reported = false;
};

class ModuleFrame : public Object {
public:
    ModuleFrame(ModuleOptions options, std::span<const CommandDef> commands);
    ~ModuleFrame() override;

    // ---- the members, as the host calls them by name ----
    Variant GetCommandList(Args args);
    Variant GetCommandInfo(Args args);
    Variant SelectKeySet(Args args);
    Variant SelectResultSet(Args args);
    Variant InsertRecordSet(Args args);
    Variant UpdateRecordSet(Args args);
    Variant Terminate(Args args);
    Variant getGlobals(Args args);
    Variant putGlobals(Args args);

    // The member table of a module class, with the type library's dispatch ids.
    // The dispatch ids of the members, in the order of the list above.
    struct DispatchIds {
        DispId list = 1, info = 2, keySet = 3, resultSet = 4, insert = 5, update = 6, terminate = 7, globals = 8;
    };
    // Two overloads, not a default argument: clang cannot use the nested
    // struct's member initializers before the enclosing class is complete.
    template <class T>
    static ClassBuilder<T>&& members(ClassBuilder<T>&& b) {
        return members(std::move(b), DispatchIds{});
    }
    template <class T>
    static ClassBuilder<T>&& members(ClassBuilder<T>&& b, const DispatchIds& ids) {
        return std::move(b)
            .raw("GetCommandList", ids.list, Method, &T::GetCommandList)
            .raw("GetCommandInfo", ids.info, Method, &T::GetCommandInfo)
            .raw("SelectKeySet", ids.keySet, Method, &T::SelectKeySet)
            .raw("SelectResultSet", ids.resultSet, Method, &T::SelectResultSet)
            .raw("InsertRecordSet", ids.insert, Method, &T::InsertRecordSet)
            .raw("UpdateRecordSet", ids.update, Method, &T::UpdateRecordSet)
            .raw("Terminate", ids.terminate, Method, &T::Terminate)
            .raw("Globals", ids.globals, PropertyGet, &T::getGlobals)
            .raw("Globals", ids.globals, PropertyPut, &T::putGlobals);
    }

    // ---- what command routines use ----
    CMLibrary& lib() { return *lib_; }
    bool initialized() const { return initialized_; }
    // The Ret of the last connector call; NoAnswer while a call gave none (it raised).
    int32_t lastConnectorCode() const { return lastCode_; }
    static constexpr int32_t NoAnswer = modules::NoAnswer;
    // A command that answers for several reads keeps its own outcome there.
    void keepConnectorCode(int32_t code) { lastCode_ = code; }
    // A parameter of Params; a key the caller did not set reads as Empty.
    static Variant param(const CommandCall& call, std::string_view name);
    // The table number that an init value holds (web tables); a value that is
    // missing or no number fails.
    int32_t tableOf(std::string_view initValue);
    // A new, cleared QApLib.HTable.
    static Ref<Object> newTable();

    // The connector calls; each stores its Ret and fails with the connector's text.
    Variant readSet(int32_t table, const Variant& filters, const Variant& columns, const Variant& keys);
    Variant readRecord(int32_t table, const Variant& filters, const Variant& columns, const Variant& keys);
    void writeRecord(int32_t table, const Variant& filters, const Variant& values, const Variant& keys);

    // The table-driven steps, for routines that run them around their own.
    Variant runKeySet(CommandCall& call);
    Variant runData(CommandCall& call);
    // Fields not Empty, copied from index 0; then KeySet not blank.
    void checkPage(CommandCall& call);

protected:
    // Runs before the command name is matched, for classes that check their
    // arguments first.
    virtual void beforeMatch(CommandKind kind, CommandCall& call);
    // The support library a new binding makes; a deliverable with its own
    // variant of the library makes that one.
    virtual std::unique_ptr<CMLibrary> makeLibrary();
    const ModuleOptions& options() const { return options_; }
    // Starts the module unless it has started; false when it cannot.
    bool start() { return initialized_ || Init(); }

private:
    bool Init();
    Variant runCommand(CommandKind kind, std::string_view member, Args args);
    // The command of that name (and kind, when given).
    const CommandDef* find(std::optional<CommandKind> kind, std::string_view command) const;
    Variant filterRows(CommandCall& call);
    // The field number that an init value names; missing, blank or not above 0 fails.
    int32_t initFieldNumber(const std::string& initValue);
    // Logs the text of the failure being handled when initialised, then fills or clears the error object:
    // ERP_E_NOANSWER for a failure of a call the ERP gave no answer to, in either template.
    void failed(std::string_view procedure);
    void succeeded();

    ModuleOptions options_;
    std::span<const CommandDef> commands_;
    // The commands' names in capitals, made once: every command is matched by name.
    std::vector<std::string> upperNames_;
    std::unique_ptr<CMLibrary> lib_;
    Variant globals_;
    bool initialized_ = false;
    int32_t lastCode_ = 0;
};

// A text argument, or a failure for a value that has none.
std::string textArgument(const Variant& value);

}  // namespace quellon::modules
