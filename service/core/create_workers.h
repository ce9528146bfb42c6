#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brenvik {

// Threads that make the store calls of creates (look-ups, then the insert) for a
// store whose InsertThen answers on the calling thread, so that no request thread
// waits for the store; such a store then answers creates from these threads, as a
// store with a writer thread answers from its writer. Jobs run in the order they were
// handed in.
//
// Note: only for a store whose InsertsInBackground is false; others are called directly.
class CreateWorkers {
public:
    // More than the connections a busy client opens, so that their inserts gather
    // into one group commit.
    static constexpr unsigned kThreads = 64;

    explicit CreateWorkers(unsigned threads = kThreads);
    // Runs the jobs still queued, then joins the threads.
    ~CreateWorkers();
    CreateWorkers(const CreateWorkers&) = delete;
    CreateWorkers& operator=(const CreateWorkers&) = delete;

    void Post(std::function<void()> job);

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace brenvik
