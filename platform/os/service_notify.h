#pragma once
// A service manager's notifications, both sides. A server tells the manager that started it, in
// datagrams to the socket that NOTIFY_SOCKET names, that it serves ("READY=1"), that it still
// serves ("WATCHDOG=1") and that it stops ("STOPPING=1"). A manager that watches it sets
// WATCHDOG_USEC (and WATCHDOG_PID, the process watched): a server that sends no "WATCHDOG=1" within
// that bound is hung and is ended and started again. systemd speaks this (outside/systemd), and so
// does the supervisor of `./quellon run` (outside/supervisor).
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace quellon::os {

// Call first in main, before any thread starts (beside takeStopSignals): takes the manager's
// variables out of the environment, so that the processes the server starts do not see them.
void takeServiceManager();
// Tells the manager one of the states above; nothing where no manager listens.
void notifyServiceManager(std::string_view state);

// While it lives, asks the server a question of its own, one that its serving road answers and no
// slow work delays, and tells the manager "WATCHDOG=1" each time it is answered: a server that is
// stopped or wedged answers none and so sends none, whatever thread still runs. Asked every second
// (a quarter of the manager's bound where that is less), each time within the manager's bound.
// Without a manager that watches this process it asks nothing.
class Heartbeat {
public:
    // true when the server answered within bound; one that throws was not answered.
    using Question = std::function<bool(std::chrono::milliseconds bound)>;
    explicit Heartbeat(Question question);
    // Waits for a question under way: at most its bound.
    ~Heartbeat();
    Heartbeat(const Heartbeat&) = delete;
    Heartbeat& operator=(const Heartbeat&) = delete;

private:
    void beat(std::chrono::milliseconds bound);

    Question question_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    std::thread thread_;
};

// The manager's side: a datagram socket at a path (in a folder that the user alone may enter) that
// tells each message's sender, as the kernel knows it.
class NotifySocket {
public:
    // Throws std::system_error when the socket cannot be made there.
    explicit NotifySocket(std::filesystem::path path);
    // Closes and removes it.
    ~NotifySocket();
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // To wait for a message with poll.
    int fd() const { return fd_; }

    struct Message {
        pid_t sender = 0;
        std::string text;
    };
    // The next message, waiting for it up to `wait`; nullopt when none came.
    std::optional<Message> receive(std::chrono::milliseconds wait = {});

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// Whether a message holds the line (one of the states above).
bool says(std::string_view message, std::string_view line);

}  // namespace quellon::os
