// The decode dispatcher: one reader per format.
#include "decode.h"

#include "buffers.h"
#include "colour.h"
#include "readers.h"

#include <new>

namespace engine {

namespace {

DecodeStatus decodeWith(std::span<const std::uint8_t> data, Format format, Image& out) {
    keepFreedMemory();
    try {
        // Emptied first, so a reader that fails partway never leaves behind a picture from an
        // earlier call.
        out = Image{};
        switch (format) {
        case Format::Unknown:
            return DecodeStatus::Unrecognised;
        case Format::Jpeg:
            return readJpeg(data, out);
        case Format::Png:
            return readPng(data, out);
        case Format::Tiff:
            return readTiff(data, out);
        case Format::Bmp:
            return readBmp(data, out);
        case Format::Pbm:
        case Format::Pgm:
        case Format::Ppm:
        case Format::Pam:
            return readPnm(data, out);
        case Format::Pcx:
            return readPcx(data, out);
        case Format::Sgi:
            return readSgi(data, out);
        case Format::Pict:
            return readPict(data, out);
        }
        // Reached only by a format value none of the cases above names.
        return DecodeStatus::Unrecognised;
    } catch (const std::bad_alloc&) {
        // Running out of memory fails the decode rather than the program, and the partly built
        // picture is discarded.
        out = Image{};
        return DecodeStatus::OutOfMemory;
    }
}

} // namespace

// Finds the format from the content with sniffFormat, then decodes as the overload below does.
DecodeStatus decodeImage(std::span<const std::uint8_t> data, Image& out) {
    return decodeImage(data, sniffFormat(data), out);
}

DecodeStatus decodeImage(std::span<const std::uint8_t> data, Format format, Image& out) {
    const DecodeStatus status = decodeWith(data, format, out);
    // Only a successful decode has its profile checked; a failed one returns its status unchanged.
    if (status == DecodeStatus::Ok)
        dropProfileBeyondBounds(out);
    return status;
}

void dropProfileBeyondBounds(Image& img) {
    // An empty profile is left alone; an out-of-bounds one is cleared.
    if (!img.icc.empty() && !profileWithinBounds(img.icc))
        img.icc.clear();
}

} // namespace engine
