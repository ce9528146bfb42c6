// Any text quoted as a script string literal and evaluated in an engine gives
// back the text the engine was meant to receive: the characters of the code
// page 936 text (the text itself when it is valid code page 936). The literal
// is printable ASCII only, and stays one literal inside a larger program.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "automation/automation.h"
#include "common/code_page.h"
#include "common/text_helpers.h"
#include "fuzz_check.h"
#include "json/script_literal.h"

namespace {

brenvik::AutomationObject& Engine() {
    static brenvik::AutomationObject engine = [] {
        brenvik::OleInitialize(nullptr);
        brenvik::AutomationObject made;
        brenvik::CreateObject(made, "MSScriptControl.ScriptControl");
        brenvik::SetProperty(made, "Language", "JavaScript");
        return made;
    }();
    return engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brenvik;
    using fuzzing::Check;
    const Text value(std::string_view(reinterpret_cast<const char*>(data), size));
    const Text literal = ScriptStringLiteral(value);
    for (char c : literal.view()) {
        Check(c >= 0x20 && c < 0x7F, "literal is printable ASCII", "", literal.view());
    }

    // What the engine is given: the text's characters, a byte sequence that
    // is not code page 936 read as '?'.
    const std::u16string characters = TextToUnicode(value);
    const Text received = UnicodeToText(characters);

    AutomationObject& engine = Engine();
    const Text back = CallMethod<Text>(engine, "Eval", {literal});
    Check(back.view() == received.view(), "literal evaluates to its text", received.view(),
          back.view());
    const Text inProgram = CallMethod<Text>(
        engine, "Eval", {Join("var s = ", literal, "; // ", literal, "\r\n s + '|' + s.length")});
    const Text expected = Join(received, "|", Text(std::to_string(characters.size())));
    Check(inProgram.view() == expected.view(), "literal stays one literal in a program",
          expected.view(), inProgram.view());
    return 0;
}
