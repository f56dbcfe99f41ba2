// How long a conversion takes to end after its stop flag is raised: the source is converted
// once to time it whole, then again for each delay, with the flag raised from another thread
// that long after the start; the time from the raise to the end of the conversion is printed.
//
// Usage: stop_latency <source> <target> <output folder> [delay ms...]
//   target: JPEG BMP TIFF PNG PPM PGM PBM PCX PICS SGI; the default delays are spread over
//   the whole conversion's time.
#include "engine/staged.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: stop_latency <source> <target> <output folder> [delay ms...]\n");
        return 2;
    }
    const std::map<std::string, engine::Target> names = {
        {"JPEG", engine::Target::Jpeg}, {"TIFF", engine::Target::Tiff},
        {"PICS", engine::Target::Pict}, {"BMP", engine::Target::Bmp},
        {"PNG", engine::Target::Png},   {"SGI", engine::Target::Sgi},
        {"PCX", engine::Target::Pcx},   {"PGM", engine::Target::Pgm},
        {"PBM", engine::Target::Pbm},   {"PPM", engine::Target::Ppm}};
    const auto found = names.find(argv[2]);
    if (found == names.end()) {
        std::fprintf(stderr, "unknown target: %s\n", argv[2]);
        return 2;
    }
    const std::string source = argv[1];
    fs::create_directories(argv[3]);
    const std::string output = (fs::path(argv[3]) / "stop-latency.out").string();
    std::atomic<bool> stop{false};
    engine::Conversion conversion{found->second};
    conversion.stop = &stop;

    const Clock::time_point start = Clock::now();
    { const engine::StagedConversion whole(conversion, source, output); }
    const double total = seconds(Clock::now() - start);
    std::printf("%s -> %s: %.3f s whole\n", source.c_str(), argv[2], total);

    std::vector<double> delays;
    for (int i = 4; i < argc; ++i)
        delays.push_back(std::atof(argv[i]) / 1000);
    if (delays.empty())
        for (int i = 1; i <= 9; ++i)
            delays.push_back(total * i / 10);
    double worst = 0;
    for (const double delay : delays) {
        stop = false;
        Clock::time_point raised{}, ended{};
        engine::Result result;
        std::thread worker([&] {
            engine::StagedConversion staged(conversion, source, output);
            result = staged.commit(output);
            ended = Clock::now();
        });
        std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        raised = Clock::now();
        stop = true;
        worker.join();
        fs::remove(output);
        if (!result.stopped) {
            std::printf("  raised at %.3f s: ended before it (%s)\n", delay,
                        result.ok ? "converted" : result.reason.c_str());
            continue;
        }
        const double latency = seconds(ended - raised);
        worst = std::max(worst, latency);
        std::printf("  raised at %.3f s: stopped %.3f s later\n", delay, latency);
    }
    std::printf("worst: %.3f s\n", worst);
    return 0;
}
