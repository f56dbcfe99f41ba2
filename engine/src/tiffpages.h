// The pages of a TIFF file, read one at a time: a conversion keeps at most one page decoded.
#pragma once

#include "decode.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace engine {

// More pages than any scanner or fax writes into one file; a file that declares more is
// refused before any page is decoded.
inline constexpr std::size_t kMaxTiffPages = 1000;
// Directories of any kind (previews and masks too) walked before a file is refused the same way.
inline constexpr std::size_t kMaxTiffDirectories = 2 * kMaxTiffPages;
// The values (beyond the strip and tile tables) all directories of one file may hold together:
// this many times the file's size, and at least kMinDirectoryValueBytes. Each directory's are
// its own in any real file, so together they stay below the file's size.
inline constexpr std::uint64_t kDirectoryValueRatio = 4;
inline constexpr std::uint64_t kMinDirectoryValueBytes = std::uint64_t(64) << 20;

class TiffPages {
public:
    TiffPages();
    TiffPages(const TiffPages&) = delete;
    TiffPages& operator=(const TiffPages&) = delete;
    ~TiffPages();

    // Opens `data`, which must outlive this object, and walks its chain of directories. The
    // pages are the first directory and each later one that is not a reduced-size copy or a
    // mask. Fails when the file cannot be opened, or with TooManyPages beyond kMaxTiffPages
    // pages or kMaxTiffDirectories directories.
    DecodeStatus open(std::span<const std::uint8_t> data);

    std::uint32_t count() const { return std::uint32_t(directories_.size()); }
    // The chain of directories broke off (a directory that cannot be read, or a loop back to
    // an earlier one): pages after the last counted may exist that cannot be read.
    bool damaged() const { return damaged_; }
    // What the largest page, and all pages together, take decoded, by their headers.
    std::uint64_t largestPageBytes() const { return largest_; }
    std::uint64_t totalBytes() const { return total_; }
    // The pixels of all pages together, by their headers.
    std::uint64_t totalPixels() const { return pixels_; }

    // Decodes page `page` (0 is the first) upright, as readTiff decodes the first.
    DecodeStatus read(std::uint32_t page, Image& out);

private:
    struct State;
    std::unique_ptr<State> state_;
    std::vector<std::uint32_t> directories_; // the directory number of each page
    bool damaged_ = false;
    std::uint64_t largest_ = 0, total_ = 0, pixels_ = 0;
};

} // namespace engine
