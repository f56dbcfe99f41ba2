// The caller's stop flag, seen by the work on this thread.
//
// A conversion installs the flag it was given for as long as it runs (StopScope); the loops
// that take time (rows of a reader or a writer, strips, pages, a colour transform) poll it.
// A raised flag ends the work by the exception Stopped, thrown from the engine's own code only,
// never through a C library's frames: where a library calls back into the engine (an output
// sink, a progress monitor) the flag is read with stopRequested() and the library is left by
// its own error path.
#pragma once

#include <atomic>
#include <cstdint>

namespace engine {

struct Stopped {};

namespace detail {
inline thread_local const std::atomic<bool>* stopFlag = nullptr;
// Tests only: called at every poll with the number of polls so far, so that a test can raise
// the flag at a known point inside a picture.
inline thread_local void (*pollHook)(std::uint64_t polls) = nullptr;
inline thread_local std::uint64_t polls = 0;
} // namespace detail

// Installs `flag` (which may be null) for the work on this thread while the scope lasts.
class StopScope {
public:
    explicit StopScope(const std::atomic<bool>* flag) : previous_(detail::stopFlag) {
        detail::stopFlag = flag;
    }
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;
    ~StopScope() { detail::stopFlag = previous_; }

private:
    const std::atomic<bool>* previous_;
};

inline bool stopRequested() {
    if (detail::pollHook != nullptr)
        detail::pollHook(++detail::polls);
    const std::atomic<bool>* flag = detail::stopFlag;
    return flag != nullptr && flag->load(std::memory_order_relaxed);
}

// Throws Stopped when the flag is raised.
inline void pollStop() {
    if (stopRequested())
        throw Stopped{};
}

} // namespace engine
