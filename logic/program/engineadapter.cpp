/*
 * Adapts the engine library to the platform ImageEngine interface; each direct call forwards to
 * the engine function of the same name and copies its result into a platform::EngineResult.
 * prepare maps the operation to an engine::Conversion, attaches the stop flag, and wraps the
 * engine's staged conversion in a PreparedConversion. The caller later commits that object under
 * the final output name. The staged engine object is moved into the wrapper, so it lives as long
 * as the unique_ptr the caller holds.
 */
#include "engineadapter.h"

#include "engine/engine.h"
#include "engine/staged.h"
#include "engine/tempfiles.h"

namespace app {

namespace {
// The braces fill EngineResult by position, so ok, reason, onlyFirstPage and stopped must stay in
// the order of its members.
platform::EngineResult from(engine::Result r) {
    return {r.ok, std::move(r.reason), r.onlyFirstPage, r.stopped};
}

class StagedConversion : public platform::PreparedConversion {
public:
    explicit StagedConversion(engine::StagedConversion staged) : staged_(std::move(staged)) {}
    // Commit hands the final output name to the staged engine object and translates its result.
    platform::EngineResult commit(const std::string& output) override {
        return from(staged_.commit(output));
    }

private:
    engine::StagedConversion staged_;
};

// The engine's conversion for an operation: its target and, for JPEG, how it is written.
engine::Conversion conversionOf(const platform::EngineOperation& operation) {
    using Op = platform::EngineOperation;
    // Only JPEG takes settings from the operation (progressive, quality); every other target
    // leaves the remaining Conversion fields at their default values.
    switch (operation.kind) {
    case Op::convertToJpeg:
        return {engine::Target::Jpeg, operation.progressive, operation.quality};
    case Op::convertToBmp:
        return {engine::Target::Bmp};
    case Op::convertToTiff:
        return {engine::Target::Tiff};
    case Op::convertToPng:
        return {engine::Target::Png};
    case Op::convertToPpm:
        return {engine::Target::Ppm};
    case Op::convertToPgm:
        return {engine::Target::Pgm};
    case Op::convertToPbm:
        return {engine::Target::Pbm};
    case Op::convertToPcx:
        return {engine::Target::Pcx};
    case Op::convertToPic:
        return {engine::Target::Pict};
    case Op::convertToSgi:
        return {engine::Target::Sgi};
    }
    // A kind outside the listed cases gives a value-initialised Conversion.
    return {};
}
} // namespace

std::unique_ptr<platform::PreparedConversion>
EngineAdapter::prepare(const platform::EngineOperation& operation, const std::string& source,
                       const std::string& output, const std::atomic<bool>* stop) {
    engine::Conversion conversion = conversionOf(operation);
    // The stop flag is attached here rather than in conversionOf, so every target receives it the
    // same way.
    conversion.stop = stop;
    // The staged conversion is built from source and output now and then moved into the adapter's
    // own object.
    return std::make_unique<StagedConversion>(engine::StagedConversion(conversion, source, output));
}

void EngineAdapter::removeLeftovers(const std::string& folder) {
    engine::removeLeftovers(folder);
}

void EngineAdapter::removeTemporaryFiles() {
    engine::removeTemporaryFiles();
}

// The direct conversions take options that EngineOperation does not carry (optimise, smoothing,
// TIFF JPEG compression, PNG bit depth, binary PPM and PGM) and pass them to the engine unchanged.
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
