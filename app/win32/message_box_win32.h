#pragma once

#include "common/text.h"

namespace brenvik {

// The system's one message box: `text`, caption "信息：", OK only, no icon and
// no owner, task-modal so every window of the program is disabled meanwhile.
void ShowTaskModalMessage(const Text& text);

// The caption, for the window and for whoever looks for the box.
inline constexpr const wchar_t* kMessageBoxCaption = L"信息：";

}  // namespace brenvik
