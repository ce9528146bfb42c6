#include "app/win32/main_window_win32.h"

#include <string>

#include "app/commands.h"
#include "app/publisher.h"
#include "app/win32/hyperlink_box_win32.h"
#include "app/win32/message_box_win32.h"
#include "app/win32/shell_open_win32.h"
#include "app/win32/wide_text.h"

namespace brenvik {
namespace {

// Caption and system menu with its close box: no minimize or maximize box, no
// sizing border.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;

// The program's icon in the resource file.
constexpr int kIconResource = 1;

std::wstring WideFromUtf8(std::string_view utf8) { return ToWide(Text::FromUtf8(utf8)); }

DWORD StyleOf(ControlKind kind) {
    constexpr DWORD child = WS_CHILD | WS_VISIBLE;
    switch (kind) {
        case ControlKind::Label: return child | SS_LEFT | SS_CENTERIMAGE;
        case ControlKind::LineEdit: return child | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
        // No ES_AUTOHSCROLL: the text wraps at the right edge. No scroll bars.
        case ControlKind::MultiLineEdit:
            return child | WS_TABSTOP | ES_LEFT | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL;
        case ControlKind::PushButton: return child | WS_TABSTOP | BS_PUSHBUTTON | BS_MULTILINE;
        case ControlKind::Hyperlink: return child;
    }
    return child;
}

const wchar_t* ClassOf(ControlKind kind) {
    switch (kind) {
        case ControlKind::Label: return L"STATIC";
        case ControlKind::LineEdit:
        case ControlKind::MultiLineEdit: return L"EDIT";
        case ControlKind::PushButton: return L"BUTTON";
        case ControlKind::Hyperlink: return kHyperlinkBoxClass;
    }
    return L"STATIC";
}

bool IsEditKind(ControlKind kind) {
    return kind == ControlKind::LineEdit || kind == ControlKind::MultiLineEdit;
}

UniqueIcon LoadProgramIcon(HINSTANCE instance, int widthMetric, int heightMetric) {
    return UniqueIcon(static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource),
                                                    IMAGE_ICON, GetSystemMetrics(widthMetric),
                                                    GetSystemMetrics(heightMetric), 0)));
}

}  // namespace

Win32MainWindow::Win32MainWindow(HINSTANCE instance, const ClassRegistry& classes)
    : instance_(instance), classes_(classes) {}

bool Win32MainWindow::Create() {
    if (!RegisterHyperlinkBoxClass(instance_)) return false;
    bigIcon_ = LoadProgramIcon(instance_, SM_CXICON, SM_CYICON);
    smallIcon_ = LoadProgramIcon(instance_, SM_CXSMICON, SM_CYSMICON);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance_;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1);
    windowClass.lpszClassName = kMainWindowClass;
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return false;
    }

    const std::wstring title = WideFromUtf8(kProductName) + L"  " + WideFromUtf8(kPublisherContact);
    // The outer size is the window's own rectangle; the frame the system draws
    // takes its share of it and the client area is the rest.
    HWND window =
        CreateWindowExW(0, kMainWindowClass, title.c_str(), kWindowStyle, 0, 0, kWindowOuterWidth,
                        kWindowOuterHeight, nullptr, nullptr, instance_, this);
    return window != nullptr;
}

LRESULT CALLBACK Win32MainWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<Win32MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_.Reset(window);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // The handle is gone; the holder must not destroy it again.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->window_.Release();
        self->controls_.fill(nullptr);
        self->focusOnLeaving_ = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->HandleMessage(message, wParam, lParam);
}

LRESULT Win32MainWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: return OnCreate() ? 0 : -1;
        case WM_COMMAND: OnCommand(LOWORD(wParam), HIWORD(wParam)); return 0;
        case WM_CTLCOLORSTATIC: return OnLabelColor(reinterpret_cast<HDC>(wParam));
        case WM_CTLCOLOREDIT: return OnEditColor(reinterpret_cast<HDC>(wParam));
        case WM_ACTIVATE: OnActivate(LOWORD(wParam) != WA_INACTIVE); return 0;
        case WM_DESTROY: OnDestroy(); return 0;
        case WM_SETFONT: font_ = reinterpret_cast<HFONT>(wParam); return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(font_);
        default: return DefWindowProcW(window_.Get(), message, wParam, lParam);
    }
}

bool Win32MainWindow::OnCreate() {
    const auto font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
    SendMessageW(window_.Get(), WM_SETFONT, font, FALSE);
    if (bigIcon_)
        SendMessageW(window_.Get(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.Get()));
    if (smallIcon_) {
        SendMessageW(window_.Get(), WM_SETICON, ICON_SMALL,
                     reinterpret_cast<LPARAM>(smallIcon_.Get()));
    }
    // Creation order is the Tab order.
    for (const ControlDescription& description : kMainWindowControls) {
        HWND control = CreateControl(description);
        if (!control) return false;
        SendMessageW(control, WM_SETFONT, font, FALSE);
        // No length limit: 0 asks the edit box for its largest.
        if (IsEditKind(description.kind)) SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
        controls_[IndexOf(description.id)] = control;
    }
    return true;
}

HWND Win32MainWindow::CreateControl(const ControlDescription& description) {
    const Text text = Text::FromUtf8(description.text);
    if (description.kind == ControlKind::Hyperlink) {
        const RECT bounds{description.x, description.y, description.x + description.width,
                          description.y + description.height};
        return CreateHyperlinkBox(window_.Get(), CommandIdOf(description.id), bounds, text,
                                  Text(kPublisherWebAddress));
    }
    const DWORD extendedStyle = IsEditKind(description.kind) ? WS_EX_CLIENTEDGE : 0;
    const std::wstring wide = ToWide(text);
    return CreateWindowExW(
        extendedStyle, ClassOf(description.kind), wide.c_str(), StyleOf(description.kind),
        description.x, description.y, description.width, description.height, window_.Get(),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(CommandIdOf(description.id))), instance_,
        nullptr);
}

void Win32MainWindow::OnCommand(int commandId, int notification) {
    if (notification != BN_CLICKED) return;
    if (commandId == CommandIdOf(ControlId::按钮2)) {
        OnGenerateClicked(*this, classes_);
    } else if (commandId == CommandIdOf(ControlId::按钮1)) {
        OnOpenClicked(*this);
    }
}

// Labels: black text over the 3-D face color, as the window's own background.
LRESULT Win32MainWindow::OnLabelColor(HDC dc) {
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, GetSysColor(COLOR_3DFACE));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_3DFACE));
}

// Edit boxes: black on white whatever the color scheme.
LRESULT Win32MainWindow::OnEditColor(HDC dc) {
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
}

// Leaving the window keeps the focused control, and coming back gives it the
// focus again (after the message box, say), instead of the window itself.
void Win32MainWindow::OnActivate(bool active) {
    if (!active) {
        HWND focus = GetFocus();
        if (focus && IsChild(window_.Get(), focus)) focusOnLeaving_ = focus;
        return;
    }
    SetFocus(focusOnLeaving_ ? focusOnLeaving_ : Control(ControlId::编辑框1));
}

// Closing the main window ends the message loop and with it the program.
void Win32MainWindow::OnDestroy() { PostQuitMessage(0); }

std::wstring Win32MainWindow::ReadWide(ControlId id) const {
    HWND control = Control(id);
    if (!control || !IsEditBox(id)) return {};
    const int length = GetWindowTextLengthW(control);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), length + 1)));
    return text;
}

Text Win32MainWindow::ReadText(ControlId id) const { return FromWide(ReadWide(id)); }

Text Win32MainWindow::ReadAddress(ControlId id) const { return AddressFromWide(ReadWide(id)); }

void Win32MainWindow::WriteText(ControlId id, const Text& text) {
    HWND control = Control(id);
    if (!control || !IsEditBox(id)) return;
    const std::wstring wide = ToWide(text);
    SetWindowTextW(control, wide.c_str());
}

void Win32MainWindow::ShowMessage(const Text& text) { ShowTaskModalMessage(text); }

bool Win32MainWindow::ShellOpen(const Text& target) { return ShellExecuteOpen(target); }

void Win32MainWindow::ShowCentered() {
    // SM_CXSCREEN/SM_CYSCREEN: the whole primary screen, not its work area.
    const WindowOrigin origin =
        CenteredOrigin(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    SetWindowPos(window_.Get(), nullptr, origin.left, origin.top, kWindowOuterWidth,
                 kWindowOuterHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window_.Get(), SW_SHOW);
    UpdateWindow(window_.Get());
    SetFocus(Control(ControlId::编辑框1));
}

// The dialog manager (IsDialogMessage) is not used on this window, which is
// not a dialog: it would put the multi-line 编辑框3 into dialog mode, where Esc
// closes the window and Tab cannot leave the box.
bool Win32MainWindow::MoveFocusOnTab(const MSG& message) {
    if (message.message != WM_KEYDOWN || message.wParam != VK_TAB || !window_) return false;
    HWND window = window_.Get();
    if (message.hwnd != window && !IsChild(window, message.hwnd)) return false;
    if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
    HWND focus = GetFocus();
    if (!IsChild(window, focus)) focus = nullptr;
    HWND next = GetNextDlgTabItem(window, focus, GetKeyState(VK_SHIFT) < 0);
    if (!next) return true;
    SetFocus(next);
    // As in a dialog: an edit box reached with Tab has its whole text selected.
    for (const ControlDescription& description : kMainWindowControls) {
        if (Control(description.id) == next && IsEditKind(description.kind)) {
            SendMessageW(next, EM_SETSEL, 0, -1);
        }
    }
    SendMessageW(window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    return true;
}

int Win32MainWindow::RunMessageLoop() {
    MSG message{};
    BOOL got = 0;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        if (MoveFocusOnTab(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return got == 0 ? static_cast<int>(message.wParam) : 1;
}

}  // namespace brenvik
