// The Win32 main window in-process: what another process cannot see under
// Wine (fonts, icons, capture), the Tab order, the edit boxes' behavior and
// the hyperlink's pointer tracking.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app/control_table.h"
#include "app/hyperlink_colors.h"
#include "app/win32/hyperlink_box_win32.h"
#include "app/win32/main_window_win32.h"
#include "app/win32/wide_text.h"

namespace brenvik::testing {
namespace {

// Drives a real Win32MainWindow inside the test process and checks what only that process can
// observe: fonts, icons, focus, the Tab order, text conversion through the edit boxes, and the
// hyperlinks' colors and capture. The fixture creates the window in SetUp, or skips the test when
// there is no X display. Tests reach each control by its ControlId through Control. HandlePending
// drains the messages posted during a test. ColorRef turns the shared Rgb colors into a COLORREF
// so they compare with what the link control reports.
COLORREF ColorRef(Rgb color) { return RGB(color.red, color.green, color.blue); }

class Win32WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Wine draws on an X display; without one no window can be made.
        if (!GetEnvironmentVariableW(L"DISPLAY", nullptr, 0)) GTEST_SKIP() << "no X display";
        ASSERT_TRUE(window.Create());
    }

    HWND Control(ControlId id) { return window.Control(id); }
    // Reads at most 1023 characters plus the terminator; longer text would be cut, which the short
    // strings in these tests never reach.
    std::wstring WindowText(HWND control) {
        wchar_t buffer[1024] = {};
        GetWindowTextW(control, buffer, 1024);
        return buffer;
    }
    // Handles whatever the window has been sent or posted so far.
    static void HandlePending() {
        MSG message;
        // Takes messages for every window of the thread, not only this one, until none remain.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    // Built with the running executable's module handle; no control exists until Create succeeds
    // in SetUp.
    Win32MainWindow window{GetModuleHandleW(nullptr)};
};

TEST_F(Win32WindowTest, EveryControlAndTheWindowUseTheDefaultGuiFont) {
    const HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
    EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageW(window.Handle(), WM_GETFONT, 0, 0)), font);
    for (const ControlDescription& d : kMainWindowControls) {
        SCOPED_TRACE(std::string(d.name));
        ASSERT_NE(Control(d.id), nullptr);
        EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageW(Control(d.id), WM_GETFONT, 0, 0)), font);
        // Each control's dialog ID must be the command ID that the window maps its ControlId to.
        EXPECT_EQ(GetDlgCtrlID(Control(d.id)), Win32MainWindow::CommandIdOf(d.id));
    }
}

TEST_F(Win32WindowTest, HiddenUntilShownThenCenteredWithItsIcon) {
    EXPECT_FALSE(IsWindowVisible(window.Handle()));
    // A zero result would mean no icon of that size was set on the window.
    EXPECT_NE(SendMessageW(window.Handle(), WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(SendMessageW(window.Handle(), WM_GETICON, ICON_SMALL, 0), 0);

    window.ShowCentered();
    RECT outer;
    GetWindowRect(window.Handle(), &outer);
    // The expected corner comes from the same CenteredOrigin helper applied to the primary screen
    // size, so the test checks the placement rather than the arithmetic.
    const WindowOrigin origin =
        CenteredOrigin(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(outer.left, origin.left);
    EXPECT_EQ(outer.top, origin.top);
    EXPECT_EQ(outer.right - outer.left, kWindowOuterWidth);
    EXPECT_EQ(outer.bottom - outer.top, kWindowOuterHeight);
    // The layout fits the client area the frame leaves.
    RECT client;
    GetClientRect(window.Handle(), &client);
    // The client area may be larger than the layout but never smaller.
    EXPECT_GE(client.right, LayoutExtent().width);
    EXPECT_GE(client.bottom, LayoutExtent().height);
    // Showing the window gives the first edit box the focus.
    EXPECT_EQ(GetFocus(), Control(ControlId::编辑框1));
}

TEST_F(Win32WindowTest, TabCyclesThroughTheBoxesAndButtonsOnly) {
    window.ShowCentered();
    // Labels and links are skipped, and after the last button the cycle wraps back to 编辑框1.
    const ControlId order[] = {ControlId::编辑框2, ControlId::按钮2, ControlId::编辑框3,
                               ControlId::按钮1, ControlId::编辑框1};
    HWND current = Control(ControlId::编辑框1);
    for (ControlId expected : order) {
        SCOPED_TRACE(std::string(DescriptionOf(expected).name));
        current = GetNextDlgTabItem(window.Handle(), current, FALSE);
        EXPECT_EQ(current, Control(expected));
    }
    // Going backward from the first box reaches the last stop, 按钮1.
    EXPECT_EQ(GetNextDlgTabItem(window.Handle(), Control(ControlId::编辑框1), TRUE),
              Control(ControlId::按钮1));
}

TEST_F(Win32WindowTest, TextsRoundTripThroughCodePage936) {
    const Text chinese = Text::FromUtf8("短网址：http://t.example/中文");
    // Writing other text first shows that the second write replaces the old text rather than
    // appending to it.
    window.WriteText(ControlId::编辑框3, Text("old"));
    window.WriteText(ControlId::编辑框3, chinese);
    EXPECT_EQ(window.ReadText(ControlId::编辑框3), chinese);
    // The control holds the wide characters, and every one of them exists in code page 936, so the
    // Text read back equals the Text written.
    EXPECT_EQ(WindowText(Control(ControlId::编辑框3)), L"短网址：http://t.example/中文");
    window.WriteText(ControlId::编辑框3, Text());
    EXPECT_TRUE(window.ReadText(ControlId::编辑框3).IsEmpty());

    // Labels, buttons and links are not edit boxes: neither read nor written.
    window.WriteText(ControlId::标签1, Text("x"));
    // The label keeps its own caption after the write.
    EXPECT_EQ(WindowText(Control(ControlId::标签1)), L"缩短网址：");
    EXPECT_TRUE(window.ReadText(ControlId::按钮2).IsEmpty());
}

// Read as an address, a character code page 936 lacks is percent-encoded
// UTF-8 where ReadText gives '?'.
TEST_F(Win32WindowTest, AnAddressKeepsWhatTheCodePageLacks) {
    // ü exists in code page 936 and stays as it is. The Thai letter and the emoji do not, so
    // ReadAddress writes out each one's UTF-8 bytes in percent form, while ReadText gives a single
    // '?' for each, the emoji's surrogate pair included.
    SetWindowTextW(Control(ControlId::编辑框1), L"https://ex.com/\u00FC/\u0E01/\U0001F600");
    EXPECT_EQ(window.ReadAddress(ControlId::编辑框1),
              Text::FromUtf8("https://ex.com/ü/%E0%B8%81/%F0%9F%98%80"));
    EXPECT_EQ(window.ReadText(ControlId::编辑框1), Text::FromUtf8("https://ex.com/ü/?/?"));
    EXPECT_TRUE(window.ReadAddress(ControlId::按钮2).IsEmpty());
}

TEST_F(Win32WindowTest, EditBoxesHaveNoLengthLimitAndTheResultBoxWraps) {
    // Typing goes on past the 32767 characters an edit box stops at by default.
    const std::wstring longText(40000, L'a');
    for (ControlId id : {ControlId::编辑框1, ControlId::编辑框2}) {
        SCOPED_TRACE(std::string(DescriptionOf(id).name));
        SetWindowTextW(Control(id), longText.c_str());
        // Puts the caret at the end, so the typed character lands at position 40000.
        SendMessageW(Control(id), EM_SETSEL, 40000, 40000);
        SendMessageW(Control(id), WM_CHAR, L'b', 0);
        // 40001 characters means the box accepted input past its default limit.
        EXPECT_EQ(window.ReadText(id).Length(), longText.size() + 1);
    }
    // The result box's limit reads back as 0xFFFFFFFF, the largest value the control reports.
    EXPECT_EQ(static_cast<DWORD>(SendMessageW(Control(ControlId::编辑框3), EM_GETLIMITTEXT, 0, 0)),
              0xFFFFFFFFu);
    HWND result = Control(ControlId::编辑框3);
    SetWindowTextW(result, std::wstring(120, L'x').c_str());
    // 120 characters with no space cannot fit on one line, so more than two lines shows that the
    // box breaks even inside a word.
    EXPECT_GT(SendMessageW(result, EM_GETLINECOUNT, 0, 0), 2) << "one long word wraps";

    SetWindowTextW(result, L"abc");
    SendMessageW(result, EM_SETSEL, 3, 3);
    // Return inserts a line break into the box itself, stored as \r\n.
    SendMessageW(result, WM_CHAR, VK_RETURN, 0);
    SendMessageW(result, WM_CHAR, L'd', 0);
    EXPECT_EQ(WindowText(result), L"abc\r\nd");
}

TEST_F(Win32WindowTest, LinkFollowsThePointerWithTheCapture) {
    window.ShowCentered();
    HWND link = Control(ControlId::超级链接框1);
    HWND other = Control(ControlId::超级链接框2);
    auto colorOf = [](HWND h) {
        return static_cast<COLORREF>(SendMessageW(h, kHyperlinkGetTextColor, 0, 0));
    };
    EXPECT_EQ(colorOf(link), ColorRef(kLinkNormalColor));

    // A WM_MOUSEMOVE sent directly, with no real pointer, is enough for the link to take the
    // capture and switch to the pointer color; the second link is unaffected.
    SendMessageW(link, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    EXPECT_EQ(colorOf(link), ColorRef(kLinkPointerOverColor));
    EXPECT_EQ(GetCapture(), link);
    EXPECT_EQ(colorOf(other), ColorRef(kLinkNormalColor));

    // Under the capture, moves outside the link still arrive here.
    SendMessageW(link, WM_MOUSEMOVE, 0, MAKELPARAM(200, 60));
    // The point (200, 60) lies outside the link, so the link goes back to its normal color and
    // lets go of the capture.
    EXPECT_EQ(colorOf(link), ColorRef(kLinkNormalColor));
    EXPECT_EQ(GetCapture(), nullptr);

    // Losing the capture some other way also ends the pointer color.
    SendMessageW(link, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    // ReleaseCapture sends the link WM_CAPTURECHANGED, which resets its color without any further
    // move.
    ReleaseCapture();
    EXPECT_EQ(colorOf(link), ColorRef(kLinkNormalColor));
    // Drains anything the capture changes posted before the fixture's window goes away.
    HandlePending();
}

TEST(Win32HyperlinkTest, FailedOpenLeavesTheLinkNotOpened) {
    if (!GetEnvironmentVariableW(L"DISPLAY", nullptr, 0)) GTEST_SKIP() << "no X display";
    // This test has no fixture, so it builds a window of its own to serve as the parent of a
    // separately created link.
    Win32MainWindow parent(GetModuleHandleW(nullptr));
    ASSERT_TRUE(parent.Create());
    // A target the shell cannot open: the attempt fails and shows nothing.
    HWND link = CreateHyperlinkBox(parent.Handle(), 999, RECT{0, 0, 80, 24}, Text("a & b"),
                                   Text("Z:\\no-such-folder\\no-such-file.brenvik-none"));
    ASSERT_NE(link, nullptr);
    // The click tries to open the target; after the failure the color must still be the normal
    // one.
    SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    EXPECT_EQ(static_cast<COLORREF>(SendMessageW(link, kHyperlinkGetTextColor, 0, 0)),
              ColorRef(kLinkNormalColor));
    wchar_t caption[16] = {};
    GetWindowTextW(link, caption, 16);
    // The caption is still the text given at creation, unchanged by the failed attempt.
    EXPECT_STREQ(caption, L"a & b");
}

}  // namespace
}  // namespace brenvik::testing
