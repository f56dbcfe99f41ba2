// The engine's encoders. Each writes the complete file to `out` and reports failure through
// it; none allocates more than a few rows beyond the image.
#pragma once

#include "image.h"
#include "sink.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace engine {

// Accepted inputs are stated per writer; callers convert with pixelops first.
bool writeBmp(const Image& img, Sink& out);  // 8-bit gray (grayscale palette) or 8-bit RGB
bool writePpm(const Image& img, Sink& out);  // RGB, 8 or 16 bit -> P6
bool writePgm(const Image& img, Sink& out);  // gray, 8 or 16 bit -> P5
bool writePbm(const Image& img, Sink& out);  // 8-bit gray -> P4 with Floyd-Steinberg dither
bool writePcx(const Image& img, Sink& out);  // 8-bit gray (palette) or 8-bit RGB (3 planes)
bool writeSgi(const Image& img, Sink& out);  // 1, 3 or 4 channels, 8 or 16 bit, RLE
bool writePict(const Image& img, Sink& out); // 8-bit RGB -> PICT v2 DirectBitsRect, PackBits
bool writePng(const Image& img, Sink& out);  // any Image as is; ICC as iCCP
// 8-bit gray or RGB. With `consumeRows` the caller has no further use for the picture: rows
// already taken in by the encoder are let go while it holds the whole picture's coefficients.
bool writeJpeg(const Image& img, Sink& out, int quality, bool progressive,
               bool consumeRows = false);
bool writeTiff(const Image& img, Sink& out); // any Image as is, lossless; ICC kept
// The resolution and the metadata blocks of `img` into the directory being written through
// the engine's sink; called before the directory's pixel data (libtiff takes most of these
// fields only until then).
struct tiff;
bool writeTiffMetadata(tiff* tif, const Image& img);

// A TIFF file of one or more pages, each written as writeTiff writes a picture: pages are
// written in order, one at a time, and the caller may let each go once it is written.
class TiffWriter {
public:
    // `bigTiff` for files of 4 GB or more.
    TiffWriter(Sink& out, bool bigTiff);
    TiffWriter(const TiffWriter&) = delete;
    TiffWriter& operator=(const TiffWriter&) = delete;
    ~TiffWriter();
    // Writes `img` as page `page` (0 is the first) of `pages`.
    bool writePage(const Image& img, std::uint32_t page, std::uint32_t pages);
    // Completes the file; false when anything failed.
    bool finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace engine
