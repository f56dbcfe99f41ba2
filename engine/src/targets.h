// The ten types a picture can be converted to, in one table: what a file of the type is
// recognised as, the pixel layout its encoder accepts, the largest picture it holds and the
// encoder itself.
#pragma once

#include "engine/staged.h"
#include "format.h"
#include "image.h"
#include "sink.h"

#include <cstddef>
#include <cstdint>

namespace engine {

struct WriteOptions {
    int jpegQuality = 75;
    bool jpegProgressive = false;
    // The caller has no further use for the picture: an encoder that holds it in another form
    // may let go of the rows it has taken in.
    bool pictureDone = false;
};

// The channels an encoder accepts, after alpha has been composited where it must be.
enum class Channels {
    Any,
    NotGrayAlpha, // gray with alpha widened to RGBA
    Colour,       // gray widened to RGB
    Gray,         // colour reduced to gray
};

// What a type keeps of the picture's description besides its pixels.
struct Keeps {
    bool exif, xmp, iptc;
    bool photoshop;           // Photoshop's image resources other than IPTC
    std::size_t profileBytes; // the largest colour profile it carries; 0 for none
    bool resolution;          // it has a field for the resolution
};

struct TargetType {
    Target target;
    const char* name; // for the user
    Format format;    // what a file of this type is recognised as
    bool eightBit;    // 16-bit samples reduced to 8
    bool noAlpha;     // alpha composited over white
    Channels channels;
    // The largest width and height the type holds, and the reason for the user beyond them.
    std::uint32_t maxWidth, maxHeight;
    const char* tooLarge;
    Keeps keeps;
    // Writes the complete file; the picture is in the layout stated above and its description
    // brought up to date (describeFor): the writer only serialises it.
    bool (*write)(const Image& img, Sink& out, const WriteOptions& options);
};

const TargetType& targetType(Target target);

// Brings a decoded picture into the layout the encoder of `target` accepts (each step replaces
// the picture; its old pixel buffer goes back to the pool). For the types without a place for
// a colour profile, a picture with a profile other than sRGB is first converted to sRGB.
Image prepareFor(Target target, Image img);

// The last step of prepareFor: the picture's description as an output of `type` has it.
// What the type does not keep is cleared; the rest is brought up to date for the picture as it
// now is (upright, its size, its one resolution in every statement, no thumbnail).
void describeFor(const TargetType& type, Image& img);

// Null when a picture of `width` x `height` fits the target type; otherwise the reason for the
// user, naming the type and its limit.
const char* sizeLimitReason(Target target, std::uint32_t width, std::uint32_t height);

} // namespace engine
