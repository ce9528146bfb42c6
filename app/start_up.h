#pragma once

namespace brenvik {

class WindowToolkit;

// The program from start to end, on the calling thread, whatever the toolkit:
// OLE initialized; the empty httpRequest made; ReleaseGlobals registered as
// the exit routine; the main window created hidden; OnWindowCreated; the
// window shown centered; the message loop until the window is closed; the
// window destroyed; the exit routines; OLE released. Returns the loop's status.
int RunStartUpSequence(WindowToolkit& toolkit);

}  // namespace brenvik
