#pragma once
// Where an application's login throttle keeps its counts and pauses, so that a server started again
// (after a crash, by its supervisor) goes on with them: a file of a fixed size in the runtime folder
// (login-throttle/, readable by the server's user alone), mapped into memory. The throttle's tables
// live in it, so a failure is written as it is counted, by the stores that count it, with no call to
// the system on the login's road; the system writes the pages out on its own time, and what was
// stored is in the file the moment the process dies, however it dies.
//
// One process keeps an application's file at a time (a lock on it); another one finds it taken and
// keeps its counts in memory alone. A file that is cut short, of another layout, not a plain file of
// this user's, or not one at all is made afresh: the throttle meets what losing it would give, never
// less. Times are kept as the steady clock's, which goes on across restarts within one boot of the
// machine; after a reboot they are moved by the wall-clock time that passed since they were last
// written (none when the wall clock went back), so that neither setting the time of day nor a reboot
// makes a pause last longer than it had left.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class ThrottleFile {
public:
    // A moment by the two clocks, in the boot of the machine named.
    struct Moment {
        std::string boot;
        int64_t steady = 0, wall = 0;  // seconds
    };
    // How far the steady times written at `written` move to be read at `now`.
    static std::chrono::seconds shift(const Moment& written, const Moment& now);

    // The application's file, of kinds regions of regionBytes each, opened, checked and mapped; null
    // when it cannot be had (the reason is told on stderr).
    static std::unique_ptr<ThrottleFile> open(std::string_view application, size_t kinds, size_t regionBytes);
    ThrottleFile(const ThrottleFile&) = delete;
    ThrottleFile& operator=(const ThrottleFile&) = delete;
    ~ThrottleFile();

    // The memory of one kind: zeros in a file made afresh.
    std::span<std::byte> region(size_t kind) const;
    // How far the steady times found in the file move to be this boot's.
    std::chrono::seconds shift() const { return shift_; }
    // The times written are of now.
    void written();

private:
    struct Header;
    ThrottleFile(int fd, std::byte* map, size_t bytes, size_t stride, size_t regionBytes, std::chrono::seconds shift,
                 std::string boot);
    Header& header() const;

    int fd_;
    std::byte* map_;
    size_t bytes_, stride_, regionBytes_;
    std::chrono::seconds shift_;
    std::string boot_;
};
