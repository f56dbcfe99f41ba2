#include "target_limits.h"

#include <cstdio>

#include <jpeglib.h>

namespace engine {

const char* sizeLimitReason(Target target, std::uint32_t width, std::uint32_t height) {
    switch (target) {
    case Target::Jpeg:
        // libjpeg's limit; the format's own 16-bit fields would allow 65535.
        if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
            return "图像尺寸超出JPEG格式的上限（宽和高最多65500像素）";
        return nullptr;
    case Target::Pcx:
        // The last column and row are 16-bit fields, and so is the even byte count of a row.
        if (width > 65534 || height > 65536)
            return "图像尺寸超出PCX格式的上限（宽最多65534像素，高最多65536像素）";
        return nullptr;
    case Target::Sgi:
        if (width > 65535 || height > 65535)
            return "图像尺寸超出SGI格式的上限（宽和高最多65535像素）";
        return nullptr;
    case Target::Pict:
        // QuickDraw coordinates are signed 16-bit.
        if (width > 32767 || height > 32767)
            return "图像尺寸超出PICT格式的上限（宽和高最多32767像素）";
        return nullptr;
    default:
        return nullptr;
    }
}

} // namespace engine
