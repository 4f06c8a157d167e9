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
// How long the process of a failed start may take to be gone once it is ended.
constexpr std::chrono::milliseconds EndWait{2000};
}  // namespace

RevivedService::RevivedService(Ref<quellon::Object> first, std::string what, Create create, Start start,
                               std::chrono::milliseconds startBound)
    : what_(std::move(what)),
      create_(std::move(create)),
      start_(std::move(start)),
      startBound_(startBound),
      current_(std::move(first)) {}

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
        starting_ = true;
        // The thread holds the object: a start outlives the callers that asked for it.
        std::thread([self = Ref<const RevivedService>(this), died = quellon::rpc::processOf(gone.get())] {
            self->startAgain(died);
        }).detach();
    }
    const std::optional<std::chrono::milliseconds> left = quellon::rpc::replyTimeout();
    started_.wait_for(lock, left && *left < startBound_ ? *left : startBound_, [&] { return !starting_ || retired_; });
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
        quellon::rpc::ReplyTimeout bound(startBound_, quellon::rpc::ReplyTimeout::Scope::Upkeep);
        made = create_();
        start_(*made);
        return made;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "appserver: %s cannot be started again: %s\n", what_.c_str(), e.what());
    }
    // What a failed start made runs no longer: its process is ended, its connectors end with their connections.
    if (made && quellon::rpc::processOf(made.get()) > 0 && !quellon::rpc::endProcessOf(made.get(), EndWait))
        std::fprintf(stderr, "appserver: the process %d of a failed start of %s could not be ended\n",
                     quellon::rpc::processOf(made.get()), what_.c_str());
    return {};
}
