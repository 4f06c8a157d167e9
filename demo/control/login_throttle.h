#pragma once
// Slows down the guessing of passwords, one throttle per application, so that
// a name's failures in one application hold nobody back in another.
//
// Tries sent at once are counted as they come: the tries of one name go one at
// a time (oneAtATime) from the check to the count of the ERP's answer, and
// admit counts a try as a failure before the ERP is asked unless the caller
// takes it back (unanswered) to count only a wrong password (failed), as the
// login does so that clerks who share a name do not hold each other back. A
// right password takes its count back. After a few failures of a name, or many from one client
// address, further tries of that name, or from that address, are refused for a
// pause that doubles with each further failure, up to a cap; the failures are
// forgotten only after a quiet time as long as the cap, so that a guesser who
// waits each pause out still meets the longest one soon.
//
// A browser that has logged in as a user carries a device cookie for that
// user (a random number signed by this process). For that user it is held
// back only by its own failures, never by the name's or the address's, so that
// a guesser cannot keep the user out; a client without one is held by both.
//
// A refused try is answered at once (no server thread sleeps) and never
// reaches the ERP. Each kind of key (names, addresses, devices) keeps at most
// keysKept records; beyond that the one whose last failure is the oldest goes,
// so that every try costs the same whatever the table holds. Times come from
// the system's one clock.
#include <array>
#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

class LoginThrottle {
public:
    struct Limits {
        int failures = 5;                        // of a name, from clients without its device cookie
        int addressFailures = 20;                // from one address, which may be a whole office's
        int deviceFailures = 5;                  // of a browser with a device cookie, on its user
        std::chrono::seconds firstPause{30};     // doubled with every further failure
        std::chrono::seconds longestPause{900};  // and the quiet time after a pause that forgets the failures
        size_t keysKept = 4096;                  // per kind of key
    };
    // One login try: the name typed, the client's address as the web host gave it
    // (empty when unknown) and the device cookie the browser sent (empty when none).
    struct Try {
        std::string_view name, address, device;
    };

    LoginThrottle();
    explicit LoginThrottle(Limits limits);

    // Holds the tries of one name one at a time, from the check until the ERP's answer is counted, so
    // that a burst of tries meets the count of every try before it. Names share a few locks by hash,
    // so the table stays fixed in size; other names go on side by side.
    [[nodiscard]] std::unique_lock<std::mutex> oneAtATime(std::string_view name);

    // 0 when the try may go to the ERP, and it counts as a failure from now on;
    // else the whole seconds (rounded up) before it may be tried, and nothing is counted.
    int64_t admit(const Try& t);
    // The try admitted was right: its failure is taken back, a name's pause ends
    // for a client without a device cookie, and the answer is the device cookie
    // to give that browser for this name (a new one at every login).
    std::string succeeded(const Try& t);
    // The try admitted could not be answered (the ERP could not be asked): it is no failure.
    void unanswered(const Try& t);
    // Counts a wrong password of a try whose count was taken back while the ERP was asked.
    void failed(const Try& t);

    // Whether a device cookie was given by this throttle for this name.
    bool trusted(std::string_view device, std::string_view name) const;
    // The records kept now, of every kind.
    size_t keys();

    // The throttle of one application; every session of this process shares it,
    // so that a new session is no way around it.
    static LoginThrottle& of(std::string_view application);

private:
    using Time = std::chrono::system_clock::time_point;
    struct Record {
        int failures = 0;
        Time last{};
        Time until{};  // the end of its pause; its last failure when it has none
    };
    // Records of one kind, the most recent failure first; the oldest goes when it is full.
    struct Table {
        Table(const Limits& l, int allowedFailures) : limits(l), allowed(allowedFailures) {}
        const Limits& limits;
        const int allowed;  // failures before the first pause
        std::list<std::pair<std::string, Record>> order;
        std::unordered_map<std::string, std::list<std::pair<std::string, Record>>::iterator> index;
        Record* find(const std::string& key);
        void count(const std::string& key, Time now);
        void takeBack(const std::string& key);
        void forget(const std::string& key);
        void dropStale(Time now);
        int64_t pause(const std::string& key, Time now);
        void settle(Record& r) const;
    };
    // The keys a try counts on: its device's, or else its name's and its address's.
    struct Keys {
        std::string device, name, address;
    };
    Keys keysOf(const Try& t) const;
    std::string sign(std::string_view nonce, std::string_view name) const;
    std::string newDevice(std::string_view name);

    Limits limits_;
    std::string secret_;
    std::mutex mutex_;
    std::array<std::mutex, 64> nameLocks_;
    Table names_{limits_, limits_.failures}, addresses_{limits_, limits_.addressFailures},
        devices_{limits_, limits_.deviceFailures};
};
