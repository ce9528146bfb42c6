// COM initialization in the Windows build: the platform's own, reached by
// name in ole32.dll. The thread's count mirrors the platform's, so that an
// unbalanced extra release never reaches COM.
#include <windows.h>

#include "automation/com_init.h"

namespace brenvik {
namespace {

thread_local int initCount = 0;

// ole32.dll stays loaded for the life of the process.
template <typename Function>
Function Ole32Entry(const char* name) {
    static HMODULE ole32 = LoadLibraryW(L"ole32.dll");
    if (!ole32) return nullptr;
    FARPROC entry = GetProcAddress(ole32, name);
    // Through void (*)(), which stands for any function type.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(entry));
}

using InitializeFunction = HRESULT(WINAPI*)(LPVOID);
using UninitializeFunction = void(WINAPI*)();

HResult Initialize(const char* name) {
    const InitializeFunction initialize = Ole32Entry<InitializeFunction>(name);
    const HRESULT result = initialize ? initialize(nullptr) : E_FAIL;
    if (SUCCEEDED(result)) ++initCount;
    return static_cast<HResult>(result);
}

void Uninitialize(const char* name) {
    if (initCount == 0) return;
    --initCount;
    if (const UninitializeFunction uninitialize = Ole32Entry<UninitializeFunction>(name))
        uninitialize();
}

}  // namespace

HResult CoInitialize(std::nullptr_t) { return Initialize("CoInitialize"); }
void CoUninitialize() { Uninitialize("CoUninitialize"); }

HResult OleInitialize(std::nullptr_t) { return Initialize("OleInitialize"); }
void OleUninitialize() { Uninitialize("OleUninitialize"); }

bool IsAutomationInitialized() { return initCount > 0; }

}  // namespace brenvik
