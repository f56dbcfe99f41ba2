// What the engine keeps for each thread on Windows: each thread's object is destroyed once,
// whole, when its thread ends, while other threads allocate and free around it; and
// conversions on threads that come and go leave the heap sound.
#include "engine_test_support.h"
#include "perthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <windows.h>

namespace enginetest {
namespace {

std::atomic<int> destroyedWhole{0}, destroyedDamaged{0};

struct Probe {
    static constexpr std::uint64_t kMark = 0x5eed5eed5eed5eedULL;
    std::uint64_t mark = kMark;
    std::unique_ptr<std::vector<int>> data = std::make_unique<std::vector<int>>(1000, 7);
    ~Probe() {
        const bool whole = mark == kMark && data && data->size() == 1000 && data->back() == 7;
        ++(whole ? destroyedWhole : destroyedDamaged);
    }
};

TEST(WindowsThreads, EachThreadsObjectIsDestroyedWholeWhenTheThreadEnds) {
    destroyedWhole = destroyedDamaged = 0;
    constexpr int kRounds = 100, kThreads = 4;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([] {
                engine::perThread<Probe>().data->at(0) = 7;
                for (int i = 0; i < 50; ++i)
                    std::free(std::malloc(16 + std::size_t(i)));
            });
        // Small allocations while the threads end take up whatever they give back.
        std::vector<void*> held;
        for (int i = 0; i < 2000; ++i)
            held.push_back(std::malloc(24));
        for (std::thread& thread : threads)
            thread.join();
        for (void* block : held)
            std::free(block);
    }
    EXPECT_EQ(destroyedDamaged.load(), 0);
    EXPECT_EQ(destroyedWhole.load(), kRounds * kThreads);
}

// The buffer pool and the PNG compressor are kept per thread: pictures large enough for the
// pool, to PNG, on pairs of threads that end together, as each run's preparing threads do.
TEST(WindowsThreads, ConversionsOnThreadsThatComeAndGoLeaveTheHeapSound) {
    const TempDir folder;
    const std::string source = folder.file("large.ppm");
    ASSERT_TRUE(writeImage(pattern(800, 600, 3, 8), Target::Ppm, source));
    for (int round = 0; round < 20; ++round) {
        std::vector<std::thread> threads;
        std::atomic<int> converted{0};
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&, t] {
                const std::string output =
                    folder.file("out" + std::to_string(round) + "-" + std::to_string(t) + ".png");
                if (convertTo(Target::Png, source, output).ok)
                    ++converted;
            });
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_EQ(converted.load(), 2) << "round " << round;
    }
    EXPECT_NE(HeapValidate(GetProcessHeap(), 0, nullptr), FALSE);
}

} // namespace
} // namespace enginetest
