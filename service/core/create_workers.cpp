/*
 * A fixed number of threads take jobs from one queue under one mutex. Post appends a job and wakes
 * one thread; the destructor sets stopping_ and wakes them all.
 */
#include "service/core/create_workers.h"

#include <utility>

namespace brenvik {

CreateWorkers::CreateWorkers(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

CreateWorkers::~CreateWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    arrived_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void CreateWorkers::Post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    arrived_.notify_one();
}

void CreateWorkers::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        arrived_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // After the wait, an empty queue means stopping_ is set, so threads leave only when no job
        // is queued and every queued job runs before the join.
        if (jobs_.empty()) return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        // The lock is dropped while a job runs, so Post and the other threads are not held up by
        // it.
        lock.unlock();
        job();
        lock.lock();
    }
}

}  // namespace brenvik
