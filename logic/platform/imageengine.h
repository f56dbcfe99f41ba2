#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

struct EngineResult {
    bool ok = false;
    std::string reason; // UTF-8, for the user; empty on a success that carried every page
    // A success whose output holds only the first of the source's pages (a multi-page source
    // written to a type of one page); `reason` names the pages left out. Such a source is
    // never deleted.
    bool onlyFirstPage = false;
};

// A conversion done ahead of its turn (ImageEngine::prepare). Destroying it throws the work
// away and leaves no file behind.
class PreparedConversion {
public:
    virtual ~PreparedConversion() = default;
    // Gives the output the name `output`, by the rules of the operations. When `output` is not
    // the path the work was prepared for, the conversion is made again for it.
    virtual EngineResult commit(const std::string& output) = 0;
};

class ImageEngine;

// One of the ten operations with its extra arguments bound.
using EngineOperationCall =
    std::function<EngineResult(ImageEngine&, const std::string& source, const std::string& output)>;

// The image conversion engine: one operation per target type. Paths are the file system's
// bytes. The operations may run on several threads at once, each on its own files.
class ImageEngine {
public:
    // Does the work of `operation` on `source` now, with its output kept back until commit;
    // `output` is the path it is expected to get. An engine that cannot keep work back does it
    // all at commit.
    virtual std::unique_ptr<PreparedConversion>
    prepare(EngineOperationCall operation, const std::string& source, const std::string& output) {
        class AtCommit : public PreparedConversion {
        public:
            AtCommit(ImageEngine& engine, EngineOperationCall operation, std::string source)
                : engine_(engine), operation_(std::move(operation)), source_(std::move(source)) {}
            EngineResult commit(const std::string& output) override {
                return operation_(engine_, source_, output);
            }

        private:
            ImageEngine& engine_;
            EngineOperationCall operation_;
            std::string source_;
        };
        (void)output;
        return std::make_unique<AtCommit>(*this, std::move(operation), source);
    }

    // Removes from `folder` what the engine's conversions left there when a process running
    // them was killed. A run calls it once for each output folder before it writes there.
    virtual void removeLeftovers(const std::string& folder) { (void)folder; }
    // Removes the temporary files of the conversions running now, which then fail: the
    // program is about to end without waiting for them.
    virtual void removeTemporaryFiles() {}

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
