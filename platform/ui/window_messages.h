#pragma once
// Window messages between the programs of one user: a window of a program
// receives messages that any process of the same user posts to it, or
// broadcasts to every window. Messages arrive in the order each sender posted
// them and are handled as events on the thread that runs the window's loop
// (the program's main thread): nothing runs on a thread of its own.
//
// A window is a datagram socket in the runtime folder's "windows" subfolder,
// which only the user can enter. A thread of the window only moves arriving
// messages into the window's queue (up to maxQueued; later ones are dropped
// while it is full), so senders are not held up by a window whose loop is
// busy. Posting waits at most 200 ms for a window that does not take messages;
// a message to a window whose program has ended is dropped, and the window it
// left behind is removed on the way.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace quellon::ui {

struct WindowMessage {
    uint32_t message = 0;
    int64_t wParam = 0;
    int64_t lParam = 0;
};

class MessageWindow {
public:
    using Handler = std::function<void(const WindowMessage&)>;
    static constexpr size_t maxQueued = 10000;
    explicit MessageWindow(Handler handler);
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    // How other processes address this window.
    const std::string& id() const { return id_; }
    // Readable while messages wait: an event loop (a Qt socket notifier) watches it
    // and calls processMessages when it is.
    int fd() const { return wakeFd_; }
    // Runs the handler for every waiting message on the calling thread, waiting
    // up to timeout for the first one; answers how many it handled.
    size_t processMessages(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

private:
    void receive();

    Handler handler_;
    std::string id_;
    std::string path_;
    int fd_ = -1;
    int wakeFd_ = -1;  // an eventfd: readable while the queue holds messages
    int stopFd_ = -1;  // an eventfd that ends the receiving thread
    std::mutex mutex_;
    std::deque<WindowMessage> queue_;
    std::thread receiver_;
};

// False when no window has that id or its queue is full.
bool postMessage(std::string_view windowId, uint32_t message, int64_t wParam = 0, int64_t lParam = 0);
// Posts to every window of the user; answers how many took it.
size_t broadcastMessage(uint32_t message, int64_t wParam = 0, int64_t lParam = 0);

}  // namespace quellon::ui
