#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "outside/webhost/socket_channel.h"

using namespace quellon::webhost;
using namespace std::chrono_literals;

namespace {

// A connected pair: the channel writes to `ours`, the test reads `theirs`.
class WebhostSocketChannel : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        ours = fds[0];
        theirs = fds[1];
    }
    void TearDown() override {
        close(ours);
        if (theirs >= 0) close(theirs);
    }

    bool readable() {
        pollfd p{theirs, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }
    // Everything that arrives until the peer shuts down or nothing more comes for a while.
    std::string drain(bool* ended = nullptr) {
        std::string got;
        char buf[65536];
        pollfd p{theirs, POLLIN, 0};
        while (poll(&p, 1, 500) == 1) {
            ssize_t n = read(theirs, buf, sizeof buf);
            if (n <= 0) {
                if (ended) *ended = true;
                break;
            }
            got.append(buf, size_t(n));
        }
        return got;
    }

    int ours = -1, theirs = -1;
};

std::string piece(size_t n, char c) { return std::string(n, c); }

// A client's bound on what its answers may keep in the host.
struct Budget final : UnreadBudget {
    explicit Budget(uint64_t limit) : limit(limit) {}
    bool take(uint64_t bytes) override {
        if (held + bytes > limit) return false;
        held += bytes;
        return true;
    }
    void give(uint64_t bytes) override { held -= bytes; }
    uint64_t limit, held = 0;
};

}  // namespace

TEST_F(WebhostSocketChannel, HoldsWritesBackUntilTheEndOrUntilTheyPassTheThreshold) {
    SocketChannel channel(ours);
    std::string header = "HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n\r\n";
    std::string sent = header;
    ASSERT_TRUE(channel.send(header));
    for (int i = 0; i < 10; ++i) {
        sent += piece(5000, char('a' + i));
        ASSERT_TRUE(channel.send(sent.substr(sent.size() - 5000)));
    }
    EXPECT_FALSE(readable()) << "a page below the threshold waits for the end of the call";
    ASSERT_TRUE(channel.flush());
    EXPECT_EQ(drain(), sent);
    EXPECT_EQ(channel.takeBacklog().size(), 0u) << "the socket took it all";

    // Past the threshold what was gathered goes out with the write that passed it.
    std::string big = piece(40000, 'x');
    ASSERT_TRUE(channel.send(big));
    EXPECT_FALSE(readable());
    std::string more = piece(SocketChannel::kFlushBytes, 'y');
    ASSERT_TRUE(channel.send(more));
    EXPECT_EQ(drain(), big + more);
    EXPECT_TRUE(channel.flush()) << "nothing left to send";
    EXPECT_FALSE(readable());
}

// A client that does not read never holds up the call: what the socket does
// not take is kept, in order, counted against the client's budget, for the
// connection to send later; beyond the budget the answer fails.
TEST_F(WebhostSocketChannel, WhatAReaderDoesNotTakeIsKeptWithinItsBudgetAndTheCallNeverWaits) {
    int small = 4096;
    ASSERT_EQ(setsockopt(ours, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    Budget budget(1 << 20);
    std::string answer;
    {
        SocketChannel channel(ours, &budget);
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < 10; ++i) {
            answer += piece(50000, char('a' + i));
            ASSERT_TRUE(channel.send(std::string_view(answer).substr(answer.size() - 50000)));
        }
        ASSERT_TRUE(channel.flush());
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << "the writes waited for the reader";
        Backlog backlog = channel.takeBacklog();
        ASSERT_GT(backlog.size(), 0u);
        EXPECT_EQ(budget.held, backlog.size()) << "every kept byte counts, and only those";
        EXPECT_EQ(channel.takeBacklog().size(), 0u) << "handed over once";
        // What went out, then what was kept, is the answer.
        const std::string kept = backlog.bytes.substr(backlog.start);
        EXPECT_EQ(drain() + kept, answer);
        budget.give(backlog.size());
    }
    EXPECT_EQ(budget.held, 0u);

    Budget tight(100000);
    SocketChannel channel(ours, &tight);
    bool ok = true;
    for (int i = 0; i < 10 && ok; ++i) ok = channel.send(piece(50000, 'z'));
    EXPECT_FALSE(ok) << "the answer outgrew its client's budget";
    EXPECT_TRUE(channel.failed());
    EXPECT_EQ(tight.held, 0u) << "a failed answer keeps nothing";
    EXPECT_FALSE(channel.send("x")) << "every later write fails as well";
    EXPECT_FALSE(channel.flush());
    bool ended = false;
    drain(&ended);
    EXPECT_TRUE(ended) << "the connection was shut down";
}

TEST_F(WebhostSocketChannel, APeerThatIsGoneFailsTheWriteWithoutASignal) {
    close(theirs);
    theirs = -1;
    SocketChannel channel(ours);
    EXPECT_TRUE(channel.send("held back"));
    EXPECT_FALSE(channel.flush());
    EXPECT_TRUE(channel.failed());
}

TEST_F(WebhostSocketChannel, ACutOffFailsEvenWritesThatWouldBeHeldBack) {
    std::atomic<bool> cutOff{false};
    SocketChannel channel(ours, nullptr, &cutOff);
    EXPECT_TRUE(channel.send("first"));
    cutOff = true;
    EXPECT_FALSE(channel.send("second"));
    EXPECT_FALSE(channel.flush());
    EXPECT_FALSE(readable());
}
