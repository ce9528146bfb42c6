#include "service/connection_watch.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>

namespace brenvik {

// The request threads update their own entry without the lock; the watch reads it
// under the lock that keeps the entry alive.
struct ConnectionWatch::Entry {
    int socket = -1;
    std::atomic<Clock::rep> since{0};
    std::atomic<bool> receiving{true};
};

ConnectionWatch::ConnectionWatch(std::chrono::milliseconds receiveLimit)
    : receiveLimit_(receiveLimit), thread_([this] { Run(); }) {}

ConnectionWatch::~ConnectionWatch() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    for (Entry* entry : entries_) delete entry;
}

ConnectionWatch::Entry* ConnectionWatch::Add(int socket) {
    auto* entry = new Entry;
    entry->socket = socket;
    entry->since.store(Clock::now().time_since_epoch().count());
    std::lock_guard lock(mutex_);
    entries_.insert(entry);
    return entry;
}

void ConnectionWatch::Remove(Entry* entry) {
    if (entry == nullptr) return;
    {
        // Once this returns, the watch never touches the socket again, so that a
        // number the system hands out anew is safe from it.
        std::lock_guard lock(mutex_);
        entries_.erase(entry);
    }
    delete entry;
}

void ConnectionWatch::RequestReceived(Entry* entry) {
    if (entry != nullptr) entry->receiving.store(false);
}

void ConnectionWatch::ReplyDone(Entry* entry) {
    if (entry == nullptr) return;
    entry->since.store(Clock::now().time_since_epoch().count());
    entry->receiving.store(true);
}

void ConnectionWatch::Run() {
    // Checks a few times per limit: a slow client is cut at most a quarter late.
    const auto interval = std::clamp(receiveLimit_ / 4, std::chrono::milliseconds(10),
                                     std::chrono::milliseconds(250));
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, interval, [this] { return stopping_; })) {
        const auto now = Clock::now();
        for (Entry* entry : entries_) {
            const Clock::time_point since{Clock::duration{entry->since.load()}};
            if (!entry->receiving.load() || now - since < receiveLimit_) continue;
            // Shut down, not closed: the socket stays the server's until it lets go.
            shutdown(entry->socket, SHUT_RDWR);
            entry->receiving.store(false);
        }
    }
}

}  // namespace brenvik
