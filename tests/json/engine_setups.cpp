#include "engine_setups.h"

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string_view>

#include "automation/class_registry.h"
#include "automation/objects/script_control.h"

namespace brenvik::testing {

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
    static const std::vector<EngineSetup> setups = {
        {"Duktape", ""},
        {"Duktape without what JScript 5.8 lacks", WithoutEs5Prelude(false)},
    };
    return setups;
}

namespace {

constexpr const char* kEngineId = "MSScriptControl.ScriptControl";

// The in-process engine, running `prelude` before the first script it is given.
class EngineWithPrelude : public DispatchObject {
public:
    explicit EngineWithPrelude(const std::string& prelude)
        : inner_(MakeScriptControl()), prelude_(prelude.begin(), prelude.end()) {}

    std::span<const MemberInfo> Members() const override { return inner_->Members(); }
    bool Run() override { return inner_->Run(); }

    bool Invoke(int id, std::span<const Variant> args, Variant& result) override {
        const int addCode = IdOf("AddCode");
        if (!preludeRun_ && (id == addCode || id == IdOf("Eval"))) {
            preludeRun_ = true;
            const Variant code(prelude_);
            Variant ignored;
            EXPECT_TRUE(inner_->Invoke(addCode, std::span<const Variant>(&code, 1), ignored))
                << "the engine prelude failed";
        }
        return inner_->Invoke(id, args, result);
    }

private:
    int IdOf(std::string_view name) const {
        for (const MemberInfo& member : inner_->Members()) {
            if (name == member.name) return member.id;
        }
        return -1;
    }

    std::shared_ptr<DispatchObject> inner_;
    std::u16string prelude_;  // ASCII
    bool preludeRun_ = false;
};

}  // namespace

void ForEachEngine(const std::function<void()>& body) {
    ClassRegistry& registry = ClassRegistry::Instance();
    for (const EngineSetup& setup : EngineSetups()) {
        SCOPED_TRACE("engine: " + setup.name);
        if (!setup.prelude.empty()) {
            const std::string prelude = setup.prelude;
            registry.Register(kEngineId, "{5B2E8C1A-7D43-4F0E-9A61-3C8D2E4B7F99}",
                              [prelude] { return std::make_shared<EngineWithPrelude>(prelude); });
        }
        body();
        registry.RestoreDefaults();
    }
}

}  // namespace brenvik::testing
