#pragma once
// How many of the web host's threads the requests of one application hold at
// once. A request waits in its call into the application server with the host's
// thread: when one application's ERP side hangs, its requests would otherwise
// take every thread, and the pages of the other applications would wait behind
// them until the calls gave up.
//
// An application is the one the application server answers for a key, compared
// as the server compares keys; a key that the server has named no application
// for (yet) counts with every other such key in one share, so that keys made up
// to escape a share all land in the same one.
//
// Over its share a request waits its turn, however long the application's calls
// take, for as long as the application answers. Whether it answers is the
// application server's to say, which asks its ERP side a question of its own: one
// request waiting over a share asks it now and then for them all, and while the
// server says that the application does not answer, its requests over the share
// are refused at once.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/os/clock.h"
#include "platform/text/casefold.h"

class ApplicationShares {
    struct Share;

public:
    using Clock = quellon::os::SteadyClock;  // read by quellon::os::steadyNow
    // Whether the application of appKey answers now, as the application server says. It is asked without
    // the lock by one waiting request of a share at a time; one that cannot learn it answers true, and the
    // requests wait within their own bounds.
    using Ask = std::function<bool(std::string_view appKey)>;

    // askEvery: how long the requests waiting over a share go by what the server said last before one
    // of them asks again. most: the applications counted each in a share of its own; more than that
    // share the one of keys not known yet.
    ApplicationShares(Ask ask, std::chrono::milliseconds askEvery, size_t most = 64);
    ApplicationShares(const ApplicationShares&) = delete;
    ApplicationShares& operator=(const ApplicationShares&) = delete;

    // A place among the running calls of one application, given up when it ends.
    class Place {
    public:
        Place() = default;
        Place(Place&& other) noexcept;
        Place& operator=(Place&& other) noexcept;
        ~Place() { leave(); }
        explicit operator bool() const { return share_ != nullptr; }
        void leave();

    private:
        friend class ApplicationShares;
        Place(ApplicationShares* owner, Share* share) : owner_(owner), share_(share) {}
        ApplicationShares* owner_ = nullptr;
        Share* share_ = nullptr;
    };

    // A place among the calls of the application of appKey, at most `share` of
    // them at once. Over it, the request waits for one of them to end, first
    // come first served, until deadline; an empty place at once while the
    // application does not answer. Over the share of the keys not known yet it
    // waits until deadline: there is no application to ask about.
    Place enter(std::string_view appKey, size_t share, Clock::time_point deadline);
    // The application server answered an application for appKey: a place taken
    // among the keys not known yet moves into that application's share, as enter
    // takes one (the place is empty when that share has none for it).
    void known(Place& place, std::string_view appKey, size_t share, Clock::time_point deadline);

    // The calls of appKey's share (that of the keys not known yet for an unknown key) running now,
    // and the requests waiting for a place among them.
    struct Counts {
        size_t running = 0, waiting = 0;
    };
    Counts counts(std::string_view appKey);

private:
    struct Waiter {
        std::condition_variable handed;  // a place, or word from the server
        bool granted = false, refused = false;
    };
    struct Share {
        size_t running = 0;
        std::list<Waiter*> waiting;  // first come first served
        // What the server said last of the application, and when it was asked: its waiters go by it for
        // askEvery.
        bool asking = false;  // one of its waiters asks now
        bool silent = false;  // it does not answer
        Clock::time_point told = Clock::time_point::min();
    };

    Share& shareOf(std::string_view appKey);
    bool take(Share& share, std::string_view appKey, size_t most, Clock::time_point deadline,
              std::unique_lock<std::mutex>& lock);
    // Under the lock, which it lets go meanwhile: asks the server whether the application of the share answers.
    void ask(Share& share, std::string_view appKey, std::unique_lock<std::mutex>& lock);
    void give(Share& share);

    const Ask ask_;
    const std::chrono::milliseconds askEvery_;
    const size_t most_;
    std::mutex mutex_;
    Share unknown_;
    std::unordered_map<std::string, std::unique_ptr<Share>, quellon::text::IHash, quellon::text::IEqual> known_;
};
