// The automation facility of the Windows build: every object, the platform's
// and our own stream alike, is reached through IDispatch, late-bound by name.
#include <array>
#include <string>

#include "automation/automation.h"
#include "automation/class_registry.h"
#include "automation/com/com_object.h"
#include "automation/com/com_types.h"
#include "automation/com/com_variant.h"
#include "automation/com/dispatch_adapter.h"
#include "automation/variant_conversion.h"
#include "common/code_page.h"

namespace brenvik {
namespace {

using com::ComObject;
using com::ComPtr;
using com::UniqueVariant;

// No member the system calls takes more.
constexpr std::size_t kMaxArguments = 8;

IDispatch* DispatchOf(const AutomationObject& holder) {
    auto* object = dynamic_cast<ComObject*>(holder.Get().get());
    return object ? object->Dispatch() : nullptr;
}

using CallResult = Expected<void, CallError>;

Unexpected<CallError> Failed(HRESULT code) { return Unexpected(CallError{code, {}}); }

// The error an object raised (DISP_E_EXCEPTION): the code and description it
// put into the exception information, which is freed here.
CallError TakeException(EXCEPINFO& info) {
    if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    const com::UniqueBstr source(info.bstrSource);
    const com::UniqueBstr description(info.bstrDescription);
    const com::UniqueBstr helpFile(info.bstrHelpFile);
    CallError error{DISP_E_EXCEPTION, {}};
    // wCode is an application's own number in place of scode; it has no HRESULT.
    if (info.scode != 0) error.code = info.scode;
    if (description.Get())
        error.description.assign(reinterpret_cast<const char16_t*>(description.Get()),
                                 SysStringLen(description.Get()));
    return error;
}

// Finds `name` on the object and invokes it as `flags` says; a failure gives
// the HRESULT of the call, or what the object raised.
CallResult Invoke(const AutomationObject& holder, const Text& name, WORD flags,
                  std::span<const Argument> args, UniqueVariant& result) noexcept {
    try {
        // Keep the object alive through the call even if the call empties the holder.
        const std::shared_ptr<DispatchObject> keep = holder.Get();
        IDispatch* dispatch = DispatchOf(holder);
        if (!dispatch) return Failed(E_POINTER);

        std::u16string wide = TextToUnicode(name);
        auto* names = reinterpret_cast<LPOLESTR>(wide.data());
        DISPID id = DISPID_UNKNOWN;
        const HRESULT named =
            dispatch->GetIDsOfNames(IID_NULL, &names, 1, LOCALE_USER_DEFAULT, &id);
        if (FAILED(named)) return Failed(named);

        std::size_t count = args.size();
        while (count > 0 && args[count - 1].IsOmitted()) --count;
        if (count > kMaxArguments) return Failed(DISP_E_BADPARAMCOUNT);
        // COM wants the last argument first.
        std::array<UniqueVariant, kMaxArguments> converted;
        for (std::size_t i = 0; i < count; ++i) {
            Variant value;
            if (!args[i].ToVariant(value) ||
                !com::ToComVariant(value, *converted[count - 1 - i].Get()))
                return Failed(DISP_E_TYPEMISMATCH);
        }
        std::array<VARIANT, kMaxArguments> slots;
        for (std::size_t i = 0; i < count; ++i) slots[i] = converted[i].Ref();

        DISPID putId = DISPID_PROPERTYPUT;
        DISPPARAMS params{};
        params.rgvarg = count ? slots.data() : nullptr;
        params.cArgs = static_cast<UINT>(count);
        if (flags & DISPATCH_PROPERTYPUT) {
            params.rgdispidNamedArgs = &putId;
            params.cNamedArgs = 1;
        }
        EXCEPINFO exception{};
        UINT argumentError = 0;
        const HRESULT hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                            result.Get(), &exception, &argumentError);
        if (FAILED(hr)) {
            result.Clear();
            if (hr == DISP_E_EXCEPTION) return Unexpected(TakeException(exception));
            return Failed(hr);
        }
        return {};
    } catch (...) {
        return Failed(E_UNEXPECTED);
    }
}

// Values of the kinds both builds know convert by the same rules; the rest,
// objects among them (their default value), through the platform's conversion.
bool Direct(const VARIANT& v) {
    const VARTYPE t = V_VT(&v) & ~VT_BYREF;
    return (t & VT_ARRAY) || t == VT_EMPTY || t == VT_NULL || t == VT_BOOL || t == VT_I4 ||
           t == VT_R8 || t == VT_BSTR || t == VT_ERROR;
}

// The result in the kind asked for, or why there is none.
template <typename Result>
Expected<Result, CallError> Convert(CallResult called, UniqueVariant& value) {
    if (!called) return Unexpected(called.Error());
    if constexpr (std::is_same_v<Result, void>) {
        (void)value;
        return {};
    } else {
        Result out{};
        if constexpr (std::is_same_v<Result, Variant>) {
            if (!com::FromComVariant(value.Ref(), out)) return Failed(DISP_E_TYPEMISMATCH);
        } else if (Direct(value.Ref())) {
            Variant neutral;
            if (!com::FromComVariant(value.Ref(), neutral)) return Failed(DISP_E_TYPEMISMATCH);
            bool converted = false;
            if constexpr (std::is_same_v<Result, Text>) converted = VariantToText(neutral, out);
            if constexpr (std::is_same_v<Result, double>) converted = VariantToNumber(neutral, out);
            if constexpr (std::is_same_v<Result, bool>) converted = VariantToBoolean(neutral, out);
            if (!converted) return Failed(DISP_E_TYPEMISMATCH);
        } else {
            constexpr VARTYPE target = std::is_same_v<Result, Text>     ? VT_BSTR
                                       : std::is_same_v<Result, double> ? VT_R8
                                                                        : VT_BOOL;
            UniqueVariant changed;
            const HRESULT hr =
                VariantChangeTypeEx(changed.Get(), value.Get(), LOCALE_INVARIANT, 0, target);
            if (FAILED(hr)) return Failed(hr);
            const VARIANT& c = changed.Ref();
            if constexpr (std::is_same_v<Result, Text>) {
                const auto* units = reinterpret_cast<const char16_t*>(V_BSTR(&c));
                out = UnicodeToText(std::u16string_view(units, SysStringLen(V_BSTR(&c))));
            }
            if constexpr (std::is_same_v<Result, double>) out = V_R8(&c);
            if constexpr (std::is_same_v<Result, bool>) out = V_BOOL(&c) != VARIANT_FALSE;
        }
        return out;
    }
}

// The classes of `classes` (our own: the stream) first, then the platform's registry.
ComPtr<IDispatch> Create(const Text& identifier, const ClassRegistry& classes) {
    if (ObjectFactory factory = classes.Find(identifier.view())) {
        if (!IsAutomationInitialized()) return {};
        std::shared_ptr<DispatchObject> object = factory();
        if (!object || !object->Run()) return {};
        return com::MakeDispatchAdapter(std::move(object));
    }
    std::u16string wide = TextToUnicode(identifier);
    const auto* name = reinterpret_cast<LPCOLESTR>(wide.c_str());
    CLSID classId{};
    const HRESULT found = !wide.empty() && wide.front() == u'{' ? CLSIDFromString(name, &classId)
                                                                : CLSIDFromProgID(name, &classId);
    if (FAILED(found)) return {};
    ComPtr<IUnknown> unknown;
    if (FAILED(CoCreateInstance(classId, nullptr, CLSCTX_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(unknown.Put()))))
        return {};
    if (FAILED(OleRun(unknown.Get()))) return {};
    ComPtr<IDispatch> dispatch;
    if (FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.Put()))))
        return {};
    return dispatch;
}

}  // namespace

bool CreateObject(AutomationObject& holder, const Text& identifier, const ClassRegistry& classes) {
    try {
        ComPtr<IDispatch> dispatch = Create(identifier, classes);
        if (!dispatch) return false;
        holder.Reset(std::make_shared<ComObject>(std::move(dispatch)));
        return true;
    } catch (...) {
        return false;
    }
}

template <typename Result>
Expected<Result, CallError> TryCallMethod(AutomationObject& holder, const Text& member,
                                          Arguments args) {
    UniqueVariant result;
    CallResult called =
        Invoke(holder, member, DISPATCH_METHOD, std::span(args.begin(), args.size()), result);
    return Convert<Result>(std::move(called), result);
}

template Expected<void, CallError> TryCallMethod<void>(AutomationObject&, const Text&, Arguments);
template Expected<Variant, CallError> TryCallMethod<Variant>(AutomationObject&, const Text&,
                                                             Arguments);
template Expected<Text, CallError> TryCallMethod<Text>(AutomationObject&, const Text&, Arguments);
template Expected<double, CallError> TryCallMethod<double>(AutomationObject&, const Text&,
                                                           Arguments);
template Expected<bool, CallError> TryCallMethod<bool>(AutomationObject&, const Text&, Arguments);

Variant GetProperty(AutomationObject& holder, const Text& property) {
    UniqueVariant result;
    return Convert<Variant>(Invoke(holder, property, DISPATCH_PROPERTYGET, {}, result), result)
        .ValueOr(Variant());
}

bool SetProperty(AutomationObject& holder, const Text& property, const Argument& value) {
    // A write needs a value: an omitted one, or a variant that stands for one,
    // fails rather than reaching the object.
    if (value.IsOmitted()) return false;
    Variant given;
    if (!value.ToVariant(given) || given.Type() == VariantType::Missing) return false;
    UniqueVariant ignored;
    return Invoke(holder, property, DISPATCH_PROPERTYPUT, std::span(&value, 1), ignored).HasValue();
}

}  // namespace brenvik
