#pragma once

#include <cstdio>
#include <string>

#include "common/text.h"

namespace brenvik {

// The command line and the terminal in each platform's own encoding: UTF-8 on
// Linux; on Windows the Unicode command line, and a console written in
// Unicode (UTF-8 when the output goes to a file or pipe).

// Argument `index` of the command line (0 is the program), whole, or empty.
std::u16string CommandLineArgument(int argc, char** argv, int index);

// Writes `text` and a line break to `stream` (stdout or stderr), with every
// character that could drive the terminal escaped (EscapeControlCharacters).
void PrintLine(std::FILE* stream, const Text& text);

}  // namespace brenvik
