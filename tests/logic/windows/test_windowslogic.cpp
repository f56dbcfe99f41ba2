// The logic built for Windows: output names, folder texts and the folder part of a path with
// backslashes and drive roots; folder reading, file identity, deletion and durability through
// the wide API on real files with Chinese names; an import and a run that deletes its sources,
// on the window in memory.
#include "convert/files.h"
#include "convert/naming.h"
#include "convert/worker.h"
#include "import/filesearch.h"
#include "import/scanner.h"
#include "platform/widepath.h"
#include "sources/imagetypes.h"
#include "tests/support/logicprogram.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <thread>

using controls::Control;
using testing_support::EngineCall;
using Paths = std::vector<std::string>;

namespace {

std::wstring wide(const std::string& path) {
    std::wstring result;
    EXPECT_TRUE(platform::widePath(path, result)) << path;
    return result;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    const HANDLE file = ::CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    ::CloseHandle(file);
    return ok;
}

std::optional<std::string> readFile(const std::string& path) {
    const HANDLE file = ::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string bytes(4096, '\0');
    DWORD read = 0;
    const bool ok = ::ReadFile(file, bytes.data(), DWORD(bytes.size()), &read, nullptr);
    ::CloseHandle(file);
    if (!ok)
        return std::nullopt;
    bytes.resize(read);
    return bytes;
}

bool exists(const std::string& path) {
    return ::GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A fresh folder in the user's temporary folder, removed with what it holds; its path ends
// with a backslash.
class TemporaryFolder {
public:
    TemporaryFolder() {
        static std::atomic<int> counter{0};
        wchar_t temp[MAX_PATH + 1] = {};
        const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
        path_ = platform::narrow(std::wstring_view(temp, n)) + "vellotan-测试-" +
                std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter) + "\\";
        valid_ = ::CreateDirectoryW(wide(path_).c_str(), nullptr) != 0;
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(wide(path_)), ignored);
    }
    bool valid() const { return valid_; }
    const std::string& path() const { return path_; }
    // Makes each entry under the folder: a name ending in "\" is a folder, any other a file
    // holding its own name.
    bool build(const Paths& entries) const {
        for (const std::string& entry : entries) {
            const std::string full = path_ + entry;
            const bool made = entry.back() == '\\'
                                  ? ::CreateDirectoryW(wide(full).c_str(), nullptr) != 0
                                  : writeFile(full, entry);
            if (!made)
                return false;
        }
        return true;
    }

private:
    std::string path_;
    bool valid_ = false;
};

struct NamingCase {
    const char* name;
    std::string source;
    bool specified;
    std::string folder, extension, output;
};

class OutputPath : public testing::TestWithParam<NamingCase> {};

TEST_P(OutputPath, isTheFolderABackslashTheBaseNameAndTheExtension) {
    const NamingCase& c = GetParam();
    EXPECT_EQ(convert::outputPath(c.source, c.specified, c.folder, c.extension), c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Names, OutputPath,
    testing::Values(
        NamingCase{"specified", "C:\\pics\\cat.jpg", true, "D:\\out", ".png", "D:\\out\\cat.png"},
        NamingCase{"dotsKept", "C:\\pics\\a.b.jpg", true, "D:\\out", ".png", "D:\\out\\a.b.png"},
        NamingCase{"sourceFolder", "C:\\pics\\a.b.jpg", false, "", ".png", "C:\\pics\\a.b.png"},
        NamingCase{"dottedFolder", "C:\\my.pics\\cat.tif", false, "", ".bmp",
                   "C:\\my.pics\\cat.bmp"},
        NamingCase{"theSourceItself", "C:\\pics\\cat.png", false, "", ".png", "C:\\pics\\cat.png"},
        // The backslash is added even after a drive root's own.
        NamingCase{"driveRootFolder", "C:\\pics\\cat.jpg", true, "D:\\", ".tif", "D:\\\\cat.tif"},
        NamingCase{"onlyAnExtension", "C:\\pics\\.png", true, "D:\\out", ".bmp", "D:\\out\\.bmp"},
        NamingCase{"fileInADriveRoot", "E:\\cat.pcx", false, "", ".sgi", "E:\\cat.sgi"},
        NamingCase{"networkShare", "\\\\nas\\photos\\猫.jpg", false, "", ".ppm",
                   "\\\\nas\\photos\\猫.ppm"},
        // A forward slash separates on Windows too: the folder never becomes part of the name.
        NamingCase{"forwardSlashes", "C:/pics/cat.jpg", true, "D:\\out", ".png",
                   "D:\\out\\cat.png"},
        NamingCase{"forwardSlashSourceFolder", "C:/pics/cat.jpg", false, "", ".png",
                   "C:/pics/cat.png"}),
    [](const testing::TestParamInfo<NamingCase>& info) { return info.param.name; });

struct FolderCase {
    const char* name;
    std::string path, folder;
};

class FolderOf : public testing::TestWithParam<FolderCase> {};

TEST_P(FolderOf, keepsARootsBackslash) {
    EXPECT_EQ(convert::folderOf(GetParam().path), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FolderOf,
    testing::Values(FolderCase{"plain", "C:\\pics\\cat.png", "C:\\pics"},
                    FolderCase{"driveRoot", "C:\\cat.png", "C:\\"},
                    // What a destination of "D:\" gives: the folder is still the root.
                    FolderCase{"doubledAfterDriveRoot", "D:\\\\cat.png", "D:\\"},
                    FolderCase{"doubledAfterFolder", "D:\\out\\\\cat.png", "D:\\out\\"},
                    FolderCase{"networkShare", "\\\\nas\\photos\\cat.png", "\\\\nas\\photos"},
                    FolderCase{"rootOfTheCurrentDrive", "\\cat.png", "\\"},
                    FolderCase{"bareName", "cat.png", "."}),
    [](const testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

TEST(TopFolder, endsWithOneBackslashAndIsAbsolute) {
    EXPECT_EQ(folderimport::topFolder("C:\\Photos"), "C:\\Photos\\");
    EXPECT_EQ(folderimport::topFolder("C:\\Photos\\"), "C:\\Photos\\");
    EXPECT_EQ(folderimport::topFolder("C:\\"), "C:\\");
    EXPECT_EQ(folderimport::topFolder("\\\\nas\\photos"), "\\\\nas\\photos\\");
    EXPECT_EQ(folderimport::topFolder(""), "");

    // A relative text is taken from the current folder.
    TemporaryFolder dir;
    ASSERT_TRUE(dir.valid());
    wchar_t saved[MAX_PATH + 1] = {};
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH + 1, saved), 0u);
    ASSERT_TRUE(::SetCurrentDirectoryW(wide(dir.path()).c_str()));
    wchar_t current[MAX_PATH + 1] = {};
    const DWORD n = ::GetCurrentDirectoryW(MAX_PATH + 1, current);
    std::string here = platform::narrow(std::wstring_view(current, n));
    if (here.back() != '\\')
        here += '\\';
    EXPECT_EQ(folderimport::topFolder("相册"), here + "相册\\");
    ::SetCurrentDirectoryW(saved);
}

TEST(FolderReading, listsSortedNamesAndEachFolderOnce) {
    TemporaryFolder dir;
    ASSERT_TRUE(dir.valid());
    ASSERT_TRUE(dir.build({"相册\\", "相册\\b.png", "相册\\A.PNG", "相册\\notes.txt",
                           "相册\\行程\\", "相册\\行程\\c.jpg", "相册\\行程\\深\\",
                           "相册\\行程\\深\\d.png", "相册\\Zoo\\"}));
    const std::string top = dir.path() + "相册\\";

    const folderimport::FolderListing listing = folderimport::listFolder(top);
    EXPECT_EQ(listing.files, (Paths{"A.PNG", "b.png", "notes.txt"}));
    ASSERT_EQ(listing.folders.size(), 2u);
    EXPECT_EQ(listing.folders[0].name, "Zoo");
    EXPECT_EQ(listing.folders[1].name, "行程");
    EXPECT_NE(listing.folders[0].folder, listing.folders[1].folder);
    // The same folder by another path, without its trailing backslash, in another case.
    EXPECT_EQ(folderimport::folderIdentity(top + "行程"), listing.folders[1].folder);
    EXPECT_EQ(folderimport::folderIdentity(dir.path() + "相册\\zoo\\..\\行程\\"),
              listing.folders[1].folder);
    EXPECT_FALSE(folderimport::folderIdentity(top + "b.png"));
    EXPECT_FALSE(folderimport::folderIdentity(top + "missing"));
    EXPECT_TRUE(folderimport::listFolder(top + "missing\\").files.empty());

    // Entries are the folder text and the name, single backslashes throughout.
    EXPECT_EQ(folderimport::gatherFiles(top, true, {".png", ".jpg"}),
              (Paths{top + "A.PNG", top + "b.png", top + "行程\\深\\d.png", top + "行程\\c.jpg"}));
    EXPECT_EQ(folderimport::gatherFiles(top, false, {".jpg"}), Paths{});
}

TEST(FolderImport, listsTheFilesOfTheChosenFolderWithWindowsPaths) {
    TemporaryFolder dir;
    ASSERT_TRUE(dir.valid());
    ASSERT_TRUE(dir.build({"照片\\", "照片\\a.png", "照片\\b.bmp", "照片\\说明.txt", "照片\\旅行\\",
                           "照片\\旅行\\c.jpg"}));
    testing_support::LogicProgram p;
    testing_support::MemoryWindow& w = p.window;
    const std::string folder = dir.path() + "照片";
    p.browser.answers.push_back(folder);
    ASSERT_TRUE(w.click(Control::按钮2));
    ASSERT_EQ(w.text(Control::编辑框2), folder + "\\");
    ASSERT_TRUE(w.pressLeft(Control::标签1)); // every type
    w.setTicked(Control::选择框12, true);     // with the subfolders
    ASSERT_TRUE(w.releaseLeft(Control::标签5));
    ASSERT_TRUE(p.threads.waitFinished());

    Paths entries = w.entries(Control::列表框1);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (Paths{folder + "\\a.png", folder + "\\b.bmp", folder + "\\旅行\\c.jpg"}));
    EXPECT_EQ(w.text(Control::标签4), "已完成导入!共导入3个文件。");

    // A folder that is not there.
    p.browser.answers.push_back(dir.path() + "不存在");
    ASSERT_TRUE(w.click(Control::按钮2));
    ASSERT_TRUE(w.releaseLeft(Control::标签5));
    ASSERT_TRUE(p.threads.waitFinished(2));
    EXPECT_EQ(w.text(Control::标签4), "导入失败:文件夹不存在。");
}

TEST(Files, identityFollowsTheFileNotThePath) {
    TemporaryFolder dir;
    ASSERT_TRUE(dir.valid());
    ASSERT_TRUE(dir.build({"猫.png", "sub\\"}));
    const std::string cat = dir.path() + "猫.png";

    const convert::FileState before = convert::fileState(cat);
    ASSERT_TRUE(before.exists);
    EXPECT_EQ(before.size, std::int64_t(std::string("猫.png").size()));
    EXPECT_EQ(convert::fileState(dir.path() + "sub\\..\\猫.png"), before);
    EXPECT_EQ(convert::fileState(dir.path() + "sub/../猫.PNG"), before);
    EXPECT_FALSE(convert::fileState(dir.path() + "狗.png").exists);

    EXPECT_TRUE(convert::sameFile(cat, dir.path() + "猫.PNG")); // one file on Windows
    EXPECT_FALSE(convert::sameFile(cat, dir.path() + "狗.png"));
    EXPECT_FALSE(convert::sameFile(dir.path() + "狗.png", dir.path() + "狗.png"));
    // Names of files not made yet: the same name in the same folder, in any case.
    EXPECT_TRUE(convert::namesSameFile(dir.path() + "狗.png", dir.path() + "sub\\..\\狗.PNG"));
    EXPECT_FALSE(convert::namesSameFile(dir.path() + "狗.png", dir.path() + "sub\\狗.png"));

    // Written again with other content: the same file, changed.
    Sleep(20);
    ASSERT_TRUE(writeFile(cat, "changed content"));
    const convert::FileState after = convert::fileState(cat);
    EXPECT_TRUE(after.sameFile(before));
    EXPECT_FALSE(after == before);
}

TEST(Files, deletionAndDurability) {
    TemporaryFolder dir;
    ASSERT_TRUE(dir.valid());
    ASSERT_TRUE(dir.build({"a.png", "b.png"}));
    const std::string a = dir.path() + "a.png", b = dir.path() + "b.png";

    EXPECT_TRUE(convert::makeDurable(a));
    EXPECT_FALSE(convert::makeDurable(dir.path() + "missing.png"));
    {
        convert::WrittenFileSystems written;
        written.note(a);
        written.note(b);
        ASSERT_TRUE(convert::deleteFile(b)); // an output removed since has nothing to flush
        EXPECT_TRUE(written.sync());
    }
    EXPECT_FALSE(exists(b));
    EXPECT_FALSE(convert::deleteFile(b));

    // A disk that fails to write back.
    const convert::DurabilityCalls saved = convert::durabilityCalls();
    convert::durabilityCalls().flushFileBuffers = [](void*) { return 0; };
    EXPECT_FALSE(convert::makeDurable(a));
    convert::WrittenFileSystems written;
    written.note(a);
    EXPECT_FALSE(written.sync());
    convert::durabilityCalls() = saved;
    EXPECT_TRUE(exists(a));
}

// An engine stand-in that writes its output as a real one would, through the wide API.
platform::EngineResult copyingEngine(const EngineCall& call) {
    const std::optional<std::string> bytes = readFile(call.source);
    if (!bytes)
        return {false, "无法读取源文件"};
    if (!writeFile(call.output, *bytes))
        return {false, "无法写入结果文件"};
    return {true, {}};
}

// Runs the worker on a thread of its own, served by this (the UI) thread.
bool runToEnd(testing_support::MemoryWindow& window, platform::ImageEngine& engine) {
    auto run = std::make_shared<convert::ConversionRun>();
    window.setText(Control::按钮4, "停止转换"); // as the run control leaves it
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        convert::runConversion(run, window, engine);
        ended = true;
    });
    const bool finished = window.serveUntil([&] { return ended.load(); });
    worker.join();
    return finished;
}

TEST(ConversionRun, deletesConvertedSourcesButNeverTheOutput) {
    TemporaryFolder dir;
    ASSERT_TRUE(dir.valid());
    ASSERT_TRUE(dir.build({"相片\\", "相片\\风景.jpg", "相片\\狗.PNG", "相片\\a.b.tif"}));
    const std::string photos = dir.path() + "相片\\";
    testing_support::MemoryWindow w;
    testing_support::RecordingEngine engine;
    engine.answer = copyingEngine;
    for (const char* name : {"风景.jpg", "狗.PNG", "missing.bmp", "a.b.tif"})
        w.append(Control::列表框1, photos + name);
    w.setTicked(Control::单选框6, true);  // PNG
    w.setTicked(Control::单选框12, true); // next to the sources
    w.setTicked(Control::选择框1, true);  // delete sources
    ASSERT_TRUE(runToEnd(w, engine));

    Paths outputs;
    for (const EngineCall& call : engine.calls())
        outputs.push_back(call.output);
    EXPECT_EQ(outputs, (Paths{photos + "风景.png", photos + "狗.png", photos + "missing.png",
                              photos + "a.b.png"}));
    EXPECT_EQ(readFile(photos + "风景.png"), "相片\\风景.jpg");
    EXPECT_FALSE(exists(photos + "风景.jpg"));
    EXPECT_FALSE(exists(photos + "a.b.tif"));
    // The output differs from the source only in case: it is the source, which stays.
    EXPECT_EQ(readFile(photos + "狗.PNG"), "相片\\狗.PNG");
    // The failed entry stays, marked; the others have gone from the list.
    EXPECT_EQ(w.entries(Control::列表框1), Paths{photos + "missing.bmp"});
    EXPECT_TRUE(w.mark(Control::列表框1, 0).has_value());
    EXPECT_EQ(w.text(Control::标签4), "已完成转换!其中1个文件转换失败。");
}

TEST(ConversionRun, writesIntoTheChosenFolderAsTyped) {
    TemporaryFolder dir;
    ASSERT_TRUE(dir.valid());
    ASSERT_TRUE(dir.build({"in\\", "in\\one.jpg", "in\\two.pcx", "结果\\"}));
    testing_support::MemoryWindow w;
    testing_support::RecordingEngine engine;
    engine.answer = copyingEngine;
    w.append(Control::列表框1, dir.path() + "in\\one.jpg");
    w.append(Control::列表框1, dir.path() + "in/two.pcx");
    w.setTicked(Control::单选框7, true);  // BMP
    w.setTicked(Control::单选框11, true); // the chosen folder
    // A folder text ending in a backslash gives two in a row, which name the same file.
    w.setText(Control::编辑框1, dir.path() + "结果\\");
    ASSERT_TRUE(runToEnd(w, engine));

    const std::string out = dir.path() + "结果\\\\";
    ASSERT_EQ(engine.calls().size(), 2u);
    EXPECT_EQ(engine.calls()[0].output, out + "one.bmp");
    EXPECT_EQ(engine.calls()[1].output, out + "two.bmp");
    EXPECT_EQ(readFile(dir.path() + "结果\\one.bmp"), "in\\one.jpg");
    EXPECT_EQ(readFile(dir.path() + "结果\\two.bmp"), "in\\two.pcx");
    EXPECT_TRUE(exists(dir.path() + "in\\one.jpg")); // sources stay unless asked
    EXPECT_EQ(w.text(Control::标签4), "已完成转换!");
    EXPECT_EQ(w.count(Control::列表框1), 2);
}

// The times of the file `path` names: its creation and its last write.
std::optional<std::pair<FILETIME, FILETIME>> fileTimes(const std::string& path) {
    const HANDLE file = ::CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    FILETIME created{}, written{};
    const bool ok = ::GetFileTime(file, &created, nullptr, &written);
    ::CloseHandle(file);
    if (!ok)
        return std::nullopt;
    return std::pair{created, written};
}

std::uint64_t ticks(FILETIME t) {
    return std::uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

FILETIME fromTicks(std::uint64_t t) {
    return FILETIME{DWORD(t), DWORD(t >> 32)};
}

class OutputTimes : public testing::TestWithParam<bool> {};

// With delete-sources on, the output stands in for the deleted source and takes its creation
// and modification times; without, it keeps its own.
TEST_P(OutputTimes, areTheDeletedSourcesOnlyWhenItStandsIn) {
    const bool deleting = GetParam();
    TemporaryFolder dir;
    ASSERT_TRUE(dir.valid());
    ASSERT_TRUE(dir.build({"旧照片.jpg"}));
    const std::string source = dir.path() + "旧照片.jpg";
    // September 2001 and January 2002, in 100 ns ticks since 1601.
    const std::uint64_t created = 126'450'144'000'000'000ull + 1'234'567;
    const std::uint64_t written = 126'543'744'000'000'000ull + 7'654'321;
    {
        const HANDLE file =
            ::CreateFileW(wide(source).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const FILETIME c = fromTicks(created), w = fromTicks(written);
        ASSERT_TRUE(::SetFileTime(file, &c, nullptr, &w));
        ::CloseHandle(file);
    }
    // The creation time as the file system keeps it: Wine on a Linux file system cannot set
    // one and reports the last write instead.
    const auto before = fileTimes(source);
    ASSERT_TRUE(before.has_value());
    ASSERT_EQ(ticks(before->second), written);
    testing_support::MemoryWindow w;
    testing_support::RecordingEngine engine;
    engine.answer = copyingEngine;
    w.append(Control::列表框1, source);
    w.setTicked(Control::单选框6, true);  // PNG
    w.setTicked(Control::单选框12, true); // next to the source
    w.setTicked(Control::选择框1, deleting);
    ASSERT_TRUE(runToEnd(w, engine));

    EXPECT_EQ(exists(source), !deleting);
    const auto times = fileTimes(dir.path() + "旧照片.png");
    ASSERT_TRUE(times.has_value());
    if (deleting) {
        EXPECT_EQ(ticks(times->first), ticks(before->first));
        EXPECT_EQ(ticks(times->second), written);
    } else {
        EXPECT_GT(ticks(times->first), written);
        EXPECT_GT(ticks(times->second), written);
    }
}

INSTANTIATE_TEST_SUITE_P(DeleteSources, OutputTimes, testing::Bool());

} // namespace
