/*
 * Implements the hyperlink box window class. A HyperlinkState is built at WM_NCCREATE from the
 * target passed through CreateWindowExW, kept in GWLP_USERDATA and deleted at WM_NCDESTROY.
 * HyperlinkProc routes paint, mouse, capture and font messages to handlers that read and update
 * that state. Mouse moves track whether the pointer is over the client area, and a left press
 * there hands the target to the shell and records whether that succeeded. Each paint and each
 * kHyperlinkGetTextColor query derives the text color from those two flags.
 */
#include "app/win32/hyperlink_box_win32.h"

#include <windowsx.h>

#include <memory>
#include <string>

#include "app/hyperlink_colors.h"
#include "app/win32/shell_open_win32.h"
#include "app/win32/wide_text.h"

namespace brenvik {
namespace {

// A null font means DEFAULT_GUI_FONT is drawn; opened and pointerOver together choose the text
// color.
struct HyperlinkState {
    Text target;
    HFONT font = nullptr;
    bool opened = false;
    bool pointerOver = false;
};

// Null before WM_NCCREATE and after WM_NCDESTROY; HyperlinkProc checks for that.
HyperlinkState* StateOf(HWND window) {
    return reinterpret_cast<HyperlinkState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

COLORREF TextColorOf(const HyperlinkState& state) {
    const Rgb color = LinkTextColor(state.pointerOver, state.opened);
    return RGB(color.red, color.green, color.blue);
}

// PtInRect excludes the right and bottom edges, so in a box 100 wide, x = 100 already counts as
// outside.
bool IsOverClientArea(HWND window, POINT point) {
    RECT client;
    GetClientRect(window, &client);
    return PtInRect(&client, point) != FALSE;
}

void Redraw(HWND window) { InvalidateRect(window, nullptr, TRUE); }

LRESULT OnNcCreate(HWND window, const CREATESTRUCTW& create) {
    auto state = std::make_unique<HyperlinkState>();
    // The Text is copied, so the caller's target need only live until CreateWindowExW returns.
    state->target = *static_cast<const Text*>(create.lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.release()));
    return TRUE;
}

void OnNcDestroy(HWND window) {
    // Retaking ownership deletes the state when this returns; the slot is cleared first, so any
    // later message sees null.
    std::unique_ptr<HyperlinkState> state(StateOf(window));
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
}

void OnPaint(HWND window, const HyperlinkState& state) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT box;
    GetClientRect(window, &box);
    FillRect(dc, &box, GetSysColorBrush(COLOR_3DFACE));
    // BF_ADJUST shrinks box to the area inside the edge, so the text is centered within the
    // border.
    DrawEdge(dc, &box, EDGE_RAISED, BF_RECT | BF_ADJUST);

    const int length = GetWindowTextLengthW(window);
    // One extra character for the terminator; the string is then cut to the count actually copied.
    std::wstring caption(static_cast<std::size_t>(length) + 1, L'\0');
    caption.resize(static_cast<std::size_t>(GetWindowTextW(window, caption.data(), length + 1)));

    // The previous font is selected back before EndPaint.
    HGDIOBJ oldFont = SelectObject(dc, state.font ? state.font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, TextColorOf(state));
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &box,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, oldFont);
    EndPaint(window, &paint);
}

// The first move over the link takes the capture, so the move that leaves it
// still arrives here wherever the pointer goes next.
void OnMouseMove(HWND window, HyperlinkState& state, POINT point) {
    const bool over = IsOverClientArea(window, point);
    // Only a change of side alters the capture or repaints.
    if (over == state.pointerOver) return;
    state.pointerOver = over;
    if (over) {
        SetCapture(window);
    } else if (GetCapture() == window) {
        ReleaseCapture();
    }
    Redraw(window);
}

void OnCaptureChanged(HWND window, HyperlinkState& state) {
    // After the release above, pointerOver is already false, so only a capture taken away
    // elsewhere repaints here.
    if (!state.pointerOver) return;
    state.pointerOver = false;
    Redraw(window);
}

void OnLeftButtonDown(HWND window, HyperlinkState& state, POINT point) {
    if (!IsOverClientArea(window, point)) {
        if (GetCapture() == window) ReleaseCapture();
        return;
    }
    // opened follows the latest attempt, so a failed open after a successful one turns it back to
    // false.
    state.opened = ShellExecuteOpen(state.target);
    Redraw(window);
}

LRESULT CALLBACK HyperlinkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        OnNcCreate(window, *reinterpret_cast<const CREATESTRUCTW*>(lParam));
        // DefWindowProcW still processes WM_NCCREATE, which sets the caption.
        return DefWindowProcW(window, message, wParam, lParam);
    }
    HyperlinkState* state = StateOf(window);
    if (!state) return DefWindowProcW(window, message, wParam, lParam);

    // GET_X_LPARAM sign-extends, so a captured pointer left of or above the box gives negative
    // coordinates.
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
        case WM_PAINT: OnPaint(window, *state); return 0;
        case WM_ERASEBKGND: return 1;  // WM_PAINT fills the whole box
        case WM_MOUSEMOVE: OnMouseMove(window, *state, point); return 0;
        case WM_CAPTURECHANGED: OnCaptureChanged(window, *state); return 0;
        case WM_LBUTTONDOWN: OnLeftButtonDown(window, *state, point); return 0;
        case WM_SETFONT:
            state->font = reinterpret_cast<HFONT>(wParam);
            // The font is borrowed: nothing here deletes it.
            if (LOWORD(lParam)) Redraw(window);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(state->font);
        case kHyperlinkGetTextColor: return static_cast<LRESULT>(TextColorOf(*state));
        case WM_NCDESTROY:
            OnNcDestroy(window);
            return DefWindowProcW(window, message, wParam, lParam);
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

bool RegisterHyperlinkBoxClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = HyperlinkProc;
    windowClass.hInstance = instance;
    // The system's pointing hand has its hot spot at the fingertip.
    windowClass.hCursor = LoadCursorW(nullptr, IDC_HAND);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_3DFACE);
    windowClass.lpszClassName = kHyperlinkBoxClass;
    // A second registration for the same instance also counts as success.
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CreateHyperlinkBox(HWND parent, int id, const RECT& bounds, const Text& caption,
                        const Text& target) {
    const std::wstring text = ToWide(caption);
    // Read (and copied) by WM_NCCREATE before CreateWindowExW returns.
    void* createParameter = const_cast<Text*>(&target);
    // The parent's module is the instance, so the class must be registered for that same module,
    // or creation fails and nullptr is returned.
    return CreateWindowExW(0, kHyperlinkBoxClass, text.c_str(), WS_CHILD | WS_VISIBLE, bounds.left,
                           bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                           parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)),
                           createParameter);
}

}  // namespace brenvik
