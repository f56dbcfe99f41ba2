// The metadata of a TIFF file's page: its EXIF and GPS directories with the text fields of its
// own directory made into one EXIF block, and single tags' values as stored.
#include "metadata.h"

#include "reader_support.h"
#include "tiff_directory.h"

namespace engine {

using namespace tiffdir;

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

} // namespace engine
