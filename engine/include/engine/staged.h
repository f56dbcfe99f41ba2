// A conversion done ahead of its turn, in two steps: first the source is read, decoded and
// encoded into an unnamed temporary file in the folder of the output path it is given; later
// the output is given its name, or the work is thrown away.
//
// The caller converts one list of files in order on one thread while the next file is prepared
// on another: preparing may run on any thread, committing happens in the caller's order.
#pragma once

#include "engine/engine.h"

#include <functional>
#include <memory>
#include <string>

namespace engine {

class StagedConversion {
public:
    // One of the public operations with its extra arguments bound: (source, output) -> Result.
    using Operation = std::function<Result(const std::string& source, const std::string& output)>;

    // Runs `operation` on `source` now, with its output kept back. `output` is the path the
    // output is expected to get; its folder receives the temporary file.
    StagedConversion(Operation operation, std::string source, std::string output);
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
