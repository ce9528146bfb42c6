#include "service/core/background_inserts.h"

#include <utility>

namespace brenvik {

BackgroundInserts::BackgroundInserts(LinkStore& store, unsigned threads) : store_(store) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

BackgroundInserts::~BackgroundInserts() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    arrived_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void BackgroundInserts::InsertThen(const Link& link, std::function<void(InsertOutcome)> done) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back({link, std::move(done)});
    }
    arrived_.notify_one();
}

void BackgroundInserts::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        arrived_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (pending_.empty()) return;
        Pending insert = std::move(pending_.front());
        pending_.pop_front();
        lock.unlock();
        store_.InsertThen(insert.link, std::move(insert.done));
        lock.lock();
    }
}

}  // namespace brenvik
