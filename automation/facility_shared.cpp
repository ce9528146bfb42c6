// The facility's operations that do not depend on the back end.

#include <type_traits>

#include "automation/automation.h"
#include "automation/class_registry.h"

namespace brenvik {

bool CreateObject(AutomationObject& holder, const Text& identifier) {
    return CreateObject(holder, identifier, SystemClasses());
}

void ClearObject(AutomationObject& holder) { holder.Reset(nullptr); }

void ShareObject(AutomationObject& destination, const AutomationObject& source) {
    destination.Reset(source.Get());
}

// Written once over either back end's TryCallMethod: a failed call gives the empty
// value of the kind asked for.
template <typename Result>
Result CallMethod(AutomationObject& holder, const Text& member, Arguments args) {
    if constexpr (std::is_same_v<Result, void>) {
        TryCallMethod<void>(holder, member, args);
    } else {
        return TryCallMethod<Result>(holder, member, args).ValueOr(Result{});
    }
}

template void CallMethod<void>(AutomationObject&, const Text&, Arguments);
template Variant CallMethod<Variant>(AutomationObject&, const Text&, Arguments);
template Text CallMethod<Text>(AutomationObject&, const Text&, Arguments);
template double CallMethod<double>(AutomationObject&, const Text&, Arguments);
template bool CallMethod<bool>(AutomationObject&, const Text&, Arguments);

}  // namespace brenvik
