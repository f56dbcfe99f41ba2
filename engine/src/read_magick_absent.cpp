// Builds without GraphicsMagick (Windows): the formats it reads are not decoded there yet.
#include "decode.h"

namespace engine {

DecodeStatus readWithMagick(std::span<const std::uint8_t>, Format, Image&) {
    return DecodeStatus::Unsupported;
}

} // namespace engine
