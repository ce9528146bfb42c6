/*
 * Drives the program's whole life through the abstract WindowToolkit, so the same order of setup,
 * message loop and teardown runs on any toolkit.
 */
#include "app/start_up.h"

#include <memory>

#include "app/exit_routines.h"
#include "app/window_events.h"
#include "app/window_toolkit.h"
#include "automation/com_init.h"
#include "shortening/http_request.h"

namespace brenvik {

int RunStartUpSequence(WindowToolkit& toolkit) {
    OleInitialize();
    httpRequest = std::make_unique<AutomationObject>();
    RegisterExitRoutine(ReleaseGlobals);

    MainWindowView& window = toolkit.CreateMainWindow();
    OnWindowCreated(window);
    toolkit.ShowMainWindowCentered();
    const int status = toolkit.RunMessageLoop();
    // The request object is released only after the window has gone.
    toolkit.DestroyMainWindow();

    // The exit routines run while OLE is still initialized, so objects they release are released
    // before COM is shut down.
    RunExitRoutines();
    OleUninitialize();
    return status;
}

}  // namespace brenvik
