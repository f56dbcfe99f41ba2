// Pixel layout conversions between decoded images and what each writer accepts.
#include "pixelops.h"
#include "stop.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ENGINE_X86 1
#endif

namespace engine {

namespace {

// A fresh image with the same size and depth as `in` but `channels` channels, pixels allocated.
Image shapedLike(const Image& in, int channels, int bitDepth) {
    Image out;
    out.width = in.width;
    out.height = in.height;
    out.channels = channels;
    out.bitDepth = bitDepth;
    out.bilevel = in.bilevel;
    out.icc = in.icc;
    out.resolution = in.resolution;
    out.metadata = in.metadata;
    out.pixels.resize(out.rowBytes() * out.height);
    return out;
}

template <typename T> const T* samples(const Image& img) {
    return reinterpret_cast<const T*>(img.pixels.data());
}
template <typename T> T* samples(Image& img) {
    return reinterpret_cast<T*>(img.pixels.data());
}

// Straight-alpha "over" onto white: (c * a + max * (max - a)) / max, rounded. Returns whether
// every alpha was fully opaque or fully transparent (then a bilevel source stays bilevel).
template <typename T, std::uint32_t Max>
bool flattenSamples(const T* in, T* out, std::size_t pixels, int colourChannels) {
    bool onlyExtremes = true;
    const int inStride = colourChannels + 1;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint32_t a = in[colourChannels];
        onlyExtremes = onlyExtremes && (a == 0 || a == Max);
        const std::uint32_t background = Max * (Max - a) + Max / 2;
        for (int c = 0; c < colourChannels; ++c)
            out[c] = static_cast<T>((in[c] * a + background) / Max);
        in += inStride;
        out += colourChannels;
    }
    return onlyExtremes;
}

// Rec. 601 luma in 16-bit fixed point; the weights add up to exactly 65536 so that equal
// R, G and B give back the same value.
constexpr std::uint32_t kRed = 19595, kGreen = 38470, kBlue = 7471;

template <typename T, typename Acc>
void lumaSamples(const T* in, T* out, std::size_t pixels, bool alpha) {
    const int inStride = alpha ? 4 : 3;
    const int outStride = alpha ? 2 : 1;
    for (std::size_t i = 0; i < pixels; ++i) {
        const Acc y = Acc(in[0]) * kRed + Acc(in[1]) * kGreen + Acc(in[2]) * kBlue + 32768;
        out[0] = static_cast<T>(y >> 16);
        if (alpha)
            out[1] = in[3];
        in += inStride;
        out += outStride;
    }
}

template <typename T> void expandGray(const T* in, T* out, std::size_t pixels, bool alpha) {
    for (std::size_t i = 0; i < pixels; ++i) {
        out[0] = out[1] = out[2] = in[0];
        if (alpha) {
            out[3] = in[1];
            in += 2;
            out += 4;
        } else {
            in += 1;
            out += 3;
        }
    }
}

} // namespace

Image flattenOverWhite(const Image& in) {
    if (!in.hasAlpha())
        return in;
    Image out = shapedLike(in, in.channels - 1, in.bitDepth);
    const std::size_t pixels = std::size_t(in.width) * in.height;
    const bool extremes =
        in.bitDepth == 16
            ? flattenSamples<std::uint16_t, 65535>(
                  samples<std::uint16_t>(in), samples<std::uint16_t>(out), pixels, out.channels)
            : flattenSamples<std::uint8_t, 255>(in.pixels.data(), out.pixels.data(), pixels,
                                                out.channels);
    out.bilevel = in.bilevel && extremes;
    return out;
}

Image to8Bit(const Image& in) {
    if (in.bitDepth != 16)
        return in;
    Image out = shapedLike(in, in.channels, 8);
    const std::size_t count = out.pixels.size();
    const std::uint16_t* src = samples<std::uint16_t>(in);
    std::uint8_t* dst = out.pixels.data();
    for (std::size_t i = 0; i < count; ++i)
        dst[i] = static_cast<std::uint8_t>((std::uint32_t(src[i]) * 255 + 32767) / 65535);
    return out;
}

Image toGray(const Image& in) {
    if (in.isGray())
        return in;
    const bool alpha = in.hasAlpha();
    Image out = shapedLike(in, alpha ? 2 : 1, in.bitDepth);
    const std::size_t pixels = std::size_t(in.width) * in.height;
    if (in.bitDepth == 16)
        lumaSamples<std::uint16_t, std::uint64_t>(samples<std::uint16_t>(in),
                                                  samples<std::uint16_t>(out), pixels, alpha);
    else
        lumaSamples<std::uint8_t, std::uint32_t>(in.pixels.data(), out.pixels.data(), pixels,
                                                 alpha);
    return out;
}

Image toColour(const Image& in) {
    if (!in.isGray())
        return in;
    const bool alpha = in.hasAlpha();
    Image out = shapedLike(in, alpha ? 4 : 3, in.bitDepth);
    const std::size_t pixels = std::size_t(in.width) * in.height;
    if (in.bitDepth == 16)
        expandGray(samples<std::uint16_t>(in), samples<std::uint16_t>(out), pixels, alpha);
    else
        expandGray(in.pixels.data(), out.pixels.data(), pixels, alpha);
    return out;
}

std::vector<std::uint8_t> ditherToBits(const Image& gray8) {
    const std::size_t width = gray8.width;
    const std::size_t stride = (width + 7) / 8;
    if (gray8.channels != 1 || gray8.bitDepth != 8)
        return {};
    std::vector<std::uint8_t> bits(stride * gray8.height, 0);
    if (width == 0)
        return bits;

    // Errors are kept in sixteenths; each buffer has a guard cell at both ends so the
    // neighbours of the first and last pixel need no bounds checks.
    std::vector<int> current(width + 2, 0), next(width + 2, 0);
    for (std::uint32_t y = 0; y < gray8.height; ++y) {
        pollStop();
        const std::uint8_t* src = gray8.row(y);
        std::uint8_t* dst = bits.data() + y * stride;
        std::fill(next.begin(), next.end(), 0);
        // Serpentine order: alternate rows run right to left, which avoids the diagonal
        // drift of one-directional error diffusion.
        const bool leftToRight = (y % 2) == 0;
        const std::ptrdiff_t step = leftToRight ? 1 : -1;
        std::ptrdiff_t x = leftToRight ? 0 : std::ptrdiff_t(width) - 1;
        for (std::size_t n = 0; n < width; ++n, x += step) {
            const std::size_t cell = std::size_t(x) + 1;
            const int wanted = std::clamp(src[x] + ((current[cell] + 8) >> 4), 0, 255);
            const bool black = wanted < 128;
            const int error = wanted - (black ? 0 : 255);
            if (black)
                dst[x >> 3] |= std::uint8_t(0x80u >> (x & 7));
            current[cell + step] += error * 7;
            next[cell - step] += error * 3;
            next[cell] += error * 5;
            next[cell + step] += error;
        }
        std::swap(current, next);
    }
    return bits;
}

namespace {

void swapRedBluePlain(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i, src += 3, dst += 3) {
        const std::uint8_t r = src[0], g = src[1], b = src[2];
        dst[0] = b;
        dst[1] = g;
        dst[2] = r;
    }
}

#ifdef ENGINE_X86
// Five pixels per 16-byte load; the sixteenth byte is the next pixel's first, written as it is
// and then overwritten by the next step (or by the plain loop for the last pixels).
__attribute__((target("ssse3"))) void swapRedBlueSsse3(const std::uint8_t* src, std::uint8_t* dst,
                                                       std::size_t pixels) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::size_t i = 0;
    // 16 bytes are read and written from pixel i on: stay 6 pixels (18 bytes) from the end.
    for (; i + 6 <= pixels; i += 5) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), _mm_shuffle_epi8(v, order));
    }
    swapRedBluePlain(src + 3 * i, dst + 3 * i, pixels - i);
}

using SwapFunction = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t);
const SwapFunction swapBest = [] {
    __builtin_cpu_init(); // may run before the library's own initialiser
    return __builtin_cpu_supports("ssse3") ? swapRedBlueSsse3 : swapRedBluePlain;
}();
#endif

} // namespace

void swapRedBlue(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) {
#ifdef ENGINE_X86
    swapBest(src, dst, pixels);
#else
    swapRedBluePlain(src, dst, pixels);
#endif
}

} // namespace engine
