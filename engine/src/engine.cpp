// The ten public operations. Each accepts the extra arguments its callers pass; how they are
// used is stated here:
//   convertToJpeg: `progressive` selects a progressive file, `quality` is the libjpeg quality
//     (clamped to 1-100). Huffman tables are always optimised (it costs little and only makes
//     files smaller), so `optimiseHuffman` has no further effect; `smoothing` is not applied.
//   convertToTiff: the output is always lossless; `jpegCompression` is accepted and ignored,
//     because JPEG inside TIFF would lose the 16-bit samples and the alpha channel.
//   convertToPng: the output keeps the source's channels and depth; `bitsPerPixel` is ignored.
//   convertToPpm / convertToPgm: the output is always binary (P6 / P5); `binary` is ignored.
#include "engine/engine.h"

#include "convert.h"

namespace engine {

Result convertToJpeg(const std::string& source, const std::string& output, bool progressive,
                     int quality, bool /*optimiseHuffman*/, int /*smoothing*/) {
    WriteOptions options;
    options.jpegQuality = quality;
    options.jpegProgressive = progressive;
    return convertFile(source, output, Target::Jpeg, options);
}

Result convertToBmp(const std::string& source, const std::string& output) {
    return convertFile(source, output, Target::Bmp, {});
}

Result convertToTiff(const std::string& source, const std::string& output,
                     bool /*jpegCompression*/) {
    return convertFile(source, output, Target::Tiff, {});
}

Result convertToPng(const std::string& source, const std::string& output, int /*bitsPerPixel*/) {
    return convertFile(source, output, Target::Png, {});
}

Result convertToPpm(const std::string& source, const std::string& output, bool /*binary*/) {
    return convertFile(source, output, Target::Ppm, {});
}

Result convertToPgm(const std::string& source, const std::string& output, bool /*binary*/) {
    return convertFile(source, output, Target::Pgm, {});
}

Result convertToPbm(const std::string& source, const std::string& output) {
    return convertFile(source, output, Target::Pbm, {});
}

Result convertToPcx(const std::string& source, const std::string& output) {
    return convertFile(source, output, Target::Pcx, {});
}

Result convertToPic(const std::string& source, const std::string& output) {
    return convertFile(source, output, Target::Pict, {});
}

Result convertToSgi(const std::string& source, const std::string& output) {
    return convertFile(source, output, Target::Sgi, {});
}

} // namespace engine
