// Helpers shared by the engine's tests: temporary folders, files, decoding, conversions by
// target, isolated child processes and the command-line decoders installed on the machine.
#pragma once

#include "convert.h"
#include "decode.h"
#include "engine/engine.h"
#include "image.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace enginetest {

namespace fs = std::filesystem;
using engine::Image;
using engine::Target;

inline const std::string kCorpusDir = VELLOTAN_CORPUS_DIR;

// Whether the tests run under the sanitizers (the fuzzers' build), which reserve terabytes of
// address space and add to every allocation: a process's peak memory and an address-space
// limit mean nothing there.
#ifdef VELLOTAN_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// A fresh folder (mode 0755) under the system's temporary folder (or, on request, under
// /dev/shm when that is a writable memory file system), removed with its content.
class TempDir {
public:
    enum class Place { Disk, Memory };
    explicit TempDir(Place place = Place::Disk);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // The names in the folder, sorted, hidden ones included.
    std::vector<std::string> entries() const;

private:
    fs::path path_;
};

std::vector<std::uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Decodes a file with the engine's own readers; `status` receives the outcome.
Image decodeFile(const std::string& path, engine::DecodeStatus* status = nullptr);
// The same for a file that must decode: any other outcome fails the test (naming the file).
Image decodeOk(const std::string& path);

// Writes `img` with the engine's writer for `target` (straight, without conversion).
bool writeImage(const Image& img, Target target, const std::string& path);

// Calls the public operation for `target` with the arguments the conversion worker passes.
engine::Result convertTo(Target target, const std::string& source, const std::string& output);

inline constexpr Target kAllTargets[] = {Target::Jpeg, Target::Tiff, Target::Pict, Target::Bmp,
                                         Target::Png,  Target::Sgi,  Target::Pcx,  Target::Pgm,
                                         Target::Pbm,  Target::Ppm};
std::string targetName(Target target); // "jpeg", "tiff", ...
std::string extension(Target target);  // ".jpg", ".tif", ".pic", ...
// Targets whose files hold exactly the samples the engine prepared for them.
bool lossless(Target target);
// The format a file of the target type is recognised as.
engine::Format formatOf(Target target);

// A deterministic picture with gradients, edges and saturated colours.
Image pattern(std::uint32_t width, std::uint32_t height, int channels, int bitDepth,
              unsigned seed = 1);

// The sample at `index` of the pixel buffer (8 or 16 bit).
std::uint32_t sample(const Image& img, std::size_t index);
// Largest absolute sample difference; images must have the same layout.
std::uint32_t maxDifference(const Image& a, const Image& b);
double meanDifference(const Image& a, const Image& b);
// Whether two images have the same size, layout and samples; a message when not.
std::optional<std::string> differs(const Image& expected, const Image& actual);

// What a lossless output of `target` must hold for the decoded source `src`: the samples the
// engine prepares for the writer (PBM: their dither, as 0 and 255).
Image expectedOutput(Target target, const Image& src);
// Checks the decoded output `back` of converting `src` to `target`: exact samples for lossless
// types, close luma and the same gray or colour layout for JPEG. A message when it fails.
std::optional<std::string> checkOutput(Target target, const Image& src, const Image& back);

// Runs `body` in a forked child with an address-space limit and an alarm. Whatever the child
// writes to the descriptor it is given comes back as `output`, with the child's peak memory.
struct ChildOutcome {
    bool exited = false; // ended through _exit
    int exitCode = -1;
    int signal = 0; // the signal that ended it (SIGALRM for a hang)
    std::string output;
    long maxRssKb = 0; // the child's peak resident memory
    // The body ran to its end (a sanitizer's report exits with another code).
    bool finished() const { return exited && exitCode == 0; }
};
ChildOutcome runInChild(const std::function<void(int fd)>& body, unsigned seconds,
                        std::uint64_t addressSpaceBytes);
void writeText(int fd, const std::string& text);

// Runs a shell command; its standard output, or nothing when it failed.
std::optional<std::string> runCommand(const std::string& command);
bool haveProgram(const std::string& name);
std::string shellQuote(const std::string& s);

} // namespace enginetest
