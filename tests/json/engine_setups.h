#pragma once

#include <functional>
#include <string>
#include <vector>

#include "automation/class_registry.h"

namespace brenvik::testing {

// Script run first in an engine to take away what an ECMAScript 3 engine such
// as JScript 5.8 lacks: JSON, Array.prototype.map, Array.isArray, Object.keys,
// String.prototype.trim, Date.prototype.toISOString, Object.defineProperty,
// Function.prototype.bind, __proto__ and the like. With `keepDateToJson`,
// Date.prototype.toJSON and toISOString stay.
std::string WithoutEs5Prelude(bool keepDateToJson);

// A kind of script engine the JSON tests run against.
struct EngineSetup {
    std::string name;
    std::string prelude;  // run before the engine's first script; empty for none
};

// Duktape as it is, and Duktape as JScript 5.8 would be (on the platform's
// own automation: its engine alone).
const std::vector<EngineSetup>& EngineSetups();

// Runs `body` once per engine setup, with the classes of that setup: every
// "MSScriptControl.ScriptControl" made from them, and so every JsonObject
// constructed with them, runs that setup's prelude before its first script.
void ForEachEngine(const std::function<void(const ClassRegistry&)>& body);

}  // namespace brenvik::testing
