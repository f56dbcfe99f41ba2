// libFuzzer entry for one of the engine's readers, chosen at build time by FUZZ_FORMAT: the
// input is handed to that reader as the file's bytes. A reader must return a status for any
// input, without a crash, a leak or undefined behaviour, and within the memory limit. What it
// read besides the pixels then goes the way of an output: the metadata blocks are brought into
// shape for JPEG, PNG and TIFF, and the colours converted through the picture's profile. The TIFF
// reader also walks the chain of pages and decodes the first few of them.
#include "colour.h"
#include "metadata.h"
#include "readers.h"
#include "tiffpages.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    engine::Image image;
    constexpr engine::Format format = engine::Format::FUZZ_FORMAT;
    if constexpr (format == engine::Format::Jpeg)
        engine::readJpeg(bytes, image);
    else if constexpr (format == engine::Format::Png)
        engine::readPng(bytes, image);
    else if constexpr (format == engine::Format::Tiff) {
        engine::readTiff(bytes, image);
        engine::TiffPages pages;
        if (pages.open(bytes) == engine::DecodeStatus::Ok)
            for (std::uint32_t page = 0; page < pages.count() && page < 8; ++page)
                pages.read(page, image);
    } else if constexpr (format == engine::Format::Unknown)
        engine::decodeImage(bytes, image); // sniffing and dispatch
    else if constexpr (format == engine::Format::Bmp)
        engine::readBmp(bytes, image);
    else if constexpr (format == engine::Format::Ppm)
        engine::readPnm(bytes, image); // every netpbm form and PAM
    else if constexpr (format == engine::Format::Pcx)
        engine::readPcx(bytes, image);
    else if constexpr (format == engine::Format::Sgi)
        engine::readSgi(bytes, image);
    else
        engine::readPict(bytes, image);
    const engine::Metadata& meta = image.metadata;
    const std::vector<std::uint8_t> exif = engine::exifForOutput(meta.exif, 16, 16, {300, 150});
    engine::exifForTiff(exif, true, 4096);
    engine::xmpForOutput(meta.xmp);
    engine::photoshopSegment(engine::photoshopForOutput(meta.photoshop, {300, 150}),
                             engine::iptcForOutput(meta.iptc));
    if (!image.icc.empty() && !image.pixels.empty())
        engine::convertToSrgb(image);
    return 0;
}
