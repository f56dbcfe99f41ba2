// Converts every regular file of a folder to one target type with the engine, one file at a
// time on one thread, the way the conversion worker calls it, and prints the throughput.
//
// Usage: engine_bench <input folder> <target> <output folder> [repetitions] [--keep] [--count]
//   target: JPEG BMP TIFF PNG PPM PGM PBM PCX PICS SGI (case does not matter)
//   Each repetition writes fresh output paths into <output folder> (created if missing) and
//   removes them afterwards; --keep leaves the outputs of the last repetition there; --count
//   only prints the first line (files, megabytes and megapixels of the input) and converts
//   nothing.
// Each repetition prints one line; the best one is printed last with the prefix "best". Rates
// count the input files: their bytes, and their pixels as reported by the headers we read. The
// minor page faults of the process during the conversions are printed too: memory handed back
// to the kernel after one picture and faulted in again for the next shows there.
#include "engine/engine.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

using Convert = std::function<engine::Result(const std::string&, const std::string&)>;

struct Target {
    std::string_view caption;
    std::string_view extension;
    Convert convert;
};

// The extra arguments are those the program passes for each type.
const std::vector<Target>& targets() {
    static const std::vector<Target> list = {
        {"JPEG", ".jpg",
         [](const std::string& s, const std::string& o) {
             return engine::convertToJpeg(s, o, false, 75, true, 0);
         }},
        {"BMP", ".bmp",
         [](const std::string& s, const std::string& o) { return engine::convertToBmp(s, o); }},
        {"TIFF", ".tif",
         [](const std::string& s, const std::string& o) {
             return engine::convertToTiff(s, o, false);
         }},
        {"PNG", ".png",
         [](const std::string& s, const std::string& o) { return engine::convertToPng(s, o, 24); }},
        {"PPM", ".ppm",
         [](const std::string& s, const std::string& o) {
             return engine::convertToPpm(s, o, true);
         }},
        {"PGM", ".pgm",
         [](const std::string& s, const std::string& o) {
             return engine::convertToPgm(s, o, true);
         }},
        {"PBM", ".pbm",
         [](const std::string& s, const std::string& o) { return engine::convertToPbm(s, o); }},
        {"PCX", ".pcx",
         [](const std::string& s, const std::string& o) { return engine::convertToPcx(s, o); }},
        {"PICS", ".pic",
         [](const std::string& s, const std::string& o) { return engine::convertToPic(s, o); }},
        {"SGI", ".sgi",
         [](const std::string& s, const std::string& o) { return engine::convertToSgi(s, o); }},
    };
    return list;
}

const Target* findTarget(std::string_view name) {
    std::string upper(name);
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
    for (const Target& t : targets())
        if (t.caption == upper)
            return &t;
    return nullptr;
}

struct Input {
    std::string path;
    std::string stem; // output name without extension, unique within the folder
    std::uintmax_t bytes = 0;
    std::uint64_t pixels = 0; // 0 when the header was not understood
};

std::uint32_t be16(const unsigned char* p) {
    return (p[0] << 8) | p[1];
}
std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
std::uint32_t le16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
std::uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}

// Width × height from the headers of the input types the comparison uses (JPEG, PNG, TIFF,
// BMP, binary PNM). Only for the megapixel rate; other files count 0 pixels.
std::uint64_t pixelCount(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> head(1 << 16);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    head.resize(std::size_t(in.gcount()));
    const std::size_t n = head.size();
    const unsigned char* d = head.data();
    if (n >= 24 && be32(d) == 0x89504e47)
        return std::uint64_t(be32(d + 16)) * be32(d + 20);
    if (n >= 4 && d[0] == 0xff && d[1] == 0xd8) {
        for (std::size_t i = 2; i + 9 < n;) {
            if (d[i] != 0xff) {
                ++i;
                continue;
            }
            const unsigned marker = d[i + 1];
            if (marker == 0xff || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
                ++i;
                continue;
            }
            const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 &&
                               marker != 0xc8 && marker != 0xcc;
            if (frame)
                return std::uint64_t(be16(d + i + 5)) * be16(d + i + 7);
            i += 2 + be16(d + i + 2);
        }
        return 0;
    }
    if (n >= 26 && d[0] == 'B' && d[1] == 'M') {
        const std::int32_t h = std::int32_t(le32(d + 22));
        return std::uint64_t(le32(d + 18)) * std::uint64_t(h < 0 ? -std::int64_t(h) : h);
    }
    if (n >= 8 && ((d[0] == 'I' && d[1] == 'I') || (d[0] == 'M' && d[1] == 'M'))) {
        // The first directory may be anywhere in the file (writers often put it at the end).
        const bool little = d[0] == 'I';
        auto u16 = [&](const unsigned char* p) { return little ? le16(p) : be16(p); };
        auto u32 = [&](const unsigned char* p) { return little ? le32(p) : be32(p); };
        unsigned char count[2];
        in.clear();
        in.seekg(u32(d + 4));
        if (!in.read(reinterpret_cast<char*>(count), 2))
            return 0;
        std::vector<unsigned char> entries(12 * std::size_t(u16(count)));
        if (!in.read(reinterpret_cast<char*>(entries.data()), std::streamsize(entries.size())))
            return 0;
        std::uint64_t w = 0, h = 0;
        for (std::size_t at = 0; at < entries.size(); at += 12) {
            const unsigned char* e = entries.data() + at;
            const std::uint32_t tag = u16(e), value = u16(e + 2) == 3 ? u16(e + 8) : u32(e + 8);
            if (tag == 256)
                w = value;
            else if (tag == 257)
                h = value;
        }
        return w * h;
    }
    if (n >= 3 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6') {
        unsigned long w = 0, h = 0;
        if (std::sscanf(reinterpret_cast<const char*>(d) + 2, "%lu %lu", &w, &h) == 2)
            return std::uint64_t(w) * h;
    }
    return 0;
}

std::vector<Input> listInputs(const fs::path& folder) {
    std::vector<Input> inputs;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        Input in;
        in.path = entry.path().string();
        in.bytes = entry.file_size();
        in.pixels = pixelCount(in.path);
        inputs.push_back(std::move(in));
    }
    std::ranges::sort(inputs, {}, &Input::path);
    // Sources that differ only in their extension (a.jpg, a.png) still get distinct outputs.
    for (std::size_t i = 0; i < inputs.size(); ++i)
        inputs[i].stem = std::to_string(i) + "_" + fs::path(inputs[i].path).stem().string();
    return inputs;
}

struct Run {
    double seconds = 0;
    int failures = 0;
    std::uintmax_t outputBytes = 0;
    long minorFaults = 0; // page faults served without reading from disk, during the conversions
};

long minorFaultsSoFar() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

Run runOnce(const std::vector<Input>& inputs, const Target& target, const fs::path& outDir,
            bool keep) {
    std::vector<std::string> outputs;
    outputs.reserve(inputs.size());
    for (const Input& in : inputs)
        outputs.push_back((outDir / (in.stem + std::string(target.extension))).string());
    for (const std::string& out : outputs)
        fs::remove(out);

    Run run;
    const long faultsBefore = minorFaultsSoFar();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const engine::Result r = target.convert(inputs[i].path, outputs[i]);
        if (!r.ok) {
            ++run.failures;
            std::fprintf(stderr, "failed: %s: %s\n", inputs[i].path.c_str(), r.reason.c_str());
        }
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.minorFaults = minorFaultsSoFar() - faultsBefore;

    for (const std::string& out : outputs) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(out, ec);
        if (!ec)
            run.outputBytes += size;
        if (!keep)
            fs::remove(out, ec);
    }
    return run;
}

void print(const char* label, const Run& run, std::size_t files, std::uintmax_t inBytes,
           std::uint64_t inPixels) {
    const double s = run.seconds > 0 ? run.seconds : 1e-9;
    std::printf("%s: %zu files  %.3f s  %.2f images/s  %.1f MB/s  %.1f MP/s  out %.1f MB  "
                "failures %d  minor faults %ld\n",
                label, files, run.seconds, double(files) / s, double(inBytes) / 1e6 / s,
                double(inPixels) / 1e6 / s, double(run.outputBytes) / 1e6, run.failures,
                run.minorFaults);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    const bool keep = std::erase(args, "--keep") > 0;
    const bool countOnly = std::erase(args, "--count") > 0;
    if (args.size() < 3 || args.size() > 4) {
        std::fprintf(stderr, "usage: engine_bench <input folder> <target> <output folder> "
                             "[repetitions] [--keep] [--count]\n"
                             "targets: JPEG BMP TIFF PNG PPM PGM PBM PCX PICS SGI\n");
        return 2;
    }
    const Target* target = findTarget(args[1]);
    if (!target) {
        std::fprintf(stderr, "unknown target: %.*s\n", int(args[1].size()), args[1].data());
        return 2;
    }
    int repetitions = 3;
    if (args.size() == 4) {
        repetitions = std::atoi(std::string(args[3]).c_str());
        if (repetitions < 1) {
            std::fprintf(stderr, "repetitions must be at least 1\n");
            return 2;
        }
    }

    try {
        const fs::path outDir(args[2]);
        fs::create_directories(outDir);
        const std::vector<Input> inputs = listInputs(fs::path(args[0]));
        if (inputs.empty()) {
            std::fprintf(stderr, "no files in %.*s\n", int(args[0].size()), args[0].data());
            return 2;
        }
        std::uintmax_t inBytes = 0;
        std::uint64_t inPixels = 0;
        for (const Input& in : inputs) {
            inBytes += in.bytes;
            inPixels += in.pixels;
        }
        std::printf("%s -> %s: %zu files, %.1f MB, %.1f MP\n", std::string(args[0]).c_str(),
                    std::string(target->caption).c_str(), inputs.size(), double(inBytes) / 1e6,
                    double(inPixels) / 1e6);
        if (countOnly)
            return 0;

        std::optional<Run> best;
        int worstFailures = 0;
        for (int r = 0; r < repetitions; ++r) {
            const Run run = runOnce(inputs, *target, outDir, keep && r == repetitions - 1);
            const std::string label = "run " + std::to_string(r + 1);
            print(label.c_str(), run, inputs.size(), inBytes, inPixels);
            worstFailures = std::max(worstFailures, run.failures);
            if (!best || run.seconds < best->seconds)
                best = run;
        }
        print("best", *best, inputs.size(), inBytes, inPixels);
        return worstFailures == 0 ? 0 : 1;
    } catch (const fs::filesystem_error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
}
