// The accept loop: serves connections one after another, for ever.
#pragma once

#include "listener/settings.h"
#include "listener/startup.h"

namespace zr::listener {

// Hands each accepted connection to handle() and waits for it. It polls, so
// that ended children are reaped between connections. Never returns.
[[noreturn]] void serve(const Settings& settings, const Listening& listening);

}  // namespace zr::listener
