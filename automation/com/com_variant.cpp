/*
 * Converts values between the system's Variant and the platform's VARIANT in both directions, so
 * that arguments and results can cross the COM boundary. Byte arrays go through the two SAFEARRAY
 * helpers, and objects through IDispatch. An IDispatch found inside a ComObject is passed on as it
 * is, and any other object is wrapped by MakeDispatchAdapter. Coming back, any IDispatch or
 * IUnknown becomes a new ComObject.
 */
#include "automation/com/com_variant.h"

#include <cstring>

#include "automation/com/com_object.h"
#include "automation/com/dispatch_adapter.h"

namespace brenvik::com {
namespace {

bool ToSafeArray(const Bytes& bytes, VARIANT& out) {
    // The array is owned until the very end, so every early return destroys it. An empty Bytes
    // still yields a valid vector with zero elements.
    UniqueSafeArray array(SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size())));
    if (!array.Get()) return false;
    // Zero elements have no data to lock or copy, so that step is skipped.
    if (!bytes.empty()) {
        void* data = nullptr;
        if (FAILED(SafeArrayAccessData(array.Get(), &data))) return false;
        std::memcpy(data, bytes.data(), bytes.size());
        SafeArrayUnaccessData(array.Get());
    }
    V_VT(&out) = VT_ARRAY | VT_UI1;
    // Ownership moves into `out` only after the copy has succeeded.
    V_ARRAY(&out) = array.Detach();
    return true;
}

// Every element of an array of 8-bit elements, whatever its dimensions.
bool FromSafeArray(SAFEARRAY* array, Bytes& out) {
    // Only the element size is checked. Any 8-bit element type is taken, not just VT_UI1.
    if (!array || SafeArrayGetElemsize(array) != 1) return false;
    // The element count is the product of every dimension. A 2 x 3 array gives 6, and an array
    // with no dimensions gives 0.
    std::size_t count = array->cDims > 0 ? 1 : 0;
    for (USHORT d = 0; d < array->cDims; ++d) count *= array->rgsabound[d].cElements;
    out.assign(count, 0);
    if (count == 0) return true;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) return false;
    std::memcpy(out.data(), data, count);
    SafeArrayUnaccessData(array);
    return true;
}

}  // namespace

bool ToComVariant(const Variant& value, VARIANT& out) {
    // `out` starts as VT_EMPTY, so every path that returns false leaves it empty.
    VariantInit(&out);
    switch (value.Type()) {
        case VariantType::Empty: return true;
        case VariantType::Null: V_VT(&out) = VT_NULL; return true;
        case VariantType::Missing:
            V_VT(&out) = VT_ERROR;
            // DISP_E_PARAMNOTFOUND in a VT_ERROR is COM's mark for an omitted optional argument.
            V_ERROR(&out) = DISP_E_PARAMNOTFOUND;
            return true;
        case VariantType::Boolean:
            V_VT(&out) = VT_BOOL;
            V_BOOL(&out) = value.AsBoolean() ? VARIANT_TRUE : VARIANT_FALSE;
            return true;
        case VariantType::Int32:
            V_VT(&out) = VT_I4;
            V_I4(&out) = value.AsInt32();
            return true;
        case VariantType::Double:
            V_VT(&out) = VT_R8;
            V_R8(&out) = value.AsDouble();
            return true;
        case VariantType::String: {
            const std::u16string& s = value.AsString();
            BSTR b = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(s.data()),
                                       static_cast<UINT>(s.size()));
            if (!b) return false;
            V_VT(&out) = VT_BSTR;
            V_BSTR(&out) = b;
            return true;
        }
        case VariantType::ByteArray: return ToSafeArray(value.AsByteArray(), out);
        case VariantType::Object: {
            const std::shared_ptr<DispatchObject>& object = value.AsObject();
            ComPtr<IDispatch> dispatch;
            if (auto* com = dynamic_cast<ComObject*>(object.get())) {
                // Dispatch() hands out a borrowed pointer. ComPtr's constructor adopts without
                // counting, so the AddRef gives the VARIANT a reference of its own.
                dispatch = ComPtr<IDispatch>(com->Dispatch());
                if (dispatch) dispatch->AddRef();
            } else if (object) {
                dispatch = MakeDispatchAdapter(object);
            }
            // A null object, or an adapter that could not be made, cannot be carried.
            if (!dispatch) return false;
            V_VT(&out) = VT_DISPATCH;
            V_DISPATCH(&out) = dispatch.Detach();
            return true;
        }
    }
    // Reached only for a type the switch does not name.
    return false;
}

bool FromComVariant(const VARIANT& source, Variant& out) {
    UniqueVariant direct;
    const VARIANT* in = &source;
    if (V_VT(&source) & VT_BYREF) {
        // A by-reference value is dereferenced into `direct`, which owns the copy and clears it on
        // every return.
        if (FAILED(VariantCopyInd(direct.Get(), const_cast<VARIANT*>(&source)))) return false;
        in = direct.Get();
    }
    const VARTYPE type = V_VT(in);
    // Arrays are tested before the switch because VT_ARRAY is a flag combined with the element
    // type.
    if (type & VT_ARRAY) {
        Bytes bytes;
        if (!FromSafeArray(V_ARRAY(in), bytes)) return false;
        out = Variant(std::move(bytes));
        return true;
    }
    switch (type) {
        case VT_EMPTY: out = Variant(); return true;
        case VT_NULL: out = Variant::Null(); return true;
        case VT_ERROR:
            // Any other error code is a real error, not an omitted argument, and is not accepted.
            if (V_ERROR(in) != DISP_E_PARAMNOTFOUND) return false;
            out = Variant::Missing();
            return true;
        case VT_BOOL: out = Variant(V_BOOL(in) != VARIANT_FALSE); return true;
        case VT_I4: out = Variant(static_cast<std::int32_t>(V_I4(in))); return true;
        case VT_R8: out = Variant(V_R8(in)); return true;
        case VT_BSTR: {
            const BSTR b = V_BSTR(in);
            const auto* units = reinterpret_cast<const char16_t*>(b);
            // A null BSTR is COM's empty string, so it becomes an empty string here.
            out = Variant(b ? std::u16string(units, SysStringLen(b)) : std::u16string());
            return true;
        }
        case VT_DISPATCH:
        case VT_UNKNOWN: {
            IUnknown* unknown = V_UNKNOWN(in);
            if (!unknown) return false;
            ComPtr<IDispatch> dispatch;
            // Even a VT_DISPATCH is queried again. This gives ComObject a reference of its own
            // that it then owns.
            if (FAILED(unknown->QueryInterface(IID_IDispatch,
                                               reinterpret_cast<void**>(dispatch.Put()))))
                return false;
            out = Variant(std::make_shared<ComObject>(std::move(dispatch)));
            return true;
        }
        default: {
            // Any other numeric type, such as VT_I2 or VT_UI4, is converted to VT_R8 under the
            // invariant locale. A VT_I2 holding 5 becomes 5.0.
            UniqueVariant number;
            if (FAILED(VariantChangeTypeEx(number.Get(), const_cast<VARIANT*>(in), LOCALE_INVARIANT,
                                           0, VT_R8)))
                return false;
            out = Variant(V_R8(number.Get()));
            return true;
        }
    }
}

}  // namespace brenvik::com
