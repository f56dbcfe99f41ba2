// libFuzzer entry for one of the engine's readers, chosen at build time by FUZZ_FORMAT: the
// input is handed to that reader as the file's bytes. A reader must return a status for any
// input, without a crash, a leak or undefined behaviour, and within the memory limit.
#include "decode.h"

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
    else if constexpr (format == engine::Format::Tiff)
        engine::readTiff(bytes, image);
    else if constexpr (format == engine::Format::Unknown)
        engine::decodeImage(bytes, image); // sniffing and dispatch
    else if constexpr (format == engine::Format::Bmp) {
        // The everyday layouts are ours; the rest goes to GraphicsMagick, as in decodeImage.
        if (!engine::readSimpleBmp(bytes, image))
            engine::readWithMagick(bytes, format, image);
    } else if constexpr (format == engine::Format::Ppm) {
        if (engine::isRawPnm(bytes))
            engine::readRawPnm(bytes, image);
        else
            engine::readWithMagick(bytes, format, image);
    } else
        engine::readWithMagick(bytes, format, image);
    return 0;
}
