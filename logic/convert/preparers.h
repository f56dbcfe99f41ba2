// The threads that prepare the entries of a run ahead of their turn: a fixed pair for the
// whole run (one per core of a typical machine), fed through a queue. Work handed in is done
// in the order it was handed in; its result comes back through a future.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace convert {

// Names the calling thread as profilers and debuggers show it (where the system has names).
void nameThisThread(const char* name);

class Preparers {
public:
    explicit Preparers(int threads);
    Preparers(const Preparers&) = delete;
    Preparers& operator=(const Preparers&) = delete;
    // Drops the work not yet started and waits for the work being done.
    ~Preparers();

    template <class R> std::future<R> submit(std::function<R()> work) {
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
        std::future<R> result = task->get_future();
        {
            std::lock_guard lock(mutex_);
            queue_.emplace_back([task] { (*task)(); });
        }
        changed_.notify_one();
        return result;
    }

    // Drops the work not yet started (its futures report a broken promise). Work being done
    // goes on; whatever it makes that nobody takes is destroyed on its thread.
    void discard();

private:
    void serve(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::jthread> threads_;
};

} // namespace convert
