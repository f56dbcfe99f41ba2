#pragma once

namespace platform {

// Shows how far a conversion run has come where the desktop shows the program itself: on its
// launcher or task bar entry, outside the window. Called on the UI thread only.
class LauncherProgress {
public:
    virtual ~LauncherProgress() = default;
    // `done` of `total` files are converted; the next one is under way.
    virtual void showProgress(int done, int total) = 0;
    // The run is over: the entry shows no progress and no count any more.
    virtual void clearProgress() = 0;
};

} // namespace platform
