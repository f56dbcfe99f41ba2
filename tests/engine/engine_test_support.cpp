/*
 * Implements the shared test helpers: scratch folders that delete themselves, whole-file reads and
 * writes, decoding through the engine's readers, and dispatch by Target to the engine's writers
 * and conversion calls. pattern builds synthetic images. sample, maxDifference, meanDifference and
 * differs compare images sample by sample. expectedOutput and checkOutput use these to judge a
 * conversion's decoded result against the engine's own preparation of the source. On POSIX,
 * runInChild forks to run code under an address-space limit and an alarm and collects what it
 * writes through a pipe; runCommand and shellQuote run shell commands.
 */
#include "engine_test_support.h"

#include "pixelops.h"
#include "writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <random>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace enginetest {

#ifdef _WIN32
// Tries random names under the temporary folder until create_directory makes a new one.
// create_directory returns false when the name already exists, so the loop retries, and it throws
// once attempt reaches 100. The Place argument is ignored on this platform.
TempDir::TempDir(Place) {
    std::random_device random;
    for (int attempt = 0; path_.empty(); ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path() / ("engine-test-" + std::to_string(random()));
        if (fs::create_directory(candidate))
            path_ = candidate;
        else if (attempt == 100)
            throw std::runtime_error("cannot make a temporary folder");
    }
}
#else
// mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700, so the permissions
// call widens it to 0755. Memory placement falls back to the temporary folder when /dev/shm is not
// both writable and searchable.
TempDir::TempDir(Place place) {
    fs::path base = fs::temp_directory_path();
    if (place == Place::Memory && ::access("/dev/shm", W_OK | X_OK) == 0)
        base = "/dev/shm";
    std::string templ = (base / "engine-test-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
    fs::permissions(path_, fs::perms(0755));
}
#endif

// Every filesystem error goes to ec instead of being thrown, because a destructor must not throw;
// the walk stops at the first error it meets.
TempDir::~TempDir() {
    std::error_code ec;
    // Make everything writable again (some tests make folders read-only) before removing.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Owner read, write and search are added to each folder so that its entries can be listed
        // and removed.
        if (it->is_directory(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The iterator never yields the root itself, so the root gets the same permissions separately
    // before remove_all.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

// Unlike the destructor, directory_iterator throws here on failure. Sorting makes the result
// independent of the order the file system lists entries in.
std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Opening at the end (ate) makes tellg return the file size. A file that cannot be opened gives an
// empty vector, the same result as an empty file.
std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::vector<std::uint8_t> bytes(std::size_t(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// The stream state is checked only after the write, so a failed open and a failed write both end
// in the same exception.
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// The outcome reaches the caller only through the optional status pointer. When decoding fails,
// the returned image is whatever decodeImage left in it.
Image decodeFile(const std::string& path, engine::DecodeStatus* status) {
    const std::vector<std::uint8_t> bytes = readFile(path);
    Image img;
    const engine::DecodeStatus s = engine::decodeImage(bytes, img);
    if (status)
        *status = s;
    return img;
}

// EXPECT_EQ records a failure without ending the test, so the image is returned either way and the
// file path appears in the failure message.
Image decodeOk(const std::string& path) {
    engine::DecodeStatus status;
    Image img = decodeFile(path, &status);
    EXPECT_EQ(status, engine::DecodeStatus::Ok) << path;
    return img;
}

// Writes through a raw descriptor because engine::Sink is built on one. The inner scope destroys
// the sink before the descriptor is closed. The result is true only if the writer succeeds and the
// final flush succeeds too.
bool writeImage(const Image& img, Target target, const std::string& path) {
#ifdef _WIN32
    const int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0644);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
#endif
    if (fd < 0)
        return false;
    bool ok = false;
    {
        engine::Sink sink(fd);
        ok = engine::targetType(target).write(img, sink, {}) && sink.flush();
    }
    ::close(fd);
    return ok;
}

// The switch covers every Target, so the empty Result at the end is reached only for a value
// outside the enum.
engine::Result convertTo(Target target, const std::string& source, const std::string& output) {
    switch (target) {
    case Target::Jpeg:
        return engine::convertToJpeg(source, output, false, 75, true, 0);
    case Target::Tiff:
        return engine::convertToTiff(source, output, false);
    case Target::Pict:
        return engine::convertToPic(source, output);
    case Target::Bmp:
        return engine::convertToBmp(source, output);
    case Target::Png:
        return engine::convertToPng(source, output, 24);
    case Target::Sgi:
        return engine::convertToSgi(source, output);
    case Target::Pcx:
        return engine::convertToPcx(source, output);
    case Target::Pgm:
        return engine::convertToPgm(source, output, true);
    case Target::Pbm:
        return engine::convertToPbm(source, output);
    case Target::Ppm:
        return engine::convertToPpm(source, output, true);
    }
    return {};
}

// Indexed by the enum's integer value, so this table must list the ten targets in the enum's
// order, the same order kAllTargets uses.
std::string targetName(Target target) {
    static const char* names[] = {"jpeg", "tiff", "pict", "bmp", "png",
                                  "sgi",  "pcx",  "pgm",  "pbm", "ppm"};
    return names[int(target)];
}

// Same order requirement as targetName: the entry at index int(target) must belong to that target.
std::string extension(Target target) {
    static const char* names[] = {".jpg", ".tif", ".pic", ".bmp", ".png",
                                  ".sgi", ".pcx", ".pgm", ".pbm", ".ppm"};
    return names[int(target)];
}

// Only JPEG is lossy; every other target must reproduce the prepared samples exactly.
bool lossless(Target target) {
    return target != Target::Jpeg;
}

// Same index-by-enum rule as targetName; the order must match the enum.
engine::Format formatOf(Target target) {
    using engine::Format;
    static const Format formats[] = {Format::Jpeg, Format::Tiff, Format::Pict, Format::Bmp,
                                     Format::Png,  Format::Sgi,  Format::Pcx,  Format::Pgm,
                                     Format::Pbm,  Format::Ppm};
    return formats[int(target)];
}

// Fills an interleaved buffer at sample index (y*width+x)*channels+c and chooses one of four kinds
// of content per sample: alpha bands, checker cells with hard edges, rows of noise, or gradients.
// The only varying input is a linear congruential state derived from seed, so equal arguments
// always give equal images.
Image pattern(std::uint32_t width, std::uint32_t height, int channels, int bitDepth,
              unsigned seed) {
    Image img;
    img.width = width;
    img.height = height;
    img.channels = channels;
    img.bitDepth = bitDepth;
    img.pixels.assign(img.rowBytes() * height, 0);
    const std::uint32_t max = bitDepth == 16 ? 65535 : 255;
    // Multiplicative hash of the seed, plus one, so seed 0 starts from state 1.
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                std::uint32_t v;
                // The last channel is alpha for gray+alpha (2 channels) and RGBA (4). For width 9,
                // columns 0-2 are opaque, columns 3-5 ramp from 0 to max down the rows, and
                // columns 6-8 are transparent. std::max(1u, ...) avoids dividing by zero when
                // height is 1.
                const bool alpha = (channels == 2 || channels == 4) && c == channels - 1;
                if (alpha) {
                    // Opaque, transparent and partly transparent regions.
                    v = x < width / 3       ? max
                        : x < 2 * width / 3 ? (y * max) / std::max(1u, height - 1)
                                            : 0;
                } else if ((x / 5 + y / 5) % 4 == 0) {
                    // (x/5 + y/5) % 4 == 0 selects one diagonal band of 5x5 cells in four. In
                    // those cells, samples alternate between 0 and max by column, shifted by the
                    // channel number.
                    v = ((x + c) % 2) ? max : 0; // hard edges and saturated values
                } else if (y % 7 == 3) {
                    // The noise state advances once per sample and carries over between rows, so
                    // the values depend on the scan order.
                    state = state * 1103515245u + 12345u;
                    v = (state >> 8) % (max + 1); // noise
                } else {
                    // max/255 is 1 at 8 bits and 257 at 16, which stretches the 8-bit gradient
                    // over the full range. Example for x=1, y=0, c=0: the base is 37; at 16 bits
                    // it is 37*257 = 9509, and the XOR with 131 gives 9638.
                    v = ((x * (c + 1) * 37 + y * 11 * (3 - c % 3)) * (max / 255)) % (max + 1);
                    if (bitDepth == 16)
                        v ^= (x * 131 + y) & 0xFF; // distinct low bytes
                }
                const std::size_t i = (std::size_t(y) * width + x) * channels + c;
                // 16-bit samples are copied in host byte order, which is the order sample reads
                // them back in.
                if (bitDepth == 16) {
                    const auto s = std::uint16_t(v);
                    std::memcpy(img.pixels.data() + i * 2, &s, 2);
                } else {
                    img.pixels[i] = std::uint8_t(v);
                }
            }
        }
    }
    return img;
}

// index counts samples, not bytes, and must stay below pixels.size() divided by the bytes per
// sample.
std::uint32_t sample(const Image& img, std::size_t index) {
    if (img.bitDepth == 16) {
        std::uint16_t v;
        std::memcpy(&v, img.pixels.data() + index * 2, 2);
        return v;
    }
    return img.pixels[index];
}

std::uint32_t maxDifference(const Image& a, const Image& b) {
    // Only the overlap of the two buffers is compared, measured in a's sample size, so buffers of
    // different lengths are compared over the shorter one.
    const std::size_t n = std::min(a.pixels.size(), b.pixels.size()) / a.bytesPerSample();
    std::uint32_t worst = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t x = sample(a, i), y = sample(b, i);
        worst = std::max(worst, x > y ? x - y : y - x);
    }
    return worst;
}

double meanDifference(const Image& a, const Image& b) {
    const std::size_t n = std::min(a.pixels.size(), b.pixels.size()) / a.bytesPerSample();
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += std::abs(double(sample(a, i)) - double(sample(b, i)));
    // An empty overlap gives 0 instead of dividing by zero.
    return n ? sum / double(n) : 0;
}

// Size and layout are checked first, so the sample loop can assume both buffers have equal length.
// For example, with width 4 and 3 channels, sample 17 is pixel 5, reported as (1, 1) channel 2.
std::optional<std::string> differs(const Image& expected, const Image& actual) {
    std::ostringstream s;
    if (expected.width != actual.width || expected.height != actual.height ||
        expected.channels != actual.channels || expected.bitDepth != actual.bitDepth) {
        s << "expected " << expected.width << "x" << expected.height << " with "
          << expected.channels << " channels at " << expected.bitDepth << " bits, got "
          << actual.width << "x" << actual.height << " with " << actual.channels << " channels at "
          << actual.bitDepth << " bits";
        return s.str();
    }
    const std::size_t n = expected.pixels.size() / expected.bytesPerSample();
    for (std::size_t i = 0; i < n; ++i) {
        if (sample(expected, i) != sample(actual, i)) {
            const std::size_t pixel = i / expected.channels;
            s << "first difference at pixel (" << pixel % expected.width << ", "
              << pixel / expected.width << ") channel " << i % expected.channels << ": expected "
              << sample(expected, i) << ", got " << sample(actual, i) << "; largest difference "
              << maxDifference(expected, actual);
            return s.str();
        }
    }
    return std::nullopt;
}

// For PBM, the dithered bits are unpacked into the prepared image, one byte per pixel: a set bit
// becomes 0 and a clear bit becomes 255. Rows of bits are padded to whole bytes. For width 10 the
// stride is 2, and x=9 reads byte 1 with mask 0x40.
Image expectedOutput(Target target, const Image& src) {
    Image prepared = engine::prepareFor(target, src);
    if (target != Target::Pbm)
        return prepared;
    const std::vector<std::uint8_t> bits = engine::ditherToBits(prepared);
    const std::size_t stride = (std::size_t(prepared.width) + 7) / 8;
    for (std::uint32_t y = 0; y < prepared.height; ++y)
        for (std::uint32_t x = 0; x < prepared.width; ++x)
            prepared.row(y)[x] = (bits[y * stride + x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
    return prepared;
}

namespace {

// `img` in the channel layout of `like` when the two differ only in gray against colour: a
// reader may hand out a colour picture whose pixels are all gray as gray.
Image sameLayout(Image img, const Image& like) {
    // Gray is widened to colour whatever the alpha. Colour is narrowed to gray only when both
    // images agree on having alpha.
    if (img.isGray() && !like.isGray())
        return engine::toColour(img);
    if (!img.isGray() && like.isGray() && img.hasAlpha() == like.hasAlpha())
        return engine::toGray(img);
    return img;
}

} // namespace

// Size is checked for every target first. Lossless targets are then compared exactly, after the
// expected image is put in the output's gray or colour layout. JPEG must keep the prepared channel
// count and a mean gray difference of at most 16 sample units.
std::optional<std::string> checkOutput(Target target, const Image& src, const Image& back) {
    if (back.width != src.width || back.height != src.height) {
        std::ostringstream s;
        s << "the output is " << back.width << "x" << back.height << " instead of " << src.width
          << "x" << src.height;
        return s.str();
    }
    if (lossless(target))
        return differs(sameLayout(expectedOutput(target, src), back), back);
    // Gray stays gray; colour is judged on luma, which 4:2:0 subsampling leaves intact.
    const Image expected = engine::prepareFor(target, src);
    if (back.channels != expected.channels)
        return std::to_string(back.channels) + " channels instead of " +
               std::to_string(expected.channels);
    // Both images are reduced to gray before comparing, so differences in chroma alone do not
    // count.
    const double mean = meanDifference(engine::toGray(expected), engine::toGray(back));
    if (mean > 16)
        return "mean luma difference " + std::to_string(mean);
    return std::nullopt;
}

#ifndef _WIN32
// Child processes and shell commands: POSIX only.
void writeText(int fd, const std::string& text) {
    // Loops because write may accept fewer bytes than asked for. It stops without reporting
    // anything on an error or a zero-byte write.
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0)
            return;
        p += n;
        left -= std::size_t(n);
    }
}

// stdio is flushed before fork so that buffered output is not written twice, once by each process.
// The child applies the address-space limit, restores SIGALRM's default action so a hang ends the
// child with that signal, runs body on the write end, and leaves with _exit(0), which skips atexit
// handlers and static destructors. The parent must close its own write end before reading, or read
// would never see end of file.
ChildOutcome runInChild(const std::function<void(int fd)>& body, unsigned seconds,
                        std::uint64_t addressSpaceBytes) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(fds[0]);
#if !defined(__SANITIZE_ADDRESS__) && !defined(VELLOTAN_SANITIZED)
        // (AddressSanitizer reserves terabytes of address space up front.)
        const rlimit limit{addressSpaceBytes, addressSpaceBytes};
        ::setrlimit(RLIMIT_AS, &limit);
#else
        (void)addressSpaceBytes;
#endif
        ::signal(SIGALRM, SIG_DFL);
        ::alarm(seconds);
        body(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    ChildOutcome outcome;
    std::array<char, 4096> buffer;
    ssize_t n;
    // Reads until end of file and retries on EINTR. End of file arrives only once every copy of
    // the write end is closed, normally when the child ends.
    while ((n = ::read(fds[0], buffer.data(), buffer.size())) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            outcome.output.append(buffer.data(), std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    // wait4 both reaps the child and fills rusage, whose ru_maxrss becomes the reported peak
    // memory.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    outcome.maxRssKb = usage.ru_maxrss;
    // A child killed by a signal leaves exited false and exitCode -1, so finished() is false.
    if (WIFEXITED(status)) {
        outcome.exited = true;
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

// Gives nullopt when the command cannot be started or when pclose reports any nonzero status, so
// the output of a failing command is thrown away.
std::optional<std::string> runCommand(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    std::array<char, 65536> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    if (status != 0)
        return std::nullopt;
    return out;
}

// command -v succeeds only when the shell finds the name. All of its output is discarded, so only
// the status matters.
bool haveProgram(const std::string& name) {
    return runCommand("command -v " + shellQuote(name) + " >/dev/null 2>&1").has_value();
}

// Single quotes stop all shell expansion. An embedded quote is closed, escaped and reopened, so
// it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}
#endif

} // namespace enginetest
