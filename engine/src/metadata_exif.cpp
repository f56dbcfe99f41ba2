// The EXIF block on its way into an output: kept as the camera wrote it with its fixed-size
// values rewritten in place, or laid out again with libexif when it is not sound; its
// resolution; and its directories split for a TIFF output.
#include "metadata.h"

#include "orientation.h"
#include "reader_support.h"
#include "tiff_directory.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <libexif/exif-data.h>

namespace engine {

using namespace tiffdir;

namespace {

// ---- EXIF edited in place ----------------------------------------------------------------
//
// A camera's maker note is a vendor's own structure whose values are often found by offsets
// counted from the EXIF block's TIFF header; laying the block out again moves every value and
// breaks them. So a sound block is kept byte for byte and only its fixed-size values are
// rewritten: Orientation, the pixel dimensions and the resolution. The thumbnail goes by
// unlinking the directory after the first.

constexpr std::uint16_t kPixelXDimension = 0xA002, kPixelYDimension = 0xA003;
constexpr std::uint16_t kXResolution = 0x011A, kYResolution = 0x011B, kResolutionUnit = 0x0128;
constexpr std::uint16_t kTypeRational = 5;

// One directory of a block, its entries checked to lie within the block.
struct IfdSpan {
    std::size_t at = 0; // the entry count
    std::uint16_t count = 0;
    std::size_t entry(std::uint16_t i) const { return at + 2 + 12 * std::size_t(i); }
};

bool soundIfd(std::span<const std::uint8_t> b, const ByteOrder& o, std::uint64_t offset,
              IfdSpan& out) {
    if (offset < 8 || offset > b.size() || b.size() - offset < 6)
        return false;
    const std::uint16_t n = o.u16(b.data() + offset);
    if (n > kMaxEntries || (b.size() - offset - 2) / 12 < n || (b.size() - offset - 2 - 12 * n) < 4)
        return false;
    for (std::uint16_t i = 0; i < n; ++i) {
        const std::uint8_t* e = b.data() + offset + 2 + 12 * std::size_t(i);
        const std::uint64_t bytes = std::uint64_t(typeSize(o.u16(e + 2))) * o.u32(e + 4);
        if (bytes <= 4)
            continue;
        const std::uint64_t at = o.u32(e + 8);
        if (at < 8 || at > b.size() || b.size() - at < bytes)
            return false;
    }
    out = {std::size_t(offset), n};
    return true;
}

// The entry of `tag` in `ifd`, as the offset of its 12 bytes; 0 when absent.
std::size_t entryOf(std::span<const std::uint8_t> b, const ByteOrder& o, const IfdSpan& ifd,
                    std::uint16_t tag) {
    for (std::uint16_t i = 0; i < ifd.count; ++i)
        if (o.u16(b.data() + ifd.entry(i)) == tag)
            return ifd.entry(i);
    return 0;
}

// The directory a pointer entry of `ifd` leads to; false when the pointer is there but leads
// nowhere sound.
bool followPointer(std::span<const std::uint8_t> b, const ByteOrder& o, const IfdSpan& ifd,
                   std::uint16_t tag, std::optional<IfdSpan>& out) {
    const std::size_t e = entryOf(b, o, ifd, tag);
    if (e == 0)
        return true;
    const std::uint16_t type = o.u16(b.data() + e + 2);
    if ((type != kTypeLong && type != 13) || o.u32(b.data() + e + 4) != 1)
        return false;
    IfdSpan sub;
    if (!soundIfd(b, o, o.u32(b.data() + e + 8), sub))
        return false;
    out = sub;
    return true;
}

// Sets a one-value SHORT or LONG entry to `value`; a SHORT too narrow for it becomes a LONG,
// which fits the same four bytes.
void setNumberAt(std::vector<std::uint8_t>& b, const ByteOrder& o, std::size_t e,
                 std::uint32_t value) {
    const std::uint16_t type = o.u16(b.data() + e + 2);
    if (o.u32(b.data() + e + 4) != 1 || (type != kTypeShort && type != kTypeLong))
        return;
    std::memset(b.data() + e + 8, 0, 4);
    if (type == kTypeShort && value <= 0xFFFF) {
        o.put16(b.data() + e + 8, std::uint16_t(value));
    } else {
        o.put16(b.data() + e + 2, kTypeLong);
        o.put32(b.data() + e + 8, value);
    }
}

// Sets a one-value RATIONAL entry to `dpi`.
void setRationalAt(std::vector<std::uint8_t>& b, const ByteOrder& o, std::size_t e, double dpi) {
    if (o.u16(b.data() + e + 2) != kTypeRational || o.u32(b.data() + e + 4) != 1)
        return;
    const std::uint32_t at = o.u32(b.data() + e + 8);
    const double whole = std::round(dpi);
    const bool integral = std::abs(dpi - whole) < 1e-6;
    const std::uint32_t denominator = integral ? 1 : 10000;
    o.put32(b.data() + at, std::uint32_t(std::lround(integral ? whole : dpi * denominator)));
    o.put32(b.data() + at + 4, denominator);
}

// The block with its fixed-size values brought up to date, into `b`; false when it is not
// sound enough to be kept as it is (then it is laid out again by libexif).
bool exifEditedInPlace(std::span<const std::uint8_t> exif, std::uint32_t width,
                       std::uint32_t height, Resolution resolution, std::vector<std::uint8_t>& b) {
    ByteOrder o;
    IfdSpan first;
    if (exif.size() > kMaxExifBytes || !tiffHeader(exif, o) ||
        !soundIfd(exif, o, o.u32(exif.data() + 4), first) || first.count == 0)
        return false;
    std::optional<IfdSpan> sub, gps, interop;
    if (!followPointer(exif, o, first, kExifPointer, sub) ||
        !followPointer(exif, o, first, kGpsPointer, gps) ||
        (sub && !followPointer(exif, o, *sub, kInteropPointer, interop)))
        return false;
    b.assign(exif.begin(), exif.end());
    // The pixels are upright.
    if (const std::size_t e = entryOf(b, o, first, kOrientation))
        setNumberAt(b, o, e, 1);
    if (sub) {
        if (const std::size_t e = entryOf(b, o, *sub, kOrientation))
            setNumberAt(b, o, e, 1);
        if (const std::size_t e = entryOf(b, o, *sub, kPixelXDimension))
            setNumberAt(b, o, e, width);
        if (const std::size_t e = entryOf(b, o, *sub, kPixelYDimension))
            setNumberAt(b, o, e, height);
    }
    if (resolution.known()) {
        if (const std::size_t e = entryOf(b, o, first, kXResolution))
            setRationalAt(b, o, e, resolution.x);
        if (const std::size_t e = entryOf(b, o, first, kYResolution))
            setRationalAt(b, o, e, resolution.y);
        if (const std::size_t e = entryOf(b, o, first, kResolutionUnit))
            setNumberAt(b, o, e, 2); // inches
    }
    // The thumbnail (the next directory) shows the source as it was stored: unlinked.
    o.put32(b.data() + first.entry(first.count), 0);
    return true;
}

// ---- libexif ----------------------------------------------------------------------------

struct ExifUnref {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};
struct ExifMemUnref {
    void operator()(ExifMem* m) const { exif_mem_unref(m); }
};

// A parsed EXIF block with the allocator libexif used for it, through which its thumbnail and
// its saved form are given back.
struct ExifHandle {
    std::unique_ptr<ExifMem, ExifMemUnref> mem;
    std::unique_ptr<ExifData, ExifUnref> data;
    explicit operator bool() const { return data != nullptr; }
    ExifData* operator->() const { return data.get(); }
    ExifData* get() const { return data.get(); }
};

// Parses a TIFF-structured EXIF block; empty when it is damaged or holds no entry.
ExifHandle loadExif(std::span<const std::uint8_t> exif) {
    ByteOrder order;
    if (exif.size() > kMaxBlockBytes || !tiffHeader(exif, order))
        return {};
    std::vector<std::uint8_t> framed(kExifSignature.size() + exif.size());
    std::memcpy(framed.data(), kExifSignature.data(), kExifSignature.size());
    std::memcpy(framed.data() + kExifSignature.size(), exif.data(), exif.size());
    ExifHandle d;
    d.mem.reset(exif_mem_new_default());
    if (!d.mem)
        return {};
    d.data.reset(exif_data_new_mem(d.mem.get()));
    if (!d.data)
        return {};
    // As the block is: no entries added or dropped by libexif's own rules, the maker note
    // kept as it is.
    exif_data_unset_option(d.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_unset_option(d.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_option(d.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    exif_data_load_data(d.get(), framed.data(), unsigned(framed.size()));
    unsigned entries = 0;
    for (ExifContent* c : d->ifd)
        entries += c ? c->count : 0;
    if (entries == 0)
        return {};
    return d;
}

void removeTag(ExifContent* c, ExifTag tag) {
    while (ExifEntry* e = exif_content_get_entry(c, tag))
        exif_content_remove_entry(c, e);
}

void clearContent(ExifContent* c) {
    while (c->count > 0)
        exif_content_remove_entry(c, c->entries[c->count - 1]);
}

// Replaces `tag` by a new entry of one value of `format` (SHORT or LONG).
void setNumber(ExifData* d, ExifContent* c, ExifTag tag, ExifFormat format, std::uint32_t value) {
    removeTag(c, tag);
    ExifMem* mem = exif_mem_new_default();
    if (!mem)
        return;
    const unsigned size = format == EXIF_FORMAT_SHORT ? 2 : 4;
    ExifEntry* e = exif_entry_new_mem(mem);
    if (e) {
        e->data = static_cast<unsigned char*>(exif_mem_alloc(mem, size));
        if (e->data) {
            e->tag = tag;
            e->format = format;
            e->components = 1;
            e->size = size;
            if (format == EXIF_FORMAT_SHORT)
                exif_set_short(e->data, exif_data_get_byte_order(d), ExifShort(value));
            else
                exif_set_long(e->data, exif_data_get_byte_order(d), value);
            exif_content_add_entry(c, e);
        }
        exif_entry_unref(e);
    }
    exif_mem_unref(mem);
}

void setShort(ExifData* d, ExifContent* c, ExifTag tag, std::uint16_t value) {
    setNumber(d, c, tag, EXIF_FORMAT_SHORT, value);
}

// One LONG: the type that holds any picture size.
void setLong(ExifData* d, ExifContent* c, ExifTag tag, std::uint32_t value) {
    setNumber(d, c, tag, EXIF_FORMAT_LONG, value);
}

// Replaces `tag` by one RATIONAL of `dpi`.
void setRational(ExifData* d, ExifContent* c, ExifTag tag, double dpi) {
    removeTag(c, tag);
    ExifMem* mem = exif_mem_new_default();
    if (!mem)
        return;
    ExifEntry* e = exif_entry_new_mem(mem);
    if (e) {
        e->data = static_cast<unsigned char*>(exif_mem_alloc(mem, 8));
        if (e->data) {
            e->tag = tag;
            e->format = EXIF_FORMAT_RATIONAL;
            e->components = 1;
            e->size = 8;
            const double whole = std::round(dpi);
            const bool integral = std::abs(dpi - whole) < 1e-6;
            const ExifLong denominator = integral ? 1 : 10000;
            exif_set_rational(
                e->data, exif_data_get_byte_order(d),
                ExifRational{ExifLong(std::lround(integral ? whole : dpi * denominator)),
                             denominator});
            exif_content_add_entry(c, e);
        }
        exif_entry_unref(e);
    }
    exif_mem_unref(mem);
}

// Gives a buffer back to the allocator it came from.
struct ExifBuffer {
    ExifMem* mem;
    unsigned char* data = nullptr;
    explicit ExifBuffer(ExifMem* m) : mem(m) {}
    ~ExifBuffer() { exif_mem_free(mem, data); }
    ExifBuffer(const ExifBuffer&) = delete;
    ExifBuffer& operator=(const ExifBuffer&) = delete;
};

std::vector<std::uint8_t> saveExif(const ExifHandle& d) {
    ExifBuffer buffer{d.mem.get()};
    unsigned int size = 0;
    exif_data_save_data(d.get(), &buffer.data, &size);
    std::vector<std::uint8_t> out;
    if (buffer.data && size > kExifSignature.size())
        out.assign(buffer.data + kExifSignature.size(), buffer.data + size);
    return out;
}

bool isText(const ExifEntry* e) {
    return e->format == EXIF_FORMAT_ASCII;
}

} // namespace

std::vector<std::uint8_t> exifForOutput(std::span<const std::uint8_t> exif, std::uint32_t width,
                                        std::uint32_t height, Resolution resolution) {
    std::vector<std::uint8_t> out;
    if (exifEditedInPlace(exif, width, height, resolution, out))
        return out;
    ExifHandle d = loadExif(exif);
    if (!d)
        return {};
    ExifData* data = d.get();
    // Laid out again, the maker note's offsets would point at other bytes: it is left out.
    removeTag(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_MAKER_NOTE);
    // Orientation 1 in the first directory, stated even where the source's orientation came
    // from elsewhere (a TIFF's own field): the pixels are upright.
    removeTag(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_ORIENTATION);
    setShort(data, data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION, 1);
    if (data->ifd[EXIF_IFD_EXIF]->count > 0) {
        setLong(data, data->ifd[EXIF_IFD_EXIF], EXIF_TAG_PIXEL_X_DIMENSION, width);
        setLong(data, data->ifd[EXIF_IFD_EXIF], EXIF_TAG_PIXEL_Y_DIMENSION, height);
    }
    if (resolution.known()) {
        setRational(data, data->ifd[EXIF_IFD_0], EXIF_TAG_X_RESOLUTION, resolution.x);
        setRational(data, data->ifd[EXIF_IFD_0], EXIF_TAG_Y_RESOLUTION, resolution.y);
        setShort(data, data->ifd[EXIF_IFD_0], EXIF_TAG_RESOLUTION_UNIT, 2);
    } else {
        // A resolution the picture is not known to have.
        removeTag(data->ifd[EXIF_IFD_0], EXIF_TAG_X_RESOLUTION);
        removeTag(data->ifd[EXIF_IFD_0], EXIF_TAG_Y_RESOLUTION);
        removeTag(data->ifd[EXIF_IFD_0], EXIF_TAG_RESOLUTION_UNIT);
    }
    // The thumbnail shows the source as it was stored, and takes room.
    clearContent(data->ifd[EXIF_IFD_1]);
    exif_mem_free(d.mem.get(), data->data);
    data->data = nullptr;
    data->size = 0;

    out = saveExif(d);
    // Too large for a JPEG segment: the least valued parts go first.
    if (out.size() > kMaxExifBytes) {
        clearContent(data->ifd[EXIF_IFD_INTEROPERABILITY]);
        out = saveExif(d);
    }
    if (out.size() > kMaxExifBytes) {
        // Whatever single entry is large (a long user comment, a vendor's blob).
        for (ExifContent* c : data->ifd)
            for (unsigned i = c->count; i-- > 0;)
                if (c->entries[i]->size > 4096)
                    exif_content_remove_entry(c, c->entries[i]);
        out = saveExif(d);
    }
    if (out.size() > kMaxExifBytes)
        return {};
    return out;
}

Resolution resolutionIn(double x, double y, int unit) {
    const double perInch = unit == 2 ? 1 : unit == 3 ? 2.54 : 0;
    // Below one pixel per inch or beyond a million: not a resolution any picture has.
    if (!(x >= 1 && y >= 1 && x <= 1e6 && y <= 1e6) || perInch == 0)
        return {};
    return {x * perInch, y * perInch};
}

Resolution exifResolution(std::span<const std::uint8_t> exif) {
    ByteOrder o;
    if (!tiffHeader(exif, o))
        return {};
    std::vector<TiffEntry> entries;
    std::size_t budget = 4096; // the three values are small; other large ones are not needed
    if (!readIfd(exif, o, o.u32(exif.data() + 4), entries, budget))
        return {};
    const auto rational = [&](std::uint16_t tag) {
        const TiffEntry* e = find(entries, tag);
        if (!e || e->type != 5 || e->value.size() != 8)
            return 0.0;
        const std::uint32_t d = o.u32(e->value.data() + 4);
        return d == 0 ? 0.0 : double(o.u32(e->value.data())) / d;
    };
    int unit = 2; // inches when not said
    if (const TiffEntry* e = find(entries, 0x0128); e && e->type == 3 && e->value.size() == 2)
        unit = o.u16(e->value.data());
    return resolutionIn(rational(0x011A), rational(0x011B), unit);
}

std::vector<std::uint8_t> exifFromRawProfileText(std::string_view text) {
    std::vector<std::uint8_t> bytes = fromRawProfileText(text);
    if (bytes.size() >= kExifSignature.size() &&
        std::memcmp(bytes.data(), kExifSignature.data(), kExifSignature.size()) == 0)
        bytes.erase(bytes.begin(), bytes.begin() + std::ptrdiff_t(kExifSignature.size()));
    ByteOrder o;
    if (!tiffHeader(bytes, o))
        return {};
    return bytes;
}

int statedOrientation(const Metadata& meta) {
    if (const int o = exifOrientationStated(meta.exif))
        return o;
    if (const int o = xmpOrientation(meta.xmp))
        return o;
    return 1;
}

TiffExif exifForTiff(std::span<const std::uint8_t> exif, bool bigEndian, std::uint64_t base) {
    TiffExif out;
    ExifHandle d = loadExif(exif);
    if (!d)
        return out;
    exif_data_set_byte_order(d.get(), bigEndian ? EXIF_BYTE_ORDER_MOTOROLA : EXIF_BYTE_ORDER_INTEL);
    const auto entriesOf = [](ExifContent* c, bool textOnly) {
        std::vector<TiffEntry> entries;
        for (unsigned i = 0; i < c->count; ++i) {
            const ExifEntry* e = c->entries[i];
            // The maker note is left out: laid out anew, its offsets would not hold.
            if (!e->data || e->size == 0 || (textOnly && !isText(e)) || e->tag == kMakerNote ||
                e->size != typeSize(std::uint16_t(e->format)) * e->components)
                continue;
            entries.push_back(TiffEntry{std::uint16_t(e->tag), std::uint16_t(e->format),
                                        std::uint32_t(e->components),
                                        std::vector<std::uint8_t>(e->data, e->data + e->size)});
        }
        return entries;
    };
    ByteOrder o{bigEndian};
    std::vector<TiffEntry> main = entriesOf(d->ifd[EXIF_IFD_0], true);
    for (TiffEntry& e : main)
        if (std::find(std::begin(kTextTags), std::end(kTextTags), e.tag) != std::end(kTextTags))
            out.text.push_back(std::move(e));
    std::vector<TiffEntry> exifEntries = entriesOf(d->ifd[EXIF_IFD_EXIF], false);
    std::vector<TiffEntry> gpsEntries = entriesOf(d->ifd[EXIF_IFD_GPS], false);
    if (!exifEntries.empty())
        out.exifAt = putIfd(out.bytes, base, o, std::move(exifEntries));
    if (!gpsEntries.empty())
        out.gpsAt = putIfd(out.bytes, base, o, std::move(gpsEntries));
    return out;
}

} // namespace engine
