// One conversion from a source file to an output file of a target type, with the rules that
// keep the user's pictures safe (see convert.cpp).
#pragma once

#include "engine/engine.h"
#include "fileio.h"
#include "image.h"
#include "targets.h"

#include <atomic>
#include <memory>
#include <string>

namespace engine {

// A conversion in its two steps. encode() reads, decodes and encodes the source into a
// temporary file in the output's folder; commit() then gives that file the output's name.
// convertFile() is the two in a row.
struct Encoded {
    OutputFolder folder;                 // the output's folder and its name in it
    std::unique_ptr<PendingOutput> file; // the encoded picture; none when nothing is to be written
    FileStatus source;                   // the source as it was read
    bool untouched = false;              // the output is the source and already of the target type
    std::string leftOut;                 // why the output holds only the source's first page
};

// With `later` the output is named at some later time, so a file that has its name now is no
// reason to fail: whether the name is taken when it is named is what counts.
Result encode(const std::string& source, const std::string& output, Target target,
              const WriteOptions& options, bool later, Encoded& encoded);

// Names the encoded output: as a new file, or over the source when the name is the source
// itself; fails with "目标文件已存在" when anything else has the name. An untouched output
// needs nothing.
Result commit(Encoded& encoded);

// `stop`, when not null, is the caller's stop flag (engine/staged.h): once it reads true the
// work ends at its next row, strip or page and fails with `stopped` set, leaving no file.
Result convertFile(const std::string& source, const std::string& output, Target target,
                   const WriteOptions& options, const std::atomic<bool>* stop = nullptr);

// The failure of a conversion ended by the caller's stop flag.
Result stoppedResult();

// The first step of a conversion prepared ahead (engine/staged.h): encode() for an output named
// later, with a lack of memory reported as a failure like any other.
Result encodeAhead(const std::string& source, const std::string& output, Target target,
                   const WriteOptions& options, Encoded& encoded,
                   const std::atomic<bool>* stop = nullptr);

} // namespace engine
