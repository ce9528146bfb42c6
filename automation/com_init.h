#pragma once

#include <cstddef>
#include <cstdint>

namespace brenvik {

using HResult = std::int32_t;
#ifndef S_OK  // <windows.h> defines both, with the same values
constexpr HResult S_OK = 0;
constexpr HResult S_FALSE = 1;
#endif

// The thread's automation initialization, as the platform counts it: every
// successful CoInitialize (S_OK the first time on a thread, S_FALSE when it
// nests) is undone by one CoUninitialize, and an extra CoUninitialize does
// nothing. Objects can be created only on a thread whose count is above zero.
HResult CoInitialize(std::nullptr_t reserved = nullptr);
void CoUninitialize();

// The OLE initialization of the main thread; it counts as a CoInitialize.
HResult OleInitialize(std::nullptr_t reserved = nullptr);
void OleUninitialize();

// True while the calling thread has initialized automation.
bool IsAutomationInitialized();

}  // namespace brenvik
