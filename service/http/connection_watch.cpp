#include "service/http/connection_watch.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace brenvik {

// The request threads update their own entry without the lock; the watch reads it
// under the lock that keeps the entry alive.
struct ConnectionWatch::Entry {
    int socket = -1;
    std::string clientKey;
    std::atomic<Clock::rep> since{0};
    std::atomic<bool> receiving{true};
    bool shutDown = false;  // under the lock
};

ConnectionWatch::ConnectionWatch(std::chrono::milliseconds receiveLimit, ConnectionSlots slots)
    : receiveLimit_(receiveLimit),
      slots_(slots),
      freeFrom_(slots.total - std::max(1u, slots.total / 16)),
      freeDownTo_(freeFrom_ - std::min(freeFrom_, std::max(1u, slots.total / 64))),
      thread_([this] { Run(); }) {}

ConnectionWatch::~ConnectionWatch() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    for (Entry* entry : entries_) delete entry;
}

ConnectionWatch::Entry* ConnectionWatch::Add(int socket, std::string clientKey) {
    auto* entry = new Entry;
    entry->socket = socket;
    entry->since.store(Clock::now().time_since_epoch().count());
    std::lock_guard lock(mutex_);
    entries_.insert(entry);
    ++open_;
    const unsigned held = ++perClient_[clientKey];
    entry->clientKey = std::move(clientKey);
    if (slots_.perClient != 0 && held > slots_.perClient) {
        ShutDown(entry);
    } else if (open_ >= freeFrom_) {
        FreeSlots(entry);
    }
    return entry;
}

void ConnectionWatch::Remove(Entry* entry) {
    if (entry == nullptr) return;
    {
        // Once this returns, the watch never touches the socket again, so that a
        // number the system hands out anew is safe from it.
        std::lock_guard lock(mutex_);
        entries_.erase(entry);
        if (!entry->shutDown) --open_;
        const auto held = perClient_.find(entry->clientKey);
        if (held != perClient_.end() && --held->second == 0) perClient_.erase(held);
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

unsigned ConnectionWatch::OpenConnections() const {
    std::lock_guard lock(mutex_);
    return open_;
}

// Shut down, not closed: the socket stays the server's until it lets go.
void ConnectionWatch::ShutDown(Entry* entry) {
    shutdown(entry->socket, SHUT_RDWR);
    entry->receiving.store(false);
    entry->shutDown = true;
    --open_;
}

void ConnectionWatch::FreeSlots(const Entry* newcomer) {
    std::vector<Entry*> waiting;
    for (Entry* entry : entries_) {
        if (entry != newcomer && !entry->shutDown && entry->receiving.load()) {
            waiting.push_back(entry);
        }
    }
    const std::size_t excess = std::min<std::size_t>(open_ - freeDownTo_, waiting.size());
    const auto sinceOf = [](const Entry* entry) { return entry->since.load(); };
    std::nth_element(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(excess),
                     waiting.end(),
                     [&](const Entry* a, const Entry* b) { return sinceOf(a) < sinceOf(b); });
    for (std::size_t i = 0; i < excess; ++i) ShutDown(waiting[i]);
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
            if (entry->shutDown || !entry->receiving.load() || now - since < receiveLimit_) {
                continue;
            }
            ShutDown(entry);
        }
    }
}

}  // namespace brenvik
