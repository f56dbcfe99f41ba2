// What nobody loses: the output appears complete or not at all, existing files are never
// replaced (except the source itself, atomically), damaged sources and sources that are not
// regular files fail, oversized pictures fail before they exhaust memory and the largest
// supported size still converts.
#include "../support/plainfilesystem.h"
#include "convert.h"
#include "engine/staged.h"
#include "engine_test_support.h"
#include "outputfile_posix.h"
#include "stop.h"
#include "writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <tiffio.h>

namespace enginetest {
namespace {

constexpr const char* kExists = "目标文件已存在";

// A small picture written by the engine as `target`, in `dir`.
std::string makeFixture(const TempDir& dir, const std::string& name, Target target,
                        std::uint32_t width = 64, std::uint32_t height = 48, int channels = 3) {
    const std::string png = dir.file(name + ".base.png");
    EXPECT_TRUE(writeImage(pattern(width, height, channels, 8), Target::Png, png));
    if (target == Target::Png) {
        fs::rename(png, dir.file(name));
        return dir.file(name);
    }
    const engine::Result r = convertTo(target, png, dir.file(name));
    EXPECT_TRUE(r.ok) << r.reason;
    fs::remove(png);
    return dir.file(name);
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// ---------------------------------------------------------------------------------------------
// 1. The output appears complete or not at all.

TEST(Output, MissingFolderFailsAndCreatesNothing) {
    TempDir dir;
    const std::string source = makeFixture(dir, "a.png", Target::Png);
    const engine::Result r = convertTo(Target::Jpeg, source, dir.file("missing/a.jpg"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, "目标文件夹不存在");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.png"});
}

TEST(Output, ReadOnlyFolderFailsAndCreatesNothing) {
    TempDir dir;
    const std::string source = makeFixture(dir, "a.png", Target::Png);
    fs::create_directory(dir.path() / "locked");
    fs::permissions(dir.path() / "locked", fs::perms(0555));
    // Root may write anywhere: drop to an ordinary user in a child for the attempt.
    const ChildOutcome outcome = runInChild(
        [&](int fd) {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                writeText(fd, "cannot drop privileges");
                return;
            }
            const engine::Result r = convertTo(Target::Tiff, source, dir.file("locked/a.tif"));
            writeText(fd, r.ok ? "converted" : r.reason);
        },
        30, std::uint64_t(2) << 30);
    ASSERT_TRUE(outcome.finished());
    EXPECT_EQ(outcome.output, "没有写入目标文件夹的权限");
    EXPECT_TRUE(fs::is_empty(dir.path() / "locked"));
}

// The file size limit stands in for a full disk: writes beyond it fail as they would with
// ENOSPC, at any point of the output.
TEST(Output, WriteFailureLeavesNothingForEveryType) {
    TempDir dir;
    // Noise compresses badly, so every type's output is well above the limit.
    Image noise = pattern(256, 256, 3, 8);
    std::uint32_t state = 12345;
    for (auto& v : noise.pixels) {
        state = state * 1103515245u + 12345u;
        v = std::uint8_t(state >> 16);
    }
    const std::string source = dir.file("noise.png");
    ASSERT_TRUE(writeImage(noise, Target::Png, source));
    fs::create_directory(dir.path() / "out");
    for (Target target : kAllTargets) {
        const std::string output = dir.file("out/noise" + extension(target));
        const ChildOutcome outcome = runInChild(
            [&](int fd) {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{4096, 4096};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                const engine::Result r = convertTo(target, source, output);
                writeText(fd, r.ok ? "converted" : r.reason);
            },
            30, std::uint64_t(2) << 30);
        ASSERT_TRUE(outcome.finished()) << targetName(target);
        EXPECT_EQ(outcome.output, "文件大小超出限制") << targetName(target);
        EXPECT_TRUE(fs::is_empty(dir.path() / "out")) << targetName(target);
    }
}

TEST(Output, SuccessLeavesOnlyTheOutput) {
    TempDir dir;
    const std::string source = makeFixture(dir, "a.png", Target::Png);
    const engine::Result r = convertTo(Target::Bmp, source, dir.file("a.bmp"));
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.bmp", "a.png"}));
    EXPECT_EQ(
        statOf(dir.file("a.bmp")).st_mode & 0777, 0666 & ~[] {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            return mask;
        }());
}

// File names are bytes: neither the source's nor the output's need be UTF-8.
TEST(Output, NamesNeedNotBeUtf8) {
    TempDir dir;
    const std::string source = makeFixture(dir, "a.png", Target::Png);
    const std::string latin1 = dir.file("caf\xE9 \xFF.png");
    fs::rename(source, latin1);
    const std::string output = dir.file("\xB2\xE2\xCA\xD4.jpg"); // GBK
    const engine::Result r = convertTo(Target::Jpeg, latin1, output);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(engine::sniffFormat(readFile(output)), engine::Format::Jpeg);
}

// ---------------------------------------------------------------------------------------------
// 2. An existing file that is not the source is never replaced.

TEST(Output, ExistingEntriesAreNeverReplaced) {
    TempDir dir;
    const std::string source = makeFixture(dir, "a.png", Target::Png);
    const std::vector<std::uint8_t> sourceBytes = readFile(source);
    writeFile(dir.file("other.txt"), {'k', 'e', 'e', 'p'});

    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"a regular file",
         [](const std::string& p) {
             writeFile(p, {'o', 'l', 'd'});
         }},
        {"an empty file", [](const std::string& p) { writeFile(p, {}); }},
        {"a symbolic link to another file",
         [&](const std::string& p) { fs::create_symlink(dir.file("other.txt"), p); }},
        {"a symbolic link to the source",
         [&](const std::string& p) { fs::create_symlink(source, p); }},
        {"a dangling symbolic link",
         [&](const std::string& p) { fs::create_symlink(dir.file("nowhere"), p); }},
        {"a folder", [](const std::string& p) { fs::create_directory(p); }},
    };
    for (const Case& c : cases) {
        const std::string output = dir.file("taken.jpg");
        c.make(output);
        const auto before = fs::symlink_status(output).type();
        const auto target = fs::is_symlink(output) ? fs::read_symlink(output) : fs::path();
        const std::vector<std::uint8_t> content = fs::is_regular_file(fs::symlink_status(output))
                                                      ? readFile(output)
                                                      : std::vector<std::uint8_t>{};
        const engine::Result r = convertTo(Target::Jpeg, source, output);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.reason, kExists) << c.what;
        EXPECT_EQ(fs::symlink_status(output).type(), before) << c.what;
        if (fs::is_symlink(output)) {
            EXPECT_EQ(fs::read_symlink(output), target) << c.what;
        } else if (fs::is_regular_file(output)) {
            EXPECT_EQ(readFile(output), content) << c.what;
        }
        EXPECT_EQ(readFile(source), sourceBytes) << c.what;
        EXPECT_EQ(readFile(dir.file("other.txt")), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.png", "other.txt", "taken.jpg"}))
            << c.what;
        fs::remove_all(output);
    }
}

// ---------------------------------------------------------------------------------------------
// 3. The output path is the source itself.

TEST(SameFile, AlreadyOfTheTargetTypeIsLeftUntouched) {
    TempDir dir;
    for (Target target : kAllTargets) {
        // Named with another type's extension: only the content counts.
        const std::string path = makeFixture(dir, "same.dat", target);
        const std::vector<std::uint8_t> before = readFile(path);
        const struct stat st = statOf(path);
        // A different spelling of the same path.
        const engine::Result r = convertTo(target, path, dir.file("./same.dat"));
        EXPECT_TRUE(r.ok) << targetName(target) << ": " << r.reason;
        const struct stat after = statOf(path);
        EXPECT_EQ(after.st_ino, st.st_ino) << targetName(target);
        EXPECT_EQ(after.st_mtim.tv_sec, st.st_mtim.tv_sec) << targetName(target);
        EXPECT_EQ(after.st_mtim.tv_nsec, st.st_mtim.tv_nsec) << targetName(target);
        EXPECT_EQ(readFile(path), before) << targetName(target);
        fs::remove(path);
    }
}

TEST(SameFile, OfAnotherTypeIsReplacedByTheConversion) {
    TempDir dir;
    const std::string path = makeFixture(dir, "picture.jpg", Target::Png); // PNG content
    const struct stat st = statOf(path);
    const engine::Result r = convertTo(Target::Jpeg, path, path);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_NE(statOf(path).st_ino, st.st_ino); // a new file renamed over the old one
    EXPECT_EQ(engine::sniffFormat(readFile(path)), engine::Format::Jpeg);
    engine::DecodeStatus status;
    const Image back = decodeFile(path, &status);
    EXPECT_EQ(status, engine::DecodeStatus::Ok);
    EXPECT_EQ(back.width, 64u);
    EXPECT_EQ(back.height, 48u);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"picture.jpg"});
}

// Replacing one name of a file with several would leave the others with the old picture.
TEST(SameFile, AFileWithOtherHardLinksIsNotReplaced) {
    TempDir dir;
    const std::string path = makeFixture(dir, "a.png", Target::Png);
    fs::create_hard_link(path, dir.file("b.pcx"));
    const engine::Result r = convertTo(Target::Pcx, path, dir.file("b.pcx"));
    EXPECT_EQ(r.reason, "源文件还有其他硬链接,无法替换");
    EXPECT_EQ(engine::sniffFormat(readFile(dir.file("b.pcx"))), engine::Format::Png);
    EXPECT_EQ(statOf(path).st_ino, statOf(dir.file("b.pcx")).st_ino);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.png", "b.pcx"}));
}

TEST(SameFile, FailedConversionLeavesTheSourceAsItWas) {
    TempDir dir;
    const std::string path = makeFixture(dir, "a.png", Target::Png, 200, 200);
    const std::vector<std::uint8_t> before = readFile(path);
    const ChildOutcome outcome = runInChild(
        [&](int fd) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const engine::Result r = convertTo(Target::Bmp, path, path);
            writeText(fd, r.ok ? "converted" : r.reason);
        },
        30, std::uint64_t(2) << 30);
    ASSERT_TRUE(outcome.finished());
    EXPECT_EQ(outcome.output, "文件大小超出限制");
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.png"});
}

TEST(SameFile, ReplacementKeepsModeOwnerGroupAndExtendedAttributes) {
    TempDir dir;
    const std::string path = makeFixture(dir, "picture.jpg", Target::Png);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 1, 1), 0); // daemon:daemon on Debian
    }
    const bool attributes = ::setxattr(path.c_str(), "user.vellotan", "kept", 4, 0) == 0;
    const engine::Result r = convertTo(Target::Jpeg, path, path);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(engine::sniffFormat(readFile(path)), engine::Format::Jpeg);
    const struct stat st = statOf(path);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 1u);
        EXPECT_EQ(st.st_gid, 1u);
    }
    if (attributes) {
        char value[16] = {};
        EXPECT_EQ(::getxattr(path.c_str(), "user.vellotan", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"picture.jpg"});
}

// ---------------------------------------------------------------------------------------------
// File systems without unnamed temporary files, hard links or RENAME_NOREPLACE (FAT and exFAT,
// several network and FUSE file systems): outputs are still written, never over another file,
// and no temporary file outlives a failure.

using testing_support::PlainFileSystem;

// The same cases on a simulated and on a real FAT file system: a new output, an existing
// file that must stay, the source replaced by its conversion, a write failure that leaves
// nothing. `folder` holds the outputs; `sources` is another folder.
void checkPlainFileSystem(const TempDir& sources, const std::string& folder) {
    const std::string source = makeFixture(sources, "a.png", Target::Png, 128, 96);
    engine::Result r = convertTo(Target::Bmp, source, folder + "/a.bmp");
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(engine::sniffFormat(readFile(folder + "/a.bmp")), engine::Format::Bmp);

    writeFile(folder + "/taken.jpg", {'o', 'l', 'd'});
    r = convertTo(Target::Jpeg, source, folder + "/taken.jpg");
    EXPECT_EQ(r.reason, kExists);
    EXPECT_EQ(readFile(folder + "/taken.jpg"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));

    fs::copy_file(source, folder + "/self.tif");
    r = convertTo(Target::Tiff, folder + "/self.tif", folder + "/self.tif");
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(engine::sniffFormat(readFile(folder + "/self.tif")), engine::Format::Tiff);

    const ChildOutcome outcome = runInChild(
        [&](int fd) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const engine::Result failed = convertTo(Target::Ppm, source, folder + "/big.ppm");
            writeText(fd, failed.ok ? "converted" : failed.reason);
        },
        30, std::uint64_t(2) << 30);
    ASSERT_TRUE(outcome.finished());
    EXPECT_EQ(outcome.output, "文件大小超出限制");

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.bmp", "self.tif", "taken.jpg"}));
}

TEST(PlainFileSystem, SimulatedCallsFailAsOnFat) {
    TempDir sources, outputs;
    const PlainFileSystem plain;
    checkPlainFileSystem(sources, outputs.path().string());
}

TEST(PlainFileSystem, LoopMountedFatImage) {
    if (!haveProgram("mkfs.vfat"))
        GTEST_SKIP() << "mkfs.vfat is missing (Debian package dosfstools)";
    TempDir sources, work;
    const std::string image = work.file("fat.img"), mountPoint = work.file("mnt");
    fs::create_directory(mountPoint);
    ASSERT_TRUE(runCommand("truncate -s 32M " + shellQuote(image) + " && mkfs.vfat -F 32 " +
                           shellQuote(image) + " >/dev/null 2>&1"));
    if (!runCommand("mount -o loop " + shellQuote(image) + " " + shellQuote(mountPoint) +
                    " >/dev/null 2>&1"))
        GTEST_SKIP() << "this machine does not let the test mount a loop device; the FAT "
                        "behaviour is covered by the simulated calls only";
    struct Unmount {
        std::string point;
        ~Unmount() { runCommand("umount " + shellQuote(point) + " >/dev/null 2>&1"); }
    } unmount{mountPoint};
    checkPlainFileSystem(sources, mountPoint);
}

// ---------------------------------------------------------------------------------------------
// Conversions prepared ahead: the output is named at commit, or thrown away without a trace.

engine::StagedConversion staged(Target target, const std::string& source,
                                const std::string& output) {
    return engine::StagedConversion(engine::Conversion{target}, source, output);
}

TEST(Staged, OutputIsNamedAtCommitOrNotAtAll) {
    TempDir dir;
    const std::string source = makeFixture(dir, "a.png", Target::Png);
    {
        engine::StagedConversion s = staged(Target::Bmp, source, dir.file("a.bmp"));
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.png"});
        const engine::Result r = s.commit(dir.file("a.bmp"));
        ASSERT_TRUE(r.ok) << r.reason;
    }
    EXPECT_EQ(engine::sniffFormat(readFile(dir.file("a.bmp"))), engine::Format::Bmp);
    // Thrown away.
    { const engine::StagedConversion s = staged(Target::Pcx, source, dir.file("a.pcx")); }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.bmp", "a.png"}));
    // A file that took the name meanwhile stays.
    {
        engine::StagedConversion s = staged(Target::Jpeg, source, dir.file("b.jpg"));
        writeFile(dir.file("b.jpg"), {'o', 'l', 'd'});
        EXPECT_EQ(s.commit(dir.file("b.jpg")).reason, kExists);
        EXPECT_EQ(readFile(dir.file("b.jpg")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    }
    // Another name, in a folder on another file system: converted again for it.
    TempDir memory(TempDir::Place::Memory);
    {
        engine::StagedConversion s = staged(Target::Tiff, source, dir.file("c.tif"));
        const engine::Result r = s.commit(memory.file("c.tif"));
        ASSERT_TRUE(r.ok) << r.reason;
    }
    EXPECT_EQ(engine::sniffFormat(readFile(memory.file("c.tif"))), engine::Format::Tiff);
    EXPECT_EQ(memory.entries(), std::vector<std::string>{"c.tif"});
    // The source itself, replaced at commit.
    fs::copy_file(source, dir.file("self.jpg"));
    {
        engine::StagedConversion s =
            staged(Target::Jpeg, dir.file("self.jpg"), dir.file("self.jpg"));
        EXPECT_EQ(engine::sniffFormat(readFile(dir.file("self.jpg"))), engine::Format::Png);
        const engine::Result r = s.commit(dir.file("self.jpg"));
        ASSERT_TRUE(r.ok) << r.reason;
    }
    EXPECT_EQ(engine::sniffFormat(readFile(dir.file("self.jpg"))), engine::Format::Jpeg);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.bmp", "a.png", "b.jpg", "self.jpg"}));
}

// A source edited in place (the same file, another size or time) between the conversion's
// preparation and its commit over itself keeps the edit, and the conversion fails.
TEST(Staged, SourceEditedInPlaceBeforeItsReplacementIsKept) {
    TempDir dir;
    const std::string source = makeFixture(dir, "a.png", Target::Png);
    const std::vector<std::uint8_t> picture = readFile(source);
    const struct {
        const char* what;
        bool sameSize; // the edit keeps the size, but not the modification time
    } cases[] = {{"longer, its time kept", false}, {"as long, a second later", true}};
    for (const auto& c : cases) {
        const std::string path = dir.file("self.png");
        writeFile(path, picture);
        const auto inode = statOf(path).st_ino;
        const fs::file_time_type time = fs::last_write_time(path);
        engine::StagedConversion s = staged(Target::Jpeg, path, path);
        std::vector<std::uint8_t> edited = picture;
        edited[edited.size() - 1] ^= 1;
        if (!c.sameSize)
            edited.push_back('!');
        {
            std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
            out.write(reinterpret_cast<const char*>(edited.data()), std::streamsize(edited.size()));
        }
        fs::last_write_time(path, c.sameSize ? time + std::chrono::seconds(1) : time);
        ASSERT_EQ(statOf(path).st_ino, inode) << c.what;
        EXPECT_EQ(s.commit(path).reason, "源文件在转换过程中被其他程序修改") << c.what;
        EXPECT_EQ(readFile(path), edited) << c.what;
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.png", "self.png"})) << c.what;
        fs::remove(path);
    }
}

TEST(Staged, NamedTemporaryFileOfAPlainFileSystemGoesWhenThrownAway) {
    TempDir dir;
    const std::string source = makeFixture(dir, "a.png", Target::Png);
    const PlainFileSystem plain;
    {
        const engine::StagedConversion s = staged(Target::Bmp, source, dir.file("a.bmp"));
        EXPECT_EQ(dir.entries().size(), 2u); // the source and a hidden temporary file
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.png"});
    engine::StagedConversion s = staged(Target::Bmp, source, dir.file("a.bmp"));
    const engine::Result r = s.commit(dir.file("a.bmp"));
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.bmp", "a.png"}));
}

// ---------------------------------------------------------------------------------------------
// The caller's stop flag ends the work inside a picture.

// A TIFF of `pages` copies of `img`, in strips of 16 rows.
void writeTiffPages(const std::string& path, const Image& img, int pages) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    for (int page = 0; page < pages; ++page) {
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, img.channels);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, img.bitDepth);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
        for (std::uint32_t y = 0; y < img.height; ++y)
            ASSERT_GE(TIFFWriteScanline(t, const_cast<std::uint8_t*>(img.row(y)), y, 0), 0);
        ASSERT_TRUE(TIFFWriteDirectory(t));
    }
    TIFFClose(t);
}

// The test's hook on the engine's polls of the stop flag: counts them, and raises the flag at
// poll number `stopAt` (never when 0).
std::atomic<bool> stopFlag{false};
std::uint64_t stopAt = 0, pollsSeen = 0;
void countPolls(std::uint64_t) {
    if (++pollsSeen == stopAt)
        stopFlag = true;
}

struct PollHook {
    explicit PollHook(std::uint64_t at) {
        stopFlag = false;
        stopAt = at;
        pollsSeen = 0;
        engine::detail::pollHook = countPolls;
    }
    ~PollHook() { engine::detail::pollHook = nullptr; }
};

// For each pair of source and target: the conversion is run once to count the polls it makes,
// then stopped at several of them from the first to the last (while decoding, converting colour
// and encoding). Each stopped run fails with `stopped` set, leaves nothing but the source in
// the folder and the source as it was; the staged form also gives nothing at its commit.
TEST(Stop, InsideAPictureLeavesNothingAndKeepsTheSource) {
    TempDir dir;
    const Image big = pattern(1500, 1200, 3, 8);
    const Image deep = pattern(1500, 1200, 3, 16);
    ASSERT_TRUE(writeImage(big, Target::Png, dir.file("src.png")));
    ASSERT_TRUE(writeImage(big, Target::Jpeg, dir.file("src.jpg")));
    ASSERT_TRUE(writeImage(deep, Target::Sgi, dir.file("src.sgi")));
    writeTiffPages(dir.file("src.tif"), big, 3);
    const struct {
        const char* source;
        Target target;
    } cases[] = {
        {"src.png", Target::Jpeg}, {"src.jpg", Target::Png}, {"src.tif", Target::Tiff},
        {"src.sgi", Target::Bmp},  {"src.png", Target::Pbm}, {"src.jpg", Target::Pict},
        {"src.tif", Target::Pcx},  {"src.png", Target::Ppm}, {"src.jpg", Target::Sgi},
    };
    for (const auto& c : cases) {
        const std::string source = dir.file(c.source);
        const std::vector<std::uint8_t> before = readFile(source);
        const std::vector<std::string> entries = dir.entries();
        const std::string output = dir.file("out" + extension(c.target));
        std::uint64_t total = 0;
        {
            const PollHook hook(0);
            engine::Conversion conversion{c.target};
            conversion.stop = &stopFlag;
            engine::StagedConversion s(conversion, source, output);
            ASSERT_TRUE(s.commit(output).ok) << c.source;
            total = pollsSeen;
            fs::remove(output);
        }
        // At least one poll per 16 rows of every step.
        ASSERT_GT(total, 1200u / 16) << c.source;
        for (const std::uint64_t at : {std::uint64_t(1), total / 3, total / 2, total * 9 / 10}) {
            const std::string what = std::string(c.source) + " -> " + extension(c.target) +
                                     ", stopped at poll " + std::to_string(at) + " of " +
                                     std::to_string(total);
            {
                const PollHook hook(at);
                const engine::Result r =
                    engine::convertFile(source, output, c.target, {}, &stopFlag);
                EXPECT_FALSE(r.ok) << what;
                EXPECT_TRUE(r.stopped) << what;
                EXPECT_EQ(dir.entries(), entries) << what;
                // The work ended at the poll that saw the flag: nothing went on to poll again
                // beyond the last look before naming and the sink's last write.
                EXPECT_LE(pollsSeen, at + 2) << what;
            }
            {
                const PollHook hook(at);
                engine::Conversion conversion{c.target};
                conversion.stop = &stopFlag;
                engine::StagedConversion s(conversion, source, output);
                const engine::Result r = s.commit(output);
                EXPECT_TRUE(r.stopped && !r.ok) << what << " (staged)";
            }
            EXPECT_EQ(dir.entries(), entries) << what << " (staged)";
            EXPECT_EQ(readFile(source), before) << what;
        }
    }
}

// A flag raised after the work was prepared: the commit names nothing, also when it would
// convert again for another name; without a flag the same work completes.
TEST(Stop, RaisedBeforeCommitNamesNothing) {
    TempDir dir;
    const std::string source = makeFixture(dir, "a.png", Target::Png);
    std::atomic<bool> stop{false};
    engine::Conversion conversion{Target::Bmp};
    conversion.stop = &stop;
    {
        engine::StagedConversion s(conversion, source, dir.file("a.bmp"));
        stop = true;
        const engine::Result r = s.commit(dir.file("a.bmp"));
        EXPECT_TRUE(r.stopped && !r.ok);
    }
    stop = false;
    {
        engine::StagedConversion s(conversion, source, dir.file("a.bmp"));
        stop = true;
        EXPECT_TRUE(s.commit(dir.file("b.bmp")).stopped);
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.png"});
    stop = false;
    engine::StagedConversion s(conversion, source, dir.file("a.bmp"));
    EXPECT_TRUE(s.commit(dir.file("a.bmp")).ok);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.bmp", "a.png"}));
}

// ---------------------------------------------------------------------------------------------
// 4. Damaged sources fail; harmless irregularities pass.

std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(std::min(bytes.size(), size));
    return bytes;
}

std::vector<std::uint8_t> withoutTail(std::vector<std::uint8_t> bytes, std::size_t n) {
    bytes.resize(bytes.size() - n);
    return bytes;
}

std::vector<std::uint8_t> withTail(std::vector<std::uint8_t> bytes, const std::string& tail) {
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

TEST(Damage, TruncatedFilesOfEveryTypeFail) {
    TempDir dir;
    for (Target type : kAllTargets) {
        const std::string whole = makeFixture(dir, "whole" + extension(type), type, 96, 64);
        const std::vector<std::uint8_t> bytes = readFile(whole);
        // Cut inside the pixel data: past every header, well before the end.
        const std::string source = dir.file("cut" + extension(type));
        writeFile(source, cut(bytes, bytes.size() * 3 / 5));
        const std::string output = dir.file("out.png");
        const engine::Result r =
            convertTo(type == Target::Png ? Target::Bmp : Target::Png, source, output);
        EXPECT_FALSE(r.ok) << targetName(type) << " cut to " << bytes.size() * 3 / 5 << " of "
                           << bytes.size() << " bytes";
        EXPECT_FALSE(fs::exists(output)) << targetName(type);
        EXPECT_FALSE(fs::exists(dir.file("out.bmp"))) << targetName(type);
        fs::remove(whole);
        fs::remove(source);
    }
}

// Harmless irregularities that pass, and damage that fails.
TEST(Damage, IrregularitiesTable) {
    TempDir dir;
    const std::vector<std::uint8_t> jpeg = readFile(makeFixture(dir, "a.jpg", Target::Jpeg));
    const std::vector<std::uint8_t> png = readFile(makeFixture(dir, "a.png", Target::Png));
    const std::vector<std::uint8_t> bmp = readFile(makeFixture(dir, "a.bmp", Target::Bmp));
    const std::vector<std::uint8_t> ppm = readFile(makeFixture(dir, "a.ppm", Target::Ppm));
    // A progressive JPEG, and the same cut where its last scan begins.
    Image picture = pattern(64, 48, 3, 8);
    const std::string progressivePath = dir.file("p.jpg");
    {
        const int fd = ::open(progressivePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        engine::Sink sink(fd);
        ASSERT_TRUE(engine::writeJpeg(picture, sink, 75, true));
        sink.flush();
        ::close(fd);
    }
    const std::vector<std::uint8_t> progressive = readFile(progressivePath);
    std::size_t lastScan = 0;
    for (std::size_t i = 0; i + 1 < progressive.size(); ++i)
        if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA)
            lastScan = i;
    ASSERT_GT(lastScan, 0u);
    // The IDAT data of the PNG, found by its chunk type.
    std::size_t idat = 0;
    for (std::size_t i = 8; i + 8 < png.size(); ++i)
        if (std::memcmp(&png[i], "IDAT", 4) == 0) {
            idat = i + 4;
            break;
        }
    ASSERT_GT(idat, 0u);
    std::vector<std::uint8_t> pngFlipped = png;
    pngFlipped[idat + 20] ^= 0x10;

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool converts;
    };
    const Case cases[] = {
        {"JPEG without its end-of-image marker", withoutTail(jpeg, 2), true},
        {"JPEG with bytes after its end", withTail(jpeg, "trailing bytes"), true},
        {"JPEG cut inside its scan", cut(jpeg, jpeg.size() / 2), false},
        {"progressive JPEG", progressive, true},
        {"progressive JPEG cut before its last scan", cut(progressive, lastScan), false},
        {"PNG without its IEND chunk", withoutTail(png, 12), true},
        {"PNG with bytes after IEND", withTail(png, "trailing bytes"), true},
        {"PNG with a damaged IDAT byte", pngFlipped, false},
        {"PNG cut inside IDAT", cut(png, idat + 40), false},
        {"BMP with bytes after the pixels", withTail(bmp, "trailing bytes"), true},
        {"PPM with bytes after the pixels", withTail(ppm, "trailing bytes"), true},
        {"PPM one byte short", withoutTail(ppm, 1), false},
        {"an empty file", {}, false},
        {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, false},
    };
    for (const Case& c : cases) {
        const std::string source = dir.file("case.bin");
        writeFile(source, c.bytes);
        const std::string output = dir.file("case.tif");
        const engine::Result r = convertTo(Target::Tiff, source, output);
        EXPECT_EQ(r.ok, c.converts) << c.what << ": " << r.reason;
        EXPECT_EQ(fs::exists(output), c.converts) << c.what;
        EXPECT_EQ(r.reason.empty(), c.converts) << c.what;
        fs::remove(output);
    }
}

// ---------------------------------------------------------------------------------------------
// 5. Sources that are not regular files fail at once, without blocking.

TEST(Source, NotARegularFileFailsWithoutBlocking) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    fs::create_directory(dir.path() / "folder");
    fs::create_symlink(dir.file("fifo"), dir.file("link-to-fifo"));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir.file("socket");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const std::pair<std::string, std::string> cases[] = {
        {dir.file("fifo"), "源文件不是普通文件"},
        {dir.file("link-to-fifo"), "源文件不是普通文件"},
        {dir.file("folder"), "源文件不是普通文件"},
        {socketPath, "源文件不是普通文件"},
        {"/dev/null", "源文件不是普通文件"},
        {"/dev/zero", "源文件不是普通文件"},
        {dir.file("missing.png"), "源文件不存在"},
        {"", "源文件不存在"},
    };
    for (const auto& c : cases) {
        // Plain names: clang 14 cannot capture structured bindings in a lambda.
        const std::string& source = c.first;
        const std::string& reason = c.second;
        // A FIFO without a writer blocks an ordinary open for ever: the alarm catches that.
        const ChildOutcome outcome = runInChild(
            [&](int fd) {
                const engine::Result r = convertTo(Target::Png, source, dir.file("out.png"));
                writeText(fd, r.ok ? "converted" : r.reason);
            },
            5, std::uint64_t(2) << 30);
        ASSERT_TRUE(outcome.finished()) << source << " (signal " << outcome.signal << ")";
        EXPECT_EQ(outcome.output, reason) << source;
        EXPECT_FALSE(fs::exists(dir.file("out.png"))) << source;
    }
    ::close(sock);
}

// ---------------------------------------------------------------------------------------------
// 6. Pictures beyond the memory limit fail before allocating; the largest size converts.

void put32be(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    v[at] = std::uint8_t(x >> 24);
    v[at + 1] = std::uint8_t(x >> 16);
    v[at + 2] = std::uint8_t(x >> 8);
    v[at + 3] = std::uint8_t(x);
}

void put16be(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    v[at] = std::uint8_t(x >> 8);
    v[at + 1] = std::uint8_t(x);
}

void put32le(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v[at + i] = std::uint8_t(x >> (8 * i));
}

// A real file of each type whose header is changed to declare an enormous size.
TEST(Limits, HugeDeclaredSizeFailsBeforeAllocating) {
    TempDir dir;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool reasonIsSize; // the size is the reason; otherwise a file too short may be damage
    };
    std::vector<Case> cases;

    std::vector<std::uint8_t> png = readFile(makeFixture(dir, "a.png", Target::Png));
    put32be(png, 16, 100000); // IHDR width and height, then its CRC
    put32be(png, 20, 100000);
    {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::size_t i = 12; i < 29; ++i) {
            crc ^= png[i];
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
        put32be(png, 29, ~crc);
    }
    cases.push_back({"PNG 100000 x 100000", png, true});

    std::vector<std::uint8_t> jpeg = readFile(makeFixture(dir, "a.jpg", Target::Jpeg));
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            put16be(jpeg, i + 5, 60000); // height, then width
            put16be(jpeg, i + 7, 60000);
            break;
        }
    cases.push_back({"JPEG 60000 x 60000", jpeg, true});

    Image small = pattern(8, 8, 3, 8);
    const std::string tiffPath = dir.file("a.tif");
    ASSERT_TRUE(writeImage(small, Target::Tiff, tiffPath));
    {
        // Rewrite the size with libtiff's own reading of the file as the guide: the width
        // and length entries of the first directory.
        std::vector<std::uint8_t> tiff = readFile(tiffPath);
        const std::uint32_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | tiff[7] << 24;
        const unsigned count = tiff[ifd] | tiff[ifd + 1] << 8;
        for (unsigned i = 0; i < count; ++i) {
            const std::size_t e = ifd + 2 + i * 12;
            const unsigned tag = tiff[e] | tiff[e + 1] << 8;
            const unsigned type = tiff[e + 2] | tiff[e + 3] << 8;
            if ((tag == 256 || tag == 257) && type == 4)
                put32le(tiff, e + 8, 200000);
            if ((tag == 256 || tag == 257) && type == 3) {
                tiff[e + 8] = 0xFF;
                tiff[e + 9] = 0xFF;
            }
        }
        cases.push_back({"TIFF of huge size", tiff, true});
    }

    const std::string ppmHeader = "P6\n100000 100000\n255\n";
    cases.push_back({"PPM 100000 x 100000",
                     std::vector<std::uint8_t>(ppmHeader.begin(), ppmHeader.end()), true});
    std::vector<std::uint8_t> ppm(ppmHeader.begin(), ppmHeader.end());
    ppm.resize(ppm.size() + 3000, 0x80);
    cases.push_back({"PPM 100000 x 100000 with some pixels", ppm, true});

    std::vector<std::uint8_t> bmp = readFile(makeFixture(dir, "a.bmp", Target::Bmp));
    put32le(bmp, 18, 100000);
    put32le(bmp, 22, 100000);
    cases.push_back({"BMP 100000 x 100000", bmp, false});

    std::vector<std::uint8_t> sgi = readFile(makeFixture(dir, "a.sgi", Target::Sgi));
    put16be(sgi, 6, 65535);
    put16be(sgi, 8, 65535);
    cases.push_back({"SGI 65535 x 65535", sgi, false});

    std::vector<std::uint8_t> pcx = readFile(makeFixture(dir, "a.pcx", Target::Pcx));
    pcx[8] = pcx[9] = pcx[10] = pcx[11] = 0xFF; // xmax, ymax
    cases.push_back({"PCX 65536 x 65536", pcx, false});

    for (const Case& c : cases) {
        const std::string source = dir.file("huge.bin");
        writeFile(source, c.bytes);
        // 1 GB of address space is far less than any of these pictures would need.
        const ChildOutcome outcome = runInChild(
            [&](int fd) {
                const engine::Result r = convertTo(Target::Png, source, dir.file("out.png"));
                writeText(fd, r.ok ? "converted" : r.reason);
            },
            20, std::uint64_t(1) << 30);
        ASSERT_TRUE(outcome.finished()) << c.what << " (signal " << outcome.signal << ")";
        EXPECT_NE(outcome.output, "converted") << c.what;
        if (c.reasonIsSize) {
            EXPECT_EQ(outcome.output, "图像尺寸过大") << c.what;
        }
        EXPECT_FALSE(fs::exists(dir.file("out.png"))) << c.what;
    }
}

TEST(Limits, LargestSupportedSizeConverts) {
    TempDir dir(TempDir::Place::Memory);
    const std::uint32_t side = 16384;
    // A bilevel PBM: quick to make and to write, yet every pixel passes through the engine.
    std::vector<std::uint8_t> pbm;
    const std::string header = "P4\n16384 16384\n";
    pbm.assign(header.begin(), header.end());
    const std::size_t rowBytes = side / 8;
    pbm.reserve(header.size() + rowBytes * side);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::size_t x = 0; x < rowBytes; ++x)
            pbm.push_back(((y / 64) % 2) ? std::uint8_t(0xF0) : std::uint8_t(x & 0xFF));
    const std::string source = dir.file("big.pbm");
    writeFile(source, pbm);
    const std::string output = dir.file("big-copy.pbm");
    const engine::Result r = convertTo(Target::Pbm, source, output);
    ASSERT_TRUE(r.ok) << r.reason;
    // A bilevel source comes out bit for bit.
    EXPECT_TRUE(readFile(output) == pbm);
}

} // namespace
} // namespace enginetest
