#pragma once

#include <span>

#include "automation/com/com_types.h"
#include "automation/dispatch_object.h"

namespace brenvik::com {

// What an AutomationObject holds in the Windows build: one reference to an
// object's IDispatch. The facility calls it through COM alone, so it declares
// no members of its own.
class ComObject final : public DispatchObject {
public:
    explicit ComObject(ComPtr<IDispatch> dispatch) : dispatch_(std::move(dispatch)) {}

    std::span<const MemberInfo> Members() const override { return {}; }
    bool Invoke(int, std::span<const Variant>, Variant&, CallError&) override { return false; }

    IDispatch* Dispatch() const { return dispatch_.Get(); }

private:
    ComPtr<IDispatch> dispatch_;
};

}  // namespace brenvik::com
