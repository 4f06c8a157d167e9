#include "modules/support/cmlibrary.h"

#include <array>
#include <exception>

#include "lib/ihtable.h"
#include "modules/support/value_text.h"
#include "platform/automation/link.h"
#include "platform/rpc/connection.h"
#include "platform/text/casefold.h"

namespace quellon::modules {

namespace {

// What a module calls on the connector service; an object that lacks one of
// them is no connector service.
constexpr std::array<const char*, 8> ServiceMembers = {"GetTableInfo", "GetRecordCols",  "GetRecordsetCols",
                                                       "PutRecordCols", "PutDocument",   "DeleteRecordset",
                                                       "GetCompanies", "FlushCache"};

Ref<Object> asConnectorService(const Variant& value) {
    Object& service = objectOf(value);
    for (const char* member : ServiceMembers) {
        try {
            service.dispIdOf(member);
        } catch (const AutomationError& e) {
            // A service whose process is gone is no object of another kind: its failure says so.
            if (e.code() != DISP_E_UNKNOWNNAME && e.code() != DISP_E_MEMBERNOTFOUND) throw;
            throw AutomationError(E_NOINTERFACE, std::string("Type mismatch: the object is no connector service (it lacks ") +
                                                     member + ")");
        }
    }
    return Ref<Object>(&service);
}

const char* codeText(int32_t code) {
    switch (code) {
    case 4000:
    case 4003: return " - Unknown error";
    case 4001: return " - Exactly one record not found";
    case 4002: return " - Values type mismatch";
    case 4004: return " - C/FRONT exception";
    case 4005: return " - Document number cannot be assigned";
    case WriteInDoubt: return " - The outcome of the write is not known";
    case 4007: return " - The record was changed since it was read";
    case 5000: return " - Connection failed";
    default: return "";
    }
}

}  // namespace

bool answerLost(const std::exception& e) {
    // A call that was never sent, for want of time, reached nobody: nothing of it was done.
    if (dynamic_cast<const rpc::NotSent*>(&e)) return false;
    const auto* a = dynamic_cast<const AutomationError*>(&e);
    return a && (a->code() == RPC_E_TIMEOUT || a->code() == RPC_E_DISCONNECTED || a->code() == RPC_E_SERVER_DIED);
}

bool unanswered(int32_t ret) {
    switch (ret) {
    case NoAnswer:
    case 4000:
    case 4003:
    case 4004:
    case WriteInDoubt:
    case 5000: return true;
    default: return false;
    }
}

bool unanswered(const std::exception& e) { return noAnswerCame(failureCode(e)); }

bool unansweredNow() noexcept {
    const std::exception_ptr current = std::current_exception();
    if (!current) return false;
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return unanswered(e);
    } catch (...) {
        return false;
    }
}

CMLibrary::CMLibrary(std::string applicationTitle) : applicationTitle_(std::move(applicationTitle)) {}

CMLibrary::~CMLibrary() = default;

std::string CMLibrary::currentErrorText() noexcept {
    try {
        throw;
    } catch (const AutomationError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unexpected error";
    }
}

bool CMLibrary::SetParent(const Ref<Object>& owner) {
    try {
        owner_ = owner;
        if (initialized_) return true;
        return Init();
    } catch (...) {
        return false;
    }
}

Variant CMLibrary::globalObject(std::string_view key) {
    if (!owner_) throw AutomationError(E_POINTER, "Object variable not set: the library has no owner module");
    Variant globals = owner_->get("Globals");
    return objectOf(globals, "getValueByKey").call("getValueByKey", {Variant(key)});
}

bool CMLibrary::Init() {
    if (!readGlobals()) return false;
    initialized_ = true;
    return true;
}

bool CMLibrary::readGlobals() {
    std::string stage;
    initUnanswered_ = false;
    try {
        stage = "'LogManager' not found";
        logManager_ = Ref<Object>(&objectOf(globalObject("LogManager")));
        stage = "'NF20Gateway' not found";
        connector_ = asConnectorService(globalObject("NF20Gateway"));
        stage = "'InitList' not found";
        initList_ = Ref<Object>(&objectOf(globalObject("InitList")));
        return true;
    } catch (...) {
        initUnanswered_ = unansweredNow();
        std::string description = currentErrorText();
        WriteLog("CMLibrary", "Init", 3, description.empty() ? stage : stage + " (" + description + ")");
        return false;
    }
}

void CMLibrary::Quit() {
    releaseGlobals();
    owner_.reset();
}

void CMLibrary::releaseGlobals() {
    initialized_ = false;
    connector_.reset();
    logManager_.reset();
    initList_.reset();
}

void CMLibrary::WriteLog(std::string_view module, std::string_view procedure, int16_t level,
                         std::string_view text) noexcept {
    try {
        if (!logManager_) return;
        std::string source = applicationTitle_ + "." + std::string(module) + "." + std::string(procedure);
        logManager_->call("WriteLogLine", {level, std::move(source), int16_t(0), Variant(text)});
    } catch (...) {
        // a log line is never worth failing the module's command for
    }
}

Variant CMLibrary::initValue(std::string_view name) {
    return linkOf<IHTable>(Variant(initList_), "getValueByKey")->getValueByKey(name);
}

std::string CMLibrary::GetVal(std::string_view name) {
    if (text::trimSpaces(name).empty()) return {};
    return guarded("GetVal", 2, std::string(), [&] {
        Variant value = initValue(name);
        std::string trimmed(text::trimSpaces(textOf(value)));
        if (trimmed.empty()) WriteLog("CMLibrary", "GetVal", 2, "Value '" + std::string(name) + "' is not set");
        return trimmed;
    });
}

bool CMLibrary::IsBlank(const Variant& value) const { return isBlankValue(value); }

std::string CMLibrary::GetErrorText(int32_t code, int32_t table, std::string_view method) {
    if (code == 0) return {};
    return guarded("GetErrorText", 2, std::string(), [&] {
        std::string suffix;
        std::string tableText = std::to_string(table);
        if (!method.empty() && table != 0) suffix = " (" + std::string(method) + ", Table " + tableText + ")";
        else if (!method.empty()) suffix = " (" + std::string(method) + ")";
        else if (table != 0) suffix = " (Table " + tableText + ")";
        return "Error " + std::to_string(code) + codeText(code) + suffix;
    });
}

void CMLibrary::failCall(int32_t code, int32_t table, std::string_view method) {
    throw AutomationError(unanswered(code) ? ERP_E_NOANSWER : E_FAIL, GetErrorText(code, table, method));
}

Variant CMLibrary::UserInfo(std::string_view key) {
    try {
        Ref<Object> info(&objectOf(globalObject("UserInfo")));
        return info->call("getValueByKey", {Variant(key)});
    } catch (...) {
        WriteLog("CMLibrary", "UserInfo", 3, "User informations not found");
        return {};
    }
}

}  // namespace quellon::modules
