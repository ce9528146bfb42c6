#include "app/win32/shell_open_win32.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include "app/win32/wide_text.h"

namespace brenvik {

bool ShellExecuteOpen(const Text& target) {
    const std::wstring file = ToWide(target);
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Values above 32 mean success; the rest are error codes in a handle's clothing.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace brenvik
