/*
 * Measures time by noting the time of day when an interval starts and adding the difference to a
 * total when it ends. The running flag decides which calls are allowed: pausing and stopping need
 * a running watch, resuming needs one that is not running. Pausing keeps the total for the next
 * interval, while starting and stopping clear it.
 */
#include "runtime/apptree/watch.h"

#include <cmath>

#include "platform/os/clock.h"

using quellon::AutomationError;
using quellon::Variant;

namespace {

int32_t msSinceMidnight() {
    constexpr double msPerDay = 86400000.0;
    // The time of day is a fraction of a day, so 0.5 becomes 43200000.
    auto ms = static_cast<int32_t>(std::llround(quellon::os::timeOfDay() * msPerDay));
    // Rounding can reach the full day just before midnight; the last valid millisecond is used
    // then.
    return ms >= 86400000 ? 86399999 : ms;
}

}  // namespace

TWatch::TWatch(std::string name, Variant logManager) : name_(std::move(name)), logManager_(std::move(logManager)) {
    if (logManager_.isEmpty() || logManager_.isNothing())
        throw AutomationError(quellon::E_INVALIDARG,
                              "Cannot create instance of the TWatch. Parameter logManager nannot be unassigned!");
}

// Allowed on a running watch too, which then begins again from 0.
void TWatch::startWatch() {
    start_ = msSinceMidnight();
    total_ = 0;
    running_ = true;
}

void TWatch::pauseWatch(bool log) {
    if (!running_) throw AutomationError(quellon::E_FAIL, "[" + name_ + "/TWatch.pauseWatch] Watch is not running.");
    total_ += msSinceMidnight() - start_;
    if (log) writeTotal(name_ + " [TWatch.pauseWatch]");
    running_ = false;
}

void TWatch::resumeWatch() {
    if (running_) throw AutomationError(quellon::E_FAIL, "[" + name_ + "/TWatch.resumeWatch] Watch is allready running.");
    start_ = msSinceMidnight();
    running_ = true;
}

void TWatch::stopWatch(bool log) {
    if (!running_) throw AutomationError(quellon::E_FAIL, "[" + name_ + "/TWatch.stopWatch] Watch is not running.");
    total_ += msSinceMidnight() - start_;
    // The total must be written before it is cleared below.
    if (log) writeTotal(name_ + " [TWatch.stopWatch]");
    total_ = 0;
    running_ = false;
}

void TWatch::logProcessTime() { writeTotal(name_); }

void TWatch::writeTotal(const std::string& source) {
    quellon::objectOf(logManager_, "WriteLogLine")
        .call("WriteLogLine", {1, source, 0, "Process time: " + std::to_string(total_) + " ms."});
}
