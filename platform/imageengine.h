#pragma once

#include <string>

namespace platform {

struct EngineResult {
    bool ok = false;
    std::string reason; // UTF-8, for the user; empty on success
};

// The image conversion engine: one operation per target type. Paths are the file system's
// bytes. Calls come from the conversion worker's thread, one at a time.
class ImageEngine {
public:
    virtual ~ImageEngine() = default;
    virtual EngineResult convertToJpeg(const std::string& source, const std::string& output,
                                       bool progressive, int quality, bool optimise,
                                       int smoothing) = 0;
    virtual EngineResult convertToBmp(const std::string& source, const std::string& output) = 0;
    virtual EngineResult convertToTiff(const std::string& source, const std::string& output,
                                       bool jpegCompression) = 0;
    virtual EngineResult convertToPng(const std::string& source, const std::string& output,
                                      int bitsPerPixel) = 0;
    virtual EngineResult convertToPpm(const std::string& source, const std::string& output,
                                      bool binary) = 0;
    virtual EngineResult convertToPgm(const std::string& source, const std::string& output,
                                      bool binary) = 0;
    virtual EngineResult convertToPbm(const std::string& source, const std::string& output) = 0;
    virtual EngineResult convertToPcx(const std::string& source, const std::string& output) = 0;
    virtual EngineResult convertToPic(const std::string& source, const std::string& output) = 0;
    virtual EngineResult convertToSgi(const std::string& source, const std::string& output) = 0;
};

} // namespace platform
