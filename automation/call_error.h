#pragma once

#include <cstdint>
#include <string>

#include "automation/com_init.h"

namespace brenvik {

// Why a member call failed, as the platform's automation reports it: the
// status code of the call (an HRESULT; for an error the object raised, the
// code it gave) and the object's own description, when it gave one.
struct CallError {
    HResult code = 0;
    std::u16string description;
};

// The platform's codes for the failures the facility itself finds. Named here
// rather than taken from <windows.h>, which the Linux build has not.
namespace hresult {
constexpr HResult kUnexpected = static_cast<HResult>(0x8000FFFFu);     // E_UNEXPECTED
constexpr HResult kFail = static_cast<HResult>(0x80004005u);           // E_FAIL
constexpr HResult kNoObject = static_cast<HResult>(0x80004003u);       // E_POINTER
constexpr HResult kUnknownName = static_cast<HResult>(0x80020006u);    // DISP_E_UNKNOWNNAME
constexpr HResult kTypeMismatch = static_cast<HResult>(0x80020005u);   // DISP_E_TYPEMISMATCH
constexpr HResult kBadParamCount = static_cast<HResult>(0x8002000Eu);  // DISP_E_BADPARAMCOUNT
}  // namespace hresult

}  // namespace brenvik
