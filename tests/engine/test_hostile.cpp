// Crafted input: a picture beyond the memory left fails cleanly, small files that declare
// huge pictures fail with little memory, JPEGs with too many scans are refused, tiles and
// strips larger than their picture are damage, sub-byte tiles of any width decode right, and
// pictures beyond a target type's limits say which limit.
#include "engine_test_support.h"
#include "hostile_fixtures.h"
#include "source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace enginetest {
namespace {

constexpr const char* kDamaged = "图像文件已损坏或不完整";

struct Measured {
    bool finished = false;
    std::string output;
    long maxRssKb = 0; // the child's peak resident memory
    int signal = 0;    // the signal that ended the child, 0 when it exited
};

// Runs `body` in a forked child and measures its peak memory. The alarm only ends a child that
// hangs; the address-space limit keeps a regression from taking the machine.
Measured runMeasured(const std::function<std::string()>& body) {
    const ChildOutcome child =
        runInChild([&body](int fd) { writeText(fd, body()); }, 120, std::uint64_t(6) << 30);
    return {child.finished(), child.output, child.maxRssKb, child.signal};
}

std::string reasonOf(const engine::Result& r) {
    return r.ok ? "converted" : r.reason;
}

// A large picture is decoded in memory whatever the environment says about imaging libraries'
// caches, and fails for want of memory, leaving nothing behind, rather than write anything
// into the temporary folder.
TEST(Memory, PictureBeyondTheMemoryLeftFailsCleanly) {
    if (kSanitized)
        GTEST_SKIP() << "an address-space limit cannot hold a sanitized process";
    TempDir dir;
    // A 6000 x 6000 gray PCX of long runs: 1.5 MB on disk, 36 MB decoded.
    const std::uint32_t side = 6000;
    std::vector<std::uint8_t> pcx(128, 0);
    pcx[0] = 0x0A;
    pcx[1] = 5;
    pcx[2] = 1;
    pcx[3] = 8;
    pcx[8] = std::uint8_t((side - 1) & 0xFF);
    pcx[9] = std::uint8_t((side - 1) >> 8);
    pcx[10] = pcx[8];
    pcx[11] = pcx[9];
    pcx[65] = 1;
    pcx[66] = std::uint8_t(side & 0xFF);
    pcx[67] = std::uint8_t(side >> 8);
    pcx[68] = 2;
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t left = side; left > 0;) {
            const std::uint32_t run = std::min<std::uint32_t>(63, left);
            pcx.push_back(std::uint8_t(0xC0 | run));
            pcx.push_back(std::uint8_t(y));
            left -= run;
        }
    pcx.push_back(0x0C);
    for (unsigned i = 0; i < 768; ++i)
        pcx.push_back(std::uint8_t(i / 3));
    const std::string source = dir.file("big.pcx");
    writeFile(source, pcx);
    fs::create_directory(dir.path() / "tmp");
    const std::string tmp = (dir.path() / "tmp").string();

    // The environment tells imaging libraries to keep only 16 MB in memory, with a temporary
    // folder that cannot be written: a cache on disk would fail the conversion.
    Measured m = runMeasured([&] {
        ::setenv("MAGICK_LIMIT_MEMORY", "16777216", 1);
        ::setenv("MAGICK_LIMIT_MAP", "16777216", 1);
        ::setenv("MAGICK_TMPDIR", (tmp + "/missing").c_str(), 1);
        ::setenv("TMPDIR", (tmp + "/missing").c_str(), 1);
        return reasonOf(convertTo(Target::Png, source, dir.file("big.png")));
    });
    ASSERT_TRUE(m.finished);
    EXPECT_EQ(m.output, "converted");
    fs::remove(dir.file("big.png"));

    // Too little memory for the picture: the conversion fails and leaves nothing behind.
    m = runMeasured([&] {
        ::setenv("MAGICK_TMPDIR", tmp.c_str(), 1);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        // Room for the program as loaded and 100 MB more, less than reading the picture takes.
        std::ifstream status("/proc/self/status");
        std::uint64_t sizeKb = 0;
        for (std::string key; status >> key;)
            if (key == "VmSize:") {
                status >> sizeKb;
                break;
            }
        const std::uint64_t limit = (sizeKb << 10) + (std::uint64_t(100) << 20);
        const rlimit space{limit, limit};
        ::setrlimit(RLIMIT_AS, &space);
        return reasonOf(convertTo(Target::Png, source, dir.file("big.png")));
    });
    ASSERT_TRUE(m.finished);
    EXPECT_EQ(m.output, "内存不足");
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_FALSE(fs::exists(dir.file("big.png")));
}

// A file of a few hundred bytes that declares a 16000 x 16000 picture costs no more memory
// than the rows it really holds.
TEST(HugeDeclaration, FailsAsDamagedWithLittleMemory) {
    TempDir dir;
    constexpr long kBoundKb = 100 * 1024;
    for (const hostile::Fixture& f : hostile::hugeDeclarations()) {
        ASSERT_LT(f.bytes.size(), 4096u) << f.name;
        const std::string source = dir.file(f.name);
        writeFile(source, f.bytes);
        const Measured m = runMeasured(
            [&] { return reasonOf(convertTo(Target::Png, source, dir.file("out.png"))); });
        ASSERT_TRUE(m.finished) << f.name;
        EXPECT_EQ(m.output, f.reason) << f.name;
        if (!kSanitized) {
            EXPECT_LT(m.maxRssKb, kBoundKb)
                << f.name << " peaked at " << m.maxRssKb / 1024 << " MB";
        }
        EXPECT_FALSE(fs::exists(dir.file("out.png"))) << f.name;
    }
}

// A PICT of 1.7 KB, found by the fuzzer: its 127x64 frame passes the header check, then its
// opcodes once made the reader allocate and fill an 18743x14402 canvas (2 GB, 8 s).
TEST(HugeDeclaration, CanvasBeyondWhatTheFileCarriesFailsWithLittleMemory) {
    TempDir dir;
    const std::string source = std::string(VELLOTAN_ENGINE_FIXTURES) + "/pict-nested-canvas.pic";
    const Measured m =
        runMeasured([&] { return reasonOf(convertTo(Target::Png, source, dir.file("out.png"))); });
    ASSERT_TRUE(m.finished);
    EXPECT_EQ(m.output, kDamaged);
    if (!kSanitized) {
        EXPECT_LT(m.maxRssKb, 100 * 1024) << "peaked at " << m.maxRssKb / 1024 << " MB";
    }
}

// Files that ended the whole process (a division by a PAM's depth of 0 when its header was
// read two ways) or drew bytes from past a row into the picture (a 1-bit row drawn as 32-bit
// pixels) are damage, each in a child process of its own.
TEST(Crashers, AreDamageAndEndNothing) {
    TempDir dir;
    for (const hostile::Fixture& f : hostile::crashers()) {
        const std::string source = dir.file(f.name);
        writeFile(source, f.bytes);
        const Measured m = runMeasured(
            [&] { return reasonOf(convertTo(Target::Png, source, dir.file("out.png"))); });
        EXPECT_EQ(m.signal, 0) << f.name;
        EXPECT_TRUE(m.finished) << f.name;
        EXPECT_EQ(m.output, f.reason) << f.name;
    }
}

void le16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void le32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    le16(b, v & 0xFFFF);
    le16(b, v >> 16);
}
void be16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}

// An RLE8 BMP of `side` x `side` whose rows are stored pixels (one byte each), cut inside the
// row after `rows` rows.
std::vector<std::uint8_t> cutRle8Bmp(std::uint32_t side, std::uint32_t rows) {
    std::vector<std::uint8_t> b = {'B', 'M'};
    for (std::uint32_t v : {0u, 0u, 14u + 40u + 1024u, 40u, side, side})
        le32(b, v);
    le16(b, 1);
    le16(b, 8);
    for (std::uint32_t v : {1u, 0u, 2835u, 2835u, 256u, 0u})
        le32(b, v);
    for (unsigned i = 0; i < 256; ++i)
        le32(b, i * 0x010101u);
    for (std::uint32_t y = 0; y <= rows; ++y) {
        for (std::uint32_t x = 0; x < side;) {
            const std::uint32_t n = std::min<std::uint32_t>(254, side - x); // even: no padding
            b.push_back(0);
            b.push_back(std::uint8_t(n));
            for (std::uint32_t i = 0; i < n; ++i)
                b.push_back(std::uint8_t(x + i));
            x += n;
        }
        b.push_back(0);
        b.push_back(0);
    }
    b.resize(b.size() - side / 2); // inside the last row
    return b;
}

// A PICT whose frame is `width` x `height`, padded with comments to `size` bytes, then a
// DirectBitsRect of two rows of 100 stored pixels whose second row is cut short.
std::vector<std::uint8_t> cutPict(std::uint32_t width, std::uint32_t height, std::size_t size) {
    std::vector<std::uint8_t> b = hostile::pictVersion2(width, height);
    while (b.size() < size) {
        const std::size_t n = std::min<std::size_t>(50000, size - b.size());
        be16(b, 0x00A1); // long comment
        be16(b, 0);
        be16(b, std::uint32_t(n));
        b.resize(b.size() + n, 0);
    }
    be16(b, 0x009A);
    for (std::uint32_t v : {0u, 0xFFu, 0x8000u | 400u, 0u, 0u, 2u, 100u, 0u, 1u})
        be16(b, v);             // base address, row bytes, bounds, version, pack type 1 (stored)
    b.resize(b.size() + 12, 0); // pack size, resolution
    for (std::uint32_t v : {16u, 32u, 3u, 8u}) // direct pixels of 32 bits, 3 components of 8
        be16(b, v);
    b.resize(b.size() + 12, 0);
    for (int k = 0; k < 2; ++k)
        for (std::uint32_t v : {0u, 0u, 2u, 100u})
            be16(b, v);
    be16(b, 0);
    b.resize(b.size() + 400 + 200, 0x40); // one row and a half
    return b;
}

// Damage inside the size limits costs only what the decoder reached: the rows before a cut
// RLE8 BMP ends are cleared as they are reached (not the whole picture of indices first), and
// a PICT's canvas is painted white row by row as it is drawn (not all of it before the first
// row).
TEST(DamageInsideTheLimits, CostsOnlyTheRowsReached) {
    TempDir dir;
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"cut-rle8.bmp", cutRle8Bmp(17320, 18)},
        {"cut.pict", cutPict(32767, 9155, 300'000)},
    };
    for (const auto& c : cases) {
        const std::string source = dir.file(c.name);
        writeFile(source, c.bytes);
        const Measured m = runMeasured(
            [&] { return reasonOf(convertTo(Target::Png, source, dir.file("out.png"))); });
        ASSERT_TRUE(m.finished) << c.name;
        EXPECT_EQ(m.output, kDamaged) << c.name;
        if (!kSanitized) {
            EXPECT_LT(m.maxRssKb, 64 * 1024)
                << c.name << " peaked at " << m.maxRssKb / 1024 << " MB";
        }
    }
}

// Every file the fuzzers found and the project keeps (fuzz/regressions/<reader>/) is decoded
// to a status in a child process of its own, in this build as in the fuzzers' own.
TEST(Crashers, FuzzFindingsEndInAStatus) {
    std::vector<fs::path> findings;
    for (const auto& entry : fs::recursive_directory_iterator(VELLOTAN_FUZZ_FINDINGS))
        if (entry.is_regular_file() && entry.path().extension() != ".md")
            findings.push_back(entry.path());
    if (findings.empty())
        GTEST_SKIP() << "no findings kept";
    for (const fs::path& path : findings) {
        const std::vector<std::uint8_t> bytes = readFile(path.string());
        const Measured m = runMeasured([&] {
            Image img;
            return std::to_string(int(engine::decodeImage(bytes, img)));
        });
        EXPECT_TRUE(m.finished) << path << " ended with signal " << m.signal;
        EXPECT_FALSE(m.output.empty()) << path;
    }
}

// Found by fuzzing: tiled TIFFs of 334 bytes with 10 tile offsets for a picture of 486,000 (or
// 1,350) tiles, which libtiff completes with offsets of 0, decoded the file's header as pixels:
// 117 million of them in 4 s.
TEST(Crashers, TiffWithTooFewTileOffsetsIsDamage) {
    TempDir dir;
    for (const char* name : {"timeout-45a96b7d965c4cdefc88773c0ee4b2da71f850ee",
                             "timeout-59fce8e3df82143b14a87055a82894a40aea3c20"}) {
        const std::string source = std::string(VELLOTAN_FUZZ_FINDINGS) + "/tiff/" + name;
        EXPECT_EQ(reasonOf(convertTo(Target::Png, source, dir.file("out.png"))), kDamaged) << name;
    }
}

// A file of 4 GiB whose first bytes are no image is refused without reading the rest.
TEST(HugeDeclaration, LargeFileThatIsNoImageIsRefusedAtOnce) {
    TempDir dir;
    const std::string source = dir.file("sparse.jpg");
    {
        std::ofstream out(source, std::ios::binary);
        out << "not an image";
    }
    fs::resize_file(source, (std::uint64_t(4) << 30) - 1); // sparse: no blocks on disk
    const Measured m =
        runMeasured([&] { return reasonOf(convertTo(Target::Png, source, dir.file("out.png"))); });
    ASSERT_TRUE(m.finished);
    EXPECT_EQ(m.output, "无法识别的图像格式");
    if (!kSanitized) {
        EXPECT_LT(m.maxRssKb, 100 * 1024) << "peaked at " << m.maxRssKb / 1024 << " MB";
    }
}

// A mapped source that another program cuts short while it is decoded: the pages past its
// new end read as zeros and the mapping says so, where before the first of them ended the
// whole process with SIGBUS.
TEST(SourceMapping, FileCutShortWhileMappedIsNoticedNotFatal) {
    TempDir dir;
    ASSERT_TRUE(writeImage(pattern(8, 8, 3, 8), Target::Pcx, dir.file("first.pcx")));
    const std::string source = dir.file("cut.bin");
    const std::size_t size = 3 * 4096 + 100;
    writeFile(source, std::vector<std::uint8_t>(size, 0xAB));
    const Measured m = runMeasured([&] {
        std::ostringstream log;
        log << reasonOf(convertTo(Target::Png, dir.file("first.pcx"), dir.file("first.png")));
        engine::SourceMapping mapping;
        const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || !mapping.map(fd, size))
            return std::string("not mapped");
        ::close(fd);
        const auto bytes = mapping.bytes();
        log << ' ' << int(bytes[0]) << ' ' << mapping.cutShort();
        if (::truncate(source.c_str(), 100) != 0)
            return std::string("not truncated");
        log << ' ' << int(bytes[0]) << ' ' << int(bytes[size - 1]) << ' ' << mapping.cutShort();
        return log.str();
    });
    ASSERT_TRUE(m.finished) << "the process ended with a signal";
    // Before the cut: the file's bytes, nothing noticed. After: its first page is still there,
    // the last reads as zero and the cut is noticed.
    EXPECT_EQ(m.output, "converted 171 0 171 0 1");
}

// A source cut short after it was opened and before its bytes were taken in: read (up to the
// limit) or mapped (beyond it), what lies past the new end reads as zeros and the cut is
// noticed; a source left alone is taken in whole on both sides of the limit.
TEST(SourceFile, CutShortIsNoticedOnBothSidesOfTheReadLimit) {
    TempDir dir;
    const std::string source = dir.file("source.bin");
    for (const std::uint64_t size : {engine::kSourceReadLimit, engine::kSourceReadLimit + 1}) {
        for (const bool cut : {false, true}) {
            writeFile(source, std::vector<std::uint8_t>(size, 0xAB));
            const Measured m = runMeasured([&] {
                engine::SourceFile file;
                if (file.open(source) != engine::SourceProblem::None)
                    return std::string("not opened");
                if (cut && ::truncate(source.c_str(), 100) != 0)
                    return std::string("not truncated");
                if (!file.load())
                    return std::string("not loaded");
                const auto bytes = file.bytes();
                std::ostringstream log;
                log << bytes.size() << ' ' << int(bytes[99]) << ' ' << int(bytes[100]) << ' '
                    << int(bytes[size - 1]) << ' ' << file.cutShort();
                return log.str();
            });
            ASSERT_TRUE(m.finished) << size << " cut " << cut;
            EXPECT_EQ(m.output, std::to_string(size) + (cut ? " 171 0 0 1" : " 171 171 171 0"))
                << size << " cut " << cut;
        }
    }
}

// Only a fault on a guarded mapping is caught. A SIGBUS sent by a process goes where it went
// before the guard: to the program's own handler, which sees it once, or, without one, it ends
// the process; either way the guard stays on for the next file cut short.
TEST(SourceMapping, SignalSentByAProcessIsNotSwallowed) {
    TempDir dir;
    const std::string source = dir.file("cut.bin");
    const std::size_t size = 3 * 4096 + 100;
    static std::atomic<int> handled{0};
    for (const bool ownHandler : {true, false}) {
        writeFile(source, std::vector<std::uint8_t>(size, 0xAB));
        const Measured m = runMeasured([&] {
            if (ownHandler)
                ::signal(SIGBUS, [](int) { ++handled; });
            engine::SourceMapping mapping;
            const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || !mapping.map(fd, size))
                return std::string("not mapped");
            ::close(fd);
            ::kill(::getpid(), SIGBUS);
            std::ostringstream log;
            log << handled.load();
            if (!ownHandler)
                return std::string("survived the signal");
            if (::truncate(source.c_str(), 100) != 0)
                return std::string("not truncated");
            log << ' ' << int(mapping.bytes()[size - 1]) << ' ' << mapping.cutShort();
            return log.str();
        });
        if (ownHandler) {
            ASSERT_TRUE(m.finished) << "the process ended with signal " << m.signal;
            EXPECT_EQ(m.output, "1 0 1");
        } else {
            EXPECT_FALSE(m.finished);
            EXPECT_EQ(m.signal, SIGBUS) << m.output;
        }
    }
}

// Every mapping is guarded, however many conversions run at once.
TEST(SourceMapping, ManyMappingsAtOnceAreAllGuarded) {
    TempDir dir;
    constexpr int kMappings = 40;
    const std::size_t size = 2 * 4096 + 100;
    for (int i = 0; i < kMappings; ++i)
        writeFile(dir.file(std::to_string(i) + ".bin"), std::vector<std::uint8_t>(size, 0xAB));
    const Measured m = runMeasured([&] {
        std::vector<std::unique_ptr<engine::SourceMapping>> mappings;
        for (int i = 0; i < kMappings; ++i) {
            auto mapping = std::make_unique<engine::SourceMapping>();
            const int fd =
                ::open(dir.file(std::to_string(i) + ".bin").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || !mapping->map(fd, size))
                return std::string("not mapped");
            ::close(fd);
            mappings.push_back(std::move(mapping));
        }
        std::ostringstream log;
        for (int i : {0, 16, kMappings - 1}) {
            if (::truncate(dir.file(std::to_string(i) + ".bin").c_str(), 100) != 0)
                return std::string("not truncated");
            log << int(mappings[std::size_t(i)]->bytes()[size - 1])
                << mappings[std::size_t(i)]->cutShort() << ' ';
        }
        return log.str();
    });
    ASSERT_TRUE(m.finished) << "the process ended with signal " << m.signal;
    EXPECT_EQ(m.output, "01 01 01 ");
}

// A source that cannot be mapped for want of memory says so.
TEST(Reasons, NoRoomToMapTheSourceIsLackOfMemory) {
    if (kSanitized)
        GTEST_SKIP() << "an address-space limit cannot hold a sanitized process";
    TempDir dir;
    const std::string source = dir.file("large.png");
    {
        std::ofstream out(source, std::ios::binary);
        out << "\x89PNG\r\n\x1A\n";
    }
    fs::resize_file(source, std::uintmax_t(1) << 30); // sparse: no disk space taken
    const Measured m = runMeasured([&] {
        std::ifstream status("/proc/self/status");
        std::uint64_t sizeKb = 0;
        for (std::string key; status >> key;)
            if (key == "VmSize:") {
                status >> sizeKb;
                break;
            }
        // Room for the program as loaded and 256 MB more, not for the file.
        const std::uint64_t limit = (sizeKb << 10) + (std::uint64_t(256) << 20);
        const rlimit space{limit, limit};
        ::setrlimit(RLIMIT_AS, &space);
        return reasonOf(convertTo(Target::Bmp, source, dir.file("out.bmp")));
    });
    ASSERT_TRUE(m.finished);
    EXPECT_EQ(m.output, "内存不足");
}

int scanCount(const std::vector<std::uint8_t>& jpeg) {
    int scans = 0;
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        scans += jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA;
    return scans;
}

TEST(ProgressiveJpeg, MoreThanAHundredScansAreRefused) {
    TempDir dir;
    const struct {
        int scans;
        const char* reason;
    } cases[] = {
        {10, "converted"},
        {100, "converted"},
        {101, "渐进式JPEG的扫描次数过多（超过100次）"},
        {127, "渐进式JPEG的扫描次数过多（超过100次）"},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> jpeg = hostile::progressiveJpegWithScans(c.scans);
        ASSERT_EQ(scanCount(jpeg), c.scans);
        const std::string source = dir.file("scans.jpg");
        writeFile(source, jpeg);
        const engine::Result r = convertTo(Target::Png, source, dir.file("scans.png"));
        EXPECT_EQ(reasonOf(r), c.reason) << c.scans << " scans";
        if (r.ok) {
            const Image back = decodeFile(dir.file("scans.png"));
            EXPECT_EQ(back.width, 64u);
            EXPECT_EQ(back.height, 48u);
        }
        fs::remove(dir.file("scans.png"));
    }
}

// Samples of 1, 2 and 4 bits in tiles whose rows do not end on a byte boundary of the picture
// row come out as written. (libtiff's RGBA reader itself misreads the last tile column of the
// 2-bit, 5-wide and 4-bit, 3-wide cases, so the values the fixture was written with are the
// reference.)
TEST(TiledTiff, SubByteSamplesAtAnyTileWidth) {
    TempDir dir;
    const std::uint32_t width = 23, height = 7;
    for (int bits : {1, 2, 4}) {
        for (std::uint32_t tileWidth : {3u, 5u, 6u, 8u, 12u, 16u, 20u}) {
            const std::string what =
                std::to_string(bits) + "-bit, tiles " + std::to_string(tileWidth) + " wide";
            const std::string path = dir.file("tiled.tif");
            writeFile(path, hostile::tiledGrayTiff(width, height, bits, tileWidth, 4));
            engine::DecodeStatus status;
            const Image ours = decodeFile(path, &status);
            ASSERT_EQ(status, engine::DecodeStatus::Ok) << what;
            ASSERT_EQ(ours.channels, 1) << what;
            ASSERT_EQ(ours.width, width);
            ASSERT_EQ(ours.height, height);
            const unsigned max = (1u << bits) - 1;
            int wrong = 0;
            for (std::uint32_t y = 0; y < height; ++y)
                for (std::uint32_t x = 0; x < width; ++x) {
                    const unsigned want =
                        (hostile::tiledGrayValue(x, y, bits) * 255 + max / 2) / max;
                    wrong += ours.pixels[y * width + x] != want;
                }
            EXPECT_EQ(wrong, 0) << what << ": pixels differ";
        }
    }
}

// A picture too large for a target type names the type and its limit; one at the limit converts.
TEST(Reasons, TooLargeForTheTargetType) {
    TempDir dir;
    const struct {
        std::uint32_t width, height;
        Target target;
        const char* reason;
    } cases[] = {
        {65501, 1, Target::Jpeg, "图像尺寸超出JPEG格式的上限（宽和高最多65500像素）"},
        {1, 65501, Target::Jpeg, "图像尺寸超出JPEG格式的上限（宽和高最多65500像素）"},
        {65500, 1, Target::Jpeg, "converted"},
        {65535, 1, Target::Pcx, "图像尺寸超出PCX格式的上限（宽最多65534像素，高最多65536像素）"},
        {1, 65537, Target::Pcx, "图像尺寸超出PCX格式的上限（宽最多65534像素，高最多65536像素）"},
        {65534, 1, Target::Pcx, "converted"},
        {65536, 1, Target::Sgi, "图像尺寸超出SGI格式的上限（宽和高最多65535像素）"},
        {1, 65536, Target::Sgi, "图像尺寸超出SGI格式的上限（宽和高最多65535像素）"},
        {65535, 1, Target::Sgi, "converted"},
        {32768, 1, Target::Pict, "图像尺寸超出PICT格式的上限（宽和高最多32767像素）"},
        {1, 32768, Target::Pict, "图像尺寸超出PICT格式的上限（宽和高最多32767像素）"},
        {32767, 1, Target::Pict, "converted"},
    };
    for (const auto& c : cases) {
        const std::string source = dir.file("long.png");
        ASSERT_TRUE(writeImage(pattern(c.width, c.height, 3, 8), Target::Png, source));
        const std::string output = dir.file("long" + extension(c.target));
        EXPECT_EQ(reasonOf(convertTo(c.target, source, output)), c.reason)
            << c.width << "x" << c.height << " to " << targetName(c.target);
        fs::remove(output);
    }
}

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

std::vector<std::uint8_t> sgi(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> b(512 + 64, 0);
    b[0] = 474 >> 8;
    b[1] = 474 & 0xFF;
    b[3] = 1;
    b[5] = 3;
    b[6] = std::uint8_t(width >> 8);
    b[7] = std::uint8_t(width);
    b[8] = std::uint8_t(height >> 8);
    b[9] = std::uint8_t(height);
    b[11] = 3;
    b[19] = 255;
    return b;
}

// Damaged headers of PAM and SGI are reported as damage.
TEST(Reasons, DamagedHeadersAreDamage) {
    TempDir dir;
    const std::string pixels(48, 'x');
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"PAM of depth 0",
         bytesOf("P7\nWIDTH 4\nHEIGHT 4\nDEPTH 0\nMAXVAL 255\nENDHDR\n" + pixels)},
        {"PAM of depth 100000",
         bytesOf("P7\nWIDTH 4\nHEIGHT 4\nDEPTH 100000\nMAXVAL 255\nENDHDR\n" + pixels)},
        {"PAM of maxval 0", bytesOf("P7\nWIDTH 4\nHEIGHT 4\nDEPTH 3\nMAXVAL 0\nENDHDR\n" + pixels)},
        {"PAM without ENDHDR", bytesOf("P7\nWIDTH 4\nHEIGHT 4\nDEPTH 3\nMAXVAL 255\n" + pixels)},
        {"PAM without a width", bytesOf("P7\nHEIGHT 4\nDEPTH 3\nMAXVAL 255\nENDHDR\n" + pixels)},
        {"PAM with an unknown field",
         bytesOf("P7\nWIDTH 4\nHEIGHT 4\nDEPTH 3\nMAXVAL 255\nCOLOUR 9\nENDHDR\n" + pixels)},
        {"SGI of width 0", sgi(0, 4)},
        {"SGI of height 0", sgi(4, 0)},
    };
    for (const auto& c : cases) {
        const std::string source = dir.file("damaged.bin");
        writeFile(source, c.bytes);
        const Measured m = runMeasured(
            [&] { return reasonOf(convertTo(Target::Png, source, dir.file("damaged.png"))); });
        ASSERT_TRUE(m.finished) << c.what;
        EXPECT_EQ(m.output, kDamaged) << c.what;
    }
}

// Files whose cost would grow with a count they state, not with their picture. A profile whose
// float pipeline is a long chain is treated as absent: the pixels come out as those of the same
// file without a profile, and no output carries it; a short chain still converts the pixels.
// The pages of a TIFF together are bounded by what the file can carry; directories that are
// no pages do not have their strip tables loaded.
TEST(CostlyFiles, BoundedByWhatTheFileCanHold) {
    TempDir dir;
    const auto converted = [&](const std::vector<std::uint8_t>& bytes, const std::string& name,
                               Target target) {
        writeFile(dir.file(name), bytes);
        const std::string out = dir.file(name + extension(target));
        const engine::Result r = convertTo(target, dir.file(name), out);
        EXPECT_TRUE(r.ok) << name << ": " << r.reason;
        return r.ok ? readFile(out) : std::vector<std::uint8_t>{};
    };
    const struct {
        int stages;
        bool cmyk;
        bool applied; // the pixels go through the profile
    } profiles[] = {{1000, false, false}, {8, false, true}, {1000, true, false}, {8, true, true}};
    const std::vector<std::uint8_t> plainPng =
        converted(hostile::pngWithProfile({}), "p.png", Target::Bmp);
    const std::vector<std::uint8_t> plainCmyk =
        converted(hostile::cmykJpegWithProfile({}), "c.jpg", Target::Bmp);
    for (const auto& p : profiles) {
        const std::string what =
            std::to_string(p.stages) + " stages, " + (p.cmyk ? "CMYK JPEG" : "RGB PNG");
        const std::vector<std::uint8_t> icc = hostile::longPipelineProfile(p.stages, p.cmyk);
        ASSERT_FALSE(icc.empty()) << what;
        const std::vector<std::uint8_t> source =
            p.cmyk ? hostile::cmykJpegWithProfile(icc) : hostile::pngWithProfile(icc);
        const std::string name = std::to_string(p.stages) + (p.cmyk ? ".jpg" : ".png");
        const std::vector<std::uint8_t> bmp = converted(source, name, Target::Bmp);
        EXPECT_EQ(bmp != (p.cmyk ? plainCmyk : plainPng), p.applied) << what;
        if (!p.cmyk) {
            converted(source, name, Target::Png);
            EXPECT_EQ(decodeFile(dir.file(name + ".png")).icc.empty(), !p.applied) << what;
        }
    }

    const std::string pages = dir.file("pages.tif");
    writeFile(pages, hostile::blankPagesSharingOneStrip(10));
    EXPECT_EQ(reasonOf(convertTo(Target::Tiff, pages, dir.file("pages.out.tif"))),
              "TIFF文件各页的尺寸合计过大，超出了文件大小所能容纳的范围");
    EXPECT_FALSE(fs::exists(dir.file("pages.out.tif")));

    // Directories that all point at one large value: past what the file can hold together, the
    // chain counts as broken off.
    const std::string shared = dir.file("shared.tif");
    writeFile(shared, hostile::directoriesSharingAValue(300, 1 << 20));
    EXPECT_EQ(reasonOf(convertTo(Target::Tiff, shared, dir.file("shared.out.tif"))),
              "TIFF文件的页目录已损坏，无法读取全部页面");
    const engine::Result firstPage = convertTo(Target::Png, shared, dir.file("shared.png"));
    EXPECT_TRUE(firstPage.ok && firstPage.onlyFirstPage) << firstPage.reason;
    EXPECT_NE(firstPage.reason.find("其后的页已损坏"), std::string::npos) << firstPage.reason;
    // Within the bound, directories may share a value.
    writeFile(shared, hostile::directoriesSharingAValue(20, 1 << 20));
    EXPECT_TRUE(convertTo(Target::Tiff, shared, dir.file("shared20.tif")).ok);

    const std::string table = dir.file("table.tif");
    writeFile(table, hostile::directoriesSharingAStripTable(200, 131072));
    for (const Target target : {Target::Tiff, Target::Png}) {
        const std::string out = dir.file("table.out" + extension(target));
        const engine::Result r = convertTo(target, table, out);
        EXPECT_TRUE(r.ok && !r.onlyFirstPage) << r.reason;
        const Image img = decodeFile(out);
        EXPECT_EQ(img.width, 8u);
        EXPECT_EQ(img.height, 8u);
    }
}

} // namespace
} // namespace enginetest
