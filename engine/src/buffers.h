// Large byte buffers reused from one conversion to the next on the same thread.
//
// Fresh memory is costly: the kernel must fault in and clear every page, which on some
// machines takes longer than decoding the picture. A batch converts one file after another on
// one thread, mostly of similar sizes, so the big buffers of one conversion (file bytes,
// pixels, filtered and compressed PNG data) are kept for the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

// A buffer of exactly `size` bytes with unspecified contents: the caller overwrites them.
std::vector<std::uint8_t> takeBuffer(std::size_t size);

// Hands a buffer back for reuse. Small ones, and whatever exceeds the pool's budget, are freed.
void returnBuffer(std::vector<std::uint8_t>&& buffer);

} // namespace engine
