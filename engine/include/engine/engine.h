// The image conversion engine: reads one image file of any of the ten supported types
// (found from its content) and writes it as the requested type.
//
// Paths are byte strings exactly as the file system has them; they need not be UTF-8.
// Every operation is synchronous and returns success only when the complete output file is
// at the output path. On failure nothing is left at the output path and `reason` holds a
// short explanation in Simplified Chinese for the user.
//
// A TIFF source may hold several pages. A TIFF output gets every page; any other type holds
// one, so its output gets the first, and the success says so: `onlyFirstPage` is set and
// `reason` names the pages left out.
#pragma once

#include <string>

namespace engine {

struct Result {
    bool ok = false;
    std::string reason;         // UTF-8; empty on a success that carried every page
    bool onlyFirstPage = false; // a success whose output lacks pages of the source
    bool stopped = false;       // a failure because the caller's stop flag was raised
};

// The extra arguments are accepted as the callers pass them; see engine.cpp for how each is
// interpreted.
Result convertToJpeg(const std::string& source, const std::string& output, bool progressive,
                     int quality, bool optimiseHuffman, int smoothing);
Result convertToBmp(const std::string& source, const std::string& output);
Result convertToTiff(const std::string& source, const std::string& output, bool jpegCompression);
Result convertToPng(const std::string& source, const std::string& output, int bitsPerPixel);
Result convertToPpm(const std::string& source, const std::string& output, bool binary);
Result convertToPgm(const std::string& source, const std::string& output, bool binary);
Result convertToPbm(const std::string& source, const std::string& output);
Result convertToPcx(const std::string& source, const std::string& output);
Result convertToPic(const std::string& source, const std::string& output);
Result convertToSgi(const std::string& source, const std::string& output);

} // namespace engine
