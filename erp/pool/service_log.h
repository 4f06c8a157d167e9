#pragma once
// The log driver of the service: the log manager given to Init, called by
// dispatch id 2 (WriteLogLine). Shared by the service object, the pool and
// the watchdog, on many threads; a failing log manager never fails a caller.
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/automation/object.h"

namespace quellon::nf20gate {

enum LogLevel : int16_t { LogInfo = 1, LogWarning = 2, LogError = 3 };

class ServiceLog {
public:
    void attach(Ref<Object> logManager);
    void detach();
    bool attached() const;
    void write(int16_t level, const std::string& source, const std::string& text) const;

private:
    mutable std::mutex mu_;
    Ref<Object> driver_;
};

// printf-style formatting of the service's texts.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// "Exception: <message>" for a known exception, "Exception" otherwise; call
// only inside a catch block.
std::string currentExceptionText();

}  // namespace quellon::nf20gate
