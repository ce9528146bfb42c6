#pragma once

#include "automation/com/com_types.h"
#include "automation/variant.h"

namespace brenvik::com {

// Between the system's Variant and the platform's VARIANT.

// Fills `out`, an empty VARIANT, with `value`: strings as BSTR, byte arrays as
// SAFEARRAY of VT_UI1, a missing argument as VT_ERROR / DISP_E_PARAMNOTFOUND,
// objects as IDispatch. False (and `out` left empty) when it cannot be carried.
bool ToComVariant(const Variant& value, VARIANT& out);

// The value of `in`. Strings, booleans, 32-bit integers, doubles, byte arrays
// (of any 8-bit element) and objects map one to one; other numbers become a
// double through VariantChangeType. False when no form fits.
bool FromComVariant(const VARIANT& in, Variant& out);

}  // namespace brenvik::com
