/*
 * Runs facility calls directly on DispatchObject instances, without COM. CreateObject takes a
 * factory from the class registry, runs the new object and stores it in the holder. Method calls
 * and property reads and writes all pass through Invoke, which finds a member by kind and
 * case-insensitive name, trims and converts the arguments, and calls the object. Convert then
 * turns the resulting Variant into the kind the caller asked for, and every failure comes back as
 * a CallError code.
 */
#include <array>

#include "automation/automation.h"
#include "automation/class_registry.h"
#include "automation/variant_conversion.h"
#include "common/ascii_case.h"
#include "common/code_page.h"

namespace brenvik {
namespace {

// No member of the system objects declares more; a longer call fails anyway.
constexpr std::size_t kMaxArguments = 8;

using CallResult = Expected<void, CallError>;

Unexpected<CallError> Failed(HResult code) { return Unexpected(CallError{code, {}}); }

// Finds `name` as a member of the given kind and runs it.
CallResult Invoke(const AutomationObject& holder, const Text& name, MemberKind kind,
                  std::span<const Argument> args, Variant& result) noexcept {
    // The function is declared noexcept, so every exception from the object or a conversion must
    // be turned into a code here.
    try {
        const std::shared_ptr<DispatchObject>& object = holder.Get();
        // An empty holder, for example one after ClearObject, has no object to call.
        if (!object) return Failed(hresult::kNoObject);
        const MemberInfo* member = nullptr;
        for (const MemberInfo& m : object->Members()) {
            if (m.kind == kind && EqualsIgnoringAsciiCase(m.name, name.view())) {
                member = &m;
                break;
            }
        }
        if (!member) return Failed(hresult::kUnknownName);

        std::size_t count = args.size();
        // The count is checked before trimming. Otherwise a single omitted value would be trimmed
        // to zero and then pass as a call with no arguments.
        if (kind == MemberKind::PropertyPut) {
            // A property write carries exactly one value; none is no write at all.
            if (count != 1 || args[0].IsOmitted()) return Failed(hresult::kBadParamCount);
        }
        while (count > 0 && args[count - 1].IsOmitted()) --count;
        if (count > static_cast<std::size_t>(member->maxArguments) || count > kMaxArguments)
            return Failed(hresult::kBadParamCount);
        std::array<Variant, kMaxArguments> converted;
        for (std::size_t i = 0; i < count; ++i) {
            if (!args[i].ToVariant(converted[i])) return Failed(hresult::kTypeMismatch);
        }
        // A written value that converts to Missing is treated the same as no value at all.
        if (kind == MemberKind::PropertyPut && converted[0].Type() == VariantType::Missing)
            return Failed(hresult::kBadParamCount);
        // Keep the object alive through the call even if the call releases the holder.
        std::shared_ptr<DispatchObject> keep = object;
        CallError error{hresult::kFail, {}};
        if (!keep->Invoke(member->id, std::span<const Variant>(converted.data(), count), result,
                          error))
            return Unexpected(std::move(error));
        return {};
    } catch (...) {
        return Failed(hresult::kUnexpected);
    }
}

// The result in the kind asked for, or why there is none.
template <typename Result>
Expected<Result, CallError> Convert(CallResult called, const Variant& value) {
    // A failed call passes its error through unchanged, whatever kind was asked for.
    if (!called) return Unexpected(called.Error());
    if constexpr (std::is_same_v<Result, void>) {
        (void)value;
        return {};
    } else if constexpr (std::is_same_v<Result, Variant>) {
        return value;
    } else {
        Result out{};
        bool converted = false;
        if constexpr (std::is_same_v<Result, Text>) converted = VariantToText(value, out);
        if constexpr (std::is_same_v<Result, double>) converted = VariantToNumber(value, out);
        if constexpr (std::is_same_v<Result, bool>) converted = VariantToBoolean(value, out);
        // A value that has no form of the requested kind is reported as a type mismatch, even
        // though the call itself ran.
        if (!converted) return Failed(hresult::kTypeMismatch);
        return out;
    }
}

}  // namespace

bool CreateObject(AutomationObject& holder, const Text& identifier, const ClassRegistry& classes) {
    try {
        // Objects can be created only on a thread that has initialized automation, as on the
        // platform.
        if (!IsAutomationInitialized()) return false;
        ObjectFactory factory = classes.Find(identifier.view());
        if (!factory) return false;
        std::shared_ptr<DispatchObject> object = factory();
        if (!object || !object->Run()) return false;
        // The holder is changed only once creation and Run have both succeeded. Every failure
        // leaves it as it was.
        holder.Reset(std::move(object));
        return true;
    } catch (...) {
        return false;
    }
}

template <typename Result>
Expected<Result, CallError> TryCallMethod(AutomationObject& holder, const Text& member,
                                          Arguments args) {
    Variant result;
    return Convert<Result>(
        Invoke(holder, member, MemberKind::Method, std::span(args.begin(), args.size()), result),
        result);
}

// The template is defined only in this file, so these five instantiations are the only result
// kinds that other units, such as CallMethod, can link against.
template Expected<void, CallError> TryCallMethod<void>(AutomationObject&, const Text&, Arguments);
template Expected<Variant, CallError> TryCallMethod<Variant>(AutomationObject&, const Text&,
                                                             Arguments);
template Expected<Text, CallError> TryCallMethod<Text>(AutomationObject&, const Text&, Arguments);
template Expected<double, CallError> TryCallMethod<double>(AutomationObject&, const Text&,
                                                           Arguments);
template Expected<bool, CallError> TryCallMethod<bool>(AutomationObject&, const Text&, Arguments);

Variant GetProperty(AutomationObject& holder, const Text& property) {
    Variant result;
    // A failed read yields an empty Variant, so it cannot be told apart from a property that is
    // really empty.
    return Invoke(holder, property, MemberKind::PropertyGet, {}, result) ? result : Variant();
}

bool SetProperty(AutomationObject& holder, const Text& property, const Argument& value) {
    Variant ignored;
    // Only success or failure is reported. The CallError is dropped.
    return Invoke(holder, property, MemberKind::PropertyPut, std::span(&value, 1), ignored)
        .HasValue();
}

}  // namespace brenvik
