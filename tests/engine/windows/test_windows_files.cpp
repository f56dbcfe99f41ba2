// The public operations on Windows' file system: another file is never overwritten, a file
// converted onto itself is replaced in place with its attributes, names outside the ANSI code
// page and paths beyond MAX_PATH work, device names and names Windows would shorten are
// refused, every failure leaves the folder as it was, and crafted files fail quickly within
// bounded memory.
#include "engine/staged.h"
#include "engine/tempfiles.h"
#include "engine_test_support.h"
#include "hostile_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>

#include <windows.h>

#include <psapi.h> // after windows.h, which it needs

namespace enginetest {
namespace {

// A path for std::filesystem and the wide API from the engine's UTF-8 text, long form.
fs::path widePath(const std::string& utf8) {
    const fs::path path(reinterpret_cast<const char8_t*>(utf8.c_str()));
    return fs::path(L"\\\\?\\" + (path.is_absolute() ? path : fs::absolute(path)).wstring());
}

std::vector<std::uint8_t> readWide(const std::string& utf8) {
    std::ifstream in(widePath(utf8), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeWide(const std::string& utf8, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(widePath(utf8), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << utf8;
}

// Every name in the folder, hidden ones included, through the wide API.
std::vector<std::wstring> listing(const std::string& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((widePath(folder) / L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// A small binary PPM: decoded by the engine's own reader.
std::vector<std::uint8_t> smallPpm() {
    std::string text = "P6\n4 3\n255\n";
    for (int i = 0; i < 4 * 3 * 3; ++i)
        text.push_back(char(i * 7));
    return {text.begin(), text.end()};
}

std::string utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return {s.begin(), s.end()};
}

constexpr const char* kExists = "目标文件已存在";
constexpr const char* kDamaged = "图像文件已损坏或不完整";

TEST(WindowsFiles, AnotherFileIsNeverOverwritten) {
    const TempDir dir;
    const std::string source = utf8(dir.path() / "a.ppm"), output = utf8(dir.path() / "b.png");
    writeWide(source, smallPpm());
    writeWide(output, {'k', 'e', 'e', 'p'});
    const engine::Result r = engine::convertToPng(source, output, 24);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, kExists);
    EXPECT_EQ(readWide(output), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(listing(utf8(dir.path())), (std::vector<std::wstring>{L"a.ppm", L"b.png"}));
}

TEST(WindowsFiles, FileConvertedOntoItselfIsReplacedWithItsAttributes) {
    const TempDir dir;
    // A PNG that carries the PPM extension, converted to PPM under its own name.
    const std::string ppm = utf8(dir.path() / "p.ppm"), png = utf8(dir.path() / "p.png");
    writeWide(ppm, smallPpm());
    ASSERT_TRUE(engine::convertToPng(ppm, png, 24).ok);
    const std::vector<std::uint8_t> pngBytes = readWide(png);
    fs::remove(widePath(ppm));
    fs::rename(widePath(png), widePath(ppm));
    ASSERT_TRUE(::SetFileAttributesW(widePath(ppm).c_str(),
                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));

    const engine::Result r = engine::convertToPpm(ppm, ppm, true);
    ASSERT_TRUE(r.ok) << r.reason;
    const std::vector<std::uint8_t> now = readWide(ppm);
    ASSERT_GT(now.size(), 2u);
    EXPECT_EQ(std::string(now.begin(), now.begin() + 2), "P6");
    EXPECT_EQ(decodeFile(utf8(widePath(ppm))).width, 4u);
    EXPECT_TRUE(::GetFileAttributesW(widePath(ppm).c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(listing(utf8(dir.path())), (std::vector<std::wstring>{L"p.ppm"}));

    // Already of the target type: left as it is.
    writeWide(png, pngBytes);
    ASSERT_TRUE(engine::convertToPng(png, png, 24).ok);
    EXPECT_EQ(readWide(png), pngBytes);
}

TEST(WindowsFiles, NamesOutsideTheCodePageAndLongPathsWork) {
    const TempDir dir;
    // Chinese, a character outside code page 936 and an emoji; then folders that take the
    // paths well past MAX_PATH (260).
    const std::string wide = utf8(dir.path() / "照片 一 Ω😀");
    std::string deep = utf8(dir.path());
    for (int i = 0; i < 3; ++i)
        deep += "\\" + std::string(100, char('a' + i));
    for (const std::string& folder : {wide, deep}) {
        SCOPED_TRACE(folder);
        fs::create_directories(widePath(folder));
        const std::string source = folder + "\\源文件 ✓.ppm", output = folder + "\\结果 ✓.png";
        writeWide(source, smallPpm());
        const engine::Result r = engine::convertToPng(source, output, 24);
        ASSERT_TRUE(r.ok) << r.reason;
        Image back;
        EXPECT_EQ(engine::decodeImage(readWide(output), back), engine::DecodeStatus::Ok);
        EXPECT_EQ(back.width, 4u);
        EXPECT_EQ(listing(folder), (std::vector<std::wstring>{L"源文件 ✓.ppm", L"结果 ✓.png"}));
    }
    EXPECT_GT(deep.size() + 12, std::size_t(MAX_PATH));
}

TEST(WindowsFiles, DeviceNamesAndNamesWindowsWouldShortenAreRefused) {
    const TempDir dir;
    const std::string source = utf8(dir.path() / "a.ppm");
    writeWide(source, smallPpm());
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"CON.png", "目标文件名是系统保留的设备名"},   {"nul", "目标文件名是系统保留的设备名"},
        {"Com1.jpg", "目标文件名是系统保留的设备名"},  {"lpt9.tif", "目标文件名是系统保留的设备名"},
        {"AUX .bmp", "目标文件名是系统保留的设备名"},  {"name.", "目标文件名不能以点或空格结尾"},
        {"name.png ", "目标文件名不能以点或空格结尾"}, {"a?.png", "目标路径无效"},
    };
    for (const auto& c : cases) {
        const engine::Result r = engine::convertToPng(source, utf8(dir.path()) + "\\" + c.name, 24);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.reason, c.reason) << c.name;
    }
    EXPECT_EQ(listing(utf8(dir.path())), (std::vector<std::wstring>{L"a.ppm"}));
}

TEST(WindowsFiles, FailuresLeaveTheFolderAsItWas) {
    const TempDir dir;
    const std::string source = utf8(dir.path() / "a.ppm"), cut = utf8(dir.path() / "cut.ppm");
    writeWide(source, smallPpm());
    std::vector<std::uint8_t> truncated = smallPpm();
    truncated.resize(truncated.size() - 10);
    writeWide(cut, truncated);
    const struct {
        std::string source, output, reason;
    } cases[] = {
        {source, utf8(dir.path() / "missing" / "b.png"), "目标文件夹不存在"},
        {source, utf8(dir.path() / "a.ppm" / "b.png"), "目标文件夹不存在"},
        {utf8(dir.path() / "none.ppm"), utf8(dir.path() / "b.png"), "源文件不存在"},
        {utf8(dir.path()), utf8(dir.path() / "b.png"), "源文件不是普通文件"},
        {cut, utf8(dir.path() / "b.png"), kDamaged},
    };
    for (const auto& c : cases)
        for (Target target : kAllTargets) {
            const engine::Result r = convertTo(target, c.source, c.output);
            EXPECT_FALSE(r.ok) << c.source << " -> " << c.output;
            EXPECT_EQ(r.reason, c.reason) << c.source << " -> " << c.output;
        }
    EXPECT_EQ(listing(utf8(dir.path())), (std::vector<std::wstring>{L"a.ppm", L"cut.ppm"}));
}

// The other half of the leftovers test below, run as a child process of the test program: with
// VELLOTAN_LEFTOVER set to "<mode>|<source>|<output>" it prepares the conversion, so that its
// hidden temporary file is in the output's folder, and then either ends at once without any
// cleanup as a killed program would ("die"), or reports that it is ready by creating
// "<output>.ready" and waits to be killed ("hold").
TEST(LeftoverChild, PreparesAndEnds) {
    const char* task = std::getenv("VELLOTAN_LEFTOVER");
    if (task == nullptr)
        GTEST_SKIP() << "run by WindowsFiles.LeftoversOfAKilledRunAreRemovedByTheNextRun";
    const std::string text = task;
    const std::size_t bar1 = text.find('|'), bar2 = text.find('|', bar1 + 1);
    const std::string mode = text.substr(0, bar1);
    const std::string source = text.substr(bar1 + 1, bar2 - bar1 - 1);
    const std::string output = text.substr(bar2 + 1);
    const engine::StagedConversion prepared(engine::Conversion{Target::Png}, source, output);
    if (mode == "hold") {
        writeWide(output + ".ready", {});
        ::Sleep(INFINITE);
    }
    ::TerminateProcess(::GetCurrentProcess(), 9);
}

// Starts this test program as LeftoverChild for `task`.
PROCESS_INFORMATION startChild(const std::string& task) {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=LeftoverChild.*";
    ::SetEnvironmentVariableW(L"VELLOTAN_LEFTOVER",
                              fs::path(reinterpret_cast<const char8_t*>(task.c_str())).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const BOOL started = ::CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                          nullptr, &startup, &child);
    ::SetEnvironmentVariableW(L"VELLOTAN_LEFTOVER", nullptr);
    EXPECT_TRUE(started);
    return child;
}

std::size_t temporaryCount(const std::vector<std::wstring>& names) {
    return std::size_t(std::count_if(names.begin(), names.end(), [](const std::wstring& n) {
        return n.starts_with(L".a.png.") && n.ends_with(L".tmp");
    }));
}

// A run killed while it had a prepared output leaves its hidden temporary file; the next run
// into the folder removes it, but neither the file of a conversion another running copy is
// preparing, nor this process's own, nor a user's hidden file of a similar name.
TEST(WindowsFiles, LeftoversOfAKilledRunAreRemovedByTheNextRun) {
    const TempDir dir;
    const std::string folder = utf8(dir.path());
    const std::string source = utf8(dir.path() / "a.ppm"), output = utf8(dir.path() / "a.png");
    writeWide(source, smallPpm());
    const std::string user = utf8(dir.path() / ".a.png.0123456789abcdef.tmp");
    writeWide(user, {'u'});
    ::SetFileAttributesW(widePath(user).c_str(), FILE_ATTRIBUTE_HIDDEN);

    PROCESS_INFORMATION killed = startChild("die|" + source + "|" + output);
    ASSERT_EQ(::WaitForSingleObject(killed.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    ::GetExitCodeProcess(killed.hProcess, &code);
    EXPECT_EQ(code, 9u);
    ::CloseHandle(killed.hProcess);
    ::CloseHandle(killed.hThread);
    ASSERT_EQ(temporaryCount(listing(folder)), 2u); // the leftover and the user's file

    PROCESS_INFORMATION running = startChild("hold|" + source + "|" + output);
    for (int i = 0; i < 600 && !fs::exists(widePath(output + ".ready")); ++i)
        ::Sleep(100);
    ASSERT_TRUE(fs::exists(widePath(output + ".ready")));
    std::optional<engine::StagedConversion> own;
    own.emplace(engine::Conversion{Target::Png}, source, output);
    ASSERT_EQ(temporaryCount(listing(folder)), 4u);

    engine::removeLeftovers(folder);
    EXPECT_EQ(temporaryCount(listing(folder)), 3u); // the killed run's is gone
    EXPECT_EQ(readWide(user), std::vector<std::uint8_t>{'u'});

    ::TerminateProcess(running.hProcess, 9);
    ::WaitForSingleObject(running.hProcess, 60000);
    ::CloseHandle(running.hProcess);
    ::CloseHandle(running.hThread);
    own.reset();
    engine::removeLeftovers(folder);
    const std::vector<std::wstring> left = listing(folder);
    EXPECT_EQ(temporaryCount(left), 1u) << "only the user's file";
    EXPECT_EQ(readWide(user), std::vector<std::uint8_t>{'u'});
    EXPECT_EQ(left.size(), 3u); // the source, the ready marker and the user's file
}

TEST(WindowsFiles, CraftedFilesFailQuicklyWithinBoundedMemory) {
    const TempDir dir;
    for (const hostile::Fixture& f : hostile::hugeDeclarations()) {
        const std::string source = utf8(dir.path() / f.name);
        writeWide(source, f.bytes);
        for (Target target : {Target::Png, Target::Jpeg}) {
            const engine::Result r = convertTo(target, source, dir.file("out" + extension(target)));
            EXPECT_FALSE(r.ok) << f.name;
            EXPECT_EQ(r.reason, f.reason) << f.name;
        }
        fs::remove(widePath(source));
    }
    const engine::Result scans = engine::convertToPng(
        [&] {
            const std::string path = dir.file("scans.jpg");
            writeWide(path, hostile::progressiveJpegWithScans(120));
            return path;
        }(),
        dir.file("scans.png"), 24);
    EXPECT_EQ(scans.reason, "渐进式JPEG的扫描次数过多（超过100次）");
    EXPECT_EQ(listing(utf8(dir.path())), (std::vector<std::wstring>{L"scans.jpg"}));
    // Each declares 256 million pixels (at least 768 MB decoded); memory follows the data.
    PROCESS_MEMORY_COUNTERS memory{};
    ASSERT_TRUE(::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory));
    EXPECT_LT(memory.PeakWorkingSetSize, std::size_t(256) << 20);
}

// A large file that is no picture, or whose header declares one beyond the limit, is refused
// from its first bytes: the rest is never read into memory.
TEST(WindowsFiles, LargeSourceIsJudgedFromItsFirstBytes) {
    const TempDir dir;
    const struct {
        const char* name;
        std::string header;
        const char* reason;
    } cases[] = {
        {"not-a-picture.png", "not a picture", "无法识别的图像格式"},
        {"beyond-the-limit.ppm", "P6\n100000 100000\n255\n", "图像尺寸过大"},
    };
    for (const auto& c : cases) {
        const std::string source = utf8(dir.path() / c.name);
        writeWide(source, {c.header.begin(), c.header.end()});
        fs::resize_file(widePath(source), std::uintmax_t(1) << 30); // sparse: no disk space taken
        const engine::Result r = convertTo(Target::Png, source, dir.file("out.png"));
        EXPECT_EQ(r.reason, c.reason) << c.name;
        fs::remove(widePath(source));
    }
    PROCESS_MEMORY_COUNTERS memory{};
    ASSERT_TRUE(::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory));
    EXPECT_LT(memory.PeakWorkingSetSize, std::size_t(256) << 20);
}

} // namespace
} // namespace enginetest
