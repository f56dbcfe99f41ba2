// JPEGs made by libjpeg itself, for pictures the engine's own writer does not make (CMYK and
// Adobe's YCCK, progressive scans and scan scripts, chosen segments and densities): the one
// libjpeg writer of the engine's tests.
#pragma once

#include <cstdint>
#include <cstdio> // before jpeglib.h, which uses FILE
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace enginetest {

struct JpegRecipe {
    std::uint32_t width = 0, height = 0;
    int components = 3;
    J_COLOR_SPACE input = JCS_RGB;      // what the samples hold
    J_COLOR_SPACE stored = JCS_UNKNOWN; // the file's colour space; unknown: libjpeg's choice
    int quality = 75;
    std::optional<bool> adobeMarker; // none: as libjpeg decides for the colour space
    bool progressive = false;
    std::vector<jpeg_scan_info> script; // the scans, when not empty
    std::uint8_t densityUnit = 0;
    std::uint16_t xDensity = 1, yDensity = 1;
    // Run once compression has started, before the first row: markers (an ICC profile, APPn
    // segments) are written here.
    std::function<void(jpeg_compress_struct&)> markers;
};

// The JPEG of `samples` (height rows of width x components samples, one after another); none
// when libjpeg reports an error.
std::optional<std::vector<std::uint8_t>> libjpegEncode(const JpegRecipe& recipe,
                                                       const std::uint8_t* samples);
// The same, written to `path`; false when it cannot be made or written.
bool writeLibjpegFile(const std::string& path, const JpegRecipe& recipe,
                      const std::uint8_t* samples);

} // namespace enginetest
