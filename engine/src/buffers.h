// Large byte buffers: allocated without being cleared, and reused from one conversion to the
// next on the same thread.
//
// Memory follows the data. A pixel buffer is only reserved when a header is read; its pages
// are touched (and so cost memory) as the decoder writes rows into it. A small file that
// declares a huge picture therefore fails after its few rows without ever occupying the
// declared size. Buffers above malloc's mapping threshold come straight from the kernel as
// untouched anonymous pages.
//
// Fresh memory is costly too: the kernel must fault in and clear every page, which on some
// machines takes longer than decoding a small picture. A batch converts one file after another
// on one thread, mostly of similar sizes, so the big buffers of one conversion (pixels, filtered
// and compressed PNG data) are kept for the next, and malloc is told to keep what it frees below
// the mapping threshold instead of handing it back to the kernel after every picture.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

namespace engine {

// An owning byte buffer whose bytes are never cleared or constructed one by one: creating,
// growing and freeing it cost one allocation or one free whatever its size, so a huge declared
// picture costs nothing until rows are written into it (and an instrumented build runs no loop
// over its bytes either). Growing beyond the capacity keeps the bytes held so far; the new ones
// are unspecified.
class Bytes {
public:
    Bytes() = default;
    explicit Bytes(std::size_t size) { resize(size); }
    Bytes(const Bytes& other) : Bytes(other.size_) {
        if (size_)
            std::memcpy(data_.get(), other.data_.get(), size_);
    }
    Bytes(Bytes&& other) noexcept
        : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    Bytes& operator=(const Bytes& other) {
        if (this != &other)
            *this = Bytes(other);
        return *this;
    }
    Bytes& operator=(Bytes&& other) noexcept {
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        return *this;
    }
    ~Bytes() = default;

    std::uint8_t* data() { return data_.get(); }
    const std::uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    std::uint8_t* begin() { return data(); }
    std::uint8_t* end() { return data() + size_; }
    const std::uint8_t* begin() const { return data(); }
    const std::uint8_t* end() const { return data() + size_; }
    std::uint8_t& operator[](std::size_t i) { return data_[i]; }
    const std::uint8_t& operator[](std::size_t i) const { return data_[i]; }

    // Makes room for `capacity` bytes, keeping the ones held.
    void reserve(std::size_t capacity) {
        if (capacity <= capacity_)
            return;
        auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        if (size_)
            std::memcpy(grown.get(), data_.get(), size_);
        data_ = std::move(grown);
        capacity_ = capacity;
    }
    void resize(std::size_t size) {
        reserve(size);
        size_ = size;
    }
    void clear() { size_ = 0; }
    void assign(std::size_t size, std::uint8_t value) {
        resize(size);
        if (size)
            std::memset(data_.get(), value, size);
    }
    template <typename It> void assign(It first, It last) {
        resize(std::size_t(std::distance(first, last)));
        std::copy(first, last, begin());
    }

    friend bool operator==(const Bytes& a, const Bytes& b) {
        return a.size_ == b.size_ &&
               (a.size_ == 0 || std::memcmp(a.data(), b.data(), a.size_) == 0);
    }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// A buffer of exactly `size` bytes with unspecified contents: the caller overwrites them.
Bytes takeBuffer(std::size_t size);

// Hands a buffer back for reuse. Small ones, and whatever exceeds the pool's budget, are freed.
void returnBuffer(Bytes&& buffer);

// Lets go of the whole pages inside [begin, end) of a buffer whose contents are no longer
// needed (a picture whose rows have been encoded): they cost no memory until written again and
// read as zeros meanwhile.
void releasePages(const std::uint8_t* begin, const std::uint8_t* end);

// Sets malloc's thresholds once per process so that freed buffers of ordinary pictures stay
// with the process for the next one. Called on the engine's first use.
void keepFreedMemory();

} // namespace engine
