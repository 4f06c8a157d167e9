#pragma once
// The module host (QApISC.Connect): the object through which a session's
// components run the commands of the application's ISC modules.
//
// init(globals) reads LogManager, NF20Gateway, initList and the session's
// keeper from the session's global-objects table, creates the module classes
// named by the init values ISCModule.<n> in the order of n and learns their
// commands from GetCommandList. Commands are found by name without regard to
// case, the first module in that order winning; every command call first puts
// the module's Globals (LogManager, NF20Gateway, InitList, UserInfo) and runs
// on behalf of the party the keeper names. The host keeps no reference to the
// globals table itself, so it never holds the session.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/automation/classinfo.h"

namespace quellon::modulehost {

class ModuleHost final : public Object {
public:
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    ModuleHost() = default;
    // Terminates every module.
    ~ModuleHost() override;

    void init(const Variant& globals);
    // A key-set command (kind 1), run by SelectKeySet.
    Variant makeKeySet(const Variant& commandName, const Variant& params);
    // A data command (kind 2) by SelectResultSet; an insert or update command
    // (kind 3, 4) by InsertRecordSet or UpdateRecordSet, its answer then being
    // the one element of a one-by-one array.
    Variant makeCalcResultSet(const Variant& commandName, const Variant& params, const Variant& calcTable,
                              const Variant& fields);
    // Forgets the current user's information.
    void logout();

private:
    struct Module {
        std::string progId;
        Ref<Object> object;
    };
    struct Command {
        std::string name;
        int16_t kind;
        size_t module;
    };

    // Reads the commands of the module at that index; a failure fails init.
    void learnCommands(size_t index);
    void requireInit() const;
    void terminateModules() noexcept;
    // The first command of that name whose kind is one of kinds.
    const Command& findCommand(const std::string& name, std::initializer_list<int16_t> kinds, const char* what) const;
    // Runs a member of a module and turns an error description it left
    // behind into an AutomationError.
    Variant run(const Command& command, const char* member, std::initializer_list<Variant> args);
    void learnUser(const Variant& fields, const Variant& answer);
    // On whose behalf the session's commands call (rpc::PartyScope): as its keeper says now, since a
    // login or logout changes it; 0 (nobody's) without a keeper.
    uint64_t sessionParty() const;

    std::vector<Module> modules_;
    std::vector<Command> commands_;  // in module order, then each module's own order
    // Commands found lately by the exact bytes of the name asked for and the kinds allowed
    // (a bit per kind): a page asks for the same few, and matching a name against every
    // command compares without regard to case. Emptied with the commands.
    struct Found {
        std::string name;
        uint32_t kinds;
        size_t command;
    };
    mutable std::vector<Found> found_;
    Ref<Object> moduleGlobals_;
    Ref<Object> userInfo_;
    Ref<Object> keeper_;  // the session's keeper of its ID, from the globals; may be null
    DispId partyId_ = DISPID_UNKNOWN;
    std::string initFailure_;  // why the last init failed
};

}  // namespace quellon::modulehost
