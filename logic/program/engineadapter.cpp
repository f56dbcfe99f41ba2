#include "engineadapter.h"

#include "engine/engine.h"
#include "engine/staged.h"
#include "engine/tempfiles.h"

#include <optional>

namespace app {

namespace {
platform::EngineResult from(engine::Result r) {
    return {r.ok, std::move(r.reason), r.onlyFirstPage};
}

class StagedConversion : public platform::PreparedConversion {
public:
    explicit StagedConversion(engine::StagedConversion staged) : staged_(std::move(staged)) {}
    platform::EngineResult commit(const std::string& output) override {
        return from(staged_.commit(output));
    }

private:
    engine::StagedConversion staged_;
};

// Learns which conversion an operation call asks for: the call is made on this engine, which
// converts nothing and notes the operation and its extra arguments.
class Describer : public platform::ImageEngine {
public:
    std::optional<engine::Conversion> conversion;

    platform::EngineResult convertToJpeg(const std::string&, const std::string&, bool progressive,
                                         int quality, bool, int) override {
        return note({engine::Target::Jpeg, progressive, quality});
    }
    platform::EngineResult convertToBmp(const std::string&, const std::string&) override {
        return note({engine::Target::Bmp});
    }
    platform::EngineResult convertToTiff(const std::string&, const std::string&, bool) override {
        return note({engine::Target::Tiff});
    }
    platform::EngineResult convertToPng(const std::string&, const std::string&, int) override {
        return note({engine::Target::Png});
    }
    platform::EngineResult convertToPpm(const std::string&, const std::string&, bool) override {
        return note({engine::Target::Ppm});
    }
    platform::EngineResult convertToPgm(const std::string&, const std::string&, bool) override {
        return note({engine::Target::Pgm});
    }
    platform::EngineResult convertToPbm(const std::string&, const std::string&) override {
        return note({engine::Target::Pbm});
    }
    platform::EngineResult convertToPcx(const std::string&, const std::string&) override {
        return note({engine::Target::Pcx});
    }
    platform::EngineResult convertToPic(const std::string&, const std::string&) override {
        return note({engine::Target::Pict});
    }
    platform::EngineResult convertToSgi(const std::string&, const std::string&) override {
        return note({engine::Target::Sgi});
    }

private:
    platform::EngineResult note(engine::Conversion c) {
        // One operation per call: a call that makes several is not one conversion.
        conversion = conversion ? std::nullopt : std::optional(c);
        return {true, {}};
    }
};
} // namespace

std::unique_ptr<platform::PreparedConversion>
EngineAdapter::prepare(platform::EngineOperationCall operation, const std::string& source,
                       const std::string& output) {
    Describer describer;
    operation(describer, source, output);
    if (!describer.conversion) // not one of the operations: done whole at commit
        return ImageEngine::prepare(std::move(operation), source, output);
    return std::make_unique<StagedConversion>(
        engine::StagedConversion(*describer.conversion, source, output));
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
