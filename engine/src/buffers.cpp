#include "buffers.h"

#include "perthread.h"

#include <algorithm>
#include <deque>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif
#ifdef __linux__
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace engine {

namespace {

// Below this, malloc keeps freed memory itself.
constexpr std::size_t kMinPooled = std::size_t(1) << 20;
// What the pool keeps at most between conversions.
constexpr std::size_t kBudget = std::size_t(384) << 20;
constexpr std::size_t kMaxBuffers = 6;
constexpr std::size_t kHugePage = std::size_t(2) << 20;
// Requests above this come from the kernel as fresh mappings and go back to it when freed: the
// pictures too large for the pool, whose pages are touched only as rows are decoded. Below it
// malloc serves from its heap. 32 MiB is the largest value glibc accepts on 64-bit systems.
constexpr int kMmapThreshold = 32 << 20;
// Free memory at the top of malloc's heap is kept up to this much instead of being trimmed
// after each picture (which made every small picture fault in its buffers afresh).
constexpr int kTrimThreshold = 128 << 20;

struct Pool {
    std::deque<Bytes> buffers; // oldest first
    std::size_t bytes = 0;

    void dropOldest() {
        bytes -= buffers.front().capacity();
        buffers.pop_front();
    }
};

// A new buffer, backed by huge pages where the kernel offers them on request: far fewer page
// faults for the same memory. Its pages are not touched here.
Bytes freshBuffer(std::size_t size) {
    Bytes v;
    v.reserve(size);
#ifdef __linux__
    if (size >= 2 * kHugePage) {
        const auto begin = reinterpret_cast<std::uintptr_t>(v.data());
        const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
        if (last > first)
            ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#endif
    v.resize(size);
    return v;
}

} // namespace

Bytes takeBuffer(std::size_t size) {
    if (size < kMinPooled)
        return Bytes(size);
    Pool& pool = perThread<Pool>();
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
    Bytes v = std::move(*best);
    pool.bytes -= v.capacity();
    pool.buffers.erase(best);
    v.resize(size); // within capacity: no allocation, nothing cleared
    return v;
}

void returnBuffer(Bytes&& buffer) {
    Bytes v = std::move(buffer);
    buffer = {};
    if (v.capacity() < kMinPooled || v.capacity() > kBudget)
        return;
    Pool& pool = perThread<Pool>();
    pool.bytes += v.capacity();
    pool.buffers.push_back(std::move(v));
    while (pool.bytes > kBudget || pool.buffers.size() > kMaxBuffers)
        pool.dropOldest();
}

void releasePages(const std::uint8_t* begin, const std::uint8_t* end) {
#ifdef _WIN32
    const std::uintptr_t page = 4096;
#else
    static const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
#endif
    const auto first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
    const auto last = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
    if (last <= first)
        return;
#ifdef _WIN32
    ::VirtualAlloc(reinterpret_cast<void*>(first), last - first, MEM_RESET, PAGE_READWRITE);
#else
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#endif
}

void keepFreedMemory() {
    static std::once_flag once;
    std::call_once(once, [] {
#ifdef __linux__
        ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
        ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
    });
}

} // namespace engine
