/*
 * Builds the script-engine variants the JSON tests run under and hands each one to a test body
 * through a class registry. WithoutEs5Prelude makes a script that deletes later-standard globals
 * and methods, and EngineSetups pairs that script with a name. For a setup with a prelude,
 * ForEachEngine registers a factory under the script control's class name that wraps the
 * in-process engine in EngineWithPrelude. That wrapper runs the prelude on the first AddCode or
 * Eval and forwards every call. It then passes each AddCode or Eval text, with its result, to the
 * process-wide Transcript, which writes to a file only when an environment variable names one.
 */
#include "engine_setups.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <span>
#include <string_view>

#include "automation/class_registry.h"
#include "automation/objects/script_control.h"
#include "json/library_script.h"

namespace brenvik::testing {

// The prelude's function takes the global object as `global` and deletes each listed name from its
// holder in turn; deleting a name the holder lacks does nothing.
std::string WithoutEs5Prelude(bool keepDateToJson) {
    std::string prelude = R"js((function (global) {
  var names = {
    global: ['JSON', 'Reflect', 'Proxy', 'Symbol', 'Promise', 'Map', 'Set', 'WeakMap', 'WeakSet'],
    Object: ['keys', 'create', 'defineProperty', 'defineProperties', 'getPrototypeOf',
             'setPrototypeOf', 'getOwnPropertyNames', 'getOwnPropertyDescriptor', 'freeze',
             'seal', 'preventExtensions', 'isFrozen', 'isSealed', 'isExtensible', 'assign', 'is'],
    ObjectProto: ['__proto__', '__defineGetter__', '__defineSetter__', '__lookupGetter__',
                  '__lookupSetter__'],
    Array: ['isArray', 'from', 'of'],
    ArrayProto: ['map', 'forEach', 'filter', 'some', 'every', 'reduce', 'reduceRight',
                 'indexOf', 'lastIndexOf', 'find', 'findIndex', 'includes', 'fill',
                 'copyWithin', 'keys', 'values', 'entries'],
    StringProto: ['trim', 'trimLeft', 'trimRight', 'trimStart', 'trimEnd', 'startsWith',
                  'endsWith', 'includes', 'repeat', 'codePointAt', 'normalize'],
    Date: ['now'],
    FunctionProto: ['bind']
  };
  var holders = {
    global: global, Object: Object, ObjectProto: Object.prototype, Array: Array,
    ArrayProto: Array.prototype, StringProto: String.prototype, Date: Date,
    FunctionProto: Function.prototype
  };
  for (var holder in names) {
    for (var i = 0; i < names[holder].length; i++) {
      delete holders[holder][names[holder][i]];
    }
  }
})(this);
)js";
    // The engine's Date.prototype.toJSON calls toISOString.
    if (!keepDateToJson)
        prelude += "delete Date.prototype.toJSON;\ndelete Date.prototype.toISOString;\n";
    return prelude;
}

const std::vector<EngineSetup>& EngineSetups() {
    // Built once, on the first call. The second setup removes every listed name, and
    // Date.prototype.toJSON and toISOString as well, because keepDateToJson is false.
    static const std::vector<EngineSetup> setups = {
        {"Duktape", ""},
        {"Duktape without what JScript 5.8 lacks", WithoutEs5Prelude(false)},
    };
    return setups;
}

namespace {

// The class name the system registry gives the engine under; registering under it in ForEachEngine
// replaces the engine that objects made from that registry get.
constexpr const char* kEngineId = "MSScriptControl.ScriptControl";

// A JavaScript string literal of plain ASCII for `text`.
std::string Literal(const std::u16string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "'";
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F && c != u'\'' && c != u'\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\u";
            // Takes the four nibbles from the highest down; for 0x20AC, shifts of 12, 8, 4 and 0
            // give 2, 0, a and c.
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
        }
    }
    return out + "'";
}

// The value a script call gave, as the type name and a script literal.
std::string ResultRecord(bool ok, const Variant& result) {
    // A failed call is recorded with the type 'error' and no value.
    if (!ok) return "'error',null";
    char number[40];
    switch (result.Type()) {
        case VariantType::Null: return "'null',null";
        case VariantType::Boolean: return result.AsBoolean() ? "'boolean',true" : "'boolean',false";
        case VariantType::Int32: return "'number'," + std::to_string(result.AsInt32());
        case VariantType::Double: {
            const double d = result.AsDouble();
            if (std::isnan(d)) return "'number',NaN";
            if (std::isinf(d)) return d > 0 ? "'number',Infinity" : "'number',-Infinity";
            // %.17g prints enough digits for the double to read back as the same value; 0.1 prints
            // as 0.10000000000000001.
            std::snprintf(number, sizeof number, "%.17g", d);
            return std::string("'number',") + number;
        }
        case VariantType::String: return "'string'," + Literal(result.AsString());
        // An Empty variant stands for undefined; every other variant type, objects among them, is
        // recorded without a value.
        case VariantType::Empty: return "'undefined',null";
        default: return "'object',null";
    }
}

// Where BRENVIK_SCRIPT_TRANSCRIPT names a file, every script text a JsonObject
// gives to an engine of this kind is appended to it with the engine's answer,
// one line per call: transcript.push([engine, method, text, type, value]);
// The library script itself is left out. tests/json/jscript_check.sh replays
// the lines on JScript.
class Transcript {
public:
    static Transcript& Instance() {
        static Transcript transcript;
        return transcript;
    }
    void Record(int engine, std::string_view method, const Variant& text, bool ok,
                const Variant& result) {
        // Nothing is written when no file was opened or when the script argument is not a string.
        if (!out_.is_open() || text.Type() != VariantType::String) return;
        // The whole text is compared, so only a call whose argument is exactly the library script
        // is skipped.
        if (text.AsString() == library_) return;
        out_ << "transcript.push([" << engine << ",'" << method << "'," << Literal(text.AsString())
             << "," << ResultRecord(ok, result) << "]);\n";
        // Flushing each line puts every line written so far in the file before the next engine
        // call.
        out_.flush();
    }

private:
    Transcript() {
        const std::string_view script = libraryScript;
        // The library script is widened byte by byte into UTF-16, so it can be compared with the
        // argument text.
        library_.assign(script.begin(), script.end());
        if (const char* path = std::getenv("BRENVIK_SCRIPT_TRANSCRIPT"); path && *path) {
            // Opened for appending, so each run adds to the file instead of replacing it.
            out_.open(path, std::ios::app);
        }
    }
    std::ofstream out_;
    std::u16string library_;
};

// The in-process engine, running `prelude` before the first script it is given.
class EngineWithPrelude : public DispatchObject {
public:
    // The prelude is widened byte by byte into UTF-16, which keeps its characters only because it
    // is ASCII.
    explicit EngineWithPrelude(const std::string& prelude)
        : inner_(MakeScriptControl()), prelude_(prelude.begin(), prelude.end()) {}

    // Members and Run pass straight through, so the wrapper shows the same member names and ids as
    // the inner engine.
    std::span<const MemberInfo> Members() const override { return inner_->Members(); }
    bool Run() override { return inner_->Run(); }

    bool Invoke(int id, std::span<const Variant> args, Variant& result, CallError& error) override {
        const int addCode = IdOf("AddCode");
        // The prelude runs once, through AddCode, before the first AddCode or Eval call; calls to
        // other members do not trigger it.
        if (!preludeRun_ && (id == addCode || id == IdOf("Eval"))) {
            preludeRun_ = true;
            const Variant code(prelude_);
            Variant ignored;
            CallError unused;
            // A failing prelude fails the test, but the call that triggered it still goes ahead.
            EXPECT_TRUE(
                inner_->Invoke(addCode, std::span<const Variant>(&code, 1), ignored, unused))
                << "the engine prelude failed";
        }
        const bool ok = inner_->Invoke(id, args, result, error);
        // Only single-argument AddCode and Eval calls are recorded, after the inner call so that
        // the result and its success are known.
        if ((id == addCode || id == IdOf("Eval")) && args.size() == 1) {
            Transcript::Instance().Record(engineNumber_, id == addCode ? "AddCode" : "Eval",
                                          args[0], ok, result);
        }
        return ok;
    }

private:
    // Searches the inner engine's member list by name on every call, and gives -1 when no member
    // has that name.
    int IdOf(std::string_view name) const {
        for (const MemberInfo& member : inner_->Members()) {
            if (name == member.name) return member.id;
        }
        return -1;
    }

    std::shared_ptr<DispatchObject> inner_;
    std::u16string prelude_;  // ASCII
    bool preludeRun_ = false;
    // Each wrapper takes the next number from the shared counter, starting at 1, so transcript
    // lines show which engine they came from.
    int engineNumber_ = ++enginesMade_;
    static inline int enginesMade_ = 0;
};

}  // namespace

void ForEachEngine(const std::function<void(const ClassRegistry&)>& body) {
    for (const EngineSetup& setup : EngineSetups()) {
        SCOPED_TRACE("engine: " + setup.name);
        // Each setup gets a fresh registry, so one setup's override never carries into the next.
        ClassRegistry classes = SystemClasses();
        if (!setup.prelude.empty()) {
            // The lambda holds its own copy of the prelude, and every object it makes gets a
            // separate wrapper with its own first-call prelude run.
            const std::string prelude = setup.prelude;
            classes.Register(kEngineId, "{5B2E8C1A-7D43-4F0E-9A61-3C8D2E4B7F99}",
                             [prelude] { return std::make_shared<EngineWithPrelude>(prelude); });
        }
        body(classes);
    }
}

}  // namespace brenvik::testing
