// The temporary files outputs are written into, where a file system has no unnamed ones.
#pragma once

#include <string>

namespace engine {

// Removes the temporary files of the outputs being written now; any output still being
// written afterwards fails. For a program about to end without waiting for its threads.
void removeTemporaryFiles();

// Removes from `folder` what conversions of processes that ended without cleaning up (killed,
// or the machine switched off) left there. Files of users and of running conversions stay.
void removeLeftovers(const std::string& folder);

} // namespace engine
