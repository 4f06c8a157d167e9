#pragma once
// The connector's road to the application's log manager: member 2
// (WriteLogLine) called by dispatch id, possibly in another process. Without a
// log manager nothing is logged, and a failing log call never disturbs the
// operation that logged.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/automation/object.h"

namespace quellon::cfgate {

enum LogLevel : int16_t { LogInfo = 1, LogWarning = 2, LogError = 3 };

class ConnectorLog {
public:
    static constexpr DispId writeLogLineId = 2;
    // How long a log line may take, whatever time the caller of the operation has left.
    static constexpr std::chrono::milliseconds logLineBound{2000};

    void attach(Ref<Object> logManager) { driver_ = std::move(logManager); }
    void release() { driver_.reset(); }
    bool attached() const { return static_cast<bool>(driver_); }

    void write(LogLevel level, const std::string& source, const std::string& text, int16_t code = 0) const;

private:
    Ref<Object> driver_;
};

}  // namespace quellon::cfgate
