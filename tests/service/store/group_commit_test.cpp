// Creates written in groups by one writer thread and answered through callbacks.

#include "service/store/shared/group_commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace brenvik::testing {
namespace {

using namespace std::chrono_literals;

Link LinkNamed(std::string alias) {
    Link link;
    link.alias = std::move(alias);
    link.longUrl = "https://example.com/" + link.alias;
    return link;
}

// The outcomes callbacks were given, by alias, and on which thread.
class Answers {
public:
    GroupCommit::Done For(const std::string& alias) {
        return [this, alias](InsertOutcome outcome) {
            std::lock_guard lock(mutex_);
            EXPECT_TRUE(outcomes_.emplace(alias, outcome).second) << alias << " answered twice";
            threads_[alias] = std::this_thread::get_id();
            answered_.notify_all();
        };
    }
    // Waits (at most 10 s) until `count` creates are answered.
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        return answered_.wait_for(lock, 10s, [&] { return outcomes_.size() >= count; });
    }
    std::map<std::string, InsertOutcome> Outcomes() {
        std::lock_guard lock(mutex_);
        return outcomes_;
    }
    std::thread::id ThreadOf(const std::string& alias) {
        std::lock_guard lock(mutex_);
        return threads_[alias];
    }

private:
    std::mutex mutex_;
    std::condition_variable answered_;
    std::map<std::string, InsertOutcome> outcomes_;
    std::map<std::string, std::thread::id> threads_;
};

// A back end that answers by alias ("taken…" clashes, "broken…" fails) and records the
// groups it was given; the first group may be held until the test lets it go.
class FakeBackEnd {
public:
    explicit FakeBackEnd(bool holdFirstGroup) : held_(holdFirstGroup) {}

    GroupCommit::WriteGroup Writer() {
        return [this](std::span<const QueuedInsert> group, std::span<InsertOutcome> outcomes) {
            std::unique_lock lock(mutex_);
            groups_.emplace_back();
            for (const QueuedInsert& insert : group) groups_.back().push_back(insert.link.alias);
            changed_.notify_all();
            changed_.wait(lock, [this] { return !held_; });
            for (std::size_t i = 0; i < group.size(); ++i) {
                EXPECT_EQ(outcomes[i], InsertOutcome::Failed);
                const std::string& alias = group[i].link.alias;
                if (alias.starts_with("taken")) {
                    outcomes[i] = InsertOutcome::Clash;
                } else if (!alias.starts_with("broken")) {
                    outcomes[i] = InsertOutcome::Inserted;
                }
            }
        };
    }
    // Waits (at most 10 s) until the writer holds the first group.
    bool WaitUntilHolding() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [this] { return !groups_.empty(); });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    std::vector<std::vector<std::string>> Groups() {
        std::lock_guard lock(mutex_);
        return groups_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_;
    std::vector<std::vector<std::string>> groups_;
};

// Creates that arrive while a group is being written go together into the next one, at
// most maxGroup at a time, each answered once with its own outcome on the writer thread.
TEST(GroupCommit, GroupsWhatQueuedMeanwhileAndAnswersEachCreate) {
    FakeBackEnd backEnd(true);
    Answers answers;
    GroupCommit commit(backEnd.Writer(), 4);
    commit.Add(LinkNamed("first"), answers.For("first"));
    ASSERT_TRUE(backEnd.WaitUntilHolding());

    const std::vector<std::string> aliases = {"a", "taken-b", "c", "broken-d", "e", "taken-f"};
    std::vector<std::thread> callers;
    for (const std::string& alias : aliases) {
        callers.emplace_back([&, alias] { commit.Add(LinkNamed(alias), answers.For(alias)); });
    }
    for (std::thread& caller : callers) caller.join();
    backEnd.Release();
    ASSERT_TRUE(answers.WaitFor(aliases.size() + 1));

    const auto groups = backEnd.Groups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0], std::vector<std::string>{"first"});
    EXPECT_EQ(groups[1].size(), 4u);
    EXPECT_EQ(groups[2].size(), 2u);
    const std::map<std::string, InsertOutcome> expected = {
        {"first", InsertOutcome::Inserted},  {"a", InsertOutcome::Inserted},
        {"taken-b", InsertOutcome::Clash},   {"c", InsertOutcome::Inserted},
        {"broken-d", InsertOutcome::Failed}, {"e", InsertOutcome::Inserted},
        {"taken-f", InsertOutcome::Clash},
    };
    EXPECT_EQ(answers.Outcomes(), expected);
    EXPECT_NE(answers.ThreadOf("a"), std::this_thread::get_id());
}

// A callback may add the next try of its create (as a clashing generated alias does),
// and stopping still writes and answers every create added before it; one added after
// it is answered Failed at once, on the caller's thread.
TEST(GroupCommit, StoppingAnswersEveryCreateAddedBeforeIt) {
    FakeBackEnd backEnd(true);
    Answers answers;
    GroupCommit commit(backEnd.Writer(), 100);
    commit.Add(LinkNamed("taken-1"), [&](InsertOutcome outcome) {
        answers.For("taken-1")(outcome);
        commit.Add(LinkNamed("retry-1"), answers.For("retry-1"));
    });
    ASSERT_TRUE(backEnd.WaitUntilHolding());
    ASSERT_TRUE(answers.Outcomes().empty());
    commit.Add(LinkNamed("queued-1"), answers.For("queued-1"));
    commit.Add(LinkNamed("queued-2"), answers.For("queued-2"));
    backEnd.Release();
    ASSERT_TRUE(answers.WaitFor(4));  // the retry is added only once its first try is answered
    commit.Add(LinkNamed("queued-3"), answers.For("queued-3"));
    commit.Stop();

    std::map<std::string, InsertOutcome> expected = {
        {"taken-1", InsertOutcome::Clash},     {"retry-1", InsertOutcome::Inserted},
        {"queued-1", InsertOutcome::Inserted}, {"queued-2", InsertOutcome::Inserted},
        {"queued-3", InsertOutcome::Inserted},
    };
    EXPECT_EQ(answers.Outcomes(), expected);

    commit.Add(LinkNamed("late"), answers.For("late"));
    expected.emplace("late", InsertOutcome::Failed);
    EXPECT_EQ(answers.Outcomes(), expected);
    EXPECT_EQ(answers.ThreadOf("late"), std::this_thread::get_id());
}

// What happened on the writer thread, in order: each create answered and each beat.
class Timeline {
public:
    void Note(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        threads_.insert(std::this_thread::get_id());
        changed_.notify_all();
    }
    // Waits (at most 10 s) until `event` has happened.
    bool WaitFor(const std::string& event) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] {
            return std::find(events_.begin(), events_.end(), event) != events_.end();
        });
    }
    std::vector<std::string> Events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::set<std::thread::id> Threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::set<std::thread::id> threads_;
};

GroupCommit::Beat BeatInto(Timeline& timeline, std::chrono::steady_clock::duration every) {
    return {[&timeline](bool closing) { timeline.Note(closing ? "closing beat" : "beat"); }, every};
}

// A beat not yet due waits for its time: stopping answers every create added before it
// and then runs the closing beat, once, on the writer thread.
TEST(GroupCommit, ClosingBeatRunsOnceAfterTheLastCreateIsAnswered) {
    FakeBackEnd backEnd(true);
    Timeline timeline;
    GroupCommit commit(backEnd.Writer(), 1, BeatInto(timeline, 1h));
    const auto note = [&](std::string alias) {
        return [&timeline, alias](InsertOutcome) { timeline.Note("answered " + alias); };
    };
    commit.Add(LinkNamed("first"), note("first"));
    ASSERT_TRUE(backEnd.WaitUntilHolding());
    commit.Add(LinkNamed("second"), note("second"));
    commit.Add(LinkNamed("third"), note("third"));
    backEnd.Release();
    commit.Stop();

    const std::vector<std::string> expected = {"answered first", "answered second",
                                               "answered third", "closing beat"};
    EXPECT_EQ(timeline.Events(), expected);
    EXPECT_FALSE(timeline.Threads().contains(std::this_thread::get_id()));
}

// With nothing queued the beat still runs on its own time, on the writer thread, and
// stopping ends with the closing beat.
TEST(GroupCommit, BeatRunsOnItsOwnTimeWhileIdle) {
    FakeBackEnd backEnd(false);
    Timeline timeline;
    GroupCommit commit(backEnd.Writer(), 100, BeatInto(timeline, 1ms));
    ASSERT_TRUE(timeline.WaitFor("beat"));
    commit.Stop();

    const auto events = timeline.Events();
    EXPECT_TRUE(backEnd.Groups().empty());
    EXPECT_EQ(events.back(), "closing beat");
    EXPECT_EQ(std::find(events.begin(), events.end(), "closing beat"), events.end() - 1);
    EXPECT_FALSE(timeline.Threads().contains(std::this_thread::get_id()));
}

}  // namespace
}  // namespace brenvik::testing
