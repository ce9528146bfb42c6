#pragma once

// Looking at another process's windows: texts, classes, the message box.

#include <windows.h>

#include <string>

#include "app/win32/message_box_win32.h"

namespace brenvik::testing {

inline std::wstring TextOf(HWND window) {
    wchar_t buffer[4096] = {};
    SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_BLOCK,
                        5000, nullptr);
    return buffer;
}

inline std::wstring ClassNameOf(HWND window) {
    wchar_t buffer[256] = {};
    GetClassNameW(window, buffer, 256);
    return buffer;
}

// Polls `found` every 50 ms for at most `milliseconds`.
template <typename Find>
HWND WaitFor(Find found, int milliseconds) {
    for (int waited = 0; waited <= milliseconds; waited += 50) {
        if (HWND window = found()) return window;
        Sleep(50);
    }
    return nullptr;
}

struct BoxSearch {
    DWORD process;
    HWND box;
};

inline BOOL CALLBACK CollectMessageBox(HWND window, LPARAM parameter) {
    auto* s = reinterpret_cast<BoxSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == s->process && IsWindowVisible(window) && ClassNameOf(window) == L"#32770" &&
        TextOf(window) == kMessageBoxCaption) {
        s->box = window;
        return FALSE;
    }
    return TRUE;
}

// The message box: a dialog of the tool's process captioned "信息：".
inline HWND FindMessageBox(DWORD process) {
    BoxSearch search{process, nullptr};
    EnumWindows(CollectMessageBox, reinterpret_cast<LPARAM>(&search));
    return search.box;
}

}  // namespace brenvik::testing
