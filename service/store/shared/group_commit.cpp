#include "service/store/shared/group_commit.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace brenvik {

GroupCommit::GroupCommit(WriteGroup write, std::size_t maxGroup)
    : write_(std::move(write)), maxGroup_(std::max<std::size_t>(maxGroup, 1)) {
    writer_ = std::thread([this] { Run(); });
}

GroupCommit::~GroupCommit() { Stop(); }

void GroupCommit::Add(Link link, Done done) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            queue_.push_back(
                {{std::move(link), std::chrono::steady_clock::now()}, std::move(done)});
            done = nullptr;
        }
    }
    if (done) {
        done(InsertOutcome::Failed);
        return;
    }
    arrived_.notify_one();
}

void GroupCommit::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    arrived_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void GroupCommit::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        arrived_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, nothing left
        const auto count = static_cast<long>(std::min(queue_.size(), maxGroup_));
        std::vector<Pending> taken(std::make_move_iterator(queue_.begin()),
                                   std::make_move_iterator(queue_.begin() + count));
        queue_.erase(queue_.begin(), queue_.begin() + count);
        lock.unlock();
        std::vector<QueuedInsert> group;
        group.reserve(taken.size());
        for (Pending& pending : taken) group.push_back(std::move(pending.insert));
        std::vector<InsertOutcome> outcomes(group.size(), InsertOutcome::Failed);
        write_(group, outcomes);
        // Without the lock: a callback may add the next try of its create.
        for (std::size_t i = 0; i < taken.size(); ++i) taken[i].done(outcomes[i]);
        lock.lock();
    }
}

}  // namespace brenvik
