/*
 * Keeps one error record per thread for callees that report failure without raising, and turns
 * failures into codes and text; setErrorInfo replaces the thread's earlier record, and reading it
 * with errorInfo leaves it in place.
 */
#include "platform/automation/error.h"

#include <cstdio>

namespace quellon {

bool noAnswerCame(HRESULT h) {
    return h == ERP_E_NOANSWER || h == RPC_E_TIMEOUT || h == RPC_E_DISCONNECTED || h == RPC_E_SERVER_DIED;
}

std::string hresultText(HRESULT h) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<uint32_t>(h));
    return buf;
}

AutomationError::AutomationError(HRESULT code, std::string description, std::string source)
    : code_(code), description_(std::move(description)), source_(std::move(source)) {}

HRESULT failureCode(const std::exception& e) noexcept {
    const auto* a = dynamic_cast<const AutomationError*>(&e);
    return a ? a->code() : E_FAIL;
}

namespace {
thread_local std::optional<ErrorInfo> tlsErrorInfo;
}

void setErrorInfo(ErrorInfo info) { tlsErrorInfo = std::move(info); }
const std::optional<ErrorInfo>& errorInfo() { return tlsErrorInfo; }
std::optional<ErrorInfo> takeErrorInfo() {
    std::optional<ErrorInfo> r = std::move(tlsErrorInfo);
    // A moved-from optional still holds a value, so without the reset the old record would seem to
    // be still set.
    tlsErrorInfo.reset();
    return r;
}
void clearErrorInfo() { tlsErrorInfo.reset(); }

}  // namespace quellon
