/*
 * Request threads queue creates with their callbacks in a deque under one mutex and wake the
 * writer. The writer moves out up to maxGroup_ of them, drops the lock, has write_ write them,
 * answers each callback, and runs the beat between groups. Stop sets stopping_ and joins; the
 * writer keeps taking groups until a stopping pass finds the queue empty.
 */
#include "service/store/shared/group_commit.h"

#include <pthread.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace brenvik {

GroupCommit::GroupCommit(WriteGroup write, std::size_t maxGroup, Beat beat,
                         const std::string& threadName)
    : write_(std::move(write)),
      maxGroup_(std::max<std::size_t>(maxGroup, 1)),
      beat_(std::move(beat)) {
    // Started in the body, once every member Run reads is built.
    writer_ = std::thread([this] { Run(); });
    if (!threadName.empty()) pthread_setname_np(writer_.native_handle(), threadName.c_str());
}

GroupCommit::~GroupCommit() { Stop(); }

void GroupCommit::Add(Link link, Done done) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            queue_.push_back(
                {{std::move(link), std::chrono::steady_clock::now()}, std::move(done)});
            // Marks the callback as queued, so the check below answers Failed only a create
            // refused after Stop.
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
    auto lastBeat = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    while (true) {
        const auto ready = [this] { return stopping_ || !queue_.empty(); };
        if (beat_.run) {
            // With a beat, the wait also ends once `every` has passed since the last one, so the
            // beat still runs on an idle writer.
            arrived_.wait_until(lock, lastBeat + beat_.every, ready);
        } else {
            arrived_.wait(lock, ready);
        }
        const bool stopping = stopping_;
        // Example: 250 queued with maxGroup_ 100 takes 100; the next pass finds 150 waiting and
        // skips the wait.
        const auto count = static_cast<long>(std::min(queue_.size(), maxGroup_));
        std::vector<Pending> taken(std::make_move_iterator(queue_.begin()),
                                   std::make_move_iterator(queue_.begin() + count));
        queue_.erase(queue_.begin(), queue_.begin() + count);
        lock.unlock();
        if (!taken.empty()) {
            std::vector<QueuedInsert> group;
            group.reserve(taken.size());
            for (Pending& pending : taken) group.push_back(std::move(pending.insert));
            // A create that write_ leaves unset is answered Failed.
            std::vector<InsertOutcome> outcomes(group.size(), InsertOutcome::Failed);
            write_(group, outcomes);
            // Without the lock: a callback may add the next try of its create.
            for (std::size_t i = 0; i < taken.size(); ++i) taken[i].done(outcomes[i]);
        }
        // After the group is answered, so that the beat never holds up its creates.
        if (beat_.run) {
            const auto now = std::chrono::steady_clock::now();
            // While stopping, the closing beat runs once, on the pass that took nothing.
            if (stopping ? taken.empty() : now - lastBeat >= beat_.every) {
                beat_.run(stopping);
                lastBeat = now;
            }
        }
        if (stopping && taken.empty()) return;  // nothing left
        lock.lock();
    }
}

}  // namespace brenvik
