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
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/text/casefold.h"

class ApplicationShares {
    struct Share;

public:
    using Clock = std::chrono::steady_clock;

    // patience: how long a request over its share waits while none of its
    // application's calls begins or ends. most: the applications counted each in a share
    // of its own; more than that share the one of keys not known yet.
    explicit ApplicationShares(std::chrono::milliseconds patience, size_t most = 64);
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
    // come first served, as long as they do end and until deadline; an empty
    // place when none has begun or ended for the patience (they hang), at once
    // when none has for that long already.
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
        std::condition_variable handed;
        bool granted = false;
    };
    struct Share {
        size_t running = 0;
        std::list<Waiter*> waiting;  // first come first served
        // When one of its calls last began or ended (or the share was made): calls that began a moment
        // ago are under way, not hung, however long the last one took to end before them.
        Clock::time_point lastMoved;
    };

    Share& shareOf(std::string_view appKey);
    bool take(Share& share, size_t most, Clock::time_point deadline, std::unique_lock<std::mutex>& lock);
    void give(Share& share);

    const std::chrono::milliseconds patience_;
    const size_t most_;
    std::mutex mutex_;
    Share unknown_;
    std::unordered_map<std::string, std::unique_ptr<Share>, quellon::text::IHash, quellon::text::IEqual> known_;
};
