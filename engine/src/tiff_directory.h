// TIFF directories as the metadata code reads and lays them out: the byte order of a classic
// TIFF header, a directory's entries copied within a budget, and a directory laid out anew.
// Shared by the TIFF, EXIF and block parts of the metadata code; not part of the engine's
// interface.
#pragma once

#include "metadata.h"
#include "reader_support.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace engine::tiffdir {

constexpr std::uint16_t kExifPointer = 34665, kGpsPointer = 34853, kInteropPointer = 40965;
constexpr std::uint16_t kOrientation = 0x0112, kMakerNote = 0x927C;
constexpr std::uint16_t kTypeAscii = 2, kTypeShort = 3, kTypeLong = 4;
// The main directory's text fields carried with the EXIF block: document name, description,
// make, model, page name, software, date, artist, copyright.
constexpr std::uint16_t kTextTags[] = {0x010D, 0x010E, 0x010F, 0x0110, 0x011D,
                                       0x0131, 0x0132, 0x013B, 0x8298};
// More entries than any real directory holds: a damaged one.
constexpr std::uint16_t kMaxEntries = 1000;

inline std::size_t typeSize(std::uint16_t type) {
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
inline bool tiffHeader(std::span<const std::uint8_t> f, ByteOrder& order) {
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
inline bool readIfd(std::span<const std::uint8_t> f, const ByteOrder& o, std::uint64_t offset,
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

inline const TiffEntry* find(const std::vector<TiffEntry>& entries, std::uint16_t tag) {
    for (const TiffEntry& e : entries)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

// The offset a pointer entry holds; 0 when it is not one.
inline std::uint64_t pointerValue(const TiffEntry* e, const ByteOrder& o) {
    if (!e || e->count != 1 || (e->type != kTypeLong && e->type != 13) || e->value.size() != 4)
        return 0;
    return o.u32(e->value.data());
}

inline TiffEntry pointerEntry(std::uint16_t tag, std::uint64_t offset, const ByteOrder& o) {
    TiffEntry e{tag, kTypeLong, 1, std::vector<std::uint8_t>(4)};
    o.put32(e.value.data(), std::uint32_t(offset));
    return e;
}

// Lays out a directory at the end of `out`, its values after it; every offset is counted from
// `base` (where `out` starts in the file). Returns where the directory starts.
inline std::uint64_t putIfd(std::vector<std::uint8_t>& out, std::uint64_t base, const ByteOrder& o,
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

} // namespace engine::tiffdir
