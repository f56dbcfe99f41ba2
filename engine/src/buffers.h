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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace engine {

// An allocator whose elements are default-initialised: resizing a vector of bytes leaves the
// new bytes as they are instead of writing zeros into every page.
template <typename T> struct UninitialisedAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = UninitialisedAllocator<U>; };
    UninitialisedAllocator() = default;
    template <typename U> UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Bytes whose new elements are not cleared on resize.
using Bytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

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
