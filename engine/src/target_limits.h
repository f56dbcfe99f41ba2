// The largest picture each target type can hold, and the reason shown when a picture exceeds it.
#pragma once

#include "convert.h"

namespace engine {

// Null when a picture of `width` x `height` fits the target type; otherwise the reason for the
// user, naming the type and its limit.
const char* sizeLimitReason(Target target, std::uint32_t width, std::uint32_t height);

} // namespace engine
