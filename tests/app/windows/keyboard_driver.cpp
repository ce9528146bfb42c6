// Works a running brenvik-shorturl.exe with real key presses (SendInput, so
// they take the input road a keyboard's do): Tab and Shift+Tab from every
// focusable control, Esc and Enter in every edit box, then Alt+F4. Prints one
// line per failed check; exits 0 when every check passed.
//   keyboard_driver.exe TOOL_EXE
// The tool is started here, with the environment of the driver.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/control_table.h"
#include "app/win32/main_window_win32.h"
#include "remote_window.h"

using namespace brenvik;
using namespace brenvik::testing;

namespace {

int failures = 0;

bool Check(bool ok, const std::string& what) {
    if (ok) return true;
    ++failures;
    std::printf("FAILED: %s\n", what.c_str());
    std::fflush(stdout);
    return false;
}

INPUT Key(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

// Presses `vk` with the modifier keys held down, and lets everything go again.
void Press(WORD vk, std::initializer_list<WORD> modifiers = {}) {
    std::vector<INPUT> inputs;
    for (WORD m : modifiers) inputs.push_back(Key(m, false));
    inputs.push_back(Key(vk, false));
    inputs.push_back(Key(vk, true));
    for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m) {
        inputs.push_back(Key(*m, true));
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

struct Tool {
    HWND window = nullptr;
    DWORD thread = 0;
    DWORD process = 0;
    HANDLE handle = nullptr;

    HWND Control(ControlId id) const {
        return GetDlgItem(window, Win32MainWindow::CommandIdOf(id));
    }
    HWND Focus() const {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
    }
    bool Running() const { return WaitForSingleObject(handle, 0) == WAIT_TIMEOUT; }
    // Polls for at most 5 s for the focus to be on `id`.
    bool WaitForFocus(ControlId id) const {
        return WaitFor([&] { return Focus() == Control(id) ? window : nullptr; }, 5000) != nullptr;
    }
    bool WaitForText(ControlId id, const std::wstring& text) const {
        return WaitFor([&] { return TextOf(Control(id)) == text ? window : nullptr; }, 5000) !=
               nullptr;
    }
};

std::string NameOf(const Tool& tool, HWND control) {
    for (const ControlDescription& d : kMainWindowControls) {
        if (tool.Control(d.id) == control) return std::string(d.name);
    }
    return control ? "another window" : "nothing";
}

// The focusable controls in Tab order.
constexpr ControlId kTabOrder[] = {ControlId::编辑框1, ControlId::编辑框2, ControlId::按钮2,
                                   ControlId::编辑框3, ControlId::按钮1};
constexpr int kTabStops = 5;

// Tab from each control to the next, then Shift+Tab from each back to the one
// before; stops a direction at its first wrong step.
void CheckTabOrder(const Tool& tool) {
    for (int i = 0; i < kTabStops; ++i) {
        const ControlId from = kTabOrder[i];
        const ControlId to = kTabOrder[(i + 1) % kTabStops];
        Press(VK_TAB);
        if (!Check(tool.WaitForFocus(to), "Tab from " + std::string(DescriptionOf(from).name) +
                                              " reaches " + std::string(DescriptionOf(to).name) +
                                              ", the focus is on " + NameOf(tool, tool.Focus()))) {
            return;
        }
    }
    for (int i = 0; i < kTabStops; ++i) {
        const ControlId from = kTabOrder[(kTabStops - i) % kTabStops];
        const ControlId to = kTabOrder[kTabStops - 1 - i];
        Press(VK_TAB, {VK_SHIFT});
        if (!Check(tool.WaitForFocus(to), "Shift+Tab from " +
                                              std::string(DescriptionOf(from).name) + " reaches " +
                                              std::string(DescriptionOf(to).name) +
                                              ", the focus is on " + NameOf(tool, tool.Focus()))) {
            return;
        }
    }
}

// Moves the focus to `id` with Tab; false when it does not get there.
bool TabTo(const Tool& tool, ControlId id) {
    for (int i = 0; i < kTabStops && tool.Focus() != tool.Control(id); ++i) {
        const HWND before = tool.Focus();
        Press(VK_TAB);
        WaitFor([&] { return tool.Focus() != before ? tool.window : nullptr; }, 5000);
    }
    return tool.Focus() == tool.Control(id);
}

// In the edit box `id`: typed text lands there; Esc closes nothing and changes
// nothing; Enter breaks the line in 编辑框3 and does nothing in the others. A
// letter typed after each key shows that the key has been handled.
void CheckEditBox(const Tool& tool, ControlId id) {
    const std::string name(DescriptionOf(id).name);
    if (!Check(TabTo(tool, id), "Tab reaches " + name)) return;
    Press(VK_END);
    Press('A');
    Press('B');
    if (!Check(tool.WaitForText(id, L"ab"), name + " takes typed text")) return;

    Press(VK_ESCAPE);
    Press('C');
    const bool handled = tool.WaitForText(id, L"abc");
    Check(tool.Running() && IsWindow(tool.window),
          "Esc in " + name + " leaves the program running");
    if (!Check(handled, "Esc in " + name + " changes no text")) return;
    Check(FindMessageBox(tool.process) == nullptr, "Esc in " + name + " shows nothing");

    Press(VK_RETURN);
    Press('D');
    const bool multiLine = DescriptionOf(id).kind == ControlKind::MultiLineEdit;
    const std::wstring expected = multiLine ? L"abc\r\nd" : L"abcd";
    Check(tool.WaitForText(id, expected),
          "Enter in " + name + (multiLine ? " breaks the line" : " adds nothing"));
    Check(FindMessageBox(tool.process) == nullptr && tool.Focus() == tool.Control(id),
          "Enter in " + name + " presses no button");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::printf("usage: keyboard_driver.exe TOOL_EXE\n");
        return 2;
    }
    const StartedTool started = StartTool(argv[1]);
    if (!started.window) return 1;
    Tool tool;
    tool.process = started.process.dwProcessId;
    tool.handle = started.process.hProcess;
    tool.window = started.window;
    tool.thread = GetWindowThreadProcessId(tool.window, nullptr);
    SetForegroundWindow(tool.window);
    Check(WaitFor([&] { return GetForegroundWindow() == tool.window ? tool.window : nullptr; },
                  5000) != nullptr,
          "the window comes to the foreground");
    Check(tool.WaitForFocus(ControlId::编辑框1), "the focus starts in 编辑框1");

    CheckTabOrder(tool);
    for (ControlId id : {ControlId::编辑框1, ControlId::编辑框2, ControlId::编辑框3}) {
        if (!tool.Running()) break;
        CheckEditBox(tool, id);
    }

    if (tool.Running()) {
        Press(VK_F4, {VK_MENU});
        DWORD exitCode = STILL_ACTIVE;
        Check(WaitForSingleObject(tool.handle, 15000) == WAIT_OBJECT_0, "Alt+F4 ends the program");
        GetExitCodeProcess(tool.handle, &exitCode);
        Check(exitCode == 0, "exit status 0 after Alt+F4");
    }
    if (tool.Running()) TerminateProcess(tool.handle, 1);
    CloseHandle(tool.handle);
    std::printf("%s\n",
                failures == 0 ? "keyboard_driver: all checks passed" : "keyboard_driver: failures");
    return failures == 0 ? 0 : 1;
}
