#pragma once
// Window messages between the programs of one user: a window of a program
// receives messages that any process of the same user posts to it, or
// broadcasts to every window. Messages arrive in the order each sender posted
// them and are handled as events on the thread that runs the window's loop
// (the program's main thread): nothing runs on a thread of its own.
//
// A window is a datagram socket in the runtime folder's "windows" subfolder,
// which only the user can enter. Posting never blocks: a message to a window
// whose queue is full, or whose program has ended, is dropped, and a window
// left behind by an ended program is removed on the way.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quellon::ui {

struct WindowMessage {
    uint32_t message = 0;
    int64_t wParam = 0;
    int64_t lParam = 0;
};

class MessageWindow {
public:
    using Handler = std::function<void(const WindowMessage&)>;
    explicit MessageWindow(Handler handler);
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    // How other processes address this window.
    const std::string& id() const { return id_; }
    // Readable while messages wait: an event loop (a Qt socket notifier) watches it
    // and calls processMessages when it is.
    int fd() const { return fd_; }
    // Runs the handler for every waiting message on the calling thread, waiting
    // up to timeout for the first one; answers how many it handled.
    size_t processMessages(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

private:
    Handler handler_;
    std::string id_;
    std::string path_;
    int fd_ = -1;
};

// False when no window has that id or its queue is full.
bool postMessage(std::string_view windowId, uint32_t message, int64_t wParam = 0, int64_t lParam = 0);
// Posts to every window of the user; answers how many took it.
size_t broadcastMessage(uint32_t message, int64_t wParam = 0, int64_t lParam = 0);

}  // namespace quellon::ui
