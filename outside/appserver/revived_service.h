#pragma once
// A service object that lives in a process of its own (the connector pool),
// started again when that process is found gone. Every holder of the
// application's global objects (each session's table) holds this one, so its
// next call reaches the new process. The call that found the process gone
// still fails: what it asked may or may not have been done.
#include <functional>
#include <mutex>
#include <string>

#include "platform/automation/object.h"

class RevivedService final : public quellon::Object {
public:
    // Makes a new object and takes it through its start (SetInitValues, Init); raises on failure.
    using Start = std::function<quellon::Ref<quellon::Object>()>;
    // what: how the log names it ("the global object NF20Gateway of Shop").
    RevivedService(quellon::Ref<quellon::Object> first, std::string what, Start start);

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
    // Replaces the object whose process is gone, unless another caller did already.
    void revive(const quellon::Ref<quellon::Object>& gone) const;

    const std::string what_;
    const Start start_;
    mutable std::mutex mutex_;         // current_ and retired_
    mutable std::mutex reviveMutex_;  // one start at a time; callers that found the same process gone wait for it
    mutable quellon::Ref<quellon::Object> current_;
    bool retired_ = false;
};
