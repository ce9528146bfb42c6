#pragma once

#include <functional>

#include "common/text.h"

class QObject;

namespace brenvik {

// The shell's "open" operation: hands `target` unchanged, as the one argument,
// to xdg-open (found on PATH, started directly, never through a shell), and
// does not wait for it: xdg-open may run the browser in the foreground. Later,
// on this thread, `done` learns the outcome: true once xdg-open has exited
// with status 0, false when it could not be started or ended otherwise. It is
// not called once `context` is gone. Nothing is shown either way.
void ShellOpen(const Text& target, QObject& context, std::function<void(bool opened)> done = {});

}  // namespace brenvik
