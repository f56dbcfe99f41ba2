#include "metadata.h"

#include "orientation.h"
#include "reader_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <libexif/exif-data.h>

namespace engine {

namespace {

// ---- TIFF directories -------------------------------------------------------------------

constexpr std::uint16_t kExifPointer = 34665, kGpsPointer = 34853, kInteropPointer = 40965;
constexpr std::uint16_t kOrientation = 0x0112, kMakerNote = 0x927C;
constexpr std::uint16_t kTypeAscii = 2, kTypeShort = 3, kTypeLong = 4;
// The main directory's text fields carried with the EXIF block: document name, description,
// make, model, page name, software, date, artist, copyright.
constexpr std::uint16_t kTextTags[] = {0x010D, 0x010E, 0x010F, 0x0110, 0x011D,
                                       0x0131, 0x0132, 0x013B, 0x8298};
// More entries than any real directory holds: a damaged one.
constexpr std::uint16_t kMaxEntries = 1000;

std::size_t typeSize(std::uint16_t type) {
    switch (type) {
    case 1: // BYTE
    case 2: // ASCII
    case 6: // SBYTE
    case 7: // UNDEFINED
        return 1;
    case 3: // SHORT
    case 8: // SSHORT
        return 2;
    case 4:  // LONG
    case 9:  // SLONG
    case 11: // FLOAT
    case 13: // IFD
        return 4;
    case 5:  // RATIONAL
    case 10: // SRATIONAL
    case 12: // DOUBLE
        return 8;
    default:
        return 0;
    }
}

struct ByteOrder {
    bool big = false;
    std::uint16_t u16(const std::uint8_t* p) const {
        return std::uint16_t(big ? be16(p) : le16(p));
    }
    std::uint32_t u32(const std::uint8_t* p) const { return big ? be32(p) : le32(p); }
    void put16(std::uint8_t* p, std::uint16_t v) const {
        p[big ? 0 : 1] = std::uint8_t(v >> 8);
        p[big ? 1 : 0] = std::uint8_t(v);
    }
    void put32(std::uint8_t* p, std::uint32_t v) const {
        for (int i = 0; i < 4; ++i)
            p[big ? i : 3 - i] = std::uint8_t(v >> (24 - 8 * i));
    }
};

// The byte order of a classic TIFF header; false for anything else (BigTIFF included).
bool tiffHeader(std::span<const std::uint8_t> f, ByteOrder& order) {
    if (f.size() < 8)
        return false;
    if (f[0] == 'I' && f[1] == 'I' && f[2] == 42 && f[3] == 0)
        order.big = false;
    else if (f[0] == 'M' && f[1] == 'M' && f[2] == 0 && f[3] == 42)
        order.big = true;
    else
        return false;
    return true;
}

// Reads the directory at `offset`; values are copied within `budget` bytes in all (entries
// beyond it are left out), so that entries pointing many times at the same large value cost
// no more than the budget.
bool readIfd(std::span<const std::uint8_t> f, const ByteOrder& o, std::uint64_t offset,
             std::vector<TiffEntry>& out, std::size_t& budget) {
    if (offset < 8 || offset > f.size() || f.size() - offset < 2)
        return false;
    const std::uint16_t n = o.u16(f.data() + offset);
    if (n == 0 || n > kMaxEntries || (f.size() - offset - 2) / 12 < n)
        return false;
    for (std::uint16_t i = 0; i < n; ++i) {
        const std::uint8_t* e = f.data() + offset + 2 + 12 * std::size_t(i);
        TiffEntry entry{o.u16(e), o.u16(e + 2), o.u32(e + 4), {}};
        const std::uint64_t bytes = std::uint64_t(typeSize(entry.type)) * entry.count;
        if (bytes == 0)
            continue; // an unknown type: its size is unknown, so is its value
        if (bytes > budget)
            continue;
        budget -= std::size_t(bytes);
        if (bytes <= 4) {
            entry.value.assign(e + 8, e + 8 + bytes);
        } else {
            const std::uint64_t at = o.u32(e + 8);
            if (at > f.size() || f.size() - at < bytes)
                continue; // a value outside the file: left out
            entry.value.assign(f.data() + at, f.data() + at + bytes);
        }
        out.push_back(std::move(entry));
    }
    return true;
}

const TiffEntry* find(const std::vector<TiffEntry>& entries, std::uint16_t tag) {
    for (const TiffEntry& e : entries)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

// The offset a pointer entry holds; 0 when it is not one.
std::uint64_t pointerValue(const TiffEntry* e, const ByteOrder& o) {
    if (!e || e->count != 1 || (e->type != kTypeLong && e->type != 13) || e->value.size() != 4)
        return 0;
    return o.u32(e->value.data());
}

TiffEntry pointerEntry(std::uint16_t tag, std::uint64_t offset, const ByteOrder& o) {
    TiffEntry e{tag, kTypeLong, 1, std::vector<std::uint8_t>(4)};
    o.put32(e.value.data(), std::uint32_t(offset));
    return e;
}

// Lays out a directory at the end of `out`, its values after it; every offset is counted from
// `base` (where `out` starts in the file). Returns where the directory starts.
std::uint64_t putIfd(std::vector<std::uint8_t>& out, std::uint64_t base, const ByteOrder& o,
                     std::vector<TiffEntry> entries) {
    std::sort(entries.begin(), entries.end(),
              [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
    if ((base + out.size()) % 2 != 0)
        out.push_back(0);
    const std::size_t at = out.size();
    out.resize(at + 2 + 12 * entries.size() + 4, 0);
    o.put16(out.data() + at, std::uint16_t(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TiffEntry& e = entries[i];
        const std::size_t slot = at + 2 + 12 * i;
        o.put16(out.data() + slot, e.tag);
        o.put16(out.data() + slot + 2, e.type);
        o.put32(out.data() + slot + 4, e.count);
        if (e.value.size() <= 4) {
            std::copy(e.value.begin(), e.value.end(), out.begin() + std::ptrdiff_t(slot + 8));
            continue;
        }
        if ((base + out.size()) % 2 != 0)
            out.push_back(0);
        o.put32(out.data() + slot + 8, std::uint32_t(base + out.size()));
        out.insert(out.end(), e.value.begin(), e.value.end());
    }
    return base + at;
}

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

namespace {

bool xmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipSpace(std::string_view t, std::size_t at) {
    while (at < t.size() && xmlSpace(t[at]))
        ++at;
    return at;
}

// The prefixes the packet binds to the TIFF namespace (usually just "tiff").
std::vector<std::string_view> tiffPrefixes(std::string_view t) {
    constexpr std::string_view kTiffNamespace = "http://ns.adobe.com/tiff/1.0/";
    std::vector<std::string_view> prefixes;
    for (std::size_t at = t.find("xmlns:"); at != std::string_view::npos;
         at = t.find("xmlns:", at + 1)) {
        const std::size_t name = at + 6;
        std::size_t p = name;
        while (p < t.size() && !xmlSpace(t[p]) && t[p] != '=')
            ++p;
        const std::string_view prefix = t.substr(name, p - name);
        p = skipSpace(t, p);
        if (p >= t.size() || t[p] != '=')
            continue;
        p = skipSpace(t, p + 1);
        if (p >= t.size() || (t[p] != '"' && t[p] != '\''))
            continue;
        const std::size_t close = t.find(t[p], p + 1);
        if (close != std::string_view::npos && t.substr(p + 1, close - p - 1) == kTiffNamespace &&
            !prefix.empty() &&
            std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end())
            prefixes.push_back(prefix);
    }
    return prefixes;
}

// The position of a one-digit value 1-8 standing alone (spaces around it allowed) in
// t[from, to), markup excluded; npos when the text there is anything else.
std::size_t loneDigit(std::string_view t, std::size_t from, std::size_t to) {
    std::size_t digit = std::string_view::npos;
    bool inMarkup = false;
    for (std::size_t i = from; i < to; ++i) {
        const char c = t[i];
        if (inMarkup) {
            inMarkup = c != '>';
        } else if (c == '<') {
            inMarkup = true;
        } else if (!xmlSpace(c)) {
            if (digit != std::string_view::npos || c < '1' || c > '8')
                return std::string_view::npos;
            digit = i;
        }
    }
    return digit;
}

// Where the packet states the orientation: the position of each value, in every form RDF
// allows it (an attribute, an element, an element with an rdf:value), under every prefix bound
// to the TIFF namespace.
std::vector<std::size_t> xmpOrientationDigits(std::string_view t) {
    std::vector<std::size_t> digits;
    constexpr std::size_t npos = std::string_view::npos;
    for (std::string_view prefix : tiffPrefixes(t)) {
        const std::string name = std::string(prefix) + ":Orientation";
        for (std::size_t at = t.find(name); at != npos; at = t.find(name, at + 1)) {
            const std::size_t after = at + name.size();
            if (at == 0 || after >= t.size())
                continue;
            if (t[at - 1] == '<') { // an element
                if (!xmlSpace(t[after]) && t[after] != '>' && t[after] != '/')
                    continue;
                const std::size_t tagEnd = t.find('>', after);
                if (tagEnd == npos)
                    continue;
                const std::string_view startTag = t.substr(after, tagEnd - after);
                if (const std::size_t v = startTag.find("rdf:value"); v != npos) {
                    // <tiff:Orientation rdf:value="6"/>: the attribute of the start tag.
                    std::size_t p = skipSpace(t, after + v + 9);
                    if (p < tagEnd && t[p] == '=') {
                        p = skipSpace(t, p + 1);
                        const std::size_t close =
                            p < tagEnd ? t.find(t[p], p + 1) : std::string_view::npos;
                        if (close != npos && close < tagEnd)
                            if (const std::size_t d = loneDigit(t, p + 1, close); d != npos)
                                digits.push_back(d);
                    }
                    continue;
                }
                if (t[tagEnd - 1] == '/')
                    continue;
                const std::size_t end = t.find("</" + name, tagEnd);
                if (end == npos)
                    continue;
                std::size_t from = tagEnd + 1, to = end;
                // <tiff:Orientation rdf:parseType="Resource"><rdf:value>6</rdf:value>...
                if (const std::size_t v = t.substr(from, to - from).find("<rdf:value"); v != npos) {
                    const std::size_t open = t.find('>', from + v);
                    const std::size_t close = t.find("</rdf:value", from + v);
                    if (open == npos || close == npos || close > to || open > close)
                        continue;
                    from = open + 1;
                    to = close;
                }
                if (const std::size_t d = loneDigit(t, from, to); d != npos)
                    digits.push_back(d);
            } else if (xmlSpace(t[at - 1])) { // an attribute
                std::size_t p = skipSpace(t, after);
                if (p >= t.size() || t[p] != '=')
                    continue;
                p = skipSpace(t, p + 1);
                if (p >= t.size() || (t[p] != '"' && t[p] != '\''))
                    continue;
                const std::size_t close = t.find(t[p], p + 1);
                if (close == npos)
                    continue;
                if (const std::size_t d = loneDigit(t, p + 1, close); d != npos)
                    digits.push_back(d);
            }
        }
    }
    return digits;
}

void putUtf8(std::vector<std::uint8_t>& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(std::uint8_t(c));
    } else if (c < 0x800) {
        out.push_back(std::uint8_t(0xC0 | c >> 6));
        out.push_back(std::uint8_t(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(std::uint8_t(0xE0 | c >> 12));
        out.push_back(std::uint8_t(0x80 | (c >> 6 & 0x3F)));
        out.push_back(std::uint8_t(0x80 | (c & 0x3F)));
    } else {
        out.push_back(std::uint8_t(0xF0 | c >> 18));
        out.push_back(std::uint8_t(0x80 | (c >> 12 & 0x3F)));
        out.push_back(std::uint8_t(0x80 | (c >> 6 & 0x3F)));
        out.push_back(std::uint8_t(0x80 | (c & 0x3F)));
    }
}

} // namespace

std::vector<std::uint8_t> xmpAsUtf8(std::span<const std::uint8_t> xmp) {
    // UTF-16 shows in its first character: a byte-order mark, or the '<' the packet starts
    // with beside a zero byte.
    bool big;
    if (xmp.size() >= 2 && ((xmp[0] == 0xFE && xmp[1] == 0xFF) || (xmp[0] == 0 && xmp[1] == '<')))
        big = true;
    else if (xmp.size() >= 2 &&
             ((xmp[0] == 0xFF && xmp[1] == 0xFE) || (xmp[0] == '<' && xmp[1] == 0)))
        big = false;
    else
        return {xmp.begin(), xmp.end()};
    std::vector<std::uint8_t> out;
    out.reserve(xmp.size() / 2);
    for (std::size_t i = 0; i + 1 < xmp.size(); i += 2) {
        std::uint32_t c = big ? be16(&xmp[i]) : le16(&xmp[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < xmp.size()) {
            const std::uint32_t low = big ? be16(&xmp[i + 2]) : le16(&xmp[i + 2]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                return {}; // not UTF-16 after all
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            return {};
        }
        putUtf8(out, c);
    }
    // The byte-order mark of the packet's start, if it led the block, is the xpacket's own
    // business: a leading one is dropped.
    if (out.size() >= 3 && out[0] == 0xEF && out[1] == 0xBB && out[2] == 0xBF)
        out.erase(out.begin(), out.begin() + 3);
    return out;
}

int xmpOrientation(std::span<const std::uint8_t> xmp) {
    if (xmp.empty() || xmp.size() > kMaxBlockBytes)
        return 0;
    const std::vector<std::uint8_t> utf8 = xmpAsUtf8(xmp);
    const std::string_view text(reinterpret_cast<const char*>(utf8.data()), utf8.size());
    const std::vector<std::size_t> digits = xmpOrientationDigits(text);
    return digits.empty() ? 0 : text[digits.front()] - '0';
}

std::vector<std::uint8_t> xmpForOutput(std::span<const std::uint8_t> xmp) {
    if (xmp.empty() || xmp.size() > kMaxBlockBytes)
        return {};
    std::vector<std::uint8_t> out = xmpAsUtf8(xmp);
    const std::string_view text(reinterpret_cast<const char*>(out.data()), out.size());
    if (out.size() > kMaxXmpBytes || (text.find("<x:xmpmeta") == std::string_view::npos &&
                                      text.find("<x:xapmeta") == std::string_view::npos &&
                                      text.find("<rdf:RDF") == std::string_view::npos))
        return {};
    // Every statement of the orientation says 1 (the pixels are upright); the value is one
    // digit, so the packet keeps its length.
    for (std::size_t digit : xmpOrientationDigits(text))
        out[digit] = '1';
    return out;
}

std::vector<std::uint8_t> iptcForOutput(std::span<const std::uint8_t> iptc) {
    // An APP13 segment holds its signature, one resource header and the datasets.
    constexpr std::size_t kMaxIptcBytes = 65533 - 14 - 12;
    std::size_t at = 0;
    while (at < iptc.size() && iptc[at] == 0x1C) {
        if (iptc.size() - at < 5)
            return {};
        std::size_t length = std::size_t(iptc[at + 3]) << 8 | iptc[at + 4];
        std::size_t header = 5;
        if (length & 0x8000) { // extended: the next (length & 0x7FFF) bytes hold the length
            const std::size_t fieldBytes = length & 0x7FFF;
            if (fieldBytes == 0 || fieldBytes > 4 || iptc.size() - at - 5 < fieldBytes)
                return {};
            length = 0;
            for (std::size_t i = 0; i < fieldBytes; ++i)
                length = length << 8 | iptc[at + 5 + i];
            header += fieldBytes;
        }
        if (iptc.size() - at - header < length)
            return {};
        at += header + length;
    }
    // Only padding may follow the datasets.
    if (at == 0 || at > kMaxIptcBytes ||
        !std::all_of(iptc.begin() + std::ptrdiff_t(at), iptc.end(), [](auto b) { return b == 0; }))
        return {};
    return {iptc.begin(), iptc.begin() + std::ptrdiff_t(at)};
}

namespace {

// One of Photoshop's image resources: its id, where it starts (its "8BIM") and ends (after
// its padding), and its data.
struct Resource {
    unsigned id;
    std::size_t start, end, data, size;
};

// Calls `f` with each resource of `r` in turn; false when they do not parse to the end.
template <typename F> bool forEachResource(std::span<const std::uint8_t> r, F f) {
    std::size_t at = 0;
    while (at < r.size()) {
        if (r.size() - at < 12 || std::memcmp(r.data() + at, "8BIM", 4) != 0)
            return false;
        const unsigned id = unsigned(r[at + 4]) << 8 | r[at + 5];
        std::size_t p = at + 6;
        const std::size_t name = 1 + std::size_t(r[p]); // a Pascal string, padded to even
        p += name + (name % 2);
        if (p > r.size() || r.size() - p < 4)
            return false;
        const std::size_t size = be32(r.data() + p);
        p += 4;
        if (size > r.size() - p)
            return false;
        const std::size_t end = std::min(r.size(), p + size + (size % 2));
        f(Resource{id, at, end, p, size});
        at = end;
    }
    return true;
}

constexpr unsigned kIptcResource = 0x0404, kResolutionResource = 0x03ED;
// Photoshop's thumbnails (two generations) and the digest of the IPTC resource: stale once the
// picture is converted.
constexpr unsigned kStaleResources[] = {0x0409, 0x040C, 0x0425};

} // namespace

std::vector<std::uint8_t> iptcFromPhotoshop(std::span<const std::uint8_t> r) {
    std::vector<std::uint8_t> iptc;
    forEachResource(r, [&](const Resource& res) {
        if (res.id == kIptcResource && iptc.empty())
            iptc.assign(r.begin() + std::ptrdiff_t(res.data),
                        r.begin() + std::ptrdiff_t(res.data + res.size));
    });
    return iptc;
}

std::vector<std::uint8_t> photoshopOthers(std::span<const std::uint8_t> r) {
    std::vector<std::uint8_t> out;
    const bool whole = forEachResource(r, [&](const Resource& res) {
        if (res.id != kIptcResource &&
            std::find(std::begin(kStaleResources), std::end(kStaleResources), res.id) ==
                std::end(kStaleResources))
            out.insert(out.end(), r.begin() + std::ptrdiff_t(res.start),
                       r.begin() + std::ptrdiff_t(res.end));
    });
    if (!whole || out.size() > kMaxPhotoshopBytes)
        return {};
    return out;
}

Resolution photoshopResolution(std::span<const std::uint8_t> r) {
    Resolution found;
    forEachResource(r, [&](const Resource& res) {
        // Horizontal and vertical resolution as 16.16 fixed-point pixels per inch, each with
        // the unit Photoshop shows it in and the unit of the picture's size.
        if (res.id == kResolutionResource && res.size >= 16 && !found.known()) {
            const auto fixed = [&](std::size_t at) {
                return double(std::int32_t(be32(r.data() + res.data + at))) / 65536.0;
            };
            found = resolutionIn(fixed(0), fixed(8), 2);
        }
    });
    return found;
}

std::vector<std::uint8_t> photoshopForOutput(std::span<const std::uint8_t> others,
                                             Resolution resolution) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> kept(others.begin(), others.end());
    forEachResource(others, [&](const Resource& res) {
        if (res.id == kResolutionResource) {
            // It states the picture's resolution: brought up to date, or left out when the
            // picture has none.
            if (!resolution.known() || res.size < 16)
                return;
            const auto put = [&](std::size_t at, double dpi) {
                const auto v = std::uint32_t(std::lround(dpi * 65536.0));
                for (int i = 0; i < 4; ++i)
                    kept[res.data + at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
            };
            put(0, std::min(resolution.x, 32767.0));
            put(8, std::min(resolution.y, 32767.0));
        }
        out.insert(out.end(), kept.begin() + std::ptrdiff_t(res.start),
                   kept.begin() + std::ptrdiff_t(res.end));
    });
    return out;
}

std::vector<std::uint8_t> photoshopSegment(std::span<const std::uint8_t> others,
                                           std::span<const std::uint8_t> iptc) {
    std::vector<std::uint8_t> out;
    if (others.empty() && iptc.empty())
        return out;
    // Both in one segment; the other resources give way to IPTC when they do not fit.
    const std::size_t iptcBytes = iptc.empty() ? 0 : 12 + iptc.size() + iptc.size() % 2;
    const bool withOthers = kPhotoshopSignature.size() + others.size() + iptcBytes <= 65533;
    out.reserve(kPhotoshopSignature.size() + others.size() + iptcBytes);
    for (char c : kPhotoshopSignature)
        out.push_back(std::uint8_t(c));
    if (withOthers)
        out.insert(out.end(), others.begin(), others.end());
    if (!iptc.empty()) {
        const std::uint8_t header[] = {'8',
                                       'B',
                                       'I',
                                       'M',
                                       0x04,
                                       0x04,
                                       0,
                                       0, // no name
                                       std::uint8_t(iptc.size() >> 24),
                                       std::uint8_t(iptc.size() >> 16),
                                       std::uint8_t(iptc.size() >> 8),
                                       std::uint8_t(iptc.size())};
        out.insert(out.end(), std::begin(header), std::end(header));
        out.insert(out.end(), iptc.begin(), iptc.end());
        if (iptc.size() % 2 != 0)
            out.push_back(0);
    }
    if (out.size() == kPhotoshopSignature.size())
        return {};
    return out;
}

std::string rawProfileText(std::string_view name, std::span<const std::uint8_t> data) {
    static constexpr char kHex[] = "0123456789abcdef";
    char length[16];
    std::snprintf(length, sizeof length, "%8zu", data.size());
    std::string out;
    out.reserve(name.size() + 12 + data.size() * 2 + data.size() / 36 + 2);
    out += '\n';
    out.append(name);
    out += '\n';
    out.append(length);
    out += '\n';
    for (std::size_t i = 0; i < data.size(); ++i) {
        out += kHex[data[i] >> 4];
        out += kHex[data[i] & 15];
        if (i % 36 == 35)
            out += '\n';
    }
    out += '\n';
    return out;
}

std::vector<std::uint8_t> fromRawProfileText(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    std::size_t at = 0;
    while (at < text.size() && space(text[at]))
        ++at;
    while (at < text.size() && !space(text[at])) // the profile's name
        ++at;
    while (at < text.size() && space(text[at]))
        ++at;
    std::size_t length = 0;
    bool digits = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, digits = true) {
        length = length * 10 + std::size_t(text[at] - '0');
        if (length > kMaxBlockBytes)
            return {};
    }
    if (!digits || length == 0 || length > (text.size() - at) / 2)
        return {};
    std::vector<std::uint8_t> out;
    out.reserve(length);
    int high = -1;
    for (; at < text.size() && out.size() < length; ++at) {
        const char c = text[at];
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (space(c))
            continue;
        else
            return {};
        if (high < 0) {
            high = v;
        } else {
            out.push_back(std::uint8_t(high << 4 | v));
            high = -1;
        }
    }
    if (out.size() != length)
        return {};
    return out;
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

std::vector<std::uint8_t> exifFromTiff(std::span<const std::uint8_t> file,
                                       std::uint64_t ifdOffset) {
    ByteOrder o;
    if (!tiffHeader(file, o))
        return {};
    std::size_t budget = kMaxBlockBytes;
    std::vector<TiffEntry> main, exif, gps;
    if (!readIfd(file, o, ifdOffset, main, budget))
        return {};
    std::vector<TiffEntry> first;
    for (std::uint16_t tag : kTextTags)
        if (const TiffEntry* e = find(main, tag); e && e->type == kTypeAscii)
            first.push_back(*e);

    if (const std::uint64_t at = pointerValue(find(main, kExifPointer), o))
        readIfd(file, o, at, exif, budget);
    if (const std::uint64_t at = pointerValue(find(main, kGpsPointer), o))
        readIfd(file, o, at, gps, budget);
    // Directories inside these are not followed: their pointers would lead nowhere. Nor is
    // the maker note kept: moved into the block, offsets counted from the file's start would
    // point at other bytes.
    for (auto* entries : {&exif, &gps})
        std::erase_if(*entries, [](const TiffEntry& e) {
            return e.tag == kInteropPointer || e.tag == kExifPointer || e.tag == kGpsPointer ||
                   e.tag == kMakerNote || e.type == 13;
        });
    if (first.empty() && exif.empty() && gps.empty())
        return {};
    // The file's own orientation goes with them, as a camera's first directory has it.
    if (const TiffEntry* e = find(main, kOrientation); e && e->type == kTypeShort && e->count == 1)
        first.push_back(*e);
    std::vector<std::uint8_t> out(8, 0);
    out[0] = out[1] = o.big ? 'M' : 'I';
    o.put16(out.data() + 2, 42);
    if (!exif.empty())
        first.push_back(pointerEntry(kExifPointer, putIfd(out, 0, o, std::move(exif)), o));
    if (!gps.empty())
        first.push_back(pointerEntry(kGpsPointer, putIfd(out, 0, o, std::move(gps)), o));
    const std::uint64_t firstAt = putIfd(out, 0, o, std::move(first)); // may move `out`
    o.put32(out.data() + 4, std::uint32_t(firstAt));
    return out;
}

std::vector<std::uint8_t> tiffTagBytes(std::span<const std::uint8_t> file, std::uint64_t ifdOffset,
                                       std::uint16_t tag) {
    ByteOrder o;
    if (!tiffHeader(file, o))
        return {};
    std::size_t budget = kMaxBlockBytes;
    std::vector<TiffEntry> entries;
    if (!readIfd(file, o, ifdOffset, entries, budget))
        return {};
    const TiffEntry* e = find(entries, tag);
    return e ? e->value : std::vector<std::uint8_t>{};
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
