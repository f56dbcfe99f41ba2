// The picture's description as an output has it: the one step, after the pixels have been
// brought into the encoder's layout, that decides what of the source's metadata an output keeps
// and brings it up to date. The writers then serialise what is left as it is.
#include "metadata.h"
#include "targets.h"

namespace engine {

void describeFor(const TargetType& type, Image& img) {
    const Keeps& keeps = type.keeps;
    if (!keeps.resolution)
        img.resolution = {};
    Metadata& meta = img.metadata;
    // Each block up to date for the upright picture at its size and resolution, or dropped; a
    // damaged one comes out empty.
    meta.exif = keeps.exif ? exifForOutput(meta.exif, img.width, img.height, img.resolution)
                           : std::vector<std::uint8_t>{};
    meta.xmp = keeps.xmp ? xmpForOutput(meta.xmp) : std::vector<std::uint8_t>{};
    meta.iptc = keeps.iptc ? iptcForOutput(meta.iptc) : std::vector<std::uint8_t>{};
    meta.photoshop = keeps.photoshop ? photoshopForOutput(meta.photoshop, img.resolution)
                                     : std::vector<std::uint8_t>{};
}

} // namespace engine
