#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <io.h>
#include <shellapi.h>

#include <string>

#include "app/cli/console_text.h"
#include "app/cli/terminal_escape.h"
#include "common/code_page.h"
#include "common/utf8.h"

namespace brenvik {

// The Unicode command line, so that an argument outside the ANSI code page
// of the process still reaches the tool whole.
std::u16string CommandLineArgument(int, char**, int index) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return {};
    std::u16string argument;
    if (index >= 0 && index < count) argument = reinterpret_cast<const char16_t*>(arguments[index]);
    LocalFree(arguments);
    return argument;
}

void PrintLine(std::FILE* stream, const Text& text) {
    const std::u16string escaped = EscapeControlCharacters(TextToUnicode(text));
    const std::u16string line = escaped + u"\r\n";
    auto* handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        std::fflush(stream);
        DWORD written = 0;
        WriteConsoleW(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    std::fputs(UnicodeToUtf8(escaped).c_str(), stream);
    std::fputs("\n", stream);
}

}  // namespace brenvik
