#pragma once

#include "automation/com_init.h"

namespace brenvik::hresult {

// The codes with which the HTTP request object's "send" fails. The platform's
// objects report WinINet's errors (HRESULT_FROM_WIN32 of ERROR_INTERNET_*) or
// URL moniker's (INET_E_*); the in-process object reports the WinINet ones.
constexpr HResult kInternetTimeout = static_cast<HResult>(0x80072EE2u);             // 12002
constexpr HResult kInternetNameNotResolved = static_cast<HResult>(0x80072EE7u);     // 12007
constexpr HResult kInternetCannotConnect = static_cast<HResult>(0x80072EFDu);       // 12029
constexpr HResult kInternetConnectionAborted = static_cast<HResult>(0x80072EFEu);   // 12030
constexpr HResult kInternetConnectionReset = static_cast<HResult>(0x80072EFFu);     // 12031
constexpr HResult kInternetInvalidUrl = static_cast<HResult>(0x80072EE5u);          // 12005
constexpr HResult kInternetUnrecognizedScheme = static_cast<HResult>(0x80072EE6u);  // 12006
constexpr HResult kInternetSecureFailure = static_cast<HResult>(0x80072F8Fu);       // 12175
constexpr HResult kNotEnoughMemory = static_cast<HResult>(0x8007000Eu);             // E_OUTOFMEMORY
constexpr HResult kInetInvalidUrl = static_cast<HResult>(0x800C0002u);
constexpr HResult kInetNoSession = static_cast<HResult>(0x800C0003u);
constexpr HResult kInetCannotConnect = static_cast<HResult>(0x800C0004u);
constexpr HResult kInetResourceNotFound = static_cast<HResult>(0x800C0005u);
constexpr HResult kInetObjectNotFound = static_cast<HResult>(0x800C0006u);
constexpr HResult kInetDataNotAvailable = static_cast<HResult>(0x800C0007u);
constexpr HResult kInetDownloadFailure = static_cast<HResult>(0x800C0008u);
constexpr HResult kInetConnectionTimeout = static_cast<HResult>(0x800C000Bu);

}  // namespace brenvik::hresult
