// PNG writer: gray, gray+alpha, RGB or RGBA at 8 or 16 bits as the image has (1-bit gray for
// bilevel pictures), adaptive per-row filters, the ICC profile as iCCP.
//
// Compression is where conversion time goes, so a picture is compressed in one call to
// libdeflate: on photos about three times as fast as zlib at level 6, and slightly smaller. One
// call needs the whole filtered picture and room for its compressed form next to the picture
// itself, about three times its size. Where that would break the engine's memory budget (1.5
// times the picture as 8-bit RGB, beyond 64 MB of filtered rows), the filtered rows are
// streamed through zlib instead, at a level that on photos matches level 6 in size at half its
// time.
#include "buffers.h"
#include "metadata.h"
#include "perthread.h"
#include "stop.h"
#include "writers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <libdeflate.h>
#include <zlib.h>

namespace engine {

namespace {

// Below this much filtered data, one call is always used: the memory is small in any case.
constexpr std::size_t kAlwaysOneShot = std::size_t(64) << 20;
// Above it, never: past some size, keeping memory flat matters more.
constexpr std::size_t kOneShotLimit = std::size_t(512) << 20;
// Level 5: on the benchmark photos its output is 0.9 % larger than level 6 and it compresses
// about 40 % faster, still smaller than the other tools' output at their matching settings.
constexpr int kDeflateLevel = 5;
constexpr int kZlibLevel = 3;
constexpr std::size_t kIdatChunk = std::size_t(1) << 20;

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

struct ThreadCompressor {
    std::unique_ptr<libdeflate_compressor, CompressorFree> compressor{
        libdeflate_alloc_compressor(kDeflateLevel)};
};

void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

void writeChunk(Sink& out, const char type[4], std::span<const std::uint8_t> data) {
    std::uint8_t head[8];
    put32(head, std::uint32_t(data.size()));
    std::memcpy(head + 4, type, 4);
    out.put(head);
    out.put(data);
    std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (!data.empty()) // a null buffer would restart the checksum
        crc = libdeflate_crc32(crc, data.data(), data.size());
    std::uint8_t tail[4];
    put32(tail, crc);
    out.put(tail);
}

void writeIdat(Sink& out, std::span<const std::uint8_t> z) {
    while (!z.empty()) {
        const std::size_t n = std::min(z.size(), kIdatChunk);
        writeChunk(out, "IDAT", z.first(n));
        z = z.subspan(n);
    }
}

inline int absSigned(std::uint8_t v) {
    return std::abs(int(std::int8_t(v)));
}

// Filters one row with each of the five PNG filters and keeps the one whose output has the
// smallest sum of absolute signed values (the heuristic recommended by the PNG format itself).
// `dst` receives the filter type byte and the filtered row.
class RowFilter {
public:
    RowFilter(std::size_t len, int bpp) : len_(len), bpp_(std::size_t(bpp)) {
        for (auto& t : trial_)
            t.resize(len);
    }

    void filter(const std::uint8_t* cur, const std::uint8_t* prev, std::uint8_t* dst,
                bool adaptive) {
        if (!adaptive) {
            dst[0] = 0;
            std::memcpy(dst + 1, cur, len_);
            return;
        }
        const std::size_t n = len_, b = bpp_;
        std::uint8_t* sub = trial_[0].data();
        std::uint8_t* up = trial_[1].data();
        std::uint8_t* avg = trial_[2].data();
        std::uint8_t* pae = trial_[3].data();
        for (std::size_t i = 0; i < b; ++i) {
            sub[i] = cur[i];
            up[i] = std::uint8_t(cur[i] - prev[i]);
            avg[i] = std::uint8_t(cur[i] - (prev[i] >> 1));
            pae[i] = std::uint8_t(cur[i] - prev[i]);
        }
        for (std::size_t i = b; i < n; ++i)
            sub[i] = std::uint8_t(cur[i] - cur[i - b]);
        for (std::size_t i = b; i < n; ++i)
            up[i] = std::uint8_t(cur[i] - prev[i]);
        for (std::size_t i = b; i < n; ++i)
            avg[i] = std::uint8_t(cur[i] - ((unsigned(cur[i - b]) + prev[i]) >> 1));
        for (std::size_t i = b; i < n; ++i) {
            const int a = cur[i - b], u = prev[i], c = prev[i - b];
            const int pa = std::abs(u - c), pb = std::abs(a - c), pc = std::abs(a + u - 2 * c);
            const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? u : c);
            pae[i] = std::uint8_t(cur[i] - pred);
        }
        std::array<long, 5> sums{};
        for (std::size_t i = 0; i < n; ++i)
            sums[0] += absSigned(cur[i]);
        for (int f = 0; f < 4; ++f) {
            long s = 0;
            const std::uint8_t* t = trial_[f].data();
            for (std::size_t i = 0; i < n; ++i)
                s += absSigned(t[i]);
            sums[f + 1] = s;
        }
        const int best = int(std::min_element(sums.begin(), sums.end()) - sums.begin());
        dst[0] = std::uint8_t(best);
        std::memcpy(dst + 1, best == 0 ? cur : trial_[best - 1].data(), n);
    }

private:
    std::size_t len_, bpp_;
    std::array<std::vector<std::uint8_t>, 4> trial_;
};

// Produces the rows of the picture in PNG byte layout (big-endian samples, packed bits).
class RowSource {
public:
    RowSource(const Image& img, bool packBits)
        : img_(img), packBits_(packBits),
          len_(packBits ? (std::size_t(img.width) + 7) / 8 : img.rowBytes()) {
        if (packBits_ || img.bitDepth == 16) {
            a_.assign(len_, 0);
            b_.assign(len_, 0);
        }
        zero_.assign(len_, 0);
    }
    std::size_t length() const { return len_; }

    // The row y in PNG layout; valid until the row after next is requested.
    const std::uint8_t* row(std::uint32_t y) {
        if (!packBits_ && img_.bitDepth == 8)
            return img_.row(y);
        std::vector<std::uint8_t>& dst = (y & 1) ? b_ : a_;
        const std::uint8_t* s = img_.row(y);
        if (packBits_) {
            std::fill(dst.begin(), dst.end(), 0);
            for (std::uint32_t x = 0; x < img_.width; ++x)
                if (s[x] != 0)
                    dst[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
        } else {
            const std::size_t n = img_.rowBytes();
            for (std::size_t i = 0; i < n; i += 2) {
                std::uint16_t v;
                std::memcpy(&v, s + i, 2);
                dst[i] = std::uint8_t(v >> 8);
                dst[i + 1] = std::uint8_t(v);
            }
        }
        return dst.data();
    }
    const std::uint8_t* zeros() const { return zero_.data(); }

private:
    const Image& img_;
    bool packBits_;
    std::size_t len_;
    std::vector<std::uint8_t> a_, b_, zero_;
};

bool onlyBlackAndWhite(const Image& img) {
    return std::all_of(img.pixels.begin(), img.pixels.end(),
                       [](std::uint8_t v) { return v == 0 || v == 255; });
}

bool compressOneShot(const Image& img, RowSource& rows, RowFilter& filter, bool adaptive,
                     Sink& out) {
    const std::size_t stride = rows.length() + 1;
    Bytes filtered = takeBuffer(stride * img.height);
    const std::uint8_t* prev = rows.zeros();
    for (std::uint32_t y = 0; y < img.height; ++y) {
        pollStop();
        const std::uint8_t* cur = rows.row(y);
        filter.filter(cur, prev, filtered.data() + y * stride, adaptive);
        prev = cur;
    }
    // The compressor's tables (several hundred KB) are kept for the next picture on this
    // thread rather than allocated and faulted in again for each one.
    const auto& c = perThread<ThreadCompressor>().compressor;
    if (!c)
        return false;
    Bytes z = takeBuffer(libdeflate_zlib_compress_bound(c.get(), filtered.size()));
    const std::size_t n =
        libdeflate_zlib_compress(c.get(), filtered.data(), filtered.size(), z.data(), z.size());
    returnBuffer(std::move(filtered));
    if (n > 0)
        writeIdat(out, {z.data(), n});
    returnBuffer(std::move(z));
    return n > 0;
}

bool compressStreaming(const Image& img, RowSource& rows, RowFilter& filter, bool adaptive,
                       Sink& out) {
    z_stream zs{};
    if (deflateInit(&zs, kZlibLevel) != Z_OK)
        return false;
    struct End {
        z_stream* s;
        ~End() { deflateEnd(s); }
    } end{&zs};
    const std::size_t stride = rows.length() + 1;
    const std::size_t batchRows = std::max<std::size_t>(1, (std::size_t(1) << 20) / stride);
    std::vector<std::uint8_t> batch(stride * batchRows);
    std::vector<std::uint8_t> z(kIdatChunk);
    zs.next_out = z.data();
    zs.avail_out = uInt(z.size());
    const std::uint8_t* prev = rows.zeros();
    std::uint32_t y = 0;
    while (true) {
        pollStop();
        std::size_t filled = 0;
        while (y < img.height && filled < batchRows) {
            const std::uint8_t* cur = rows.row(y);
            filter.filter(cur, prev, batch.data() + filled * stride, adaptive);
            prev = cur;
            ++y;
            ++filled;
        }
        const bool last = y == img.height;
        zs.next_in = batch.data();
        zs.avail_in = uInt(filled * stride);
        int r;
        do {
            r = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
            if (r == Z_STREAM_ERROR)
                return false;
            if (zs.avail_out == 0 || r == Z_STREAM_END) {
                writeIdat(out, {z.data(), z.size() - zs.avail_out});
                zs.next_out = z.data();
                zs.avail_out = uInt(z.size());
            }
        } while (zs.avail_in > 0 || (last && r != Z_STREAM_END));
        if (last)
            return !out.failed();
        if (out.failed())
            return false;
    }
}

// zlib data of `data` after `head` in one chunk body.
bool compressedChunk(Sink& out, const char type[4], std::string_view head,
                     std::span<const std::uint8_t> data) {
    std::unique_ptr<libdeflate_compressor, CompressorFree> c(libdeflate_alloc_compressor(9));
    if (!c)
        return false;
    std::vector<std::uint8_t> chunk(head.size() +
                                    libdeflate_zlib_compress_bound(c.get(), data.size()));
    std::memcpy(chunk.data(), head.data(), head.size());
    const std::size_t n = libdeflate_zlib_compress(
        c.get(), data.data(), data.size(), chunk.data() + head.size(), chunk.size() - head.size());
    if (n == 0)
        return false;
    writeChunk(out, type, {chunk.data(), head.size() + n});
    return true;
}

// The resolution as pHYs, the EXIF block as eXIf, XMP as its iTXt and IPTC as the "Raw profile
// type iptc" text the tools that read IPTC from PNG know, all before the picture data.
bool writeMetadata(const Image& img, Sink& out) {
    if (img.resolution.known()) {
        std::uint8_t phys[9];
        const auto perMetre = [](double dpi) {
            return std::uint32_t(std::clamp(std::lround(dpi / 0.0254), 1L, 0x7FFFFFFFL));
        };
        put32(phys, perMetre(img.resolution.x));
        put32(phys + 4, perMetre(img.resolution.y));
        phys[8] = 1; // metre
        writeChunk(out, "pHYs", phys);
    }
    const Metadata& meta = img.metadata;
    if (const std::vector<std::uint8_t>& exif = meta.exif; !exif.empty())
        writeChunk(out, "eXIf", exif);
    if (const std::vector<std::uint8_t>& xmp = meta.xmp; !xmp.empty()) {
        // Keyword, then no compression, method 0, no language, no translated keyword.
        std::vector<std::uint8_t> chunk(kPngXmpKeyword,
                                        kPngXmpKeyword + std::strlen(kPngXmpKeyword));
        chunk.insert(chunk.end(), {0, 0, 0, 0, 0});
        chunk.insert(chunk.end(), xmp.begin(), xmp.end());
        writeChunk(out, "iTXt", chunk);
    }
    if (const std::vector<std::uint8_t>& iptc = meta.iptc; !iptc.empty()) {
        const std::string text = rawProfileText("iptc", iptc);
        std::string head(kPngIptcKeyword);
        head.push_back('\0');
        head.push_back('\0'); // method 0
        if (!compressedChunk(out, "zTXt", head,
                             {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}))
            return false;
    }
    return !out.failed();
}

} // namespace

bool writePng(const Image& img, Sink& out) {
    if (img.width == 0 || img.height == 0 || img.width > 0x7FFFFFFF || img.height > 0x7FFFFFFF ||
        img.channels < 1 || img.channels > 4 || (img.bitDepth != 8 && img.bitDepth != 16) ||
        img.pixels.size() != img.rowBytes() * img.height)
        return false;
    const bool packBits =
        img.bilevel && img.channels == 1 && img.bitDepth == 8 && onlyBlackAndWhite(img);
    static constexpr std::uint8_t kColourType[] = {0, 0, 4, 2, 6};

    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.put(kSignature);
    std::uint8_t ihdr[13];
    put32(ihdr, img.width);
    put32(ihdr + 4, img.height);
    ihdr[8] = std::uint8_t(packBits ? 1 : img.bitDepth);
    ihdr[9] = kColourType[img.channels];
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    writeChunk(out, "IHDR", ihdr);

    if (iccFits(img.icc, img.channels)) {
        std::unique_ptr<libdeflate_compressor, CompressorFree> c(libdeflate_alloc_compressor(9));
        if (!c)
            return false;
        std::vector<std::uint8_t> chunk(13 +
                                        libdeflate_zlib_compress_bound(c.get(), img.icc.size()));
        std::memcpy(chunk.data(), "ICC Profile\0\0", 13); // name, terminator, method 0
        const std::size_t n = libdeflate_zlib_compress(c.get(), img.icc.data(), img.icc.size(),
                                                       chunk.data() + 13, chunk.size() - 13);
        if (n == 0)
            return false;
        writeChunk(out, "iCCP", {chunk.data(), 13 + n});
    }

    if (!writeMetadata(img, out))
        return false;

    RowSource rows(img, packBits);
    const int bpp = packBits ? 1 : img.channels * int(img.bytesPerSample());
    RowFilter filter(rows.length(), bpp);
    // Filters do not pay off on packed 1-bit rows.
    const bool adaptive = !packBits;
    const std::size_t filteredSize = (rows.length() + 1) * std::size_t(img.height);
    // One call holds the picture, its filtered rows and their compressed form; beyond small
    // pictures that must stay within 1.5 times the picture as 8-bit RGB.
    const std::size_t budget = std::size_t(img.width) * img.height * 3 * 3 / 2;
    const bool oneShot =
        filteredSize <= kAlwaysOneShot ||
        (filteredSize <= kOneShotLimit && img.pixels.size() + 2 * filteredSize <= budget);
    const bool ok = oneShot ? compressOneShot(img, rows, filter, adaptive, out)
                            : compressStreaming(img, rows, filter, adaptive, out);
    if (!ok)
        return false;
    writeChunk(out, "IEND", {});
    return !out.failed();
}

} // namespace engine
