#include "logicservices.h"

#include "engine/engine.h"
#include "engine/staged.h"

#include <thread>
#include <utility>

namespace win32 {

std::string ShellFolderBrowser::chooseFolder(const std::string& title) {
    return toUtf8(win32::chooseFolder(owner_, fromUtf8(title)));
}

namespace {

platform::EngineResult from(engine::Result result) {
    return {result.ok, std::move(result.reason)};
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

} // namespace

std::unique_ptr<platform::PreparedConversion>
EngineService::prepare(platform::EngineOperationCall operation, const std::string& source,
                       const std::string& output) {
    return std::make_unique<StagedConversion>(engine::StagedConversion(
        [this, operation = std::move(operation)](const std::string& s, const std::string& o) {
            platform::EngineResult result = operation(*this, s, o);
            return engine::Result{result.ok, std::move(result.reason)};
        },
        source, output));
}

platform::EngineResult EngineService::convertToJpeg(const std::string& s, const std::string& o,
                                                    bool progressive, int quality, bool optimise,
                                                    int smoothing) {
    return from(engine::convertToJpeg(s, o, progressive, quality, optimise, smoothing));
}
platform::EngineResult EngineService::convertToBmp(const std::string& s, const std::string& o) {
    return from(engine::convertToBmp(s, o));
}
platform::EngineResult EngineService::convertToTiff(const std::string& s, const std::string& o,
                                                    bool jpegCompression) {
    return from(engine::convertToTiff(s, o, jpegCompression));
}
platform::EngineResult EngineService::convertToPng(const std::string& s, const std::string& o,
                                                   int bitsPerPixel) {
    return from(engine::convertToPng(s, o, bitsPerPixel));
}
platform::EngineResult EngineService::convertToPpm(const std::string& s, const std::string& o,
                                                   bool binary) {
    return from(engine::convertToPpm(s, o, binary));
}
platform::EngineResult EngineService::convertToPgm(const std::string& s, const std::string& o,
                                                   bool binary) {
    return from(engine::convertToPgm(s, o, binary));
}
platform::EngineResult EngineService::convertToPbm(const std::string& s, const std::string& o) {
    return from(engine::convertToPbm(s, o));
}
platform::EngineResult EngineService::convertToPcx(const std::string& s, const std::string& o) {
    return from(engine::convertToPcx(s, o));
}
platform::EngineResult EngineService::convertToPic(const std::string& s, const std::string& o) {
    return from(engine::convertToPic(s, o));
}
platform::EngineResult EngineService::convertToSgi(const std::string& s, const std::string& o) {
    return from(engine::convertToSgi(s, o));
}

platform::ThreadStarter threadStarter() {
    return [](std::function<void()> routine) { std::thread(std::move(routine)).detach(); };
}

} // namespace win32
