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

// A conversion in its two steps. encode() reads, decodes and encodes the source into a
// temporary file in the output's folder; commit() then gives that file the output's name.
// convertFile() is the two in a row.
struct Encoded {
    OutputFolder folder;                 // the output's folder and its name in it
    std::unique_ptr<PendingOutput> file; // the encoded picture; none when nothing is to be written
    FileStatus source;                   // the source as it was read
    bool untouched = false;              // the output is the source and already of the target type
};

// With `later` the output is named at some later time, so a file that has its name now is no
// reason to fail: whether the name is taken when it is named is what counts.
Result encode(const std::string& source, const std::string& output, Target target,
              const WriteOptions& options, bool later, Encoded& encoded);

// Names the encoded output: as a new file, or over the source when the name is the source
// itself; fails with "目标文件已存在" when anything else has the name. An untouched output
// needs nothing.
Result commit(Encoded& encoded);

Result convertFile(const std::string& source, const std::string& output, Target target,
                   const WriteOptions& options);

// A conversion prepared ahead (engine/staged.h) runs one of the public operations, which hide
// their target and options inside a callback it is handed. While a KeepBack lives on a thread,
// the conversions there stop after encode() and leave their work in it instead of naming it.
class KeepBack {
public:
    explicit KeepBack(Encoded& into);
    KeepBack(const KeepBack&) = delete;
    KeepBack& operator=(const KeepBack&) = delete;
    ~KeepBack();
    // Where the conversions on this thread keep their work; null when they name it at once.
    static Encoded* target();

private:
    Encoded* outer_;
};

} // namespace engine
