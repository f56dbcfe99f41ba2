// The errno of the last failed write on this thread, kept so that a failed conversion can tell
// the user why (disk full, file size limit) even though the writers only report true/false.
#pragma once

namespace engine {

void noteWriteError(int err);
// Returns the last noted error and clears it; 0 when none was noted.
int takeWriteError();

} // namespace engine
