// The buffered byte sink every writer draws on, and the record of the last write error.
#include "ioerror.h"
#include "writers.h"

#include <cerrno>
#include <unistd.h>

namespace engine {

namespace {

constexpr std::size_t kBufferSize = std::size_t(1) << 18;
thread_local int lastError = 0;

// Writes all of `bytes` to `fd`; false (with the error noted) on failure.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            noteWriteError(errno);
            return false;
        }
        if (n == 0) {
            noteWriteError(EIO);
            return false;
        }
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

} // namespace

void noteWriteError(int err) {
    lastError = err;
}

int takeWriteError() {
    const int e = lastError;
    lastError = 0;
    return e;
}

Sink::Sink(int fd) : fd_(fd) {
    buffer_.reserve(kBufferSize);
}

Sink::~Sink() {
    flush();
}

void Sink::put(std::span<const std::uint8_t> bytes) {
    if (failed_)
        return;
    if (buffer_.size() + bytes.size() <= kBufferSize) {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        return;
    }
    if (!flush())
        return;
    if (bytes.size() >= kBufferSize / 2) {
        failed_ = !writeAll(fd_, bytes.data(), bytes.size());
        return;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void Sink::put(std::uint8_t byte) {
    if (buffer_.size() == kBufferSize && !flush())
        return;
    if (!failed_)
        buffer_.push_back(byte);
}

bool Sink::flush() {
    if (failed_)
        return false;
    if (!buffer_.empty()) {
        failed_ = !writeAll(fd_, buffer_.data(), buffer_.size());
        buffer_.clear();
    }
    return !failed_;
}

} // namespace engine
