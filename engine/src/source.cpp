#include "source.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace engine {

namespace {

// The mappings being decoded, for the SIGBUS handler. A few conversions run at once, so a
// small fixed table does; it is read in a signal handler, so it holds only lock-free atomics.
struct GuardSlot {
    std::atomic<bool> taken{false};
    std::atomic<std::uintptr_t> begin{0}; // 0 while the slot watches nothing
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> faulted{false};
};
std::array<GuardSlot, 16> guardSlots;
std::uintptr_t pageSize = 4096;
struct sigaction previousAction {};

void onBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (GuardSlot& slot : guardSlots) {
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= slot.end.load(std::memory_order_acquire))
            continue;
        // The file ends before this page: put a page of zeros in its place and carry on.
        void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
        if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED) {
            slot.faulted.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    // Not a guarded mapping: whatever handled the signal before handles it now.
    if (previousAction.sa_flags & SA_SIGINFO) {
        previousAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
        return;
    }
    // The default action: the faulting access runs again and ends the process as it would
    // have without the guard.
    ::signal(SIGBUS, SIG_DFL);
}

void installGuard() {
    static std::once_flag once;
    std::call_once(once, [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        if (size > 0)
            pageSize = std::uintptr_t(size);
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previousAction);
    });
}

int watch(const std::uint8_t* data, std::size_t size) {
    installGuard();
    for (std::size_t i = 0; i < guardSlots.size(); ++i) {
        GuardSlot& slot = guardSlots[i];
        bool free = false;
        if (!slot.taken.compare_exchange_strong(free, true))
            continue;
        slot.faulted.store(false);
        slot.end.store(reinterpret_cast<std::uintptr_t>(data) + size);
        slot.begin.store(reinterpret_cast<std::uintptr_t>(data), std::memory_order_release);
        return int(i);
    }
    return -1;
}

// The mapping decoded on this thread, whose pages a reader may let go.
thread_local const std::uint8_t* decodedBegin = nullptr;
thread_local const std::uint8_t* decodedEnd = nullptr;

} // namespace

void releaseMappedPages(const std::uint8_t* begin, const std::uint8_t* end) {
    if (decodedBegin == nullptr || begin < decodedBegin || end > decodedEnd || begin >= end)
        return;
    const auto first = (reinterpret_cast<std::uintptr_t>(begin) + pageSize - 1) & ~(pageSize - 1);
    const auto last = reinterpret_cast<std::uintptr_t>(end) & ~(pageSize - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

bool SourceMapping::map(int fd, std::uint64_t size) {
    release();
    if (size == 0 || size > SIZE_MAX)
        return false;
    void* p = ::mmap(nullptr, std::size_t(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED)
        return false;
    // Decoders read front to back: let the kernel read ahead generously.
    ::madvise(p, std::size_t(size), MADV_SEQUENTIAL);
    data_ = static_cast<const std::uint8_t*>(p);
    size_ = std::size_t(size);
    guard_ = watch(data_, size_);
    decodedBegin = data_;
    decodedEnd = data_ + size_;
    return true;
}

bool SourceMapping::cutShort() const {
    return guard_ >= 0 && guardSlots[std::size_t(guard_)].faulted.load(std::memory_order_acquire);
}

void SourceMapping::release() {
    if (guard_ >= 0) {
        GuardSlot& slot = guardSlots[std::size_t(guard_)];
        slot.begin.store(0, std::memory_order_release);
        slot.taken.store(false, std::memory_order_release);
        guard_ = -1;
    }
    if (data_ != nullptr && decodedBegin == data_) {
        decodedBegin = nullptr;
        decodedEnd = nullptr;
    }
    if (data_ != nullptr)
        ::munmap(const_cast<std::uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

} // namespace engine
