#include "buffers.h"

#include <algorithm>
#include <deque>

#include <sys/mman.h>

namespace engine {

namespace {

// Below this, malloc keeps freed memory itself.
constexpr std::size_t kMinPooled = std::size_t(1) << 20;
// What the pool keeps at most between conversions.
constexpr std::size_t kBudget = std::size_t(384) << 20;
constexpr std::size_t kMaxBuffers = 6;
constexpr std::size_t kHugePage = std::size_t(2) << 20;

struct Pool {
    std::deque<std::vector<std::uint8_t>> buffers; // oldest first
    std::size_t bytes = 0;

    void dropOldest() {
        bytes -= buffers.front().capacity();
        buffers.pop_front();
    }
};

thread_local Pool pool;

// A new buffer, backed by huge pages where the kernel offers them on request: far fewer page
// faults for the same memory.
std::vector<std::uint8_t> freshBuffer(std::size_t size) {
    std::vector<std::uint8_t> v;
    v.reserve(size);
    if (size >= 2 * kHugePage) {
        const auto begin = reinterpret_cast<std::uintptr_t>(v.data());
        const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
        if (last > first)
            ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
    v.resize(size);
    return v;
}

} // namespace

std::vector<std::uint8_t> takeBuffer(std::size_t size) {
    if (size < kMinPooled)
        return std::vector<std::uint8_t>(size);
    if (size > kBudget) {
        // A very large picture: what the pool holds is too small to serve it and would only
        // add to the peak.
        while (!pool.buffers.empty())
            pool.dropOldest();
        return freshBuffer(size);
    }
    auto best = pool.buffers.end();
    for (auto it = pool.buffers.begin(); it != pool.buffers.end(); ++it)
        if (it->capacity() >= size &&
            (best == pool.buffers.end() || it->capacity() < best->capacity()))
            best = it;
    if (best == pool.buffers.end())
        return freshBuffer(size);
    std::vector<std::uint8_t> v = std::move(*best);
    pool.bytes -= v.capacity();
    pool.buffers.erase(best);
    v.resize(size); // within capacity: no allocation, at most the new tail is cleared
    return v;
}

void returnBuffer(std::vector<std::uint8_t>&& buffer) {
    std::vector<std::uint8_t> v = std::move(buffer);
    buffer = {};
    if (v.capacity() < kMinPooled || v.capacity() > kBudget)
        return;
    pool.bytes += v.capacity();
    pool.buffers.push_back(std::move(v));
    while (pool.bytes > kBudget || pool.buffers.size() > kMaxBuffers)
        pool.dropOldest();
}

} // namespace engine
