#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "service/core/link_store.h"

namespace brenvik {

// Gives a store whose InsertThen answers on the calling thread a background of its
// own: each insert runs on one of a fixed set of threads and answers from there, as a
// store with a writer thread does, so that no request thread waits for a commit.
//
// Note: only for a store that answers InsertThen on the calling thread
// (InsertsInBackground false); a store with a writer of its own is called directly.
class BackgroundInserts {
public:
    // More than the connections a busy client opens, so that their inserts gather
    // into one group commit.
    static constexpr unsigned kThreads = 64;

    explicit BackgroundInserts(LinkStore& store, unsigned threads = kThreads);
    // Runs the inserts still queued, then joins the threads.
    ~BackgroundInserts();
    BackgroundInserts(const BackgroundInserts&) = delete;
    BackgroundInserts& operator=(const BackgroundInserts&) = delete;

    // The store's InsertThen, called on one of the threads; `done` runs there.
    void InsertThen(const Link& link, std::function<void(InsertOutcome)> done);

private:
    struct Pending {
        Link link;
        std::function<void(InsertOutcome)> done;
    };

    void Run();

    LinkStore& store_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Pending> pending_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace brenvik
