#include "metadata.h"

#include "reader_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <libexif/exif-data.h>

namespace engine {

namespace {

// ---- TIFF directories -------------------------------------------------------------------

constexpr std::uint16_t kExifPointer = 34665, kGpsPointer = 34853, kInteropPointer = 40965;
constexpr std::uint16_t kOrientation = 0x0112;
constexpr std::uint16_t kTypeAscii = 2, kTypeShort = 3, kTypeLong = 4;
// The main directory's text fields carried with the EXIF block: description, make, model,
// software, date, artist, copyright.
constexpr std::uint16_t kTextTags[] = {0x010E, 0x010F, 0x0110, 0x0131, 0x0132, 0x013B, 0x8298};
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
                                        std::uint32_t height) {
    ExifHandle d = loadExif(exif);
    if (!d)
        return {};
    ExifData* data = d.get();
    // Orientation 1 in the first directory, stated even where the source's orientation came
    // from elsewhere (a TIFF's own field): the pixels are upright.
    removeTag(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_ORIENTATION);
    setShort(data, data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION, 1);
    if (data->ifd[EXIF_IFD_EXIF]->count > 0) {
        setLong(data, data->ifd[EXIF_IFD_EXIF], EXIF_TAG_PIXEL_X_DIMENSION, width);
        setLong(data, data->ifd[EXIF_IFD_EXIF], EXIF_TAG_PIXEL_Y_DIMENSION, height);
    }
    // The thumbnail shows the source as it was stored, and takes room.
    clearContent(data->ifd[EXIF_IFD_1]);
    exif_mem_free(d.mem.get(), data->data);
    data->data = nullptr;
    data->size = 0;

    std::vector<std::uint8_t> out = saveExif(d);
    // Too large for a JPEG segment: the least valued parts go first.
    if (out.size() > kMaxExifBytes) {
        removeTag(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_MAKER_NOTE);
        out = saveExif(d);
    }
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

std::vector<std::uint8_t> xmpForOutput(std::span<const std::uint8_t> xmp) {
    if (xmp.empty() || xmp.size() > kMaxXmpBytes)
        return {};
    const std::string_view text(reinterpret_cast<const char*>(xmp.data()), xmp.size());
    if (text.find("<x:xmpmeta") == std::string_view::npos &&
        text.find("<x:xapmeta") == std::string_view::npos &&
        text.find("<rdf:RDF") == std::string_view::npos)
        return {};
    std::vector<std::uint8_t> out(xmp.begin(), xmp.end());
    // The orientation as an attribute or as an element; its value is one digit, so the packet
    // keeps its length.
    for (std::string_view key :
         {"tiff:Orientation=\"", "tiff:Orientation='", "<tiff:Orientation>"}) {
        for (std::size_t at = text.find(key); at != std::string_view::npos;
             at = text.find(key, at + 1)) {
            const std::size_t digit = at + key.size();
            if (digit + 1 < text.size() && text[digit] >= '1' && text[digit] <= '8' &&
                (text[digit + 1] == '"' || text[digit + 1] == '\'' || text[digit + 1] == '<'))
                out[digit] = '1';
        }
    }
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

std::vector<std::uint8_t> iptcFromPhotoshop(std::span<const std::uint8_t> r) {
    std::size_t at = 0;
    while (r.size() - at >= 12 && std::memcmp(r.data() + at, "8BIM", 4) == 0) {
        const unsigned id = unsigned(r[at + 4]) << 8 | r[at + 5];
        std::size_t p = at + 6;
        const std::size_t name = 1 + std::size_t(r[p]); // a Pascal string, padded to even
        p += name + (name % 2);
        if (p > r.size() || r.size() - p < 4)
            return {};
        const std::size_t size = std::size_t(r[p]) << 24 | std::size_t(r[p + 1]) << 16 |
                                 std::size_t(r[p + 2]) << 8 | r[p + 3];
        p += 4;
        if (size > r.size() - p)
            return {};
        if (id == 0x0404)
            return {r.begin() + std::ptrdiff_t(p), r.begin() + std::ptrdiff_t(p + size)};
        at = p + size + (size % 2);
        if (at > r.size())
            return {};
    }
    return {};
}

std::vector<std::uint8_t> photoshopWithIptc(std::span<const std::uint8_t> iptc) {
    std::vector<std::uint8_t> out;
    out.reserve(kPhotoshopSignature.size() + 12 + iptc.size() + 1);
    for (char c : kPhotoshopSignature)
        out.push_back(std::uint8_t(c));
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
    // Directories inside these are not followed: their pointers would lead nowhere.
    for (auto* entries : {&exif, &gps})
        std::erase_if(*entries, [](const TiffEntry& e) {
            return e.tag == kInteropPointer || e.tag == kExifPointer || e.tag == kGpsPointer ||
                   e.type == 13;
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
            if (!e->data || e->size == 0 || (textOnly && !isText(e)) ||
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
