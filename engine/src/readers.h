// The readers, one per format; `data` must be of the reader's format (decode.h dispatches).
#pragma once

#include "decode.h"
#include "picture_limits.h"

namespace engine {

DecodeStatus readJpeg(std::span<const std::uint8_t> data, Image& out);
DecodeStatus readPng(std::span<const std::uint8_t> data, Image& out);
DecodeStatus readTiff(std::span<const std::uint8_t> data, Image& out);
DecodeStatus readBmp(std::span<const std::uint8_t> data, Image& out);
DecodeStatus readPcx(std::span<const std::uint8_t> data, Image& out);
DecodeStatus readSgi(std::span<const std::uint8_t> data, Image& out);
DecodeStatus readPict(std::span<const std::uint8_t> data, Image& out);
// The resolution and metadata blocks of the TIFF directory libtiff is at (read through the
// engine's memory source).
struct tiff;
void readTiffMetadata(tiff* tif, Image& out);
// PBM, PGM and PPM, binary and plain, and PAM.
DecodeStatus readPnm(std::span<const std::uint8_t> data, Image& out);
// Binary PBM, PGM and PPM (P4, P5, P6).
bool isRawPnm(std::span<const std::uint8_t> data);
DecodeStatus readRawPnm(std::span<const std::uint8_t> data, Image& out);

} // namespace engine
