#pragma once

// service/store/shared: what both stores do alike, written once (group commit, the
// schema upgrade runner, row-by-row import, visit counts, column lists, write health).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "service/core/link_store.h"

namespace brenvik {

// A create waiting for its group, as the back end sees it.
struct QueuedInsert {
    Link link;
    // When it was added: a back end that gives each create a time limit counts from here.
    std::chrono::steady_clock::time_point addedAt;
};

// A back end's own work on GroupCommit's writer thread, between groups: run once
// `every` (above zero) has passed since its last run, when a group is answered or
// nothing has queued meanwhile; and once more on Stop, after every create added before
// it is answered, with `closing` true.
struct GroupCommitBeat {
    std::function<void(bool closing)> run;
    std::chrono::steady_clock::duration every{};
};

// Creates from any number of threads written in groups by one writer thread of its own:
// the writer takes whatever has queued up, has the back end write it in one
// transaction, and then answers each create through its callback, on the writer thread.
// One commit thus acknowledges a whole group, and no thread waits per create.
//
// Stop (or destruction) writes and answers everything added before it; a create added
// after it is answered Failed at once, on the caller's thread.
//
// A back end whose other writes share the writer's connection (visit counts, say) may
// give a beat: work run on the writer thread between groups, never during one.
// Note: the queue has no bound; callers are bounded by the service's own limits on
// requests under way.
class GroupCommit {
public:
    using Done = std::function<void(InsertOutcome)>;
    // Writes `group` in one transaction and sets each create's outcome in `outcomes`
    // (the same length, every one Failed until set). An Inserted outcome promises that
    // the row is durable.
    using WriteGroup =
        std::function<void(std::span<const QueuedInsert> group, std::span<InsertOutcome> outcomes)>;

    using Beat = GroupCommitBeat;

    // Starts the writer. `maxGroup` (at least 1) caps the creates written at once; more
    // wait for the next group. Without a beat's `run` the writer only ever writes
    // groups. `threadName`, when not empty, names the writer for top -H and the like.
    GroupCommit(WriteGroup write, std::size_t maxGroup, Beat beat = {},
                const std::string& threadName = {});
    ~GroupCommit();
    GroupCommit(const GroupCommit&) = delete;
    GroupCommit& operator=(const GroupCommit&) = delete;

    // Queues `link`; `done` is called once with its outcome. A callback may add again.
    void Add(Link link, Done done);
    // Writes what is queued, answers it, and ends the writer. Not from a callback.
    void Stop();

private:
    struct Pending {
        QueuedInsert insert;
        Done done;
    };

    void Run();

    const WriteGroup write_;
    const std::size_t maxGroup_;
    const Beat beat_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Pending> queue_;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace brenvik
