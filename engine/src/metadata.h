// The source's metadata blocks on their way into an output: EXIF brought up to date for the
// converted picture (metadata_exif.cpp), XMP, IPTC and Photoshop's resources
// (metadata_blocks.cpp), the directories of a TIFF page (metadata_tiff.cpp), and the containers
// the target types with a place for them use. Every block is checked where it is read back; a
// damaged or hostile one is left out, never a reason to fail.
#pragma once

#include "image.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The largest EXIF block written: what a JPEG APP1 segment holds after "Exif\0\0".
inline constexpr std::size_t kMaxExifBytes = 65533 - 6;
// The largest XMP packet written: what an APP1 segment holds after its namespace.
inline constexpr std::size_t kMaxXmpBytes = 65533 - 29;
// Blocks beyond this are not read at all.
inline constexpr std::size_t kMaxBlockBytes = std::size_t(1) << 20;

// The JPEG APP1 and APP13 signatures.
inline constexpr std::string_view kExifSignature{"Exif\0\0", 6};
inline constexpr std::string_view kXmpSignature{"http://ns.adobe.com/xap/1.0/\0", 29};
inline constexpr std::string_view kPhotoshopSignature{"Photoshop 3.0\0", 14};
// The PNG text keywords.
inline constexpr const char* kPngXmpKeyword = "XML:com.adobe.xmp";
inline constexpr const char* kPngIptcKeyword = "Raw profile type iptc";
inline constexpr const char* kPngExifKeyword = "Raw profile type exif";
inline constexpr const char* kPngApp1Keyword = "Raw profile type APP1";

// The EXIF block for an output of `width` x `height` at `resolution`: Orientation 1 (the
// pixels are already upright), the pixel dimensions and the resolution (when known) of the
// output, no thumbnail. A sound block no larger than kMaxExifBytes is kept as it is with these
// values rewritten in place, so that a maker note's offsets still hold; any other is laid out
// again by libexif without its maker note, and shrunk to kMaxExifBytes (the interoperability
// directory goes first, then single large entries). Empty when it is damaged or holds nothing.
std::vector<std::uint8_t> exifForOutput(std::span<const std::uint8_t> exif, std::uint32_t width,
                                        std::uint32_t height, Resolution resolution = {});

// The resolution an EXIF block states (XResolution, YResolution, ResolutionUnit of its first
// directory); unknown when it states none.
Resolution exifResolution(std::span<const std::uint8_t> exif);

// A resolution from a value per `unit` of a file's field (1 none, 2 inch, 3 centimetre; the
// TIFF and EXIF convention); unknown for no unit or values out of reason.
Resolution resolutionIn(double x, double y, int unit);

// The XMP packet as written: in UTF-8 (a UTF-16 packet converted), every statement of
// tiff:Orientation set to 1. Empty when it is no XMP packet or beyond kMaxXmpBytes.
std::vector<std::uint8_t> xmpForOutput(std::span<const std::uint8_t> xmp);
// The packet in UTF-8: a UTF-16 one converted, any other as it is; empty when it claims to be
// UTF-16 and is not.
std::vector<std::uint8_t> xmpAsUtf8(std::span<const std::uint8_t> xmp);
// The orientation (1-8) the packet's tiff:Orientation states; 0 when it states none.
int xmpOrientation(std::span<const std::uint8_t> xmp);

// The orientation a picture's blocks state: its EXIF block's where that has one, else its
// XMP's; 1 when neither does.
int statedOrientation(const Metadata& meta);

// IPTC-IIM datasets as written: empty unless they parse as a sequence of datasets.
std::vector<std::uint8_t> iptcForOutput(std::span<const std::uint8_t> iptc);

// Photoshop's image resources (an APP13 payload after its signature, or a TIFF's tag 34377).
// The largest set of them kept.
inline constexpr std::size_t kMaxPhotoshopBytes = 65533 - 14;
// Its IPTC resource (0x0404); empty when there is none.
std::vector<std::uint8_t> iptcFromPhotoshop(std::span<const std::uint8_t> resources);
// Its resources other than IPTC, less those a conversion makes stale (the thumbnails 0x0409
// and 0x040C, the IPTC digest 0x0425); empty when they do not parse or are beyond
// kMaxPhotoshopBytes.
std::vector<std::uint8_t> photoshopOthers(std::span<const std::uint8_t> resources);
// The resolution its resource 0x03ED states; unknown when none.
Resolution photoshopResolution(std::span<const std::uint8_t> resources);
// Such resources as written: the resolution resource stating `resolution`, or left out when
// that is unknown.
std::vector<std::uint8_t> photoshopForOutput(std::span<const std::uint8_t> others,
                                             Resolution resolution);
// An APP13 payload, signature included, holding `others` and `iptc` as its IPTC resource
// (`others` left out when the two do not fit one segment); empty when both are.
std::vector<std::uint8_t> photoshopSegment(std::span<const std::uint8_t> others,
                                           std::span<const std::uint8_t> iptc);

// An EXIF block from an ImageMagick "Raw profile type exif" or "APP1" PNG text (with or
// without its "Exif\0\0"); empty when it holds no TIFF-structured block.
std::vector<std::uint8_t> exifFromRawProfileText(std::string_view text);

// A PNG "Raw profile type" text: its name, the length and the bytes in hex.
std::string rawProfileText(std::string_view name, std::span<const std::uint8_t> data);
// The bytes of such a text; empty when it is malformed.
std::vector<std::uint8_t> fromRawProfileText(std::string_view text);

// TIFF directories in the byte order of a file (classic TIFF). Entries keep their values as
// the file stores them.
struct TiffEntry {
    std::uint16_t tag = 0, type = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> value;
};

// An EXIF block (the form exifForOutput takes) made of the directories of a TIFF file: the
// selected text fields of the directory at `ifdOffset` (camera, date, author) and the EXIF and
// GPS directories it points to. Empty when the file holds none or they are damaged.
std::vector<std::uint8_t> exifFromTiff(std::span<const std::uint8_t> file, std::uint64_t ifdOffset);

// The value of `tag` in the directory at `ifdOffset`, as stored; empty when absent or damaged.
std::vector<std::uint8_t> tiffTagBytes(std::span<const std::uint8_t> file, std::uint64_t ifdOffset,
                                       std::uint16_t tag);

// An EXIF block (normalised) split for a TIFF output whose byte order is `bigEndian`: the text
// fields of its first directory, and its EXIF and GPS directories laid out to be stored at
// `base`. `exifAt`/`gpsAt` receive the offsets of the two (0 when left out).
struct TiffExif {
    std::vector<TiffEntry> text;     // ASCII fields of the main directory, byte values as stored
    std::vector<std::uint8_t> bytes; // the EXIF and GPS directories
    std::uint64_t exifAt = 0, gpsAt = 0;
};
TiffExif exifForTiff(std::span<const std::uint8_t> exif, bool bigEndian, std::uint64_t base);

} // namespace engine
