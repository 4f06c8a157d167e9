#include "erp/connector/connector_log.h"

#include <vector>

#include "platform/rpc/call_chain.h"

namespace quellon::cfgate {

void ConnectorLog::write(LogLevel level, const std::string& source, const std::string& text, int16_t code) const {
    if (!driver_) return;
    // Hold our own reference: the call may reach another process and come back.
    Ref<Object> driver = driver_;
    std::vector<Variant> args{static_cast<int16_t>(level), source, code, text};
    try {
        // A line is written also when the caller's time is gone (the line may say why), but briefly.
        rpc::ReplyTimeout bound(logLineBound, rpc::ReplyTimeout::Scope::Upkeep);
        driver->invoke(writeLogLineId, Method, args);
    } catch (...) {
        // A log manager that has gone away must not turn a served call into a failed one.
    }
}

}  // namespace quellon::cfgate
