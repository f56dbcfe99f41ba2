#include "preparers.h"

#ifdef __linux__
#include <pthread.h>
#endif

namespace convert {

void nameThisThread([[maybe_unused]] const char* name) {
#ifdef __linux__
    ::pthread_setname_np(::pthread_self(), name); // at most 15 characters
#endif
}

Preparers::Preparers(int threads) {
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this](std::stop_token stop) { serve(stop); });
}

Preparers::~Preparers() {
    discard();
    for (std::jthread& thread : threads_)
        thread.request_stop();
    changed_.notify_all();
    threads_.clear(); // joins
}

void Preparers::discard() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(queue_);
    }
    // The dropped tasks go here, outside the lock: their futures learn that no result comes.
}

void Preparers::serve(std::stop_token stop) {
    nameThisThread("preparer");
    std::unique_lock lock(mutex_);
    while (true) {
        if (!changed_.wait(lock, stop, [this] { return !queue_.empty(); }))
            return;
        std::function<void()> work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work();
        work = nullptr; // the task, and whatever result nobody took, go on this thread
        lock.lock();
    }
}

} // namespace convert
