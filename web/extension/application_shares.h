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
// Over its share a request is parked: it holds no thread while it waits its
// turn, first come first served, however long the application's calls take, for
// as long as the application answers. A place that frees goes to the first
// parked request of its share, which goes on elsewhere (on a thread of the
// host's, which the place counts). Whether the application answers is the
// application server's to say, which asks its ERP side a question of its own: a
// thread of the shares' own (the keeper) asks it now and then while requests are
// parked, and ends those whose bound runs out; while the server says that the
// application does not answer, its requests over the share are refused at once.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/os/clock.h"
#include "platform/text/casefold.h"

class ApplicationShares {
    struct Share;

public:
    using Clock = quellon::os::SteadyClock;  // read by quellon::os::steadyNow
    // Whether the application of appKey answers now, as the application server says. The keeper asks it
    // without the lock, one question at a time, within a bound of the asker's own; one that cannot learn
    // it answers true, and the requests wait within their own bounds.
    using Ask = std::function<bool(std::string_view appKey)>;

    // askEvery: how long the requests parked over a share go by what the server said last before the
    // keeper asks again. most: the applications counted each in a share of its own; more than that
    // share the one of keys not known yet.
    ApplicationShares(Ask ask, std::chrono::milliseconds askEvery, size_t most = 64);
    // Refuses the requests still parked.
    ~ApplicationShares();
    ApplicationShares(const ApplicationShares&) = delete;
    ApplicationShares& operator=(const ApplicationShares&) = delete;

    // A place among the running calls of one application, given up when it ends: to the first request
    // parked over that share, if any.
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

    // A request parked over its application's share. The shares hold it until they hand it a place or
    // find that none will come, and call it once for either, on the thread that frees the place or finds
    // it: the keeper's, or that of another request.
    class Parked {
    public:
        virtual ~Parked() = default;
        // A place came. The request takes it (moves it out) when it goes on with it; left in place, it
        // goes to the next parked request (the client went away meanwhile, say).
        virtual void granted(Place& place) = 0;
        // No place will come: its bound ran out, its application does not answer, or the shares end.
        virtual void refused() = 0;

    private:
        friend class ApplicationShares;
        Clock::time_point deadline_;
    };

    enum class Entry {
        Taken,    // the place is the request's
        Parked,   // the shares have the request: the caller touches it no more
        Refused,  // at once: its application does not answer, or its bound is over
    };

    // A place among the calls of the application of appKey, at most `share` of them at once; over it,
    // request is parked until deadline. Over the share of the keys not known yet it is parked until
    // deadline: there is no application to ask about.
    Entry enter(std::string_view appKey, size_t share, Clock::time_point deadline, Place& place, Parked& request);
    // The application server answered an application for appKey: a place taken among the keys not known
    // yet moves into that application's share, as enter takes one (the request is parked there, or
    // refused, when that share has no place for it now; its place among the keys not known is given up).
    Entry known(Place& place, std::string_view appKey, size_t share, Clock::time_point deadline, Parked& request);

    // The calls of appKey's share (that of the keys not known yet for an unknown key) running now,
    // and the requests parked for a place among them.
    struct Counts {
        size_t running = 0, waiting = 0;
    };
    Counts counts(std::string_view appKey);

    // Refuses every parked request and stops the keeper; a request that comes later is served as by new
    // shares.
    void endParked();

private:
    struct Share {
        std::string appKey;  // as the server named it; empty for the keys not known yet
        size_t running = 0;
        std::list<Parked*> waiting;  // first come first served
        // What the server said last of the application, and when it was asked: its requests go by it
        // for askEvery.
        bool silent = false;  // it does not answer
        Clock::time_point told = Clock::time_point::min();
    };

    Share& shareOf(std::string_view appKey);
    // Under the lock: the request waits over the share, or is refused at once.
    Entry park(Share& share, Clock::time_point deadline, Parked& request);
    // A place of the share that ends goes to its first parked request that takes it.
    void handOn(Share& share);
    // The keeper's thread: ends parked requests whose bound ran out, and asks the server about shares
    // with parked requests.
    void keep();
    // Under the lock, which it lets go meanwhile: asks the server whether the application of the share
    // answers, and refuses its parked requests when it does not.
    void ask(Share& share, std::unique_lock<std::mutex>& lock);

    const Ask ask_;
    const std::chrono::milliseconds askEvery_;
    const size_t most_;
    std::mutex mutex_;
    Share unknown_;
    std::unordered_map<std::string, std::unique_ptr<Share>, quellon::text::IHash, quellon::text::IEqual> known_;
    std::thread keeper_;  // started with the first parked request
    std::condition_variable keeperWakes_;
    // When the keeper wakes by itself, while it waits (min while it works: it looks at every share again
    // before it waits); whether the shares end.
    Clock::time_point keeperWake_ = Clock::time_point::min();
    bool ending_ = false;
};
