#pragma once

#include <cstdio>

#include "common/text.h"

namespace brenvik {

// The command line and the terminal in each platform's own encoding: UTF-8 on
// Linux; on Windows the Unicode command line, and a console written in
// Unicode (UTF-8 when the output goes to a file or pipe).

// Argument `index` of the command line (0 is the program), or the empty text.
Text CommandLineArgument(int argc, char** argv, int index);

// Writes `text` and a line break to `stream` (stdout or stderr).
void PrintLine(std::FILE* stream, const Text& text);

}  // namespace brenvik
