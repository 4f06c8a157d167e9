#include "outside/appserver/revived_service.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>

#include "platform/rpc/call_chain.h"
#include "platform/rpc/connection.h"

using quellon::Ref;
using quellon::Variant;

namespace {
// How long a process that is ended (of a failed start, stuck, or of a stopping application) may take
// to be gone.
constexpr std::chrono::milliseconds EndWait{2000};
// The watchdog's question: where the service's Init is. The process looks it up in its class's table
// on the thread that reads the question, which waits for no work of the service; any answer, an error
// included, shows that it serves.
constexpr std::string_view Question = "Init";

// Ends the process of target, where it has one, and says so when it could not.
void endItsProcess(const Ref<quellon::Object>& target, const std::string& whose) {
    const int32_t pid = quellon::rpc::processOf(target.get());
    if (pid > 0 && !quellon::rpc::endProcessOf(target.get(), EndWait))
        std::fprintf(stderr, "appserver: the process %d of %s could not be ended\n", pid, whose.c_str());
}
}  // namespace

RevivedService::RevivedService(Ref<quellon::Object> first, std::string what, Create create, Start start,
                               RevivalBounds bounds)
    : what_(std::move(what)),
      create_(std::move(create)),
      start_(std::move(start)),
      bounds_(bounds),
      current_(std::move(first)),
      watchdog_([this] { watch(); }) {}

RevivedService::~RevivedService() {
    {
        std::lock_guard lock(mutex_);
        going_ = true;
        retired_ = true;
    }
    started_.notify_all();
    watchWake_.notify_all();
    watchdog_.join();
}

Ref<quellon::Object> RevivedService::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void RevivedService::retire() {
    {
        std::lock_guard lock(mutex_);
        retired_ = true;
    }
    started_.notify_all();
}

void RevivedService::endProcess() { endItsProcess(current(), what_); }

template <class Call>
auto RevivedService::forward(Call&& call) const {
    Ref<quellon::Object> target = current();
    try {
        return call(*target);
    } catch (const quellon::AutomationError&) {
        if (quellon::rpc::processGone(target.get())) revive(target);
        throw;
    }
}

quellon::DispId RevivedService::dispIdOf(std::string_view name) const {
    return forward([&](quellon::Object& o) { return o.dispIdOf(name); });
}

Variant RevivedService::invoke(quellon::DispId id, quellon::CallKind kind, quellon::Args args) {
    return forward([&](quellon::Object& o) { return o.invoke(id, kind, args); });
}

Variant RevivedService::invokeByName(std::string_view name, quellon::CallKind kind, quellon::Args args) {
    return forward([&](quellon::Object& o) { return o.invokeByName(name, kind, args); });
}

std::string RevivedService::typeName() const { return current()->typeName(); }

void RevivedService::revive(const Ref<quellon::Object>& gone) const {
    std::unique_lock lock(mutex_);
    if (retired_ || current_ != gone) return;
    if (!starting_) {
        // A start that failed a moment ago would fail again: the caller has its answer at once.
        if (quellon::os::steadyNow() < nextStart_) return;
        // The thread holds the object: a start outlives the callers that asked for it. The watchdog
        // holds none: an object whose last holder let it go just then starts nothing.
        if (!tryAddRef()) return;
        Ref<const RevivedService> self(this);
        release();
        starting_ = true;
        std::thread([self = std::move(self), died = quellon::rpc::processOf(gone.get())] {
            self->startAgain(died);
        }).detach();
    }
    const std::optional<std::chrono::milliseconds> left = quellon::rpc::replyTimeout();
    started_.wait_for(lock, left && *left < bounds_.start ? *left : bounds_.start, [&] { return !starting_ || retired_; });
}

void RevivedService::watch() {
    std::unique_lock lock(mutex_);
    while (!watchWake_.wait_for(lock, bounds_.askEvery, [&] { return going_; })) {
        const Ref<quellon::Object> target = current_;
        asked_ = quellon::os::steadyNow();
        lock.unlock();
        const bool answered = answers(target);
        lock.lock();
        asked_.reset();
        if (answered) continue;
        lock.unlock();
        // Said first: its callers, which fail once it is gone (in doubt where their calls were
        // sent), start the new one at once. Nothing it was asked is done after that.
        std::fprintf(stderr, "appserver: %s (process %d) did not answer in time: it is ended and replaced\n",
                     what_.c_str(), quellon::rpc::processOf(target.get()));
        endItsProcess(target, what_);
        revive(target);
        lock.lock();
    }
}

bool RevivedService::answering() const {
    std::lock_guard lock(mutex_);
    return !asked_ || quellon::os::steadyNow() - *asked_ <= bounds_.late;
}

bool RevivedService::answers(const Ref<quellon::Object>& target) const {
    if (quellon::rpc::processOf(target.get()) <= 0 || quellon::rpc::processGone(target.get())) return true;
    try {
        quellon::rpc::ReplyTimeout bound(bounds_.answer, quellon::rpc::ReplyTimeout::Scope::Upkeep);
        target->dispIdOf(Question);
    } catch (const quellon::rpc::NotSent&) {
        // Not asked at all: its process went just then, which its next caller finds.
    } catch (const quellon::AutomationError& e) {
        return e.code() != quellon::RPC_E_TIMEOUT;
    }
    return true;
}

void RevivedService::startAgain(int32_t died) const {
    std::fprintf(stderr, "appserver: the process of %s (process %d) has ended; starting a new one\n", what_.c_str(), died);
    Ref<quellon::Object> fresh = startOne();
    bool taken = false;
    std::chrono::milliseconds pause{0};
    {
        std::lock_guard lock(mutex_);
        starting_ = false;
        if (fresh && !retired_) {
            std::swap(current_, fresh);
            taken = true;
            pause_ = FirstPause;
        } else if (!fresh) {
            pause = pause_;
            nextStart_ = quellon::os::steadyNow() + pause;
            pause_ = std::min(pause_ * 2, LongestPause);
        }
    }
    started_.notify_all();
    if (taken)
        std::fprintf(stderr, "appserver: %s runs again in a new process (process %d) in place of process %d\n",
                     what_.c_str(), quellon::rpc::processOf(current().get()), died);
    else if (pause.count() > 0)
        std::fprintf(stderr, "appserver: %s is started again by the first call after %lld ms\n", what_.c_str(),
                     static_cast<long long>(pause.count()));
}

Ref<quellon::Object> RevivedService::startOne() const {
    Ref<quellon::Object> made;
    try {
        quellon::rpc::ReplyTimeout bound(bounds_.start, quellon::rpc::ReplyTimeout::Scope::Upkeep);
        made = create_();
        start_(*made);
        return made;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "appserver: %s cannot be started again: %s\n", what_.c_str(), e.what());
    }
    // What a failed start made runs no longer: its process is ended, its connectors end with their connections.
    if (made) endItsProcess(made, "a failed start of " + what_);
    return {};
}
