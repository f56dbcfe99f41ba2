// The program's logic on a window in memory, with stand-ins for the platform services and
// worker threads a test can wait for: what the user meets, with no toolkit and no display.
#pragma once

#include "controls/status.h"
#include "program/handlers.h"
#include "tests/support/fakeservices.h"
#include "tests/support/memorywindow.h"

#include <atomic>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace testing_support {

// Starts each routine on a thread of its own, or holds it back for the test to run. The
// threads are joined when this goes, after the window has served what they ask for.
class WorkerThreads {
public:
    explicit WorkerThreads(MemoryWindow& window) : window_(window) {}
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;
    ~WorkerThreads() { joinAll(); }

    platform::ThreadStarter starter() {
        return [this](std::function<void()> routine) {
            if (failNext) {
                failNext = false;
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            if (hold) {
                held.push_back(std::move(routine));
                return;
            }
            start(std::move(routine));
        };
    }
    void start(std::function<void()> routine) {
        ++started;
        threads_.emplace_back([this, routine = std::move(routine)] {
            routine();
            ++finished;
        });
    }
    // Serves the window until `count` routines have returned.
    bool waitFinished(int count = 1) {
        return window_.serveUntil([this, count] { return finished.load() >= count; });
    }
    void joinAll() {
        window_.serveUntil([this] { return finished.load() >= started.load(); });
        for (std::thread& thread : threads_)
            if (thread.joinable())
                thread.join();
    }

    bool hold = false;     // routines are kept in `held` instead of started
    bool failNext = false; // the next start throws, as when no thread can be made
    std::vector<std::function<void()>> held;
    std::atomic<int> started{0}, finished{0};

private:
    MemoryWindow& window_;
    std::vector<std::thread> threads_;
};

struct LogicProgram {
    MemoryWindow window;
    FakeFolderBrowser browser;
    RecordingEngine engine;
    WorkerThreads threads{window};
    app::Handlers handlers{window, {browser, engine, threads.starter(), nullptr}};

    // The window created: handlers connected, then the drop target armed.
    LogicProgram() {
        handlers.connect();
        handlers.windowCreated();
    }
    ~LogicProgram() { threads.joinAll(); }
};

} // namespace testing_support
