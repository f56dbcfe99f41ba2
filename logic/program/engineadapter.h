// The image engine library behind the platform interface. The program and the tests that run
// the real engine link engineadapter.cpp with the engine library.
#pragma once

#include "platform/imageengine.h"

namespace app {

// Has no state of its own: every member forwards to a free function of the engine library.
class EngineAdapter : public platform::ImageEngine {
public:
    // The output is encoded into an unnamed temporary file now and named at commit.
    std::unique_ptr<platform::PreparedConversion>
    prepare(const platform::EngineOperation& operation, const std::string& source,
            const std::string& output, const std::atomic<bool>* stop) override;
    // Forwards `folder` to engine::removeLeftovers; what counts as a leftover is decided by the
    // engine.
    void removeLeftovers(const std::string& folder) override;
    // Takes no arguments, so which temporary files go is decided by the engine alone.
    void removeTemporaryFiles() override;
    // A one-call conversion: unlike prepare, there is no separate commit step, and the engine's
    // result is copied field by field.
    platform::EngineResult convertToJpeg(const std::string& source, const std::string& output,
                                         bool progressive, int quality, bool optimise,
                                         int smoothing) override;
    platform::EngineResult convertToBmp(const std::string& source,
                                        const std::string& output) override;
    platform::EngineResult convertToTiff(const std::string& source, const std::string& output,
                                         bool jpegCompression) override;
    // bitsPerPixel is passed through without any check; the engine decides which depths it
    // accepts.
    platform::EngineResult convertToPng(const std::string& source, const std::string& output,
                                        int bitsPerPixel) override;
    platform::EngineResult convertToPpm(const std::string& source, const std::string& output,
                                        bool binary) override;
    platform::EngineResult convertToPgm(const std::string& source, const std::string& output,
                                        bool binary) override;
    platform::EngineResult convertToPbm(const std::string& source,
                                        const std::string& output) override;
    platform::EngineResult convertToPcx(const std::string& source,
                                        const std::string& output) override;
    platform::EngineResult convertToPic(const std::string& source,
                                        const std::string& output) override;
    platform::EngineResult convertToSgi(const std::string& source,
                                        const std::string& output) override;
};

} // namespace app
