// The bytes of a source file, mapped read-only into memory rather than read: pages are read
// from disk only as the decoder reaches them, so recognising a file costs its first page, a
// file that is not an image is refused without reading the rest, and a picture that fails
// early never pulls in its remaining bytes.
//
// A mapped file that another program cuts short while it is decoded would end the whole
// process with SIGBUS at the first page past the new end. The mapping is guarded instead: such
// a page reads as zeros and the mapping remembers that the file shrank, so the conversion
// fails with a reason and the program goes on. Any number of mappings may be guarded at once;
// a SIGBUS that is not a fault on a guarded mapping (another fault, or a signal sent by a
// process) is handled as it would be without the guard.
#pragma once

#include <cstdint>
#include <span>

namespace engine {

// Sources up to this size are read into a buffer rather than mapped (SourceFile). Mapping costs
// a system call to map, one to unmap (which on a machine with several cores interrupts the
// others to flush their address translations) and a page fault every few pages; reading costs
// a copy. On a 2-core VM with the files in the page cache, reading took 0.04-0.3 of the time of
// mapping and touching a file of 64 KiB to 8 MiB. Larger files are mapped all the same: readers
// let go of the pages they have decoded, so a large source costs memory only where it is read.
inline constexpr std::uint64_t kSourceReadLimit = std::uint64_t(4) << 20;

struct GuardSlot;

class SourceMapping {
public:
    SourceMapping() = default;
    SourceMapping(const SourceMapping&) = delete;
    SourceMapping& operator=(const SourceMapping&) = delete;
    ~SourceMapping() { release(); }

    // Maps the first `size` bytes of the regular file open on `fd`; false when that fails.
    // The descriptor may be closed afterwards. On failure errno says why (ENOMEM when there is
    // no room for the mapping).
    bool map(int fd, std::uint64_t size);
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    // True when a page could not be read because the file had become shorter than mapped.
    bool cutShort() const;
    void release();

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    GuardSlot* guard_ = nullptr; // the bus-error guard's slot watching this mapping
};

// Drops the pages of [begin, end) from the process's memory when they belong to the mapping
// being decoded on this thread (they are read from the file again if touched); does nothing
// for any other memory.
void releaseMappedPages(const std::uint8_t* begin, const std::uint8_t* end);

} // namespace engine
