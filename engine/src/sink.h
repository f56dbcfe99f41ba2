// The one way the engine's encoders put bytes into an output file.
//
// Bytes are gathered in the sink's own buffer and written out in large blocks at positions the
// sink keeps itself, so fields an encoder only knows at the end (a table of offsets, a size)
// can be written over bytes already put, and a library that seeks (libtiff) can write through
// it too. An encoder assembling a row asks for room in the buffer and fills it in place instead
// of building the row elsewhere and having it copied.
//
// The first failure is kept: after it nothing more is written, and error() tells why, so the
// conversion can give the user a reason (disk full, file size limit) while the encoders only
// report true or false. A raised stop flag (stop.h) seen when the buffer is written out is
// such a failure too (ECANCELED).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace engine {

class Sink {
public:
    // Writes to the file open on `fd` from its current position on.
    explicit Sink(int fd);
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    ~Sink(); // writes out what is buffered

    void put(std::span<const std::uint8_t> bytes);
    void put(std::uint8_t byte) {
        if (used_ < capacity_)
            buffer_[used_++] = byte;
        else
            put(std::span(&byte, 1));
    }

    // Room for `size` bytes at the end of what was put, to be filled by the caller and then
    // taken with advance(). Null after a failure. Valid until the next call on the sink.
    std::uint8_t* room(std::size_t size) {
        return error_ == 0 && capacity_ - used_ >= size ? buffer_.get() + used_ : makeRoom(size);
    }
    // Takes the first `size` bytes of the room just given.
    void advance(std::size_t size) { used_ += size; }

    // The number of bytes put so far: the position, counted from where the sink began, at
    // which the next byte goes.
    std::uint64_t size() const { return flushed_ + used_; }
    // Writes `bytes` at `offset` (counted from where the sink began), over bytes put earlier or
    // past the end; what is put afterwards follows the furthest byte written.
    bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Reads back up to `size` bytes at `offset`: the count read, or -1 after a failure.
    long long readAt(std::uint64_t offset, void* buffer, std::size_t size);

    bool flush(); // writes out what is buffered; false after any failure
    bool failed() const { return error_ != 0; }
    // The errno value of the first failure, 0 when there was none.
    int error() const { return error_; }
    // Records a failure found by an encoder itself (such as running out of memory).
    void fail(int err);

private:
    std::uint8_t* makeRoom(std::size_t size);
    bool writeOut(const std::uint8_t* bytes, std::size_t size, std::uint64_t offset);

    int fd_;
    int error_ = 0;
    std::uint64_t start_ = 0;   // the file's position where the sink began
    std::uint64_t flushed_ = 0; // bytes written out, and so the buffer's place in the output
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_ = 0, used_ = 0;
};

} // namespace engine
