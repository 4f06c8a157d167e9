#include "erp/pool/service_log.h"

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <vector>

#include "platform/rpc/call_chain.h"

namespace quellon::nf20gate {

namespace {
// How long a log line may take.
constexpr std::chrono::milliseconds LogLineBound{2000};
}  // namespace

void ServiceLog::attach(Ref<Object> logManager) {
    std::lock_guard<std::mutex> g(mu_);
    driver_ = std::move(logManager);
}

void ServiceLog::detach() {
    Ref<Object> old;
    {
        std::lock_guard<std::mutex> g(mu_);
        old = std::move(driver_);
    }
    // Released outside the lock: releasing a remote object is a call.
}

bool ServiceLog::attached() const {
    std::lock_guard<std::mutex> g(mu_);
    return static_cast<bool>(driver_);
}

void ServiceLog::write(int16_t level, const std::string& source, const std::string& text) const {
    Ref<Object> driver;
    {
        std::lock_guard<std::mutex> g(mu_);
        driver = driver_;
    }
    if (!driver) return;
    try {
        // A line is upkeep: written also after the caller's time ran out (a line about a connector
        // that did not answer in time comes just then), within a short bound of its own.
        rpc::ReplyTimeout bound(LogLineBound, rpc::ReplyTimeout::Scope::Upkeep);
        std::vector<Variant> args{Variant(level), Variant(source), Variant(int16_t{0}), Variant(text)};
        driver->invoke(2, Method, args);
    } catch (...) {
        // A log manager that fails is not the caller's failure.
    }
}

std::string format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, ap);
    va_end(ap);
    return out;
}

std::string currentExceptionText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return std::string("Exception: ") + e.what();
    } catch (...) {
        return "Exception";
    }
}

}  // namespace quellon::nf20gate
