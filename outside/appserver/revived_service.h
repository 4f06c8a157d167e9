#pragma once
// A service object that lives in a process of its own (the connector pool), started again when that
// process is found gone. Every holder of the application's global objects (each session's table)
// holds this one, so its next call reaches the new process. The call that found the process gone
// still fails: what it asked may or may not have been done.
//
// The start is upkeep: it runs on a thread of its own within a bound of its own, and the callers
// that found the process gone wait for it, each no longer than its own time, so that a start that
// hangs holds nobody beyond that. A start that fails, or has not ended by its bound, ends the process
// it made (nothing it started runs on), and the next one waits for a pause that doubles with each
// failed start in a row; calls meanwhile fail at once as they would, without waiting for a start.
//
// A process that is there but answers nothing (stopped, hung) would hold every caller until its own
// time ran out, and be found gone by nobody: a watchdog asks it a cheap question now and then, which
// it answers on a thread of its own whatever work it has, and ends a process that leaves it
// unanswered within the bound. Its callers then fail at once (in doubt where their calls were sent)
// and a new process is started, as for one that died. Meanwhile, once the question has waited longer
// than a sound process ever takes to answer it, the service says that it does not answer, so that
// those who would wait for it (the web host's requests over their application's share) need not.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/automation/object.h"
#include "platform/os/clock.h"

// The times of a RevivedService.
struct RevivalBounds {
    // How long a start may take; a caller that has no bound of its own waits this long for one.
    std::chrono::milliseconds start{30000};
    // How long the process may leave the watchdog's question unanswered, and how long the watchdog
    // waits between an answer and its next question.
    std::chrono::milliseconds answer{10000};
    std::chrono::milliseconds askEvery{1000};
    // How long the process may leave the question unanswered before the service says it does not answer.
    std::chrono::milliseconds late{1000};
};

class RevivedService final : public quellon::Object {
public:
    // Makes a new object in a process of its own; raises on failure.
    using Create = std::function<quellon::Ref<quellon::Object>()>;
    // Takes a new object through its start (SetInitValues, Init); raises on failure.
    using Start = std::function<void(quellon::Object&)>;
    // The pause after a failed start, doubled with each further one in a row up to the longest.
    static constexpr std::chrono::milliseconds FirstPause{1000};
    static constexpr std::chrono::milliseconds LongestPause{60000};
    // what: how the log names it ("the global object NF20Gateway of Shop").
    RevivedService(quellon::Ref<quellon::Object> first, std::string what, Create create, Start start,
                   RevivalBounds bounds = {});
    ~RevivedService() override;

    quellon::DispId dispIdOf(std::string_view name) const override;
    quellon::Variant invoke(quellon::DispId id, quellon::CallKind kind, quellon::Args args) override;
    quellon::Variant invokeByName(std::string_view name, quellon::CallKind kind, quellon::Args args) override;
    std::string typeName() const override;

    // The object calls reach now.
    quellon::Ref<quellon::Object> current() const;
    // False while the process has left the watchdog's question unanswered for longer than the bound's
    // late; a process that is being replaced answers again, as calls wait for its start.
    bool answering() const;
    // From now on a gone process stays gone: the application is stopping.
    void retire();
    // Ends the process calls reach, once the application has asked it to quit: one that is stopped or
    // hangs would not notice that its connection closed, and would outlive the server.
    void endProcess();

private:
    template <class Call>
    auto forward(Call&& call) const;
    // Has the object whose process is gone replaced, unless another caller did already or a failed
    // start's pause is not over, and waits for the start within the caller's own time.
    void revive(const quellon::Ref<quellon::Object>& gone) const;
    // The start, on a thread of its own.
    void startAgain(int32_t died) const;
    // A new object through its start within the bound; null when the start failed, its process ended.
    quellon::Ref<quellon::Object> startOne() const;
    // The watchdog's thread: asks until the object goes.
    void watch();
    // Whether the process of the object answers the watchdog's question within the bound; true for an
    // object in no process that this one can end, or whose process is known gone already.
    bool answers(const quellon::Ref<quellon::Object>& target) const;

    const std::string what_;
    const Create create_;
    const Start start_;
    const RevivalBounds bounds_;
    mutable std::mutex mutex_;  // all below
    mutable std::condition_variable started_;
    std::condition_variable watchWake_;  // the object goes
    mutable quellon::Ref<quellon::Object> current_;
    mutable bool starting_ = false;  // one start at a time
    bool retired_ = false;
    bool going_ = false;  // the object is being destroyed: the watchdog ends
    // After a failed start: no other before then (by os::steadyNow), and the pause after the next failure.
    mutable quellon::os::SteadyClock::time_point nextStart_{};
    mutable std::chrono::milliseconds pause_ = FirstPause;
    // When the watchdog asked the question it waits for the answer of (by os::steadyNow).
    std::optional<quellon::os::SteadyClock::time_point> asked_;
    std::thread watchdog_;  // last: it starts once the rest is made
};
