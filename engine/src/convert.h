// One conversion from a source file to an output file of a target type, with the rules that
// keep the user's pictures safe (see convert.cpp).
#pragma once

#include "engine/engine.h"
#include "image.h"

#include <string>

namespace engine {

enum class Target { Jpeg, Tiff, Pict, Bmp, Png, Sgi, Pcx, Pgm, Pbm, Ppm };

struct WriteOptions {
    int jpegQuality = 75;
    bool jpegProgressive = false;
};

// Brings a decoded picture into the form the writer of `target` accepts: alpha composited over
// white for types without alpha, 16-bit reduced where the type has no 16-bit form, colour
// reduced to gray (or gray widened to colour) where the type demands it.
Image prepareFor(Target target, Image img);

Result convertFile(const std::string& source, const std::string& output, Target target,
                   const WriteOptions& options);

} // namespace engine
