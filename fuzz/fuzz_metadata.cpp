// libFuzzer entry for the metadata and colour paths on their own: the input is taken as each
// kind of block the readers hand on (an EXIF block, a TIFF file's directories, Photoshop
// resources, IPTC datasets, a PNG raw profile text, an XMP packet, an ICC profile). Each must
// give a result or nothing for any input, without a crash, a leak or undefined behaviour.
#include "colour.h"
#include "metadata.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::vector<std::uint8_t> exif = engine::exifForOutput(bytes, 640, 480, {300, 150});
    engine::exifForTiff(exif, false, 1234);
    engine::exifResolution(bytes);
    if (size >= 8) {
        const std::uint64_t first = std::uint64_t(data[4]) | std::uint64_t(data[5]) << 8 |
                                    std::uint64_t(data[6]) << 16 | std::uint64_t(data[7]) << 24;
        engine::exifFromTiff(bytes, first);
        engine::tiffTagBytes(bytes, first, 33723);
    }
    engine::iptcForOutput(engine::iptcFromPhotoshop(bytes));
    engine::iptcForOutput(bytes);
    engine::photoshopSegment(engine::photoshopForOutput(engine::photoshopOthers(bytes), {72, 72}),
                             {});
    engine::photoshopResolution(bytes);
    engine::fromRawProfileText({reinterpret_cast<const char*>(data), size});
    engine::exifFromRawProfileText({reinterpret_cast<const char*>(data), size});
    engine::xmpForOutput(bytes);
    engine::xmpOrientation(bytes);
    engine::statedOrientation(engine::Metadata{exif, {data, data + size}, {}, {}});

    // The input as the profile of a small RGB picture and of CMYK samples.
    engine::Image img;
    img.width = 4;
    img.height = 2;
    img.channels = 3;
    img.pixels.resize(img.rowBytes() * img.height);
    for (std::size_t i = 0; i < img.pixels.size(); ++i)
        img.pixels[i] = std::uint8_t(i * 37);
    img.icc.assign(data, data + size);
    engine::convertToSrgb(img);
    const engine::CmykToSrgb cmyk(bytes, false, 8);
    if (cmyk) {
        const std::uint8_t inks[8] = {0, 64, 128, 255, 255, 0, 32, 16};
        std::uint8_t rgb[6];
        cmyk.convert(inks, rgb, 2);
    }
    return 0;
}
