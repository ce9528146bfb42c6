#pragma once

#include <memory>

#include "automation/com/com_types.h"
#include "automation/dispatch_object.h"

namespace brenvik::com {

// A real IDispatch over one of our own object classes (the stream), so that
// the facility reaches every object through COM alone. Names are found
// without regard to case; arguments arrive in COM's reversed order.
ComPtr<IDispatch> MakeDispatchAdapter(std::shared_ptr<DispatchObject> object);

}  // namespace brenvik::com
