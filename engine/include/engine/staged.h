// A conversion done ahead of its turn, in two steps: first the source is read, decoded and
// encoded into an unnamed temporary file in the folder of the output path it is given; later
// the output is given its name, or the work is thrown away.
//
// The caller converts one list of files in order on one thread while the next file is prepared
// on another: preparing may run on any thread, committing happens in the caller's order.
#pragma once

#include "engine/engine.h"

#include <atomic>
#include <memory>
#include <string>

namespace engine {

// The ten types the operations of engine.h write.
enum class Target { Jpeg, Tiff, Pict, Bmp, Png, Sgi, Pcx, Pgm, Pbm, Ppm };

// What one of those operations makes: its type, and the extra arguments that change its output
// (those of convertToJpeg; the other operations' extra arguments change nothing, see
// engine.cpp).
struct Conversion {
    Target target = Target::Bmp;
    bool jpegProgressive = false;
    int jpegQuality = 75;
    // The caller's stop flag, or null. Once it reads true the work ends at its next row, strip
    // or page: the conversion fails with `stopped` set and leaves no file behind. The flag must
    // outlive the conversion.
    const std::atomic<bool>* stop = nullptr;
};

class StagedConversion {
public:
    // Reads, decodes and encodes `source` as `conversion` says now, with the output kept back.
    // `output` is the path the output is expected to get; its folder receives the temporary
    // file.
    StagedConversion(Conversion conversion, std::string source, std::string output);
    StagedConversion(StagedConversion&&) noexcept;
    StagedConversion& operator=(StagedConversion&&) noexcept;
    // Throws the work away: no file is left behind.
    ~StagedConversion();

    // Gives the output the name `output` by the same rules as the public operations: never
    // over another file, over the source itself only by an atomic replacement. When `output`
    // is not the path the work was prepared for, the conversion is made again for it.
    // Nothing is flushed to disk here except a replaced source.
    Result commit(const std::string& output);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace engine
