/*
 * Reads command-line arguments from argv as UTF-8 and prints each line as UTF-8 after escaping the
 * characters that could drive a terminal.
 */
#include "app/cli/console_text.h"
#include "app/cli/terminal_escape.h"
#include "common/code_page.h"
#include "common/utf8.h"

namespace brenvik {

std::u16string CommandLineArgument(int argc, char** argv, int index) {
    // Any index at or past argc gives an empty string.
    return index < argc ? Utf8ToUnicode(argv[index]) : std::u16string();
}

void PrintLine(std::FILE* stream, const Text& text) {
    const std::string line = UnicodeToUtf8(EscapeControlCharacters(TextToUnicode(text)));
    std::fprintf(stream, "%s\n", line.c_str());
}

}  // namespace brenvik
