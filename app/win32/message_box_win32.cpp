/*
 * Converts the given text to UTF-16 and shows it in an ownerless, task-modal OK box.
 */
#include "app/win32/message_box_win32.h"

#include <windows.h>

#include "app/win32/wide_text.h"

namespace brenvik {

void ShowTaskModalMessage(const Text& text) {
    const std::wstring message = ToWide(text);
    MessageBoxW(nullptr, message.c_str(), kMessageBoxCaption, MB_OK | MB_TASKMODAL);
}

}  // namespace brenvik
