#pragma once

#include <windows.h>

#include "common/text.h"

namespace brenvik {

// The hyperlink control (超级链接框) as a window class of our own: one line of
// centered text in a raised double edge, no mnemonic. A left-button press over
// it hands the target to the shell; while the pointer is over it, it holds
// the mouse capture so that it sees the pointer leave.
inline constexpr const wchar_t* kHyperlinkBoxClass = L"BrenvikHyperlinkBox";

// Answered with the COLORREF the text is drawn in now; for tests and drivers.
inline constexpr UINT kHyperlinkGetTextColor = WM_APP + 1;

// Registers the class for `instance`; true when it is (or already was) there.
bool RegisterHyperlinkBoxClass(HINSTANCE instance);

// A visible hyperlink child of `parent` at `bounds` (client coordinates)
// showing `caption` and opening `target`; nullptr when it cannot be created.
HWND CreateHyperlinkBox(HWND parent, int id, const RECT& bounds, const Text& caption,
                        const Text& target);

}  // namespace brenvik
