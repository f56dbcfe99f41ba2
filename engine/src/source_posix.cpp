#include "source.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include <pthread.h>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace engine {

// A mapping being decoded, for the SIGBUS handler.
struct GuardSlot {
    std::atomic<bool> taken{false};
    std::atomic<std::uintptr_t> begin{0}; // 0 while the slot watches nothing
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> faulted{false};
};

namespace {

// The handler runs inside a signal, so it reads only lock-free atomics: blocks of slots chained
// by atomic pointers. A block is added when every slot is taken (as many conversions as run at
// once) and never freed.
struct GuardBlock {
    std::array<GuardSlot, 16> slots;
    std::atomic<GuardBlock*> next{nullptr};
};
GuardBlock firstBlock;
std::uintptr_t pageSize = 4096;
struct sigaction previousAction {};

// Whatever handled SIGBUS before the guard was installed handles this one.
void passOn(int signal, siginfo_t* info, void* context) {
    if (previousAction.sa_flags & SA_SIGINFO) {
        previousAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousAction.sa_handler == SIG_IGN)
        return;
    if (previousAction.sa_handler != SIG_DFL) {
        previousAction.sa_handler(signal);
        return;
    }
    // The default action ends the process. A fault ends it when the access runs again; a
    // signal sent by a process is sent again, with the default action in place.
    ::signal(SIGBUS, SIG_DFL);
    if (info->si_code > 0 && info->si_code != SI_KERNEL)
        return;
    sigset_t bus;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    ::pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
    ::raise(SIGBUS);
}

void onBusError(int signal, siginfo_t* info, void* context) {
    // Only a fault of a memory access names an address; a signal sent by kill() does not.
    const bool fault =
        info->si_code == BUS_ADRERR || info->si_code == BUS_ADRALN || info->si_code == BUS_OBJERR;
    if (fault) {
        const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
        for (GuardBlock* block = &firstBlock; block != nullptr;
             block = block->next.load(std::memory_order_acquire)) {
            for (GuardSlot& slot : block->slots) {
                const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
                if (begin == 0 || address < begin ||
                    address >= slot.end.load(std::memory_order_acquire))
                    continue;
                // The file ends before this page: put a page of zeros in its place and carry
                // on.
                void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
                if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                           0) != MAP_FAILED) {
                    slot.faulted.store(true, std::memory_order_release);
                    return;
                }
                passOn(signal, info, context);
                return;
            }
        }
    }
    passOn(signal, info, context);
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

GuardSlot* watch(const std::uint8_t* data, std::size_t size) {
    installGuard();
    for (GuardBlock* block = &firstBlock;;) {
        for (GuardSlot& slot : block->slots) {
            bool free = false;
            if (!slot.taken.compare_exchange_strong(free, true))
                continue;
            slot.faulted.store(false);
            slot.end.store(reinterpret_cast<std::uintptr_t>(data) + size);
            slot.begin.store(reinterpret_cast<std::uintptr_t>(data), std::memory_order_release);
            return &slot;
        }
        GuardBlock* next = block->next.load(std::memory_order_acquire);
        if (next == nullptr) {
            auto added = std::make_unique<GuardBlock>();
            if (block->next.compare_exchange_strong(next, added.get(), std::memory_order_acq_rel))
                next = added.release(); // kept for the rest of the process
        }
        block = next;
    }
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
    return guard_ != nullptr && guard_->faulted.load(std::memory_order_acquire);
}

void SourceMapping::release() {
    if (guard_ != nullptr) {
        guard_->begin.store(0, std::memory_order_release);
        guard_->taken.store(false, std::memory_order_release);
        guard_ = nullptr;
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
