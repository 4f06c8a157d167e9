#pragma once
// Where the mail manager's lines go: the application's log manager given to
// Init (WriteLogLine, dispatch id 2), or standard error while there is none.
// Safe on any thread; a failing log manager never fails the caller.
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/automation/object.h"

namespace quellon::mail {

enum LogLevel : int16_t { LogInfo = 1, LogWarning = 2, LogError = 3 };
constexpr int16_t MailThreadMessageCode = 170;

class MailLogger {
public:
    void attach(Ref<Object> logManager);
    void detach();
    void write(int16_t level, const std::string& source, const std::string& text, int16_t code = 0) const;

private:
    mutable std::mutex mu_;
    Ref<Object> manager_;
};

// The current local date and time in the system's short date and long time
// format, as the texts of the mail manager show them.
std::string nowText();

}  // namespace quellon::mail
