#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace brenvik::fuzzing {

// Stops the run when a property of the code does not hold, so that libFuzzer
// keeps the input as a finding. `what` and the values say which property.
inline void Check(bool holds, const char* what, std::string_view expected = {},
                  std::string_view actual = {}) {
    if (holds) return;
    std::fprintf(stderr, "property failed: %s\n", what);
    auto hex = [](const char* label, std::string_view bytes) {
        std::fprintf(stderr, "%s:", label);
        for (unsigned char c : bytes) std::fprintf(stderr, " %02X", c);
        std::fprintf(stderr, "\n");
    };
    if (!expected.empty() || !actual.empty()) {
        hex("expected", expected);
        hex("actual  ", actual);
    }
    std::abort();
}

}  // namespace brenvik::fuzzing
