#pragma once
// A service object that lives in a process of its own (the connector pool),
// started again when that process is found gone. Every holder of the
// application's global objects (each session's table) holds this one, so its
// next call reaches the new process. The call that found the process gone
// still fails: what it asked may or may not have been done.
//
// The start runs on a thread of its own within a bound of its own; the callers
// that found the process gone wait for it, each no longer than its own time, so
// that a start that hangs holds nobody beyond that.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "platform/automation/object.h"

class RevivedService final : public quellon::Object {
public:
    // Makes a new object and takes it through its start (SetInitValues, Init); raises on failure.
    using Start = std::function<quellon::Ref<quellon::Object>()>;
    // How long a start may take; a caller that has no bound of its own waits this long for one.
    static constexpr std::chrono::milliseconds StartBound{30000};
    // what: how the log names it ("the global object NF20Gateway of Shop").
    RevivedService(quellon::Ref<quellon::Object> first, std::string what, Start start,
                   std::chrono::milliseconds startBound = StartBound);

    quellon::DispId dispIdOf(std::string_view name) const override;
    quellon::Variant invoke(quellon::DispId id, quellon::CallKind kind, quellon::Args args) override;
    quellon::Variant invokeByName(std::string_view name, quellon::CallKind kind, quellon::Args args) override;
    std::string typeName() const override;

    // The object calls reach now.
    quellon::Ref<quellon::Object> current() const;
    // From now on a gone process stays gone: the application is stopping.
    void retire();

private:
    template <class Call>
    auto forward(Call&& call) const;
    // Has the object whose process is gone replaced, unless another caller did already, and waits
    // for the start within the caller's own time.
    void revive(const quellon::Ref<quellon::Object>& gone) const;
    // The start, on a thread of its own.
    void startAgain(int32_t died) const;

    const std::string what_;
    const Start start_;
    const std::chrono::milliseconds startBound_;
    mutable std::mutex mutex_;  // all below
    mutable std::condition_variable started_;
    mutable quellon::Ref<quellon::Object> current_;
    mutable bool starting_ = false;  // one start at a time
    bool retired_ = false;
};
