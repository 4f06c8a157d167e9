#pragma once
// Failures of automation calls: result codes, the exception that carries them,
// and the per-thread error information that a callee leaves for its caller.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace quellon {

using HRESULT = int32_t;

constexpr HRESULT hr(uint32_t v) { return static_cast<HRESULT>(v); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = hr(0x80004001);
constexpr HRESULT E_NOINTERFACE = hr(0x80004002);
constexpr HRESULT E_POINTER = hr(0x80004003);
constexpr HRESULT E_ABORT = hr(0x80004004);
constexpr HRESULT E_FAIL = hr(0x80004005);
constexpr HRESULT E_UNEXPECTED = hr(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = hr(0x80070005);
constexpr HRESULT E_OUTOFMEMORY = hr(0x8007000E);
constexpr HRESULT E_INVALIDARG = hr(0x80070057);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = hr(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = hr(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = hr(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = hr(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = hr(0x80020006);
constexpr HRESULT DISP_E_BADVARTYPE = hr(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = hr(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = hr(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = hr(0x8002000B);
constexpr HRESULT DISP_E_BADPARAMCOUNT = hr(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = hr(0x8002000F);
constexpr HRESULT DISP_E_DIVBYZERO = hr(0x80020012);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hr(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = hr(0x80040154);
constexpr HRESULT REGDB_E_READREGDB = hr(0x80040150);
constexpr HRESULT CO_E_CLASSSTRING = hr(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = hr(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = hr(0x800401F9);
constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = hr(0x80080005);
constexpr HRESULT RPC_E_SERVER_DIED = hr(0x80010007);
constexpr HRESULT RPC_E_DISCONNECTED = hr(0x80010108);
constexpr HRESULT RPC_E_TIMEOUT = hr(0x8001011F);
constexpr HRESULT MK_E_UNAVAILABLE = hr(0x800401E3);
// A write whose outcome is in doubt: it was asked and no answer came, so it may or may not have been done.
constexpr HRESULT XACT_E_INDOUBT = hr(0x8004D016);
// A call the ERP gave no answer to: no connector came free in time, or the call into one failed, was
// never sent or got no reply. It says nothing of the data it asked about (no rows, no such user): the
// caller says that the ERP is busy or cannot be reached, and may ask again.
constexpr HRESULT ERP_E_NOANSWER = hr(0x80040301);

inline bool failed(HRESULT h) { return h < 0; }
// Whether a call's failure says that no answer came, which tells nothing of what was asked: the ERP
// gave none (ERP_E_NOANSWER), or the called process ended, did not reply in time, or was never reached.
bool noAnswerCame(HRESULT h);
// "0x80020006"
std::string hresultText(HRESULT h);

// An automation call that failed: its code, where it failed and why.
class AutomationError : public std::exception {
public:
    AutomationError(HRESULT code, std::string description, std::string source = {});

    HRESULT code() const noexcept { return code_; }
    const std::string& description() const noexcept { return description_; }
    const std::string& source() const noexcept { return source_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    HRESULT code_;
    std::string description_;
    std::string source_;
};

// The code of a failure: an automation call's own, E_FAIL for any other exception.
HRESULT failureCode(const std::exception& e) noexcept;

// The error object of the automation run time: one per thread. A callee that
// reports failure without raising (as the modules do) fills it; whoever made
// the call reads it.
struct ErrorInfo {
    HRESULT code = S_OK;
    std::string source;
    std::string description;
};

void setErrorInfo(ErrorInfo info);
// The current thread's error information, or nullopt when none was set.
const std::optional<ErrorInfo>& errorInfo();
// Returns and clears it.
std::optional<ErrorInfo> takeErrorInfo();
void clearErrorInfo();

}  // namespace quellon
