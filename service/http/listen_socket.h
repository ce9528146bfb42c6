#pragma once

#include <string>

#include "service/http/listen_address.h"

namespace brenvik {

// A listening TCP socket (non-blocking, close-on-exec) bound to `address`, or -1 with
// `error` saying why. `port` is the one bound: the chosen one when 0 was asked for.
int OpenListeningSocket(const ListenAddress& address, int& port, std::string& error);

}  // namespace brenvik
