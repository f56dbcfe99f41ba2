// The bytes of a source file, mapped read-only into memory rather than read: pages are read
// from disk only as the decoder reaches them, so recognising a file costs its first page, a
// file that is not an image is refused without reading the rest, and a picture that fails
// early never pulls in its remaining bytes.
#pragma once

#include <cstdint>
#include <span>

namespace engine {

class SourceMapping {
public:
    SourceMapping() = default;
    SourceMapping(const SourceMapping&) = delete;
    SourceMapping& operator=(const SourceMapping&) = delete;
    ~SourceMapping() { release(); }

    // Maps the first `size` bytes of the regular file open on `fd`; false when that fails.
    // The descriptor may be closed afterwards.
    bool map(int fd, std::uint64_t size);
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    void release();

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace engine
