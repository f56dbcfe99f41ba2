// PNG reader on libspng: every colour type and bit depth, tRNS as an alpha channel, 16-bit kept,
// the iCCP profile kept.
#include "buffers.h"
#include "metadata.h"
#include "orientation.h"
#include "reader_support.h"
#include "readers.h"
#include "stop.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <libdeflate.h>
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

// Text chunks are read here rather than by libspng, which inflates every one of them in full
// (a few kilobytes can hold a 60 MB comment) and fails the picture when they go beyond its
// limits. Only the ones that carry a block are inflated, each up to kMaxTextBytes; beyond that,
// or damaged, the chunk is left out and the picture is read all the same.
constexpr std::size_t kMaxTextBytes = std::size_t(4) << 20;

struct TextChunk {
    std::size_t at, length; // the chunk's data
    char type;              // 't' tEXt, 'z' zTXt, 'i' iTXt
};

// The file as libspng sees it: the ranges of the file that are not text chunks.
struct PngView {
    std::span<const std::uint8_t> file;
    std::vector<std::pair<std::size_t, std::size_t>> kept; // [begin, end) ranges, in order
    std::vector<TextChunk> texts;
    std::size_t range = 0, offset = 0; // where the next read starts
};

PngView chunksOf(std::span<const std::uint8_t> data) {
    PngView v;
    v.file = data;
    std::size_t pos = 8, keptFrom = 0;
    if (data.size() < pos) {
        v.kept.emplace_back(0, data.size());
        return v;
    }
    while (data.size() - pos >= 12) {
        const std::size_t length = be32(data.data() + pos);
        if (length > data.size() - pos - 12)
            break; // libspng judges the rest
        const std::string_view type(reinterpret_cast<const char*>(data.data() + pos + 4), 4);
        const std::size_t next = pos + 12 + length;
        if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
            if (pos > keptFrom)
                v.kept.emplace_back(keptFrom, pos);
            keptFrom = next;
            if (libdeflate_crc32(0, data.data() + pos + 4, length + 4) ==
                be32(data.data() + pos + 8 + length))
                v.texts.push_back({pos + 8, length, type[0]});
        }
        pos = next;
        if (type == "IEND")
            break;
    }
    if (data.size() > keptFrom)
        v.kept.emplace_back(keptFrom, data.size());
    return v;
}

int readView(spng_ctx*, void* user, void* dest, std::size_t length) {
    auto* v = static_cast<PngView*>(user);
    auto* out = static_cast<std::uint8_t*>(dest);
    while (length > 0) {
        if (v->range >= v->kept.size())
            return SPNG_IO_EOF;
        const auto [begin, end] = v->kept[v->range];
        const std::size_t n = std::min(length, end - begin - v->offset);
        std::memcpy(out, v->file.data() + begin + v->offset, n);
        out += n;
        length -= n;
        v->offset += n;
        if (begin + v->offset == end) {
            ++v->range;
            v->offset = 0;
        }
    }
    return 0;
}

// The text of a chunk whose keyword is one of those carrying a block: its keyword and its
// text, inflated when compressed; false for any other or a damaged one.
bool textOf(std::span<const std::uint8_t> chunk, char type, std::string& keyword,
            std::vector<std::uint8_t>& text) {
    const auto* p = chunk.data();
    const std::size_t end = chunk.size();
    const auto nul = [&](std::size_t from) {
        const void* z = from < end ? std::memchr(p + from, 0, end - from) : nullptr;
        return z ? std::size_t(static_cast<const std::uint8_t*>(z) - p) : end;
    };
    const std::size_t k = nul(0);
    if (k == 0 || k > 79 || k >= end)
        return false;
    keyword.assign(reinterpret_cast<const char*>(p), k);
    if (keyword != kPngXmpKeyword && keyword != kPngIptcKeyword && keyword != kPngExifKeyword &&
        keyword != kPngApp1Keyword)
        return false;
    std::size_t at = k + 1;
    bool compressed = type == 'z';
    if (type == 'z') {
        if (at >= end || p[at] != 0)
            return false;
        ++at;
    } else if (type == 'i') {
        if (end - at < 2 || p[at + 1] != 0)
            return false;
        compressed = p[at] != 0;
        at = nul(at + 2) + 1; // language tag
        at = nul(at) + 1;     // translated keyword
        if (at > end)
            return false;
    }
    if (!compressed) {
        if (end - at > kMaxTextBytes)
            return false;
        text.assign(p + at, p + end);
        return true;
    }
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!d)
        return false;
    // Grown as needed, up to the limit: most texts are small.
    for (std::size_t room = std::min(kMaxTextBytes, std::max<std::size_t>(65536, 8 * (end - at)));;
         room = std::min(kMaxTextBytes, room * 4)) {
        text.resize(room);
        std::size_t n = 0;
        const libdeflate_result r =
            libdeflate_zlib_decompress(d.get(), p + at, end - at, text.data(), room, &n);
        if (r == LIBDEFLATE_SUCCESS) {
            text.resize(n);
            return true;
        }
        if (r != LIBDEFLATE_INSUFFICIENT_SPACE || room == kMaxTextBytes)
            break;
    }
    text.clear();
    return false;
}

// The eXIf chunk, the XMP packet, the IPTC profile and ImageMagick's EXIF texts, and pHYs in
// metres (the file's own resolution, over the one its EXIF block may state).
void keepMetadata(spng_ctx* c, const PngView& view, Image& out) {
    Metadata& meta = out.metadata;
    spng_exif exif{};
    if (spng_get_exif(c, &exif) == 0 && exif.length > 0 && exif.length <= kMaxBlockBytes) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(exif.data);
        meta.exif.assign(p, p + exif.length);
    }
    std::string keyword;
    std::vector<std::uint8_t> text;
    for (const TextChunk& t : view.texts) {
        if (!textOf(view.file.subspan(t.at, t.length), t.type, keyword, text))
            continue;
        const std::string_view chars(reinterpret_cast<const char*>(text.data()), text.size());
        if (keyword == kPngXmpKeyword) {
            if (meta.xmp.empty() && text.size() <= kMaxBlockBytes)
                meta.xmp = std::move(text);
        } else if (keyword == kPngIptcKeyword) {
            if (meta.iptc.empty())
                meta.iptc = fromRawProfileText(chars);
        } else if (meta.exif.empty()) {
            meta.exif = exifFromRawProfileText(chars);
        }
        text.clear();
    }
    spng_phys phys{};
    if (spng_get_phys(c, &phys) == 0 && phys.unit_specifier == 1)
        out.resolution = resolutionIn(phys.ppu_x / 100.0, phys.ppu_y / 100.0, 3);
    if (!out.resolution.known())
        out.resolution = exifResolution(meta.exif);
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
    // Without its text chunks when it has any (read below, each within its own limit).
    PngView view = chunksOf(data);
    if (int e = view.kept.size() == 1 && view.kept[0].first == 0
                    ? spng_set_png_buffer(c, data.data(), data.size())
                    : spng_set_png_stream(c, readView, &view))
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
    keepMetadata(c, view, out);
    // Turned upright by what its blocks state (its EXIF, in eXIf or a text; else its XMP).
    applyOrientation(out, statedOrientation(out.metadata));
    return DecodeStatus::Ok;
}

} // namespace engine
