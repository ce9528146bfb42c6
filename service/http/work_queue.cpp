/*
 * Runs posted jobs on a fixed pool of threads sharing one locked deque; Post wakes one waiter, and
 * the destructor wakes all of them and joins them once the deque is empty.
 */
#include "service/http/work_queue.h"

namespace brenvik {

WorkQueue::WorkQueue(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

WorkQueue::~WorkQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    jobArrived_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void WorkQueue::Post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    jobArrived_.notify_one();
}

void WorkQueue::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        jobArrived_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // The deque can be empty here only once stopping is set, so threads exit only after
        // draining the queued jobs.
        if (jobs_.empty()) return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

}  // namespace brenvik
