#pragma once

// Looking at another process's windows: texts, classes, the message box; starting
// the tool for a driver.

#include <windows.h>

#include <cstdio>
#include <string>

#include "app/win32/main_window_win32.h"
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

// The UTF-8 form of `text`, for a driver's report.
inline std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

struct StartedTool {
    PROCESS_INFORMATION process{};  // the process handle is the caller's to close
    HWND window = nullptr;          // null when the tool did not start or show its window
};

// Starts the tool at `exe` and waits up to 20 s for its main window to show. When it
// does not, says so on standard output and ends the process.
inline StartedTool StartTool(const wchar_t* exe) {
    StartedTool tool;
    std::wstring commandLine = L"\"" + std::wstring(exe) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(exe, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &tool.process)) {
        std::printf("FAILED: cannot start the tool (%lu)\n", GetLastError());
        return tool;
    }
    CloseHandle(tool.process.hThread);
    tool.window = WaitFor(
        [&] {
            HWND w = FindWindowW(kMainWindowClass, nullptr);
            DWORD owner = 0;
            if (w) GetWindowThreadProcessId(w, &owner);
            return owner == tool.process.dwProcessId && IsWindowVisible(w) ? w : nullptr;
        },
        20000);
    if (!tool.window) {
        std::printf("FAILED: the main window did not appear\n");
        TerminateProcess(tool.process.hProcess, 1);
        CloseHandle(tool.process.hProcess);
    }
    return tool;
}

}  // namespace brenvik::testing
