// The test-image corpus on Windows, driven by its manifest: every valid picture converts to all
// ten types and each output reads back with the source's size and, for lossless types, the
// samples the engine prepared; invalid pictures fail with a reason and leave nothing behind;
// questionable ones may fail but what they write reads back.
//
// The outputs of a few sources of each format stay in $VELLOTAN_OUTPUT_DIR, each with the
// engine's own reading of it, for independent decoders on the build machine
// (check_outputs.py).
#include "engine_test_support.h"
#include "pixelops.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace enginetest {
namespace {

struct Entry {
    std::string path, format, expectation, note;
};

std::vector<Entry> loadManifest() {
    std::vector<Entry> entries;
    std::ifstream in(kCorpusDir + "/manifest.tsv");
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream s(line);
        std::string field;
        while (std::getline(s, field, '\t'))
            f.push_back(field);
        if (f.size() >= 6)
            entries.push_back(Entry{f[0], f[1], f[2], f[5]});
    }
    return entries;
}

const std::vector<Entry>& manifest() {
    static const std::vector<Entry> entries = loadManifest();
    return entries;
}

void PrintTo(const Entry& e, std::ostream* os) {
    *os << e.path;
}

// Sources whose outputs are kept for the independent decoders: gray, colour, alpha and 16-bit
// among them, one or two of each source format.
const std::set<std::string> kKept = {
    "libjpeg-turbo/testorig.jpg", "libjpeg-turbo/testimggray.jpg",
    "pngsuite/basn6a16.png",      "pngsuite/basn0g16.png",
    "libtiff/rgb-3c-16b.tiff",    "zigimg/tiff/sample-rgba-lzw.tiff",
    "bmpsuite/g/pal8.bmp",        "pillow/hopper.ppm",
    "pillow/hopper_16bit.pgm",    "pillow/hopper_1bit.pbm",
    "zigimg/pcx/test-bpp8.pcx",   "pillow/hopper16.rgb",
    "pictsharp/rgb24.pict",       "exif-orientation/Landscape_6.jpg"};

std::string safeName(std::string name) {
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// Keeps `output` and the samples the engine prepared for it (as RGB, big-endian) for the
// decoders on the build machine.
void keep(const std::string& output, const Entry& e, Target target, const Image& src) {
    const char* folder = std::getenv("VELLOTAN_OUTPUT_DIR");
    if (!folder || !kKept.count(e.path))
        return;
    const fs::path dir = fs::path(folder) / safeName(e.path);
    fs::create_directories(dir);
    const fs::path kept = dir / (targetName(target) + extension(target));
    fs::copy_file(output, kept, fs::copy_options::overwrite_existing);
    const Image expected = expectedOutput(target, src);
    const Image rgb = engine::toColour(expected);
    std::vector<std::uint8_t> samples(rgb.pixels.begin(), rgb.pixels.end());
    if (rgb.bitDepth == 16)
        for (std::size_t i = 0; i + 1 < samples.size(); i += 2)
            std::swap(samples[i], samples[i + 1]);
    writeFile(kept.string() + ".rgb", samples);
    std::ofstream info(kept.string() + ".txt");
    info << rgb.width << ' ' << rgb.height << ' ' << rgb.bitDepth << ' '
         << (lossless(target) && !expected.hasAlpha()) << '\n';
}

std::string checkValid(const Entry& e, const TempDir& dir, const Image& src) {
    std::ostringstream problems;
    for (Target target : kAllTargets) {
        const std::string out = dir.file("out" + extension(target));
        const engine::Result r = convertTo(target, kCorpusDir + "/" + e.path, out);
        if (!r.ok) {
            problems << targetName(target) << ": conversion failed: " << r.reason << "\n";
            continue;
        }
        const std::vector<std::uint8_t> bytes = readFile(out);
        Image back;
        if (engine::sniffFormat(bytes) != formatOf(target))
            problems << targetName(target) << ": the output is not recognised as its type\n";
        if (engine::decodeImage(bytes, back) != engine::DecodeStatus::Ok)
            problems << targetName(target) << ": the output does not read back\n";
        else if (auto problem = checkOutput(target, src, back))
            problems << targetName(target) << ": " << *problem << "\n";
        else
            keep(out, e, target, src);
        fs::remove(out);
    }
    return problems.str();
}

std::string checkInvalid(const Entry& e, const TempDir& dir) {
    std::ostringstream problems;
    for (Target target : kAllTargets) {
        const engine::Result r =
            convertTo(target, kCorpusDir + "/" + e.path, dir.file("out" + extension(target)));
        if (r.ok)
            problems << targetName(target) << ": the conversion succeeded\n";
        else if (r.reason.empty())
            problems << targetName(target) << ": no reason given\n";
    }
    if (!dir.entries().empty())
        problems << "files were left behind\n";
    return problems.str();
}

std::string checkMayVary(const Entry& e, const TempDir& dir) {
    std::ostringstream problems;
    for (Target target : kAllTargets) {
        const std::string out = dir.file("out" + extension(target));
        if (!convertTo(target, kCorpusDir + "/" + e.path, out).ok) {
            if (!dir.entries().empty())
                problems << targetName(target) << ": a failed conversion left files behind\n";
            continue;
        }
        const std::vector<std::uint8_t> bytes = readFile(out);
        Image back;
        if (engine::sniffFormat(bytes) != formatOf(target) ||
            engine::decodeImage(bytes, back) != engine::DecodeStatus::Ok)
            problems << targetName(target) << ": the output does not read back\n";
        fs::remove(out);
    }
    return problems.str();
}

class WindowsCorpus : public testing::TestWithParam<Entry> {};

TEST_P(WindowsCorpus, BehavesAsExpected) {
    const Entry& e = GetParam();
    const TempDir dir;
    engine::DecodeStatus status;
    const Image src = decodeFile(kCorpusDir + "/" + e.path, &status);
    std::string problems;
    if (e.expectation == "valid")
        problems = status == engine::DecodeStatus::Ok
                       ? checkValid(e, dir, src)
                       : "the source does not decode (status " + std::to_string(int(status)) + ")";
    else if (e.expectation == "invalid")
        problems = checkInvalid(e, dir);
    else
        problems = checkMayVary(e, dir);
    EXPECT_EQ(problems, "") << e.path << " (" << e.expectation << ", " << e.note << ")";
}

std::string testName(const testing::TestParamInfo<Entry>& info) {
    return safeName(info.param.path);
}

INSTANTIATE_TEST_SUITE_P(Manifest, WindowsCorpus, testing::ValuesIn(manifest()), testName);

TEST(WindowsCorpusManifest, IsPresent) {
    std::size_t valid = 0;
    for (const Entry& e : manifest())
        valid += e.expectation == "valid";
    EXPECT_GT(valid, 300u) << "no complete manifest.tsv in " << kCorpusDir;
}

} // namespace
} // namespace enginetest
