/*
 * Releases the pages a reader has finished with, and turns palette indices into pixels in place,
 * as gray when every colour used is gray and as RGB otherwise.
 */
#include "reader_support.h"

#include "source.h"

namespace engine {

void ReadPages::flush() {
    releaseMappedPages(lo_, hi_);
    // Clearing both ends makes the next consumed call start a new range from its own bounds.
    lo_ = hi_ = nullptr;
}

void Palette::expand(Image& img) const {
    const std::size_t count = std::size_t(img.width) * img.height;
    std::uint8_t* p = img.pixels.data();
    std::array<bool, 256> used{};
    for (std::size_t i = 0; i < count; ++i)
        used[p[i]] = true;
    bool gray = true, bilevel = true;
    for (unsigned i = 0; i < 256; ++i) {
        if (!used[i])
            continue;
        const Rgb& c = colours[i];
        gray = gray && c[0] == c[1] && c[1] == c[2];
        // Only red is tested for 0 or 255; bilevel counts only together with gray, where all three
        // channels agree.
        bilevel = bilevel && (c[0] == 0 || c[0] == 255);
    }
    img.bitDepth = 8;
    img.bilevel = gray && bilevel;
    if (gray) {
        img.channels = 1;
        for (std::size_t i = 0; i < count; ++i)
            p[i] = colours[p[i]][0];
        // Gray output is one byte per pixel, so the buffer shrinks to width * height.
        img.pixels.resize(count);
        return;
    }
    img.channels = 3;
    // From the end backwards: every index is read before its place is overwritten.
    for (std::size_t i = count; i-- > 0;) {
        const Rgb& c = colours[p[i]];
        p[3 * i] = c[0];
        p[3 * i + 1] = c[1];
        p[3 * i + 2] = c[2];
    }
}

} // namespace engine
