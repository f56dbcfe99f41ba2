// Writes the files whose conversion cost grows with a count they state rather than with their
// picture (tests/engine/hostile_fixtures.h) into a folder, one subfolder each, for costly.sh.
// Usage: costly_files <folder> [stages]
#include "hostile_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool save(const fs::path& folder, const std::string& name, const std::vector<std::uint8_t>& b) {
    if (b.empty())
        return false;
    fs::create_directories(folder / name);
    std::ofstream out(folder / name / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return bool(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: costly_files <folder> [stages]\n");
        return 2;
    }
    const fs::path folder = argv[1];
    // A stage count that is not a number reads as 0 through atoi.
    const int stages = argc > 2 ? std::atoi(argv[2]) : 1000;
    const std::string n = std::to_string(stages);
    // The && chain stops at the first file that fails, leaving the later files unwritten, and the
    // exit code becomes 1.
    const bool ok =
        save(folder, "profile-" + n + ".png",
             hostile::pngWithProfile(hostile::longPipelineProfile(stages))) &&
        save(folder, "cmyk-profile-" + n + ".jpg",
             hostile::cmykJpegWithProfile(hostile::longPipelineProfile(stages, true))) &&
        save(folder, "pages-10.tif", hostile::blankPagesSharingOneStrip(10)) &&
        save(folder, "pages-999.tif", hostile::blankPagesSharingOneStrip(999)) &&
        save(folder, "table-200.tif", hostile::directoriesSharingAStripTable(200, 131072)) &&
        save(folder, "table-1998.tif", hostile::directoriesSharingAStripTable(1998, 131072)) &&
        save(folder, "shared-xmp-2000.tif", hostile::directoriesSharingAValue(2000, 8 << 20));
    return ok ? 0 : 1;
}
