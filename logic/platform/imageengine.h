#pragma once

#include <atomic>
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
    // A failure because the stop flag given to prepare() was raised: nothing was written, and
    // the entry is neither converted nor failed.
    bool stopped = false;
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

// The target as a value: one of the ten operations of the engine with its extra arguments, as
// the program uses them. The worker hands it to the engine; perform() makes the call.
struct EngineOperation {
    enum class Kind {
        convertToJpeg,
        convertToBmp,
        convertToTiff,
        convertToPng,
        convertToPpm,
        convertToPgm,
        convertToPbm,
        convertToPcx,
        convertToPic,
        convertToSgi,
    };
    using enum Kind;

    constexpr EngineOperation(Kind operation) : kind(operation) {}

    Kind kind;
    bool progressive = false, optimise = true; // JPEG
    int quality = 75, smoothing = 0;           // JPEG
    bool jpegCompression = false;              // TIFF
    int bitsPerPixel = 24;                     // PNG
    bool binary = true;                        // PPM and PGM
};

// The image conversion engine: one operation per target type. Paths are the file system's
// bytes. The operations may run on several threads at once, each on its own files.
class ImageEngine {
public:
    // Does the work of `operation` on `source` now, with its output kept back until commit;
    // `output` is the path it is expected to get. An engine that cannot keep work back does it
    // all at commit. `stop`, when not null, is polled while the work runs (preparing and
    // committing alike); once it reads true the work ends and its result says `stopped`. It
    // must outlive the prepared conversion.
    virtual std::unique_ptr<PreparedConversion> prepare(const EngineOperation& operation,
                                                        const std::string& source,
                                                        const std::string& output,
                                                        const std::atomic<bool>* stop);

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

// Performs `operation` on `source` by the engine's call for it.
inline EngineResult perform(ImageEngine& engine, const EngineOperation& operation,
                            const std::string& source, const std::string& output) {
    const EngineOperation& o = operation;
    switch (o.kind) {
    case EngineOperation::convertToJpeg:
        return engine.convertToJpeg(source, output, o.progressive, o.quality, o.optimise,
                                    o.smoothing);
    case EngineOperation::convertToBmp:
        return engine.convertToBmp(source, output);
    case EngineOperation::convertToTiff:
        return engine.convertToTiff(source, output, o.jpegCompression);
    case EngineOperation::convertToPng:
        return engine.convertToPng(source, output, o.bitsPerPixel);
    case EngineOperation::convertToPpm:
        return engine.convertToPpm(source, output, o.binary);
    case EngineOperation::convertToPgm:
        return engine.convertToPgm(source, output, o.binary);
    case EngineOperation::convertToPbm:
        return engine.convertToPbm(source, output);
    case EngineOperation::convertToPcx:
        return engine.convertToPcx(source, output);
    case EngineOperation::convertToPic:
        return engine.convertToPic(source, output);
    case EngineOperation::convertToSgi:
        return engine.convertToSgi(source, output);
    }
    return {false, "未知的目标类型"};
}

inline std::unique_ptr<PreparedConversion> ImageEngine::prepare(const EngineOperation& operation,
                                                                const std::string& source,
                                                                const std::string& output,
                                                                const std::atomic<bool>* stop) {
    class AtCommit : public PreparedConversion {
    public:
        AtCommit(ImageEngine& engine, EngineOperation operation, std::string source)
            : engine_(engine), operation_(operation), source_(std::move(source)) {}
        EngineResult commit(const std::string& output) override {
            return perform(engine_, operation_, source_, output);
        }

    private:
        ImageEngine& engine_;
        EngineOperation operation_;
        std::string source_;
    };
    (void)output;
    (void)stop;
    return std::make_unique<AtCommit>(*this, operation, source);
}

} // namespace platform
