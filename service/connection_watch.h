#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace brenvik {

// Bounds the time a client may take to send a whole request, however it trickles the
// bytes (the server's own time-out only drops connections that go silent).
//
// Each open connection is registered with its socket. Its clock runs from the moment
// it opened, or its last reply was done, until its request has been read; a thread of
// the watch shuts down the socket of a connection whose clock passes the limit, which
// makes the server drop it at its next read.
// Note: a kept-alive connection's idle time counts towards its next request.
class ConnectionWatch {
public:
    using Clock = std::chrono::steady_clock;
    struct Entry;

    explicit ConnectionWatch(std::chrono::milliseconds receiveLimit);
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    // A connection has opened on `socket`; its clock starts.
    Entry* Add(int socket);
    // The connection is closing; called before its socket is closed.
    void Remove(Entry* entry);
    // Its request is in: the clock stops while it is answered.
    void RequestReceived(Entry* entry);
    // Its reply is done: the clock starts again for the next request.
    void ReplyDone(Entry* entry);

private:
    void Run();

    const std::chrono::milliseconds receiveLimit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::unordered_set<Entry*> entries_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace brenvik
