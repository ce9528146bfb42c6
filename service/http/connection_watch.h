#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace brenvik {

// How many connections the server keeps open.
struct ConnectionSlots {
    unsigned total = 1000;    // the server takes no more than this at once
    unsigned perClient = 64;  // from one client key (an address, an IPv6 /64); 0: any
};

// Bounds the time a client may take to send a whole request, however it trickles the
// bytes (the server's own time-out only drops connections that go silent), and shares
// the connection slots out.
//
// Each open connection is registered with its socket. Its clock runs from the moment
// it opened, or its last reply was done, until its request has been read; a thread of
// the watch shuts down the socket of a connection whose clock passes the limit, which
// makes the server drop it at its next read.
// A connection beyond its client's share is shut down as it opens. When the slots run
// short, connections waiting for a request (kept alive after a reply, or opened and
// not yet sent on) are shut down, the longest-waiting first, so that a new client
// always gets in while others only hold connections open.
// Note: a kept-alive connection's idle time counts towards its next request.
class ConnectionWatch {
public:
    using Clock = std::chrono::steady_clock;
    struct Entry;

    ConnectionWatch(std::chrono::milliseconds receiveLimit, ConnectionSlots slots);
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    // A connection has opened on `socket` from the client `clientKey`; its clock
    // starts. Its socket is shut down at once when the client holds its share.
    Entry* Add(int socket, std::string clientKey);
    // The connection is closing; called before its socket is closed.
    void Remove(Entry* entry);
    // Its request is in: the clock stops while it is answered.
    void RequestReceived(Entry* entry);
    // Its reply is done: the clock starts again for the next request.
    void ReplyDone(Entry* entry);

    // The connections open and not being shut down.
    unsigned OpenConnections() const;

private:
    void Run();
    void ShutDown(Entry* entry);
    void FreeSlots(const Entry* newcomer);

    const std::chrono::milliseconds receiveLimit_;
    const ConnectionSlots slots_;
    // Waiting connections are shut down from this many open ones on, down to
    // `freeDownTo_`: the server's own limit is never reached while some wait.
    const unsigned freeFrom_;
    const unsigned freeDownTo_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::unordered_set<Entry*> entries_;
    std::unordered_map<std::string, unsigned> perClient_;
    unsigned open_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace brenvik
