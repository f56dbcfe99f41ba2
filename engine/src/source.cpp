#include "source.h"

#include <cstdint>

#include <sys/mman.h>

namespace engine {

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
    return true;
}

void SourceMapping::release() {
    if (data_ != nullptr)
        ::munmap(const_cast<std::uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

} // namespace engine
