#pragma once
// TWatch: a named stopwatch over one or more running intervals that writes
// its total to the application's log manager. Only the time of day enters
// the count, so an interval across midnight adds a negative number, as the
// system's logs have always shown it.
#include <cstdint>
#include <string>

#include "platform/automation/variant.h"

class TWatch {
public:
    // Fails when logManager is Empty or Nothing: a stopwatch that cannot log is useless.
    TWatch(std::string name, quellon::Variant logManager);

    void startWatch();
    void pauseWatch(bool log);
    void resumeWatch();
    void stopWatch(bool log);
    void logProcessTime();

    const std::string& name() const { return name_; }
    int32_t total() const { return total_; }
    bool running() const { return running_; }

private:
    void writeTotal(const std::string& source);

    std::string name_;
    quellon::Variant logManager_;
    int32_t start_ = 0;  // milliseconds since midnight
    int32_t total_ = 0;
    bool running_ = false;
};
