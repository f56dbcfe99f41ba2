// The source list's logic on the window in memory: the drop filter, Remove, Clear, the status
// line on the user's selection, the drop target at window creation, and the target type the
// convert-to buttons choose.
#include "controls/status.h"
#include "sources/imagetypes.h"
#include "sources/sourcelist.h"
#include "tests/support/logicprogram.h"

#include <gtest/gtest.h>

#include <filesystem>

using controls::Control;
using Lines = std::vector<std::string>;

namespace {

const std::string initialStatus = "若您有什么建议或发现了BUG,请一定告知我!";

struct DropCase {
    const char* name;
    Lines dropped;
    Lines listed;
    std::size_t refused = 0; // counted on the status line
};

class Drops : public testing::TestWithParam<DropCase> {};

TEST_P(Drops, keepOnlyAcceptedExtensionsInOrder) {
    testing_support::LogicProgram p;
    p.window.append(Control::列表框1, "/before.png");
    ASSERT_TRUE(p.window.drop(GetParam().dropped));
    Lines expected{"/before.png"};
    expected.insert(expected.end(), GetParam().listed.begin(), GetParam().listed.end());
    EXPECT_EQ(p.window.entries(Control::列表框1), expected);
    // What the filter left out is counted on the status line, as for the files the program is
    // opened with; a drop that leaves nothing out writes nothing. A drop selects nothing.
    const std::size_t refused = GetParam().refused;
    EXPECT_EQ(p.window.text(Control::标签4),
              refused == 0 ? initialStatus : std::to_string(refused) + "个文件的类型不受支持");
    EXPECT_EQ(p.window.selection(Control::列表框1), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Drops,
    testing::Values(
        DropCase{"inDropOrder", {"/d/a.png", "/d/b.txt", "/d/c.JPG"}, {"/d/a.png", "/d/c.JPG"}, 1},
        DropCase{"mixedCaseRefused",
                 {"/d/a.Png", "/d/b.Jpg", "/d/c.Tif", "/d/d.Jpeg", "/d/e.jfif", "/d/f.Pic"},
                 {},
                 6},
        DropCase{"everyAcceptedForm",
                 {"/1.jpeg", "/2.JPEG", "/3.jpg",   "/4.JPG",  "/5.tiff", "/6.TIFF", "/7.tif",
                  "/8.TIF",  "/9.pics", "/10.PICS", "/11.pic", "/12.PIC", "/13.bmp", "/14.BMP",
                  "/15.png", "/16.PNG", "/17.sgi",  "/18.SGI", "/19.pcx", "/20.PCX", "/21.pgm",
                  "/22.PGM", "/23.pbm", "/24.PBM",  "/25.ppm", "/26.PPM"},
                 {"/1.jpeg", "/2.JPEG", "/3.jpg",   "/4.JPG",  "/5.tiff", "/6.TIFF", "/7.tif",
                  "/8.TIF",  "/9.pics", "/10.PICS", "/11.pic", "/12.PIC", "/13.bmp", "/14.BMP",
                  "/15.png", "/16.PNG", "/17.sgi",  "/18.SGI", "/19.pcx", "/20.PCX", "/21.pgm",
                  "/22.PGM", "/23.pbm", "/24.PBM",  "/25.ppm", "/26.PPM"}},
        DropCase{"dotOnlyInAFolderName", {"/d/album.old/notes", "/d/shots.png/readme"}, {}, 2},
        DropCase{"noDotAtAll", {"/d/png", "/jpg", "png"}, {"png"}, 2},
        DropCase{"duplicatesKept", {"/d/a.png", "/d/a.png"}, {"/d/a.png", "/d/a.png"}},
        // An empty line is an item that is not a local file (a web address): left out, and
        // counted.
        DropCase{"emptyLinesLeftOut",
                 {"", "/d/a.png", "", "", "/d/b.bmp", ""},
                 {"/d/a.png", "/d/b.bmp"},
                 4},
        DropCase{"nothingDropped", {}, {}},
        // A NUL byte would end the path early: "thesis\0.png" would be converted and deleted
        // as "thesis".
        DropCase{"nulByteRefused",
                 {std::string("/d/thesis\0.png", 14), std::string("/d\0x/a.png", 10), "/d/k.png"},
                 {"/d/k.png"},
                 2},
        DropCase{"namesAreBytes",
                 {"/照片/长城 1.jpg", "/d/\xd5\xd5\xc6\xac.jpg"},
                 {"/照片/长城 1.jpg", "/d/\xd5\xd5\xc6\xac.jpg"}}),
    [](const testing::TestParamInfo<DropCase>& info) { return info.param.name; });

// Dropped folders are not listed (the import takes folders, by type): the status line says how
// many, and where to take them, beside the count of refused files. A folder whose name ends in
// an accepted extension passes the filter as any such line does.
TEST(SourceList, droppedFoldersAreCountedApart) {
    const std::filesystem::path base =
        std::filesystem::path(testing::TempDir()) / "vellotan-dropped-folders";
    // Paths as the logic takes them: UTF-8 on Windows, the file system's bytes elsewhere.
    const auto text = [](const std::filesystem::path& path) {
        const std::u8string bytes = path.u8string();
        return std::string(bytes.begin(), bytes.end());
    };
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base / u8"照片");
    std::filesystem::create_directories(base / "more");
    std::filesystem::create_directories(base / "shots.png");
    // A link to a folder counts as the folder (where links can be made: not under Wine).
    std::error_code noLink;
    std::filesystem::create_directory_symlink(base / "more", base / "link", noLink);
    const std::string folder = text(base / u8"照片");
    const std::string tail = "个文件夹未添加，请用“导入”添加文件夹中的图片";
    struct Case {
        Lines dropped;
        Lines listed;
        std::string status;
    };
    Lines mixed{folder, "/d/a.png", text(base / "more"), "/d/b.txt"};
    if (!noLink)
        mixed.push_back(text(base / "link"));
    const Case cases[] = {
        {{folder}, {}, "1" + tail},
        {mixed, {"/d/a.png"}, "1个文件的类型不受支持，" + std::to_string(mixed.size() - 2) + tail},
        {{text(base / "shots.png")}, {text(base / "shots.png")}, initialStatus},
    };
    for (const Case& c : cases) {
        testing_support::LogicProgram p;
        ASSERT_TRUE(p.window.drop(c.dropped));
        EXPECT_EQ(p.window.entries(Control::列表框1), c.listed);
        EXPECT_EQ(p.window.text(Control::标签4), c.status);
    }
    std::filesystem::remove_all(base);
}

TEST(SourceList, dropTargetArmedOnTheSourceListWhenTheWindowIsCreated) {
    testing_support::MemoryWindow window;
    testing_support::FakeFolderBrowser browser;
    testing_support::RecordingEngine engine;
    app::Handlers handlers(window, {browser, engine, [](std::function<void()>) {}, nullptr});
    handlers.connect();
    EXPECT_FALSE(window.drop({"/d/a.png"}));
    handlers.windowCreated({"/d/opened.png", "/d/opened.txt", ""});
    EXPECT_EQ(window.dropTarget(), Control::列表框1);
    // The files the program was opened with passed the drop filter.
    EXPECT_EQ(window.entries(Control::列表框1), Lines{"/d/opened.png"});
    EXPECT_TRUE(window.drop({"/d/a.png"}));
    EXPECT_EQ(window.entries(Control::列表框1), (Lines{"/d/opened.png", "/d/a.png"}));
}

// Files the user opened by name and the filter refuses are counted on the status line: a
// photo.Png offered by a system that matches extensions without case would otherwise open an
// empty, silent window. A later drop that refuses files says so in its turn.
TEST(SourceList, openedFilesTheFilterRefusesAreCountedOnTheStatusLine) {
    struct Case {
        Lines opened;
        Lines listed;
        std::string status;
    };
    const Case cases[] = {
        {{"/d/photo.Png"}, {}, "1个文件的类型不受支持"},
        {{"/d/a.png", "/d/photo.Png", "/d/notes.txt", "", "/d/b.JPG"},
         {"/d/a.png", "/d/b.JPG"},
         "3个文件的类型不受支持"},
        {{"/d/a.png", "/d/b.jpeg"}, {"/d/a.png", "/d/b.jpeg"}, initialStatus},
    };
    for (const Case& c : cases) {
        testing_support::MemoryWindow window;
        testing_support::FakeFolderBrowser browser;
        testing_support::RecordingEngine engine;
        app::Handlers handlers(window, {browser, engine, [](std::function<void()>) {}, nullptr});
        handlers.connect();
        handlers.windowCreated(c.opened);
        EXPECT_EQ(window.entries(Control::列表框1), c.listed) << c.status;
        EXPECT_EQ(window.text(Control::标签4), c.status);
        ASSERT_TRUE(window.drop({"/d/later.Png"}));
        EXPECT_EQ(window.text(Control::标签4), "1个文件的类型不受支持");
    }
    EXPECT_EQ(sources::refusedStatus({}), "");
    EXPECT_EQ(sources::refusedStatus({12, 0}), "12个文件的类型不受支持");
}

TEST(SourceList, removeTakesTheSelectedEntryOrSaysThatNoneIs) {
    testing_support::LogicProgram p;
    auto& w = p.window;
    w.appendAll(Control::列表框1, {"/d/0.png", "/d/1.png", "/d/2.png", "/d/3.png"});

    ASSERT_TRUE(w.click(Control::按钮1));
    EXPECT_EQ(w.text(Control::标签4), "未选择待删除项！");
    EXPECT_EQ(w.count(Control::列表框1), 4);

    ASSERT_TRUE(w.selectEntry(Control::列表框1, 2));
    EXPECT_EQ(w.text(Control::标签4), "/d/2.png");
    ASSERT_TRUE(w.click(Control::按钮1));
    EXPECT_EQ(w.entries(Control::列表框1), (Lines{"/d/0.png", "/d/1.png", "/d/3.png"}));
    EXPECT_EQ(w.entry(Control::列表框1, 2), "/d/3.png");
    // The removal writes no status.
    EXPECT_EQ(w.text(Control::标签4), "/d/2.png");
}

TEST(SourceList, clearEmptiesTheListSilently) {
    testing_support::LogicProgram p;
    auto& w = p.window;
    ASSERT_TRUE(w.click(Control::按钮5));
    EXPECT_EQ(w.count(Control::列表框1), 0);
    w.appendAll(Control::列表框1, {"/d/a.png", "/d/b.png"});
    ASSERT_TRUE(w.selectEntry(Control::列表框1, 0));
    ASSERT_TRUE(w.click(Control::按钮5));
    EXPECT_EQ(w.count(Control::列表框1), 0);
    EXPECT_EQ(w.text(Control::标签4), "/d/a.png");
    EXPECT_EQ(w.log.back(), "列表框1 count 0");
}

TEST(SourceList, userSelectionShowsTheEntrysBytesOverAnyText) {
    testing_support::LogicProgram p;
    auto& w = p.window;
    w.appendAll(Control::列表框1, {"/d/a.png", "/d/\xd5\xd5\xc6\xac.jpg"});
    controls::showStatus(w, "已完成导入!共导入2个文件。");
    ASSERT_TRUE(w.selectEntry(Control::列表框1, 1));
    EXPECT_EQ(w.text(Control::标签4), "/d/\xd5\xd5\xc6\xac.jpg");
    // The program's own selection shows nothing.
    controls::showStatus(w, "已完成转换!");
    w.select(Control::列表框1, 0);
    EXPECT_EQ(w.text(Control::标签4), "已完成转换!");
}

// Why an entry failed is in its tooltip for the mouse; a keyboard user selecting it reads it
// on the status line, after the path.
TEST(SourceList, selectingAFailedEntryShowsItsReasonAfterThePath) {
    testing_support::LogicProgram p;
    auto& w = p.window;
    w.appendAll(Control::列表框1, {"/d/a.png", "/d/b.png", "/d/c.png"});
    w.markFailed(Control::列表框1, 1, "无法读取: 文件已截断");
    ASSERT_TRUE(w.selectEntry(Control::列表框1, 1));
    EXPECT_EQ(w.text(Control::标签4), "/d/b.png：无法读取: 文件已截断");
    ASSERT_TRUE(w.selectEntry(Control::列表框1, 2));
    EXPECT_EQ(w.text(Control::标签4), "/d/c.png");
    // The mark moves with its entry when one before it goes; once cleared, only the path.
    ASSERT_TRUE(w.selectEntry(Control::列表框1, 0));
    ASSERT_TRUE(w.click(Control::按钮1));
    ASSERT_TRUE(w.selectEntry(Control::列表框1, 0));
    EXPECT_EQ(w.text(Control::标签4), "/d/b.png：无法读取: 文件已截断");
    w.clearMarks(Control::列表框1);
    ASSERT_TRUE(w.selectEntry(Control::列表框1, 0));
    EXPECT_EQ(w.text(Control::标签4), "/d/b.png");
}

TEST(ImageTypes, targetTypeIsTheFirstSelectedButtonOfTheTestOrderElseJpeg) {
    testing_support::MemoryWindow w;
    // The layout selects BMP.
    EXPECT_EQ(sources::targetType(w).caption, "BMP");
    const std::pair<Control, const char*> buttons[] = {
        {Control::单选框1, "SGI"},  {Control::单选框2, "PCX"},  {Control::单选框3, "PBM"},
        {Control::单选框4, "PGM"},  {Control::单选框5, "PPM"},  {Control::单选框6, "PNG"},
        {Control::单选框7, "BMP"},  {Control::单选框8, "PICS"}, {Control::单选框9, "TIFF"},
        {Control::单选框10, "JPEG"}};
    for (const auto& [radio, caption] : buttons) {
        w.setTicked(radio, true);
        EXPECT_EQ(sources::targetType(w).caption, caption) << controls::nameOf(radio);
        EXPECT_EQ(sources::imageType(caption).convertRadio, radio);
    }
    // None of the nine on: JPEG, whatever JPEG's own button says.
    w.setTicked(Control::单选框10, false);
    EXPECT_EQ(sources::targetType(w).caption, "JPEG");
}

} // namespace
