/*
 * Gathers encoders' bytes in a buffer and writes them with positional writes at offsets counted
 * from the descriptor's position when the sink was made. put, room and makeRoom fill the buffer,
 * and flush writes it at flushed_. writeAt patches bytes in the buffer or in the file. The first
 * error, including a stop seen at flush, is kept and ends all later writes.
 */
#include "sink.h"

#include "fileio.h"
#include "stop.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace engine {

namespace {

// 1 << 18 is 262144 bytes, the size of each block written out unless a row asks for more.
constexpr std::size_t kBufferSize = std::size_t(1) << 18;

} // namespace

Sink::Sink(int fd)
    : fd_(fd), buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize)),
      capacity_(kBufferSize) {
    const long long position = positionOf(fd);
    if (position < 0)
        fail(errno != 0 ? errno : EBADF);
    else
        start_ = std::uint64_t(position);
}

Sink::~Sink() {
    flush();
}

void Sink::fail(int err) {
    if (error_ == 0)
        error_ = err != 0 ? err : EIO;
    // Buffered bytes are dropped: nothing put before or after a failure reaches the file.
    used_ = 0;
}

bool Sink::writeOut(const std::uint8_t* bytes, std::size_t size, std::uint64_t offset) {
    while (size > 0 && error_ == 0) {
        const long long n = positionalWrite(fd_, bytes, size, start_ + offset);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as EIO, so the loop cannot spin forever.
        if (n <= 0) {
            fail(n < 0 ? errno : EIO);
            break;
        }
        bytes += n;
        size -= std::size_t(n);
        offset += std::uint64_t(n);
    }
    return error_ == 0;
}

bool Sink::flush() {
    if (error_ != 0)
        return false;
    // Every full buffer is a look at the caller's stop flag. The sink may be called from a
    // library's frames, so a raised flag ends the encoder as a failed write.
    if (stopRequested()) {
        fail(ECANCELED);
        return false;
    }
    if (used_ > 0 && writeOut(buffer_.get(), used_, flushed_)) {
        flushed_ += used_;
        used_ = 0;
    }
    return error_ == 0;
}

void Sink::put(std::span<const std::uint8_t> bytes) {
    if (error_ != 0 || bytes.empty()) // an empty span may have no address at all
        return;
    if (bytes.size() <= capacity_ - used_) {
        std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
        return;
    }
    if (!flush())
        return;
    // A span of at least half the buffer (131072 bytes) goes straight from the caller's memory
    // rather than being copied first.
    if (bytes.size() >= capacity_ / 2) {
        if (writeOut(bytes.data(), bytes.size(), flushed_))
            flushed_ += bytes.size();
        return;
    }
    std::memcpy(buffer_.get(), bytes.data(), bytes.size());
    used_ = bytes.size();
}

std::uint8_t* Sink::makeRoom(std::size_t size) {
    if (!flush())
        return nullptr;
    // flush has just emptied the buffer, so replacing it loses nothing.
    if (size > capacity_) {
        // A row longer than the buffer: the buffer grows to hold it.
        buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        capacity_ = size;
    }
    return buffer_.get();
}

bool Sink::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (error_ != 0)
        return false;
    if (offset == size()) {
        put(bytes);
        return error_ == 0;
    }
    // Example: with flushed_ 1000 and used_ 50, 8 bytes at offset 1010 go to buffer index 10.
    if (offset >= flushed_ && offset + bytes.size() <= size()) {
        std::memcpy(buffer_.get() + (offset - flushed_), bytes.data(), bytes.size());
        return true;
    }
    if (!flush() || !writeOut(bytes.data(), bytes.size(), offset))
        return false;
    // After flush used_ is 0, so the next put follows the furthest byte written.
    flushed_ = std::max(flushed_, offset + bytes.size());
    return true;
}

long long Sink::readAt(std::uint64_t offset, void* buffer, std::size_t size) {
    // Flushing first puts every byte put so far in the file before it is read back.
    if (!flush())
        return -1;
    while (true) {
        const long long n = positionalRead(fd_, buffer, size, start_ + offset);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

} // namespace engine
