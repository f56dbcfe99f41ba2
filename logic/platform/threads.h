#pragma once

#include <functional>

namespace platform {

// Starts a routine on a new thread. Nothing ever waits for the thread or stops it: it ends by
// itself, or with the process.
using ThreadStarter = std::function<void(std::function<void()>)>;

} // namespace platform
