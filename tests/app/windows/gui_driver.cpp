// Drives a running brenvik-shorturl.exe from outside, as a user would: checks
// the window's frame, placement and controls, types into 编辑框1 and 编辑框2,
// presses 生成, reads the message box and 编辑框3, presses OK and closes the
// window. Prints "result: ..." and "message: ..." (UTF-8) for the caller, and
// one line per failed check; exits 0 when every check passed. Handles (fonts,
// icons) do not cross processes under Wine, so those are not checked here.
//   gui_driver.exe LONG_URL ALIAS [PAUSE_FILE]
// With PAUSE_FILE, once the message box is up it creates PAUSE_FILE.ready and
// waits (at most 20 s) for PAUSE_FILE to exist, so a screenshot can be taken.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/control_table.h"
#include "app/win32/hyperlink_box_win32.h"
#include "app/win32/main_window_win32.h"
#include "app/win32/message_box_win32.h"
#include "remote_window.h"

using namespace brenvik;
using namespace brenvik::testing;

namespace {

// Counts failed checks over the whole run; wmain's last line and exit status depend only on
// whether it is still zero.
int failures = 0;

// Converts in two passes: the first call, with no buffer, returns the length in UTF-16 units, and
// the second fills a string of exactly that length. An empty input gives size 0 and an empty
// result.
std::wstring Wide(std::string_view utf8) {
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

// Records a failure and carries on, so one run reports every failed check rather than only the
// first; the flush puts each line out at once.
void Check(bool ok, const std::string& what) {
    if (ok) return;
    ++failures;
    std::printf("FAILED: %s\n", what.c_str());
    std::fflush(stdout);
}

// Reads the text of the box's child with id 0xFFFF; when there is no such child a placeholder is
// returned, so the "message:" line is still printed.
std::wstring MessageBoxText(HWND box) {
    if (HWND text = GetDlgItem(box, 0xFFFF)) return TextOf(text);
    return L"<no text control>";
}

// The outer rectangle includes the frame and caption, so it is compared with the table's outer
// size, not the client size.
void CheckFrame(HWND window) {
    RECT outer;
    GetWindowRect(window, &outer);
    Check(outer.right - outer.left == kWindowOuterWidth &&
              outer.bottom - outer.top == kWindowOuterHeight,
          "outer size 422x175, got " + std::to_string(outer.right - outer.left) + "x" +
              std::to_string(outer.bottom - outer.top));
    // The expected origin comes from the same CenteredOrigin the tool uses, fed with the screen
    // size seen here.
    const WindowOrigin origin =
        CenteredOrigin(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    Check(outer.left == origin.left && outer.top == origin.top,
          "centered at " + std::to_string(origin.left) + "," + std::to_string(origin.top) +
              ", got " + std::to_string(outer.left) + "," + std::to_string(outer.top));

    const LONG style = GetWindowLongW(window, GWL_STYLE);
    Check((style & WS_CAPTION) == WS_CAPTION && (style & WS_SYSMENU), "caption and system menu");
    Check(!(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME)),
          "no minimize box, maximize box or sizing border");
    Check(GetMenu(window) == nullptr, "no menu");
}

// The table's ControlId is mapped to the dialog id with CommandIdOf; when the control is missing
// the remaining checks are skipped, as they would all act on a null handle.
void CheckControl(HWND window, const ControlDescription& d) {
    const std::string name(d.name);
    HWND control = GetDlgItem(window, Win32MainWindow::CommandIdOf(d.id));
    Check(control != nullptr, name + " exists");
    if (!control) return;

    RECT bounds;
    GetWindowRect(control, &bounds);
    // Turns the screen rectangle into the main window's client coordinates, treating the RECT as
    // two POINTs. For example, screen left 500 with the client origin at screen x 480 gives 20,
    // comparable with the table's x.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&bounds), 2);
    Check(bounds.left == d.x && bounds.top == d.y && bounds.right - bounds.left == d.width &&
              bounds.bottom - bounds.top == d.height,
          name + " at its place and size");
    // Only the captions of labels, buttons and the hyperlink are compared; edit box contents are
    // not checked here.
    if (d.kind != ControlKind::LineEdit && d.kind != ControlKind::MultiLineEdit) {
        Check(TextOf(control) == Wide(d.text), name + " text");
    }
    Check(IsWindowVisible(control) && IsWindowEnabled(control), name + " visible and enabled");

    const LONG style = GetWindowLongW(control, GWL_STYLE);
    const LONG extended = GetWindowLongW(control, GWL_EXSTYLE);
    const bool tabStop = (style & WS_TABSTOP) != 0;
    switch (d.kind) {
        case ControlKind::Label:
            // Either casing of the class name is accepted.
            Check(ClassNameOf(control) == L"Static" || ClassNameOf(control) == L"STATIC",
                  name + " is a static");
            // SS_LEFT is zero, so the type field is isolated with SS_TYPEMASK and compared, since
            // testing it as a bit would always fail.
            Check((style & SS_TYPEMASK) == SS_LEFT && (style & SS_CENTERIMAGE),
                  name + " left-aligned, vertically centered");
            Check(!tabStop, name + " takes no focus");
            break;
        case ControlKind::LineEdit:
        case ControlKind::MultiLineEdit: {
            Check(extended & WS_EX_CLIENTEDGE, name + " has the client edge");
            Check(!(style & (ES_READONLY | ES_PASSWORD)), name + " editable, not a password box");
            // 0x7FFFFFFE for one line, 0xFFFFFFFF for several.
            Check(static_cast<DWORD>(SendMessageW(control, EM_GETLIMITTEXT, 0, 0)) >= 0x7FFFFFFEu,
                  name + " has no length limit");
            Check(tabStop, name + " takes the focus");
            const bool multi = d.kind == ControlKind::MultiLineEdit;
            const LONG multiStyles = ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL;
            // A multi-line box needs all three styles together; a single-line box only needs
            // ES_MULTILINE absent.
            Check(multi ? (style & multiStyles) == multiStyles : !(style & ES_MULTILINE),
                  name + " line kind");
            if (multi) {
                Check(!(style & (WS_VSCROLL | WS_HSCROLL | ES_AUTOHSCROLL)),
                      name + " wraps and has no scroll bars");
            }
            break;
        }
        case ControlKind::PushButton:
            // BS_PUSHBUTTON is zero as well, hence the masked compare with BS_TYPEMASK.
            Check((style & BS_TYPEMASK) == BS_PUSHBUTTON && (style & BS_MULTILINE),
                  name + " plain push button that may wrap");
            Check(tabStop, name + " takes the focus");
            break;
        case ControlKind::Hyperlink:
            Check(ClassNameOf(control) == kHyperlinkBoxClass, name + " is our hyperlink class");
            // Asks the control itself for its text colour through the class's own message, since
            // its drawing state is not readable from outside.
            Check(SendMessageW(control, kHyperlinkGetTextColor, 0, 0) == RGB(0, 0, 255),
                  name + " drawn in blue");
            Check(!tabStop, name + " takes no focus");
            break;
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::printf("usage: gui_driver.exe LONG_URL ALIAS [PAUSE_FILE]\n");
        return 2;
    }
    // FindWindowW matches the class in any process; the tool's process id is taken from the window
    // found and used for the box search and for waiting on exit.
    HWND window = WaitFor([] { return FindWindowW(kMainWindowClass, nullptr); }, 20000);
    if (!window || !WaitFor([&] { return IsWindowVisible(window) ? window : nullptr; }, 10000)) {
        std::printf("FAILED: the main window did not appear\n");
        return 1;
    }
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);

    CheckFrame(window);
    for (const ControlDescription& d : kMainWindowControls) CheckControl(window, d);

    auto control = [&](ControlId id) {
        return GetDlgItem(window, Win32MainWindow::CommandIdOf(id));
    };
    // For WM_SETTEXT the system copies the string into the other process, so the driver's own argv
    // buffers can be passed.
    SendMessageW(control(ControlId::编辑框1), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[1]));
    SendMessageW(control(ControlId::编辑框2), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[2]));
    // Posted: the press blocks the tool's thread in its message box.
    PostMessageW(control(ControlId::按钮2), BM_CLICK, 0, 0);

    // Waits up to 30 s, polling every 50 ms, for the box of that process with the expected
    // caption.
    HWND box = WaitFor([&] { return FindMessageBox(process); }, 30000);
    Check(box != nullptr, "a message box captioned 信息： after 生成");
    if (box) {
        Check(!IsWindowEnabled(window), "the main window is disabled while the box is up");
        Check(GetWindow(box, GW_OWNER) == nullptr, "the box has no owner");
        std::printf("message: %s\n", Utf8(MessageBoxText(box)).c_str());
        std::printf("result: %s\n", Utf8(TextOf(control(ControlId::编辑框3))).c_str());
        std::fflush(stdout);
        if (argc > 3) {
            const std::wstring pause = argv[3];
            // The handle is closed at once; only the existence of PAUSE_FILE.ready matters to
            // whoever takes the screenshot.
            CloseHandle(CreateFileW((pause + L".ready").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
            // Polls every 50 ms and gives up after 20 s, so a missing PAUSE_FILE only delays the
            // run.
            for (int waited = 0;
                 waited < 20000 && GetFileAttributesW(pause.c_str()) == INVALID_FILE_ATTRIBUTES;
                 waited += 50) {
                Sleep(50);
            }
        }
        // Posted, because the tool's thread is inside the box's modal loop; the next wait inverts
        // the search and succeeds once no box is found.
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        Check(WaitFor([&] { return FindMessageBox(process) ? nullptr : window; }, 10000),
              "OK dismisses the box");
        Check(WaitFor([&] { return IsWindowEnabled(window) ? window : nullptr; }, 5000),
              "the main window works again after OK");
    }

    // The handle is opened before WM_CLOSE is posted, while the process surely still exists, so
    // its end can be waited for and its exit code read.
    HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, process);
    PostMessageW(window, WM_CLOSE, 0, 0);
    // Stays STILL_ACTIVE unless the exit code is actually read, which happens only when the handle
    // was opened.
    DWORD exitCode = STILL_ACTIVE;
    if (handle) {
        Check(WaitForSingleObject(handle, 15000) == WAIT_OBJECT_0, "closing ends the program");
        GetExitCodeProcess(handle, &exitCode);
        CloseHandle(handle);
        Check(exitCode == 0, "exit status 0");
    }
    // Printed even when checks failed, after every FAILED line, so the caller always sees a final
    // summary.
    std::printf("%s\n", failures == 0 ? "gui_driver: all checks passed" : "gui_driver: failures");
    return failures == 0 ? 0 : 1;
}
