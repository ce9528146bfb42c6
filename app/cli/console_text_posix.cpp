#include "app/cli/console_text.h"
#include "common/code_page.h"
#include "common/utf8.h"

namespace brenvik {

Text CommandLineArgument(int argc, char** argv, int index) {
    return index < argc ? Text::FromUtf8(argv[index]) : Text();
}

void PrintLine(std::FILE* stream, const Text& text) {
    std::fprintf(stream, "%s\n", UnicodeToUtf8(TextToUnicode(text)).c_str());
}

}  // namespace brenvik
