#pragma once
// Slows down the guessing of passwords, one throttle per application, so that
// a name's failures in one application hold nobody back in another.
//
// Only wrong passwords count. An admitted try is on its way to the ERP until its
// answer is told; a try whose fate would hang on the answers of tries of the same
// key still on their way waits for those answers, so that a burst is counted as
// it comes, exactly, while no lock is held across the ERP's call and other keys
// go on. An answer wakes only the tries that wait on its keys. A try waits at most
// answersWait: one that waited so long is refused for the pause the tries on their
// way would bring if they failed, since letting it through would let a slow ERP
// buy guesses beyond the bound. A right password ends its name's count and pause;
// it takes back nothing of its address's other failures, so that one account of
// one's own does not open the way to guess others'. After a few failures of a
// name, or many from one client (an IPv4 address, or an IPv6 /64), further tries
// of that name, or from that client, are refused for a pause that doubles with
// each further failure, up to a cap; the failures are forgotten only after a
// quiet time as long as the cap, so that a guesser who waits each pause out still
// meets the longest one soon.
//
// A browser that has logged in as a user carries a device cookie for that
// user (a random number signed with the application's device key, which the
// runtime folder keeps across restarts). For that user it is held back only by
// its own failures, never by the name's or the address's, so that a guesser
// cannot keep the user out; a client without one is held by both.
//
// A refused try is answered at once (no server thread sleeps) and never
// reaches the ERP. Times come from the system's steady clock, so that setting
// the time of day neither ends a pause nor makes one last for ever.
//
// The memory is fixed. Each kind of key (names, addresses, devices) keeps at most
// keysKept records, and a table of 512 KiB (failure_table.h) for the keys it
// keeps no record of. A new key always gets a record: in a full table the record
// that would be forgotten first (one with tries on their way only when every
// record has some) makes room, and its failures and pause go into the table, so
// that its key comes back with them, until they are forgotten as the record's
// would have been. Where the table is full, what gives way is an entry out of its
// pause with the fewest failures, so a flood of made-up keys that fail once each
// pushes out only its own kind. A key reads only what was kept for itself: one
// that never failed meets no pause.
//
// An application's throttle outlives its process: its tables, records included,
// live in a file of the runtime folder (throttle_file.h), of the same fixed size,
// so that a server started again after a crash goes on with every count and
// pause, and a failure costs a few stores into memory on the login's road.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "demo/control/failure_table.h"
#include "demo/control/throttle_file.h"

class LoginThrottle {
public:
    struct Limits {
        int failures = 5;                        // of a name, from clients without its device cookie
        int addressFailures = 20;                // from one client address, which may be a whole office's
        int deviceFailures = 5;                  // of a browser with a device cookie, on its user
        std::chrono::seconds firstPause{30};     // doubled with every further failure
        std::chrono::seconds longestPause{900};  // and the quiet time after a pause that forgets the failures
        size_t keysKept = 4096;                  // per kind of key
        std::chrono::seconds answersWait{5};     // the longest a try waits for the answers of tries of its keys
    };
    // One login try: the name typed, the client's address as the web host gave it
    // (empty when unknown) and the device cookie the browser sent (empty when none).
    struct Try {
        std::string_view name, address, device;
    };

    // A try admitted or refused. An admitted one is on its way to the ERP until succeeded or
    // failed tells its answer; untold, it ends as a try the ERP could not answer: no failure.
    class [[nodiscard]] Admission {
    public:
        Admission(Admission&& other) noexcept;
        Admission& operator=(Admission&&) = delete;
        ~Admission();
        // 0 when the try may go to the ERP; else the whole seconds (rounded up) before it may be tried.
        int64_t wait() const { return wait_; }
        // Refused because tries of its keys still on their way did not get the ERP's answer within
        // answersWait: a busy ERP's doing, not its own failures (wait() is that of their failing).
        bool late() const { return late_; }
        // The password was right: the name's failures and pause end, and the answer is the
        // device cookie to give that browser for this name (a new one at every login).
        std::string succeeded();
        // The password was wrong: one failure of each key of the try.
        void failed();

    private:
        friend class LoginThrottle;
        struct Keys {
            std::string device, name, address;
        };
        Admission(LoginThrottle* throttle, Keys keys, std::string name, int64_t wait, bool late = false);
        LoginThrottle* throttle_;  // null once told, and for a refused try
        Keys keys_;
        std::string name_;  // as typed
        int64_t wait_;
        bool late_;
    };

    // deviceKey signs the device cookies; empty: a random one of this throttle's own. keptAs: the
    // application whose file in the runtime folder keeps the counts and pauses across restarts; empty:
    // this throttle's memory alone.
    LoginThrottle();
    explicit LoginThrottle(Limits limits, std::string deviceKey = {}, std::string_view keptAs = {});

    Admission admit(const Try& t);

    // Whether a device cookie was given by this throttle's key for this name.
    bool trusted(std::string_view device, std::string_view name) const;
    // The records kept now, of every kind.
    size_t keys();

    // The throttle of one application, kept in its file; every session of this process shares
    // it, so that a new session is no way around it.
    static LoginThrottle& of(std::string_view application);
    // The key that signs an application's device cookies, kept in the runtime folder, readable by
    // this user alone, and made there at its first use.
    static std::string deviceKey(std::string_view application);

private:
    using Time = FailureTable::Time;
    struct Record {
        int failures = 0;
        int onTheWay = 0;  // admitted tries whose answer is not told yet
        Time last{};
        Time until{};  // the end of its pause; its last failure when it has none
    };
    // Records of one kind, in the order in which they may make room, and the table of those that made it.
    struct Table {
        // Its failure table, copies of its records included, lives in the kind's region of file (null: in memory).
        Table(const Limits& l, int allowedFailures, const ThrottleFile* file, size_t kind);
        struct Entry {
            Record r;
            std::multimap<Time, std::string>::iterator place;
            FailureTable::Copy copy = FailureTable::noCopy;  // where its failures and pause outlive the process
        };
        // The tries that wait for the answers of one key's tries on their way.
        struct Waiters {
            std::condition_variable answered;
            int count = 0;
        };
        const Limits& limits;
        const int allowed;  // failures before the first pause
        std::unordered_map<std::string, Entry> index;
        // Keys by the time from which they are forgotten, once the quiet time has passed: the end of
        // their pause, never while tries are on their way.
        std::multimap<Time, std::string> byEnd;
        FailureTable dropped;
        std::unordered_map<std::string, Waiters> waiting;

        Entry* find(const std::string& key);
        // The key's entry, made when it has none, from what the table kept of it.
        Entry* entry(const std::string& key, Time now);
        // Whether a try of key must wait for the answers of the tries of key on their way.
        bool answersAwaited(const std::string& key);
        // Whole seconds of the pause a try of key would meet if its tries on their way failed.
        int64_t pauseIfAwaitedFail(const std::string& key, Time now);
        void placeAgain(Entry& e);
        // Forgets the record of it.
        void erase(std::unordered_map<std::string, Entry>::iterator it);
        void fail(const std::string& key, Time now);
        void endWay(const std::string& key);
        void clear(const std::string& key, Time now);
        void dropStale(Time now);
        int64_t pause(const std::string& key, Time now);
        void settle(Record& r) const;
        // Waits, at most until deadline, for an answer to a try of key.
        void awaitAnswer(std::unique_lock<std::mutex>& lock, const std::string& key, Time deadline);
        void wakeWaiters(const std::string& key);
    };
    // The keys a try counts on: its device's, or else its name's and its client's.
    using Keys = Admission::Keys;
    Keys keysOf(const Try& t) const;
    std::string sign(std::string_view nonce, std::string_view name) const;
    std::string newDevice(std::string_view name);
    enum class Answer { Right, Wrong, None };
    // The end of an admitted try's way: the device cookie for a right password.
    std::string told(const Admission& a, Answer answer);

    Limits limits_;
    std::string secret_;
    std::mutex mutex_;
    std::unique_ptr<ThrottleFile> file_;  // before the tables, whose memory it holds
    Table names_, addresses_, devices_;
};
