// One conversion from a source file to an output file of a target type, with the rules that
// keep the user's pictures safe (see convert.cpp).
#pragma once

#include "engine/engine.h"
#include "fileio.h"
#include "image.h"
#include "targets.h"

#include <memory>
#include <string>

namespace engine {

Result convertFile(const std::string& source, const std::string& output, Target target,
                   const WriteOptions& options);

// What a conversion prepared ahead keeps until it is committed (engine/staged.h).
struct Staging {
    OutputFolder folder;                 // the output's folder and its name in it, as prepared
    std::unique_ptr<PendingOutput> file; // the encoded picture; none when nothing is to be written
    FileStatus source;                   // the source as it was read
    bool untouched = false;              // the output is the source and already of the target type
};

// While set, conversions on this thread keep their output back in it instead of naming it.
extern thread_local Staging* activeStaging;

// Names the complete `file` in `folder`: as a new file, or over `source` when the name is the
// source itself; fails with "目标文件已存在" when anything else has the name.
Result commitOutput(const OutputFolder& folder, PendingOutput& file, const FileStatus& source);

} // namespace engine
