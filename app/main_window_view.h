#pragma once

#include "app/control_table.h"
#include "common/text.h"

namespace brenvik {

// The main window as the commands and the start-up steps see it, whatever
// toolkit draws it.
class MainWindowView {
public:
    virtual ~MainWindowView() = default;

    // The whole text of the edit box `id` as a new Text; empty when the box is
    // empty or `id` is not an edit box.
    virtual Text ReadText(ControlId id) const = 0;
    // The same text read as a web address: each character code page 936 lacks
    // becomes its UTF-8 bytes percent-encoded (ReadText would make it '?'),
    // which every browser and server reads as the same address.
    virtual Text ReadAddress(ControlId id) const = 0;
    // Replaces the whole content of the edit box `id`; an empty text empties it.
    virtual void WriteText(ControlId id, const Text& text) = 0;

    // The system's one message box: `text` as plain text, caption "信息：", a
    // single OK button, no icon and no owner, modal to every window of the
    // program; returns when the user dismisses it. A null text shows an empty box.
    virtual void ShowMessage(const Text& text) = 0;
    // The shell's "open" operation on `target`, unchanged, in a normally shown
    // window. True when the shell reports success, or where it reports only
    // later (xdg-open), when it has been handed the target; nothing is shown
    // either way.
    virtual bool ShellOpen(const Text& target) = 0;
};

}  // namespace brenvik
