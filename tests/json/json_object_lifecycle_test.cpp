// Construction, copies, Destroy and the thread's automation initialization,
// and the behavior of every operation when there is no script engine.
#include <gtest/gtest.h>

#include <utility>

#include "automation/class_registry.h"
#include "json_test_rows.h"

namespace brenvik::testing {
namespace {

// The class name the engine is created under; JsonObjectWithoutEngine registers a factory under
// this same name.
constexpr const char* kEngineId = "MSScriptControl.ScriptControl";

class JsonObjectLifecycle : public ::testing::Test {
protected:
    // Each test must start with the thread's automation uninitialized, so that the balance check
    // in TearDown is meaningful.
    void SetUp() override {
        ASSERT_FALSE(IsAutomationInitialized()) << "a test left COM initialized";
    }
    void TearDown() override {
        EXPECT_FALSE(IsAutomationInitialized()) << "unbalanced CoUninitialize";
    }

    // Creates an engine by class name, to check that the thread can still create objects.
    static bool CanCreateObjects() {
        AutomationObject probe;
        return CreateObject(probe, kEngineId);
    }
};

TEST_F(JsonObjectLifecycle, ManyReadsIntoNewObjectsKeepTheThreadInitialized) {
    JsonObject json;
    ASSERT_TRUE(json.Parse(T(R"({"a":{"b":1},"l":[[1],[2]]})")));
    // Each of the forty rounds makes two new objects: one ended by Destroy, the other by its
    // destructor at the end of the iteration. The thread must stay initialized through all of
    // them.
    for (int i = 0; i < 40; ++i) {
        JsonObject member = json.GetMemberObject(T("a"));
        JsonObject item = json.GetItemObject(i % 2, T("l"));
        ASSERT_EQ(member.ToText().str(), R"({"b":1})");
        member.Destroy();
        // `item` is left to its destructor.
    }
    // `json` still holds its own initialization, so the thread stays initialized after all the
    // inner objects have ended.
    EXPECT_TRUE(IsAutomationInitialized());
    EXPECT_TRUE(CanCreateObjects());
    EXPECT_EQ(json.GetText(T("a.b"), false).str(), "1");
    json.Destroy();
}

TEST_F(JsonObjectLifecycle, NestsInsideTheApplicationsOleInitialization) {
    // The application's own OLE initialization stays outstanding while the objects start and end
    // theirs, and afterwards objects can still be created.
    OleInitialize(nullptr);
    {
        JsonObject json;
        JsonObject member = json.GetMemberObject(T(""));
        JsonObject copy = json.Copy();
        json.Destroy();
        copy.Destroy();
        member.Destroy();
    }
    EXPECT_TRUE(CanCreateObjects());
    OleUninitialize();
}

TEST_F(JsonObjectLifecycle, CopySharesTheDocument) {
    JsonObject json;
    ASSERT_TRUE(json.Parse(T(R"({"a":1})")));
    JsonObject copy = json.Copy();
    // A copy names the same script variable and holds the same engine, so a change through either
    // one shows in the other.
    EXPECT_EQ(copy.varName.str(), "da");
    EXPECT_EQ(copy.engine.Get(), json.engine.Get());
    copy.Clear();
    EXPECT_EQ(json.ToText().str(), "{}");
    json.SetNumber(T("n"), 2);
    json.Destroy();
    // Destroy empties only this object's engine handle; the copy keeps the engine and the
    // document.
    EXPECT_TRUE(json.engine.IsEmpty());
    EXPECT_EQ(copy.ToText().str(), R"({"n":2})");
    EXPECT_TRUE(IsAutomationInitialized());
    copy.Destroy();
}

TEST_F(JsonObjectLifecycle, DestroyTwiceAndDestructorUndoOnlyTheirOwnInitialization) {
    // The caller's initialization comes first, and a double Destroy followed by a destructor may
    // give back only what the objects took themselves.
    CoInitialize(nullptr);  // the caller's own, which must survive
    {
        JsonObject json;
        json.Destroy();
        json.Destroy();
        JsonObject left;  // ended by its destructor
    }
    EXPECT_TRUE(IsAutomationInitialized());
    CoUninitialize();
}

TEST_F(JsonObjectLifecycle, MovingHandsOverTheEngineAndTheInitialization) {
    JsonObject source;
    source.SetNumber(T("n"), 1);
    JsonObject moved = std::move(source);
    // Destroy on a moved-from object gives nothing back, so the moved-to object keeps the thread
    // initialized.
    source.Destroy();  // moved from: nothing left to give back
    EXPECT_TRUE(IsAutomationInitialized());
    EXPECT_EQ(moved.ToText().str(), R"({"n":1})");

    JsonObject other;
    other = std::move(moved);  // other's own engine and initialization are given up
    EXPECT_EQ(other.ToText().str(), R"({"n":1})");
    other.Destroy();
}

// No engine can be created: every operation gives its empty value. A class of
// our own whose factory makes nothing shadows the engine on every platform
// (the platform's own cannot be withdrawn).
class JsonObjectWithoutEngine : public JsonObjectLifecycle {
protected:
    void SetUp() override {
        JsonObjectLifecycle::SetUp();
        classes.Register(kEngineId, "{00000000-0000-0000-0000-00000000E0E0}",
                         [] { return std::shared_ptr<DispatchObject>(); });
    }
    // Each fixture gets its own copy of the system classes, in which the engine's class name maps
    // to a factory that returns a null pointer.
    ClassRegistry classes = SystemClasses();
};

TEST_F(JsonObjectWithoutEngine, EveryOperationGivesItsEmptyValue) {
    const std::vector<Row> rows = {
        {"", BRENVIK_CALL(Parse(T(R"({"a":1})"))), "false"},
        {"", BRENVIK_CALL(ToText()), ""},
        {"", BRENVIK_CALL(GetText(T("a"), false)), ""},
        {"", BRENVIK_CALL(GetText(T("a"), true)), ""},
        {"", BRENVIK_CALL(GetNumber(T("a"))), "0"},
        {"", BRENVIK_CALL(GetMemberJson(T("a"))), ""},
        {"", BRENVIK_CALL(GetMemberObject(T("a"))), ""},
        {"", BRENVIK_CALL(GetCount(T(""))), "0"},
        {"", BRENVIK_CALL(GetItemObject(0, T(""))), ""},
        {"", BRENVIK_CALL(GetItem(0, T(""), true)), ""},
        {"", BRENVIK_CALL(HasMember(T("a"))), "false"},
        {"", BRENVIK_CALL(GetType(T(""))), "-1"},
        {"", "GetMemberNames",
         [](JsonObject& j) {
             // The list starts with a stale entry, and the expected empty output shows that the
             // call clears it.
             std::vector<Text> names = {Text("stale")};
             j.GetMemberNames(names, T(""));
             return Show(names);
         },
         ""},
        {"", "every setter",
         [](JsonObject& j) {
             j.Clear();
             j.SetMember(T("a"), T("x"), false);
             j.SetMember(T("a"), T("1"), true);
             j.SetMemberRaw(T("a"), T("1"));
             j.SetNumber(T("a"), 1);
             j.AppendItem(T("x"), T(""), false);
             j.SetItem(0, T("x"), false);
             j.RemoveItem(0);
             j.Reset(JsonType::TypeArray);
             j.Assign(T("x"), false);
             return Show(j.ToText());
         },
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        JsonObject json(classes);
        // Even without an engine, the variable name is set and a copy also has no engine.
        EXPECT_TRUE(json.engine.IsEmpty());
        EXPECT_EQ(json.varName.str(), "da");
        EXPECT_EQ(row.run(json), row.expected);
        JsonObject copy = json.Copy();
        EXPECT_TRUE(copy.engine.IsEmpty());
    }
}

}  // namespace
}  // namespace brenvik::testing
