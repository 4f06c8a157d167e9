#pragma once
// A module host whose commands the test scripts: makeCalcResultSet and makeKeySet run the test's
// function with the command's name and parameters, whose answer (or exception) is the command's.
#include <functional>
#include <string>

#include "components/basic/comp_helpers.h"
#include "platform/automation/classinfo.h"
#include "platform/automation/error.h"

class ScriptedModuleHost final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info = quellon::ClassInfo::of<ScriptedModuleHost>("", "", "ScriptedModuleHost")
                                                   .method("makeCalcResultSet", 1, &ScriptedModuleHost::makeCalcResultSet)
                                                   .method("makeKeySet", 2, &ScriptedModuleHost::makeKeySet)
                                                   .method("logout", 3, &ScriptedModuleHost::logout);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    std::function<quellon::Variant(const std::string& command, const quellon::Variant& params)> run;
    int logouts = 0;  // the host forgot its user (its UserInfo) this many times

    // A command's answer of one cell.
    static quellon::Variant cell(const std::string& text) {
        quellon::SafeArray a = quellon::SafeArray::matrix(0, 0, 0, 0);
        a.at(0, 0) = text;
        return quellon::Variant(std::move(a));
    }
    // What the module host raises for a write whose answer did not come, and for a pool that is gone.
    static quellon::AutomationError inDoubt() {
        return quellon::AutomationError(quellon::XACT_E_INDOUBT, "Error 4006 - The outcome of the write is not known");
    }
    static quellon::AutomationError poolGone() {
        return quellon::AutomationError(quellon::RPC_E_DISCONNECTED, "The object's process (NF20Gate) has disconnected");
    }
    // What the module host raises for a command whose read got no connector in time.
    static quellon::AutomationError busy() {
        return quellon::AutomationError(quellon::ERP_E_NOANSWER, "Error 5000 - Connection failed (GetRecordsetCols, Table 50000)");
    }

private:
    quellon::Variant makeCalcResultSet(const std::string& command, const quellon::Variant& params, const quellon::Variant&,
                                       const quellon::Variant&) {
        return run(command, params);
    }
    quellon::Variant makeKeySet(const std::string& command, const quellon::Variant& params) { return run(command, params); }
    void logout() { ++logouts; }
};
