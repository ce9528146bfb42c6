// The schema runner both stores use: which steps run from which version, what each
// records, and that the back end hears of a newer database and of the end once.

#include "service/store/shared/schema_upgrade.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brenvik::testing {
namespace {

struct Step {
    int version;
    const char* name;
};

// Two steps of version 2, as a back end whose version takes more than one change has.
constexpr Step kSteps[] = {{1, "a"}, {2, "b"}, {2, "c"}, {3, "d"}};

// Writes down what the runner asks of it, failing where told to.
class RecordingBackEnd final : public SchemaBackEnd<Step> {
public:
    RecordingBackEnd(std::optional<int> version, std::string failingStep)
        : version_(version), failingStep_(std::move(failingStep)) {}

    std::optional<int> Start(std::string& error) override {
        calls += "start;";
        if (!version_) error = "unreadable";
        return version_;
    }
    void TooNew(int found, int known, std::string& /*error*/) override {
        calls += "too new " + std::to_string(found) + ">" + std::to_string(known) + ";";
    }
    void Upgrading(int from, int to) override {
        calls += "upgrading " + std::to_string(from) + "->" + std::to_string(to) + ";";
    }
    bool Apply(const Step& step, int stamp, std::string& /*error*/) override {
        calls += std::string(step.name) + "@" + std::to_string(stamp) + ";";
        return step.name != failingStep_;
    }
    bool Finish(bool upgraded, std::string& /*error*/) override {
        calls += upgraded ? "finish ok" : "finish failed";
        return upgraded;
    }

    std::string calls;

private:
    std::optional<int> version_;
    std::string failingStep_;
};

TEST(SchemaUpgrade, RunsTheStepsAboveTheDatabasesVersionAndRecordsEachVersionOnce) {
    const struct {
        const char* what;
        std::optional<int> version;
        std::string failingStep;
        bool upgraded;
        std::string calls;
    } cases[] = {
        {"a new database gets every step", 0, "", true, "start;a@1;b@0;c@2;d@3;finish ok"},
        {"an older one the steps after its version", 1, "", true,
         "start;upgrading 1->3;b@0;c@2;d@3;finish ok"},
        {"an up-to-date one nothing", 3, "", true, "start;finish ok"},
        {"a newer one is refused", 4, "", false, "start;too new 4>3;finish failed"},
        {"an unreadable version stops at once", std::nullopt, "", false, "start;finish failed"},
        {"a failed step stops the upgrade there", 0, "c", false, "start;a@1;b@0;c@2;finish failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingBackEnd backEnd(c.version, c.failingStep);
        std::string error;
        EXPECT_EQ(UpgradeSchema(std::span<const Step>(kSteps), backEnd, error), c.upgraded);
        EXPECT_EQ(backEnd.calls, c.calls);
    }
}

}  // namespace
}  // namespace brenvik::testing
