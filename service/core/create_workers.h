#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brenvik {

// Threads that make the store calls of creates (look-ups, then the insert) for a
// store whose look-ups may wait on another session's locks, so that no request thread
// waits for the store. Jobs run in the order they were handed in.
//
// Note: only for a store whose LookupsMayWait is true (PostgreSQL); the look-ups of a
// SQLite file take microseconds and are made on the request's own thread.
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
