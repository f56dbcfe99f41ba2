#pragma once

#include "platform/launcherprogress.h"

#include <atomic>

namespace sources {
struct ImageType;
}

namespace convert {

// The state of one conversion run, shared by the UI thread (which only ever sets
// stopRequested) and the worker (which reads it before each entry and has the engine poll it
// inside each picture). The worker holds its own reference, so the run stays valid until the
// worker has returned.
struct ConversionRun {
    std::atomic<bool> stopRequested{false};
    const sources::ImageType* targetType = nullptr;
    int fileCount = 0;
    int fileNumber = 0;
    // Where the run shows its progress outside the window, or none. Set before the worker
    // starts; the worker calls it only inside its requests to the UI thread.
    platform::LauncherProgress* launcher = nullptr;
    // Set by the worker after its very last step for the run, some time after the caption is
    // back to "开始转换" (which is when a new run may start).
    std::atomic<bool> workerFinished{false};
};

} // namespace convert
