/*
 * Implements the automation calls over DispatchObject members found by name. Invoke finds a member
 * of the requested kind, trims and checks the arguments, converts them to Variants and runs the
 * member. Convert then turns the success flag and the result into the kind the caller asked for.
 * Any failure, thrown exceptions included, becomes false and then that kind's empty value.
 */
#include "automation/automation.h"

#include <array>

#include "automation/class_registry.h"
#include "automation/name_match.h"
#include "automation/variant_conversion.h"
#include "common/code_page.h"

namespace brenvik {
namespace {

// No member of the system objects declares more; a longer call fails anyway.
constexpr std::size_t kMaxArguments = 8;

// Finds `name` as a member of the given kind and runs it. False on any failure.
bool Invoke(const AutomationObject& holder, const Text& name, MemberKind kind,
            std::span<const Argument> args, Variant& result) noexcept {
    // The catch keeps any exception from the lookup, the conversion or the member inside this
    // noexcept function, which would otherwise terminate the program.
    try {
        const std::shared_ptr<DispatchObject>& object = holder.Get();
        if (!object) return false;
        const MemberInfo* member = nullptr;
        // The first member matching both kind and name wins, so a getter and a method with the
        // same name stay distinct.
        for (const MemberInfo& m : object->Members()) {
            if (m.kind == kind && EqualsIgnoringCase(m.name, name.view())) {
                member = &m;
                break;
            }
        }
        if (!member) return false;

        std::size_t count = args.size();
        if (kind == MemberKind::PropertyPut) {
            // A property write carries exactly one value; none is no write at all.
            if (count != 1 || args[0].IsOmitted()) return false;
        }
        while (count > 0 && args[count - 1].IsOmitted()) --count;
        // The limits are checked after trimming: arguments (a, omitted, omitted) against a member
        // taking one give a count of 1, which passes.
        if (count > static_cast<std::size_t>(member->maxArguments) || count > kMaxArguments)
            return false;
        // Only the first count slots are filled, and only they are passed.
        std::array<Variant, kMaxArguments> converted;
        for (std::size_t i = 0; i < count; ++i) {
            if (!args[i].ToVariant(converted[i])) return false;
        }
        // A Variant argument can itself be Missing, which the IsOmitted check above does not
        // detect.
        if (kind == MemberKind::PropertyPut && converted[0].Type() == VariantType::Missing)
            return false;
        // Keep the object alive through the call even if the call releases the holder.
        std::shared_ptr<DispatchObject> keep = object;
        return keep->Invoke(member->id, std::span<const Variant>(converted.data(), count), result);
    } catch (...) {
        return false;
    }
}

// Each branch returns its kind's empty value when the call failed or the value does not convert;
// for example, a failed call asked for as double gives 0.
template <typename Result>
Result Convert(bool ok, const Variant& value) {
    // For void both inputs are dropped; the casts only silence unused-parameter warnings.
    if constexpr (std::is_same_v<Result, void>) {
        (void)ok, (void)value;
    } else if constexpr (std::is_same_v<Result, Variant>) {
        return ok ? value : Variant();
    } else if constexpr (std::is_same_v<Result, Text>) {
        Text text;
        if (!ok || !VariantToText(value, text)) return Text();
        return text;
    } else if constexpr (std::is_same_v<Result, double>) {
        double number = 0;
        if (!ok || !VariantToNumber(value, number)) return 0;
        return number;
    } else {
        // The only kind left is bool, because the explicit instantiations limit Result to five
        // kinds.
        bool flag = false;
        if (!ok || !VariantToBoolean(value, flag)) return false;
        return flag;
    }
}

}  // namespace

// Nothing is created before automation is initialized, and an object whose Run fails is dropped,
// so the holder keeps its old object.
bool CreateObject(AutomationObject& holder, const Text& identifier) {
    try {
        if (!IsAutomationInitialized()) return false;
        ObjectFactory factory = ClassRegistry::Instance().Find(identifier.view());
        if (!factory) return false;
        std::shared_ptr<DispatchObject> object = factory();
        if (!object || !object->Run()) return false;
        // The previous object is released only here, after creation has succeeded.
        holder.Reset(std::move(object));
        return true;
    } catch (...) {
        return false;
    }
}

void ClearObject(AutomationObject& holder) { holder.Reset(nullptr); }

// Both holders then refer to the same object.
void ShareObject(AutomationObject& destination, const AutomationObject& source) {
    destination.Reset(source.Get());
}

template <typename Result>
Result CallMethod(AutomationObject& holder, const Text& member, Arguments args) {
    Variant result;
    bool ok =
        Invoke(holder, member, MemberKind::Method, std::span(args.begin(), args.size()), result);
    return Convert<Result>(ok, result);
}

// Only these five Result kinds are compiled; the header declares them extern, so other files link
// to these.
template void CallMethod<void>(AutomationObject&, const Text&, Arguments);
template Variant CallMethod<Variant>(AutomationObject&, const Text&, Arguments);
template Text CallMethod<Text>(AutomationObject&, const Text&, Arguments);
template double CallMethod<double>(AutomationObject&, const Text&, Arguments);
template bool CallMethod<bool>(AutomationObject&, const Text&, Arguments);

// A getter is passed no arguments, so the empty span skips the trimming and conversion steps.
Variant GetProperty(AutomationObject& holder, const Text& property) {
    Variant result;
    bool ok = Invoke(holder, property, MemberKind::PropertyGet, {}, result);
    // A failed call returns a fresh empty Variant rather than whatever result holds.
    return ok ? result : Variant();
}

// The member's own result is discarded; only success is reported.
bool SetProperty(AutomationObject& holder, const Text& property, const Argument& value) {
    Variant ignored;
    return Invoke(holder, property, MemberKind::PropertyPut, std::span(&value, 1), ignored);
}

}  // namespace brenvik
