/*
 * Wraps one DispatchObject in a hand-written IDispatch so that COM callers can reach it. The
 * object's member tables serve both name lookup and calls. GetIDsOfNames turns a name into an
 * index-based DISPID. Invoke maps that DISPID back to a name, picks the entry whose kind the call
 * flags ask for, unreverses and converts the arguments, and then calls the object. Reference
 * counting is the adapter's own and is interlocked. The DispatchObject stays shared until the last
 * Release.
 */
#include "automation/com/dispatch_adapter.h"

#include <array>
#include <string>

#include "automation/com/com_variant.h"
#include "common/ascii_case.h"

namespace brenvik::com {
namespace {

// No member of our classes declares more arguments.
constexpr UINT kMaxArguments = 8;

// Member names are ASCII; a name with any other character matches nothing.
bool ToAscii(const OLECHAR* name, std::string& out) {
    // A null name has nothing to match. The output is appended to, so the caller must pass an
    // empty string.
    if (!name) return false;
    for (; *name; ++name) {
        // Stopping at the first non-ASCII unit keeps such names from being folded into ASCII ones.
        if (*name >= 0x80) return false;
        out += static_cast<char>(*name);
    }
    return true;
}

// COM interfaces have no virtual destructor: an object ends through Release,
// which deletes it as the class it is.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class DispatchAdapter final : public IDispatch {
public:
    explicit DispatchAdapter(std::shared_ptr<DispatchObject> object) : object_(std::move(object)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // Only IUnknown and IDispatch are offered. Both resolve to the same pointer.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&references_));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references_);
        // `left` is a local, so it can still be returned after the object has been deleted.
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }

    // The DISPID of a name is one more than the index of its first entry in the
    // member table: 0 is DISPID_VALUE, the default value, which our classes lack.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        if (!names || !ids || count == 0) return E_INVALIDARG;
        // Every slot is set to DISPID_UNKNOWN first, so a failed lookup leaves no stale ids
        // behind.
        for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        std::string name;
        // Only the member name itself is resolved. Names of named arguments are not, so asking for
        // them fails.
        if (count > 1 || !ToAscii(names[0], name)) return DISP_E_UNKNOWNNAME;
        const auto members = object_->Members();
        for (std::size_t m = 0; m < members.size(); ++m) {
            if (EqualsIgnoringAsciiCase(members[m].name, name)) {
                // For example, a name whose first entry is at index 2 gets DISPID 3.
                ids[0] = static_cast<DISPID>(m + 1);
                return S_OK;
            }
        }
        return DISP_E_UNKNOWNNAME;
    }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception,
                                     UINT* argumentError) override {
        try {
            if (argumentError) *argumentError = 0;
            // Find resolves the DISPID against the call flags, because a property's get and put
            // entries share one name but only one DISPID.
            const MemberInfo* member = Find(id, flags);
            if (!member) return DISP_E_MEMBERNOTFOUND;
            const UINT count = params ? params->cArgs : 0;
            const UINT named = params ? params->cNamedArgs : 0;
            if (member->kind == MemberKind::PropertyPut) {
                // COM marks a property write with one named argument, DISPID_PROPERTYPUT, and the
                // written value is the only argument.
                if (named != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
                    return DISP_E_PARAMNOTOPTIONAL;
                if (count != 1) return DISP_E_BADPARAMCOUNT;
            } else if (named != 0) {
                return DISP_E_NONAMEDARGS;
            }
            if (count > static_cast<UINT>(member->maxArguments) || count > kMaxArguments)
                return DISP_E_BADPARAMCOUNT;

            // COM passes the last argument first.
            std::array<Variant, kMaxArguments> args;
            for (UINT i = 0; i < count; ++i) {
                // The rgvarg array is in reverse order. With three arguments, args[0] comes from
                // rgvarg[2].
                if (!FromComVariant(params->rgvarg[count - 1 - i], args[i])) {
                    // argumentError reports the index into rgvarg, not into args.
                    if (argumentError) *argumentError = count - 1 - i;
                    return DISP_E_TYPEMISMATCH;
                }
            }
            Variant value;
            // The extra reference keeps the object alive even if the call ends up releasing the
            // adapter.
            std::shared_ptr<DispatchObject> keep = object_;
            CallError error{E_FAIL, {}};
            if (!keep->Invoke(member->id, std::span<const Variant>(args.data(), count), value,
                              error)) {
                if (exception) {
                    *exception = EXCEPINFO{};
                    exception->scode = error.code;
                    if (!error.description.empty())
                        exception->bstrDescription = SysAllocStringLen(
                            reinterpret_cast<const OLECHAR*>(error.description.data()),
                            static_cast<UINT>(error.description.size()));
                }
                return DISP_E_EXCEPTION;
            }
            // ToComVariant fails only when something cannot be carried, and that is reported as
            // E_OUTOFMEMORY.
            if (result && !ToComVariant(value, *result)) return E_OUTOFMEMORY;
            return S_OK;
        } catch (...) {
            // No C++ exception may cross the COM boundary.
            return E_UNEXPECTED;
        }
    }

private:
    // The entry named like entry `id` whose kind the call asks for.
    const MemberInfo* Find(DISPID id, WORD flags) const {
        const auto members = object_->Members();
        if (id < 1 || static_cast<std::size_t>(id) > members.size()) return nullptr;
        // The DISPID only names the first entry with that name. The matching kind is searched for
        // again by that name.
        const char* name = members[static_cast<std::size_t>(id) - 1].name;
        auto find = [&](MemberKind kind) -> const MemberInfo* {
            for (const MemberInfo& m : members)
                if (m.kind == kind && EqualsIgnoringAsciiCase(m.name, name)) return &m;
            return nullptr;
        };
        if (flags & DISPATCH_PROPERTYPUT) return find(MemberKind::PropertyPut);
        const MemberInfo* found = nullptr;
        if (flags & DISPATCH_METHOD) found = find(MemberKind::Method);
        // When a caller sets both DISPATCH_METHOD and DISPATCH_PROPERTYGET, the method is tried
        // first and the getter second.
        if (!found && (flags & DISPATCH_PROPERTYGET)) found = find(MemberKind::PropertyGet);
        return found;
    }

    // The count starts at 1 for the reference that MakeDispatchAdapter's ComPtr adopts.
    LONG references_ = 1;
    std::shared_ptr<DispatchObject> object_;
};
#pragma GCC diagnostic pop

}  // namespace

ComPtr<IDispatch> MakeDispatchAdapter(std::shared_ptr<DispatchObject> object) {
    if (!object) return {};
    return ComPtr<IDispatch>(new DispatchAdapter(std::move(object)));
}

}  // namespace brenvik::com
