#include "targets.h"

#include "buffers.h"
#include "colour.h"
#include "pixelops.h"
#include "writers.h"

#include <iterator>
#include <limits>

#include <jpeglib.h>

namespace engine {

namespace {

constexpr std::uint32_t kNoLimit = std::numeric_limits<std::uint32_t>::max();

// The simple encoders take no options.
template <bool (*encode)(const Image&, Sink&)>
bool plain(const Image& img, Sink& out, const WriteOptions&) {
    return encode(img, out);
}

bool jpeg(const Image& img, Sink& out, const WriteOptions& o) {
    return writeJpeg(img, out, o.jpegQuality, o.jpegProgressive, o.pictureDone);
}

// In the order of the Target enumeration.
constexpr TargetType kTypes[] = {
    // libjpeg's limit; the format's own 16-bit fields would allow 65535.
    {Target::Jpeg, Format::Jpeg, true, true, Channels::Any, JPEG_MAX_DIMENSION, JPEG_MAX_DIMENSION,
     "图像尺寸超出JPEG格式的上限（宽和高最多65500像素）", jpeg},
    {Target::Tiff, Format::Tiff, false, false, Channels::Any, kNoLimit, kNoLimit, nullptr,
     plain<writeTiff>},
    // QuickDraw coordinates are signed 16-bit.
    {Target::Pict, Format::Pict, true, true, Channels::Colour, 32767, 32767,
     "图像尺寸超出PICT格式的上限（宽和高最多32767像素）", plain<writePict>},
    {Target::Bmp, Format::Bmp, true, true, Channels::Any, kNoLimit, kNoLimit, nullptr,
     plain<writeBmp>},
    {Target::Png, Format::Png, false, false, Channels::Any, kNoLimit, kNoLimit, nullptr,
     plain<writePng>},
    {Target::Sgi, Format::Sgi, false, false, Channels::NotGrayAlpha, 65535, 65535,
     "图像尺寸超出SGI格式的上限（宽和高最多65535像素）", plain<writeSgi>},
    // The last column and row are 16-bit fields, and so is the even byte count of a row.
    {Target::Pcx, Format::Pcx, true, true, Channels::Any, 65534, 65536,
     "图像尺寸超出PCX格式的上限（宽最多65534像素，高最多65536像素）", plain<writePcx>},
    {Target::Pgm, Format::Pgm, false, true, Channels::Gray, kNoLimit, kNoLimit, nullptr,
     plain<writePgm>},
    {Target::Pbm, Format::Pbm, true, true, Channels::Gray, kNoLimit, kNoLimit, nullptr,
     plain<writePbm>},
    {Target::Ppm, Format::Ppm, false, true, Channels::Colour, kNoLimit, kNoLimit, nullptr,
     plain<writePpm>},
};

constexpr bool inOrder() {
    for (std::size_t i = 0; i < std::size(kTypes); ++i)
        if (std::size_t(kTypes[i].target) != i)
            return false;
    return true;
}
static_assert(std::size(kTypes) == 10 && inOrder());

} // namespace

const TargetType& targetType(Target target) {
    return kTypes[std::size_t(target)];
}

Image prepareFor(Target target, Image img) {
    const TargetType& type = targetType(target);
    const auto replace = [&img](Image next) {
        returnBuffer(std::move(img.pixels));
        img = std::move(next);
    };
    // Types without a place for a profile get sRGB pixels, converted at the picture's depth
    // before anything else.
    const bool keepsProfile =
        target == Target::Jpeg || target == Target::Png || target == Target::Tiff;
    if (!keepsProfile && !img.icc.empty())
        convertToSrgb(img);
    if (type.eightBit && img.bitDepth == 16)
        replace(to8Bit(img));
    if (type.noAlpha && img.hasAlpha())
        replace(flattenOverWhite(img));
    switch (type.channels) {
    case Channels::Any:
        break;
    case Channels::NotGrayAlpha:
        if (img.channels == 2)
            replace(toColour(img));
        break;
    case Channels::Colour:
        if (img.isGray())
            replace(toColour(img));
        break;
    case Channels::Gray:
        if (!img.isGray())
            replace(toGray(img));
        break;
    }
    return img;
}

const char* sizeLimitReason(Target target, std::uint32_t width, std::uint32_t height) {
    const TargetType& type = targetType(target);
    return width > type.maxWidth || height > type.maxHeight ? type.tooLarge : nullptr;
}

} // namespace engine
