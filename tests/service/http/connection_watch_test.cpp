#include "service/http/connection_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace brenvik {
namespace {

// A socket pair: the watch gets one end, the test looks at the other.
class Pair {
public:
    Pair() { socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_); }
    ~Pair() {
        close(ends_[0]);
        close(ends_[1]);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    int WatchedEnd() const { return ends_[0]; }
    // True when the watched end was shut down: the peer reads its end.
    bool WasShutDown() const {
        pollfd ready{ends_[1], POLLIN, 0};
        char byte = 0;
        return poll(&ready, 1, 0) == 1 && recv(ends_[1], &byte, 1, MSG_DONTWAIT) == 0;
    }

private:
    int ends_[2] = {-1, -1};
};

struct Watched {
    std::unique_ptr<Pair> pair = std::make_unique<Pair>();
    ConnectionWatch::Entry* entry = nullptr;
};

TEST(ConnectionWatch, AClientBeyondItsShareIsShutDownAsItConnects) {
    ConnectionWatch watch(std::chrono::seconds(60), {.total = 100, .perClient = 3});
    std::vector<Watched> connections(5);
    for (Watched& c : connections) c.entry = watch.Add(c.pair->WatchedEnd(), "192.0.2.1");
    Watched other;
    other.entry = watch.Add(other.pair->WatchedEnd(), "2001:db8:1:2::/64");
    for (std::size_t i = 0; i < connections.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(connections[i].pair->WasShutDown(), i >= 3);
    }
    EXPECT_FALSE(other.pair->WasShutDown());
    EXPECT_EQ(watch.OpenConnections(), 4u);
    // The server closes those shut down; a closed connection gives its slot back.
    watch.Remove(connections[4].entry);
    watch.Remove(connections[3].entry);
    watch.Remove(connections[0].entry);
    Watched again;
    again.entry = watch.Add(again.pair->WatchedEnd(), "192.0.2.1");
    EXPECT_FALSE(again.pair->WasShutDown());
    for (std::size_t i = 1; i < 3; ++i) watch.Remove(connections[i].entry);
    watch.Remove(other.entry);
    watch.Remove(again.entry);
    EXPECT_EQ(watch.OpenConnections(), 0u);
}

TEST(ConnectionWatch, WhenSlotsRunShortTheLongestWaitingMakeRoom) {
    // 64 slots: from 60 open on, waiting connections are shut down down to 59.
    ConnectionWatch watch(std::chrono::seconds(60), {.total = 64, .perClient = 0});
    std::vector<Watched> connections(59);
    for (std::size_t i = 0; i < connections.size(); ++i) {
        connections[i].entry =
            watch.Add(connections[i].pair->WatchedEnd(), "192.0.2." + std::to_string(i));
    }
    // The oldest ten are being answered; the next one was answered and waits again
    // since, so it is no longer the longest-waiting.
    for (std::size_t i = 0; i < 10; ++i) watch.RequestReceived(connections[i].entry);
    watch.RequestReceived(connections[10].entry);
    watch.ReplyDone(connections[10].entry);
    for (const Watched& c : connections) EXPECT_FALSE(c.pair->WasShutDown());

    std::vector<Watched> newcomers(3);
    for (Watched& c : newcomers) c.entry = watch.Add(c.pair->WatchedEnd(), "198.51.100.1");
    for (std::size_t i = 0; i < connections.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(connections[i].pair->WasShutDown(), i >= 11 && i < 14);
    }
    for (const Watched& c : newcomers) EXPECT_FALSE(c.pair->WasShutDown());
    EXPECT_EQ(watch.OpenConnections(), 59u);
    for (Watched& c : connections) watch.Remove(c.entry);
    for (Watched& c : newcomers) watch.Remove(c.entry);
}

}  // namespace
}  // namespace brenvik
