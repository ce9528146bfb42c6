#pragma once

#include <gtest/gtest.h>

#include "automation/automation.h"

namespace brenvik::testing {

// Each test runs with automation initialized on its thread, as the program's
// main thread has it.
class AutomationTest : public ::testing::Test {
protected:
    void SetUp() override { OleInitialize(nullptr); }
    void TearDown() override { OleUninitialize(); }
};

// A script engine made ready for JavaScript, whichever engine the build has.
class ScriptEngineFixture : public AutomationTest {
protected:
    void SetUp() override {
        AutomationTest::SetUp();
        ASSERT_TRUE(CreateObject(engine, "MSScriptControl.ScriptControl"));
        ASSERT_TRUE(SetProperty(engine, "Language", "JavaScript"));
    }
    Text Eval(const Text& script) { return CallMethod<Text>(engine, "Eval", {script}); }
    AutomationObject engine;
};

inline std::string Hex(const Bytes& bytes) {
    std::string out;
    char buffer[4];
    for (unsigned char c : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", c);
        out += buffer;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

inline std::string Hex(const Text& text) { return Hex(ToBytes(text.view())); }

}  // namespace brenvik::testing
