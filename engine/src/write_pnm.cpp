// Binary Netpbm files: P6 (RGB), P5 (gray), both with maxval 255 or 65535 (16-bit samples
// big-endian), and P4 (bilevel, Floyd-Steinberg dithered from gray).
#include "pixelops.h"
#include "stop.h"
#include "writers.h"

#include <bit>
#include <string>

namespace engine {

namespace {

// Accepts a picture with at least one row and one column whose pixel buffer holds every row; a
// buffer longer than that also passes.
bool wellFormed(const Image& img) {
    return img.width > 0 && img.height > 0 && img.pixels.size() >= img.rowBytes() * img.height;
}

void putText(Sink& out, const std::string& text) {
    out.put(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Header plus raster for P5/P6; the channel count has been checked by the caller.
bool writeGraymap(const Image& img, Sink& out, const char* magic) {
    if (!wellFormed(img) || (img.bitDepth != 8 && img.bitDepth != 16))
        return false;
    const bool wide = img.bitDepth == 16;
    putText(out, std::string(magic) + "\n" + std::to_string(img.width) + " " +
                     std::to_string(img.height) + "\n" + (wide ? "65535" : "255") + "\n");
    const std::size_t rowBytes = img.rowBytes();
    // 8-bit samples, and 16-bit ones on a big-endian host, already have the byte order the file
    // needs, so the rows go out unchanged.
    if (!wide || std::endian::native == std::endian::big) {
        for (std::uint32_t y = 0; y < img.height; ++y) {
            pollStop();
            out.put(std::span(img.row(y), rowBytes));
        }
        return out.flush();
    }
    // On a little-endian host each 16-bit sample is byte-swapped straight into the sink's buffer:
    // room reserves one row, and advance commits it only after it is filled. For example, a sample
    // 0x1234 stored as 34 12 is written as 12 34.
    for (std::uint32_t y = 0; y < img.height; ++y) {
        pollStop();
        std::uint8_t* line = out.room(rowBytes);
        if (line == nullptr)
            return false;
        const std::uint8_t* src = img.row(y);
        for (std::size_t i = 0; i < rowBytes; i += 2) {
            line[i] = src[i + 1];
            line[i + 1] = src[i];
        }
        out.advance(rowBytes);
    }
    return out.flush();
}

} // namespace

bool writePpm(const Image& img, Sink& out) {
    return img.channels == 3 && writeGraymap(img, out, "P6");
}

bool writePgm(const Image& img, Sink& out) {
    return img.channels == 1 && writeGraymap(img, out, "P5");
}

bool writePbm(const Image& img, Sink& out) {
    if (img.channels != 1 || img.bitDepth != 8 || !wellFormed(img))
        return false;
    const std::vector<std::uint8_t> bits = ditherToBits(img);
    // P4 has no maxval line, so the header is just the magic, width and height, and the bits from
    // ditherToBits follow it.
    putText(out, "P4\n" + std::to_string(img.width) + " " + std::to_string(img.height) + "\n");
    out.put(bits);
    return out.flush();
}

} // namespace engine
