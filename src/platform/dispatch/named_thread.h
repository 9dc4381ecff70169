#pragma once
// Detached worker threads with a name (shown by debuggers and `top -H`) and, where a Part asks
// for one, a fixed stack size.

#include <cstddef>
#include <functional>

namespace ondrel {

// Starts `body` on a new detached thread. `stackBytes` 0 keeps the default stack. Returns
// false when the system refuses the thread; the body is then not run.
bool startDetachedThread(const char* name, std::size_t stackBytes, std::function<void()> body);

}  // namespace ondrel
