#pragma once

#include <cstdlib>
#include <memory>

namespace brenvik {

// Releases memory a C library hands over to be freed with free() (libidn2,
// libunistring, xcb, jansson's text).
struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

template <typename T>
using FreedPointer = std::unique_ptr<T, FreeDeleter>;

}  // namespace brenvik
