#include <gtest/gtest.h>

#include "automation_fixture.h"

namespace brenvik {
namespace {

class InProcessEngineTest : public testing::ScriptEngineFixture {};

// What the in-process engine does beyond the platform's: it accepts JavaScript
// alone, has Array.prototype.map, and caps a script's memory.

TEST_F(InProcessEngineTest, LanguageMustBeJavaScript) {
    AutomationObject other;
    ASSERT_TRUE(CreateObject(other, "MSScriptControl.ScriptControl"));
    EXPECT_EQ(CallMethod<Text>(other, "Eval", {"1+1"}), Text());  // no language yet
    EXPECT_FALSE(SetProperty(other, "Language", "VBScript"));
    EXPECT_TRUE(SetProperty(other, "language", "jscript"));
    EXPECT_EQ(CallMethod<Text>(other, "Eval", {"1+1"}), Text("2"));
}

TEST_F(InProcessEngineTest, ArrayMapWorks) {
    EXPECT_EQ(Eval("[1,2].map(function(x){return x*10}).join('-')"), Text("10-20"));
    EXPECT_FALSE(CallMethod<bool>(engine, "Eval", {"!([].map)"}));
}

TEST_F(InProcessEngineTest, ARunawayScriptFailsAtTheMemoryCap) {
    EXPECT_EQ(Eval("var s='x'; while (true) s = s + s; 'done'"), Text());
    Eval("s = null");
    EXPECT_EQ(Eval("'still alive'"), Text("still alive"));
}

}  // namespace
}  // namespace brenvik
