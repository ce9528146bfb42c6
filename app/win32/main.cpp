// brenvik-shorturl.exe: the shared start-up sequence on the Win32 toolkit.

#include <windows.h>

#include "app/start_up.h"
#include "app/win32/win32_toolkit.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
    brenvik::Win32Toolkit toolkit(instance);
    return brenvik::RunStartUpSequence(toolkit);
}
