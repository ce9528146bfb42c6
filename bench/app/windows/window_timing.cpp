// Times the Windows build of the tool from outside, as gui_driver.exe works
// it: for each run, from CreateProcess to the main window being visible, and
// one press of 生成 from the click to the message box being up. Prints the
// minimum, median and maximum of each in milliseconds.
//   window_timing.exe PATH\brenvik-shorturl.exe RUNS LONG_URL ALIAS

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/control_table.h"
#include "app/win32/main_window_win32.h"
#include "remote_window.h"

using namespace brenvik;
using namespace brenvik::testing;

namespace {

// Turns the difference of two counter readings into milliseconds, asking for the counter frequency
// on each call; for example, 30,000 ticks at 10 MHz gives 3.0 ms.
double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

// A raw performance-counter reading, meaningful only as one end of a span given to Milliseconds.
LARGE_INTEGER Now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

// Carries the process id into the enumeration callback through its LPARAM and carries the found
// window back; window stays nullptr when nothing matches.
struct VisibleSearch {
    DWORD process;
    HWND window;
};

// Returning FALSE stops EnumWindows at the first visible main-class window of the process; TRUE
// keeps it going.
BOOL CALLBACK CollectVisibleMainWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<VisibleSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->process && IsWindowVisible(window) &&
        ClassNameOf(window) == kMainWindowClass) {
        search->window = window;
        return FALSE;
    }
    return TRUE;
}

HWND VisibleMainWindow(DWORD process) {
    VisibleSearch search{process, nullptr};
    EnumWindows(CollectVisibleMainWindow, reinterpret_cast<LPARAM>(&search));
    return search.window;
}

// Spins (yielding) until `found` gives a window, for at most `milliseconds`.
template <typename Find>
HWND Poll(Find found, int milliseconds) {
    const LARGE_INTEGER start = Now();
    while (Milliseconds(start, Now()) < milliseconds) {
        if (HWND window = found()) return window;
        Sleep(0);
    }
    return nullptr;
}

// Takes the values by copy so the sort leaves the caller's vector alone; the median is the element
// at size/2, the upper middle for an even count (4 runs give index 2).
void Report(const char* what, std::vector<double> values) {
    if (values.empty()) {
        std::printf("%-28s no successful run\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    std::printf("%-28s min %8.1f  median %8.1f  max %8.1f ms  (%zu runs)\n", what, values.front(),
                values[values.size() / 2], values.back(), values.size());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) {
        std::printf("usage: window_timing.exe EXE RUNS LONG_URL ALIAS\n");
        return 2;
    }
    // A non-numeric RUNS makes _wtoi return 0, which the clamp raises to 1; at most 100 runs.
    const int runs = std::clamp(_wtoi(argv[2]), 1, 100);
    std::vector<double> startTimes;
    std::vector<double> pressTimes;
    for (int run = 0; run < runs; ++run) {
        // CreateProcessW may write into its command-line buffer, so it gets a writable string
        // holding the quoted executable path.
        std::wstring commandLine = L"\"" + std::wstring(argv[1]) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // Taken before CreateProcessW, so the start time includes creating the process.
        const LARGE_INTEGER start = Now();
        if (!CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &process)) {
            std::printf("cannot start %ls\n", argv[1]);
            return 1;
        }
        HWND window = Poll([&] { return VisibleMainWindow(process.dwProcessId); }, 20000);
        if (window) {
            startTimes.push_back(Milliseconds(start, Now()));
            auto control = [&](ControlId id) {
                return GetDlgItem(window, Win32MainWindow::CommandIdOf(id));
            };
            SendMessageW(control(ControlId::编辑框1), WM_SETTEXT, 0,
                         reinterpret_cast<LPARAM>(argv[3]));
            SendMessageW(control(ControlId::编辑框2), WM_SETTEXT, 0,
                         reinterpret_cast<LPARAM>(argv[4]));
            const LARGE_INTEGER press = Now();
            PostMessageW(control(ControlId::按钮2), BM_CLICK, 0, 0);
            // The press time runs from posting the click until a message box of the process is
            // found; the box is then accepted with IDOK, and the lambda gives a window only once
            // no box is found.
            if (HWND box = Poll([&] { return FindMessageBox(process.dwProcessId); }, 30000)) {
                pressTimes.push_back(Milliseconds(press, Now()));
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                WaitFor([&] { return FindMessageBox(process.dwProcessId) ? nullptr : window; },
                        10000);
            }
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
        // Up to 15 s to exit after WM_CLOSE, otherwise the process is terminated so that no copy
        // outlives its run.
        if (WaitForSingleObject(process.hProcess, 15000) != WAIT_OBJECT_0) {
            TerminateProcess(process.hProcess, 1);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    Report("start to window shown", startTimes);
    Report("generate press to box up", pressTimes);
    // Exits with 1 when any run failed to show its window.
    return startTimes.size() == static_cast<std::size_t>(runs) ? 0 : 1;
}
