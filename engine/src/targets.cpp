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

// The largest profile a JPEG carries: 255 APP2 segments of 65519 bytes each.
constexpr std::size_t kJpegProfileBytes = std::size_t(255) * 65519;
constexpr std::size_t kAnyProfile = std::numeric_limits<std::size_t>::max();
//                         EXIF   XMP    IPTC   Photoshop  profile  resolution
constexpr Keeps kJpegKeeps{true, true, true, true, kJpegProfileBytes, true};
constexpr Keeps kPngKeeps{true, true, true, false, kAnyProfile, true};
constexpr Keeps kTiffKeeps{true, true, true, false, kAnyProfile, true};
constexpr Keeps kResolutionOnly{false, false, false, false, 0, true};
constexpr Keeps kPixelsOnly{false, false, false, false, 0, false};

// In the order of the Target enumeration.
constexpr TargetType kTypes[] = {
    // libjpeg's limit; the format's own 16-bit fields would allow 65535.
    {Target::Jpeg, "JPEG", Format::Jpeg, true, true, Channels::Any, JPEG_MAX_DIMENSION,
     JPEG_MAX_DIMENSION, "图像尺寸超出JPEG格式的上限（宽和高最多65500像素）", kJpegKeeps, jpeg},
    {Target::Tiff, "TIFF", Format::Tiff, false, false, Channels::Any, kNoLimit, kNoLimit, nullptr,
     kTiffKeeps, plain<writeTiff>},
    // QuickDraw coordinates are signed 16-bit.
    {Target::Pict, "PICT", Format::Pict, true, true, Channels::Colour, 32767, 32767,
     "图像尺寸超出PICT格式的上限（宽和高最多32767像素）", kResolutionOnly, plain<writePict>},
    {Target::Bmp, "BMP", Format::Bmp, true, true, Channels::Any, kNoLimit, kNoLimit, nullptr,
     kResolutionOnly, plain<writeBmp>},
    {Target::Png, "PNG", Format::Png, false, false, Channels::Any, kNoLimit, kNoLimit, nullptr,
     kPngKeeps, plain<writePng>},
    {Target::Sgi, "SGI", Format::Sgi, false, false, Channels::NotGrayAlpha, 65535, 65535,
     "图像尺寸超出SGI格式的上限（宽和高最多65535像素）", kPixelsOnly, plain<writeSgi>},
    // The last column and row are 16-bit fields, and so is the even byte count of a row.
    {Target::Pcx, "PCX", Format::Pcx, true, true, Channels::Any, 65534, 65536,
     "图像尺寸超出PCX格式的上限（宽最多65534像素，高最多65536像素）", kResolutionOnly,
     plain<writePcx>},
    {Target::Pgm, "PGM", Format::Pgm, false, true, Channels::Gray, kNoLimit, kNoLimit, nullptr,
     kPixelsOnly, plain<writePgm>},
    {Target::Pbm, "PBM", Format::Pbm, true, true, Channels::Gray, kNoLimit, kNoLimit, nullptr,
     kPixelsOnly, plain<writePbm>},
    {Target::Ppm, "PPM", Format::Ppm, false, true, Channels::Colour, kNoLimit, kNoLimit, nullptr,
     kPixelsOnly, plain<writePpm>},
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
    // Types without a place for the profile (none at all, or none that large) get sRGB
    // pixels, converted at the picture's depth before anything else. A profile that could not
    // be used is dropped all the same: the type cannot carry it.
    if (!img.icc.empty() && img.icc.size() > type.keeps.profileBytes) {
        convertToSrgb(img);
        img.icc.clear();
    }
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
    describeFor(type, img);
    return img;
}

const char* sizeLimitReason(Target target, std::uint32_t width, std::uint32_t height) {
    const TargetType& type = targetType(target);
    return width > type.maxWidth || height > type.maxHeight ? type.tooLarge : nullptr;
}

} // namespace engine
