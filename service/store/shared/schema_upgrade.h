#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace brenvik {

// A back end's part in bringing its schema up to date; UpgradeSchema decides which
// steps run and which version each records. `Step` is the back end's own description
// of one change, with an `int version`: a database at version N has had every step of
// versions 1..N, and steps are only ever appended.
template <typename Step>
class SchemaBackEnd {
public:
    virtual ~SchemaBackEnd() = default;
    // Makes ready to change the schema (a transaction, a lock) and reads the version
    // the database is at, recording 0 where none is recorded yet. Nothing when it
    // cannot be read, with `error` saying why where the back end says so.
    virtual std::optional<int> Start(std::string& error) = 0;
    // The database is newer than this program: says so.
    virtual void TooNew(int found, int known, std::string& error) = 0;
    // An older schema is about to be brought up to date (not a new one made).
    virtual void Upgrading(int /*from*/, int /*to*/) {}
    // Makes one change; `stamp` is the version to record with it, or 0 when a later
    // step of the same version follows.
    virtual bool Apply(const Step& step, int stamp, std::string& error) = 0;
    // Called once at the end, whether the upgrade went through or not; what it
    // returns is the outcome (a commit may still fail).
    virtual bool Finish(bool upgraded, std::string& /*error*/) { return upgraded; }
};

// Brings the schema from the version the database is at to the last of `steps`,
// running the steps of every version above it in order. False, with `error` saying
// why where the back end says so, when it cannot (a newer database included).
template <typename Step>
bool UpgradeSchema(std::span<const Step> steps, SchemaBackEnd<Step>& backEnd, std::string& error) {
    const int known = steps.empty() ? 0 : steps.back().version;
    const std::optional<int> current = backEnd.Start(error);
    if (!current) return backEnd.Finish(false, error);
    if (*current > known) {
        backEnd.TooNew(*current, known, error);
        return backEnd.Finish(false, error);
    }
    if (*current > 0 && *current < known) backEnd.Upgrading(*current, known);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (step.version <= *current) continue;
        const bool lastOfVersion = i + 1 == steps.size() || steps[i + 1].version != step.version;
        if (!backEnd.Apply(step, lastOfVersion ? step.version : 0, error)) {
            return backEnd.Finish(false, error);
        }
    }
    return backEnd.Finish(true, error);
}

}  // namespace brenvik
