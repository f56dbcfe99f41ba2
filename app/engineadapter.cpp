/*
 * Puts the engine's conversion functions behind the platform interface: each convertTo* method
 * forwards its arguments to the engine function of the same name and turns the engine::Result into
 * a platform::EngineResult with from. prepare builds an engine::StagedConversion whose conversion
 * step calls the given operation with this adapter, so the operation picks one of the convertTo*
 * methods. The result crosses back to engine::Result inside that step and to
 * platform::EngineResult again in commit.
 */
#include "engineadapter.h"

#include "engine/engine.h"
#include "engine/staged.h"
#include "engine/tempfiles.h"

namespace app {

namespace {
// r is taken by value, so its reason is moved rather than copied.
platform::EngineResult from(engine::Result r) {
    return {r.ok, std::move(r.reason)};
}

// Hides the engine's staged type from callers, who hold only a platform::PreparedConversion.
class StagedConversion : public platform::PreparedConversion {
public:
    explicit StagedConversion(engine::StagedConversion staged) : staged_(std::move(staged)) {}
    platform::EngineResult commit(const std::string& output) override {
        return from(staged_.commit(output));
    }

private:
    engine::StagedConversion staged_;
};
} // namespace

std::unique_ptr<platform::PreparedConversion>
EngineAdapter::prepare(platform::EngineOperationCall operation, const std::string& source,
                       const std::string& output) {
    return std::make_unique<StagedConversion>(engine::StagedConversion(
        [this, operation = std::move(operation)](const std::string& s, const std::string& o) {
            platform::EngineResult r = operation(*this, s, o);
            // ok and reason are carried across unchanged, as in from, so both directions agree.
            return engine::Result{r.ok, std::move(r.reason)};
        },
        source, output));
}

void EngineAdapter::removeLeftovers(const std::string& folder) {
    engine::removeLeftovers(folder);
}

void EngineAdapter::removeTemporaryFiles() {
    engine::removeTemporaryFiles();
}

platform::EngineResult EngineAdapter::convertToJpeg(const std::string& s, const std::string& o,
                                                    bool progressive, int quality, bool optimise,
                                                    int smoothing) {
    return from(engine::convertToJpeg(s, o, progressive, quality, optimise, smoothing));
}
platform::EngineResult EngineAdapter::convertToBmp(const std::string& s, const std::string& o) {
    return from(engine::convertToBmp(s, o));
}
platform::EngineResult EngineAdapter::convertToTiff(const std::string& s, const std::string& o,
                                                    bool jpegCompression) {
    return from(engine::convertToTiff(s, o, jpegCompression));
}
platform::EngineResult EngineAdapter::convertToPng(const std::string& s, const std::string& o,
                                                   int bitsPerPixel) {
    return from(engine::convertToPng(s, o, bitsPerPixel));
}
platform::EngineResult EngineAdapter::convertToPpm(const std::string& s, const std::string& o,
                                                   bool binary) {
    return from(engine::convertToPpm(s, o, binary));
}
platform::EngineResult EngineAdapter::convertToPgm(const std::string& s, const std::string& o,
                                                   bool binary) {
    return from(engine::convertToPgm(s, o, binary));
}
platform::EngineResult EngineAdapter::convertToPbm(const std::string& s, const std::string& o) {
    return from(engine::convertToPbm(s, o));
}
platform::EngineResult EngineAdapter::convertToPcx(const std::string& s, const std::string& o) {
    return from(engine::convertToPcx(s, o));
}
platform::EngineResult EngineAdapter::convertToPic(const std::string& s, const std::string& o) {
    return from(engine::convertToPic(s, o));
}
platform::EngineResult EngineAdapter::convertToSgi(const std::string& s, const std::string& o) {
    return from(engine::convertToSgi(s, o));
}

} // namespace app
