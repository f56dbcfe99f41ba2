// Writes the crafted files of the engine's tests into a folder, as extra seeds for the fuzzers.
// Usage: write_hostile_seeds <folder> [extension...]  (only files with one of the extensions,
// all when none is given)
#include "hostile_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Exit status is 2 when the folder argument is missing, 1 when a file cannot be opened or fully
// written, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: write_hostile_seeds <folder> [extension...]\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    // Extensions are compared without their dot and exactly as typed, so "jpg" selects "a.jpg" but
    // not "a.JPG".
    const std::vector<std::string> wanted(argv + 2, argv + argc);
    std::vector<hostile::Fixture> files = hostile::hugeDeclarations();
    for (hostile::Fixture& f : hostile::crashers())
        files.push_back(std::move(f));
    for (hostile::Fixture& f : hostile::damagedMetadata())
        files.push_back(std::move(f));
    // Three progressive JPEGs, each named by its scan count, for example scans-101.jpg.
    for (int scans : {100, 101, 127})
        files.push_back({"scans-" + std::to_string(scans) + ".jpg",
                         hostile::progressiveJpegWithScans(scans),
                         {}});
    for (int bits : {1, 2, 4})
        files.push_back({"tiles-" + std::to_string(bits) + "bit.tif",
                         hostile::tiledGrayTiff(23, 7, bits, 5, 4),
                         {}});
    int written = 0;
    for (const hostile::Fixture& f : files) {
        const std::string extension = std::filesystem::path(f.name).extension().string();
        if (!wanted.empty() &&
            std::find(wanted.begin(), wanted.end(), extension.substr(1)) == wanted.end())
            continue;
        // The file is opened with truncation, so an existing seed of the same name is replaced;
        // the folder itself must already exist.
        std::ofstream out(folder / ("hostile-" + f.name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
        // A failure ends the run at once, and the seeds already written stay.
        if (!out)
            return 1;
        ++written;
    }
    std::printf("%d seeds written\n", written);
    return 0;
}
