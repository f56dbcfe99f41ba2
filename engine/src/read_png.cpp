// PNG reader on libspng: every colour type and bit depth, tRNS as an alpha channel, 16-bit kept,
// the iCCP profile kept.
#include "buffers.h"
#include "metadata.h"
#include "readers.h"
#include "stop.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <spng.h>

namespace engine {

namespace {

struct CtxFree {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

DecodeStatus statusOf(int err) {
    switch (err) {
    case SPNG_EMEM:
        return DecodeStatus::OutOfMemory;
    case SPNG_EUSER_WIDTH:
    case SPNG_EUSER_HEIGHT:
        return DecodeStatus::TooLarge;
    default:
        return DecodeStatus::Corrupt;
    }
}

// The eXIf chunk, the XMP packet and the IPTC profile kept as text, and pHYs in metres.
void keepMetadata(spng_ctx* c, Image& out) {
    Metadata& meta = out.metadata;
    spng_exif exif{};
    if (spng_get_exif(c, &exif) == 0 && exif.length > 0 && exif.length <= kMaxBlockBytes) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(exif.data);
        meta.exif.assign(p, p + exif.length);
    }
    std::uint32_t count = 0;
    if (spng_get_text(c, nullptr, &count) == 0 && count > 0) {
        std::vector<spng_text> texts(count);
        if (spng_get_text(c, texts.data(), &count) == 0) {
            for (const spng_text& t : texts) {
                if (!t.text || t.length > kMaxBlockBytes)
                    continue;
                if (meta.xmp.empty() && std::strcmp(t.keyword, kPngXmpKeyword) == 0)
                    meta.xmp.assign(t.text, t.text + t.length);
                else if (meta.iptc.empty() && std::strcmp(t.keyword, kPngIptcKeyword) == 0)
                    meta.iptc = fromRawProfileText({t.text, t.length});
            }
        }
    }
    spng_phys phys{};
    if (spng_get_phys(c, &phys) == 0 && phys.unit_specifier == 1)
        out.resolution = resolutionIn(phys.ppu_x / 100.0, phys.ppu_y / 100.0, 3);
}

} // namespace

DecodeStatus readPng(std::span<const std::uint8_t> data, Image& out) {
    std::unique_ptr<spng_ctx, CtxFree> ctx(spng_ctx_new(0));
    if (!ctx)
        return DecodeStatus::OutOfMemory;
    spng_ctx* c = ctx.get();
    // A damaged ancillary chunk (text, time, ...) does not touch the pixels: drop it. Damaged
    // critical chunks (IHDR, PLTE, IDAT) still fail.
    spng_set_crc_action(c, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    // Bounds text and profile chunks, whose compressed form can expand without limit.
    spng_set_chunk_limits(c, std::size_t(64) << 20, std::size_t(64) << 20);
    spng_set_image_limits(c, std::uint32_t(std::min<std::uint64_t>(kMaxPixels, 0x7FFFFFFF)),
                          std::uint32_t(std::min<std::uint64_t>(kMaxPixels, 0x7FFFFFFF)));
    if (int e = spng_set_png_buffer(c, data.data(), data.size()))
        return statusOf(e);
    spng_ihdr ihdr{};
    if (int e = spng_get_ihdr(c, &ihdr))
        return statusOf(e);
    if (!sizeWithinLimit(ihdr.width, ihdr.height))
        return DecodeStatus::TooLarge;

    spng_trns trns{};
    const bool hasTrns = spng_get_trns(c, &trns) == 0;
    const int depth = ihdr.bit_depth;
    int fmt = SPNG_FMT_PNG;
    int flags = 0;
    out.bitDepth = depth == 16 ? 16 : 8;
    switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
        if (hasTrns) {
            fmt = depth == 16 ? SPNG_FMT_GA16 : SPNG_FMT_GA8;
            flags = SPNG_DECODE_TRNS;
            out.channels = 2;
        } else {
            fmt = depth == 16 ? SPNG_FMT_PNG : SPNG_FMT_G8;
            out.channels = 1;
            out.bilevel = depth == 1;
        }
        break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
        out.channels = 2;
        break;
    case SPNG_COLOR_TYPE_TRUECOLOR:
        if (hasTrns) {
            fmt = depth == 16 ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
            flags = SPNG_DECODE_TRNS;
            out.channels = 4;
        } else {
            out.channels = 3;
        }
        break;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
        out.channels = 4;
        break;
    case SPNG_COLOR_TYPE_INDEXED:
        fmt = hasTrns ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
        flags = hasTrns ? SPNG_DECODE_TRNS : 0;
        out.channels = hasTrns ? 4 : 3;
        out.bitDepth = 8;
        break;
    default:
        return DecodeStatus::Corrupt;
    }
    out.width = ihdr.width;
    out.height = ihdr.height;

    std::size_t size = 0;
    if (int e = spng_decoded_image_size(c, fmt, &size))
        return statusOf(e);
    if (size != out.rowBytes() * out.height)
        return DecodeStatus::Corrupt;
    out.pixels = takeBuffer(size);
    // Row by row, so that the caller's stop flag is seen inside a large picture; an interlaced
    // picture's rows come pass by pass, each into its place.
    int e = spng_decode_image(c, nullptr, 0, fmt, flags | SPNG_DECODE_PROGRESSIVE);
    while (e == 0) {
        pollStop();
        spng_row_info row{};
        e = spng_get_row_info(c, &row);
        if (e == 0)
            e = spng_decode_row(c, out.row(row.row_num), out.rowBytes());
    }
    if (e != SPNG_EOI) {
        out = Image{};
        return statusOf(e);
    }
    // Read on to the end so that the IDAT checksums and later chunks are checked too. Data that
    // simply ends after a complete picture (a missing or cut IEND) is accepted.
    if (int e = spng_decode_chunks(c); e != 0 && e != SPNG_IO_EOF) {
        out = Image{};
        return statusOf(e);
    }
    spng_iccp iccp{};
    if (spng_get_iccp(c, &iccp) == 0 && iccp.profile_len > 0) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(iccp.profile);
        out.icc.assign(p, p + iccp.profile_len);
    }
    keepMetadata(c, out);
    return DecodeStatus::Ok;
}

} // namespace engine
