// The import panel's logic on the window in memory: the folder browser and the folder text,
// the window sizes, the type boxes and the two links that close the panel.
#include "import/importpanel.h"
#include "platform/pathrules.h"
#include "sources/imagetypes.h"
#include "tests/support/logicprogram.h"

#include <gtest/gtest.h>

using controls::Control;
using Size = std::pair<int, int>;

namespace {

// What the panel puts after a folder the browser gives.
const std::string separator(1, platform::pathSeparator);

// The ten type boxes in the order the links and the worker visit them.
std::vector<Control> typeBoxes() {
    std::vector<Control> boxes;
    for (int index : sources::importScanOrder)
        boxes.push_back(sources::imageTypes[index].importBox);
    return boxes;
}

std::vector<bool> ticks(const controls::Window& w) {
    std::vector<bool> states;
    for (Control box : typeBoxes())
        states.push_back(w.isTicked(box));
    return states;
}

struct Panel : testing::Test {
    testing_support::LogicProgram p;
    testing_support::MemoryWindow& w = p.window;

    Panel() { p.threads.hold = true; }
    void openWith(const std::string& answer) {
        p.browser.answers.push_back(answer);
        ASSERT_TRUE(w.click(Control::按钮2));
    }
};

struct OpenCase {
    const char* name;
    std::string chosen, folderText;
};

class Opening : public Panel, public testing::WithParamInterface<OpenCase> {};

TEST_P(Opening, showsThePanelInTheShrunkenWindowWithTheFolderAndOneSlash) {
    w.setText(Control::编辑框2, "/earlier/");
    openWith(GetParam().chosen);
    EXPECT_EQ(p.browser.titles.back(), "请选择...");
    EXPECT_EQ(w.windowSize(), Size(317, 198));
    EXPECT_TRUE(w.isVisible(Control::分组框2));
    EXPECT_EQ(w.text(Control::编辑框2), GetParam().folderText);
    // The width is set before the height, the panel shown before its folder is written.
    const std::vector<std::string> tail(w.log.end() - 3, w.log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"size 317x198", "分组框2 shown",
                                              "编辑框2 text " + GetParam().folderText}));
    EXPECT_TRUE(p.threads.held.empty());
}

#ifdef _WIN32
// The browser gives a drive's root as its letter, a colon and a backslash, kept as it is.
INSTANTIATE_TEST_SUITE_P(
    Folders, Opening,
    testing::Values(OpenCase{"driveRootKeepsItsOneBackslash", "C:\\", "C:\\"},
                    OpenCase{"otherFolderGetsOneBackslash", "C:\\Users\\相册", "C:\\Users\\相册\\"},
                    OpenCase{"networkShare", "\\\\server\\photos", "\\\\server\\photos\\"},
                    OpenCase{"dotAndSpaces", "D:\\my disk\\a.png", "D:\\my disk\\a.png\\"}),
    [](const testing::TestParamInfo<OpenCase>& info) { return info.param.name; });
#else
INSTANTIATE_TEST_SUITE_P(
    Folders, Opening,
    testing::Values(OpenCase{"rootKeepsItsOneSlash", "/", "/"},
                    OpenCase{"otherFolderGetsOneSlash", "/home/user/相册", "/home/user/相册/"},
                    OpenCase{"gbkBytesKept", "/d/\xd5\xd5\xc6\xac", "/d/\xd5\xd5\xc6\xac/"},
                    OpenCase{"dotAndSpaces", "/mnt/my disk/a.png", "/mnt/my disk/a.png/"}),
    [](const testing::TestParamInfo<OpenCase>& info) { return info.param.name; });
#endif

TEST_F(Panel, cancelledBrowserChangesNothing) {
    w.setWindowSize(439, 421);
    w.setText(Control::编辑框2, "/kept/");
    const std::size_t changes = w.log.size();
    openWith("");
    EXPECT_EQ(p.browser.titles.size(), 1u);
    EXPECT_EQ(w.log.size(), changes);
    EXPECT_FALSE(w.isVisible(Control::分组框2));
    EXPECT_EQ(w.text(Control::编辑框2), "/kept/");
}

TEST_F(Panel, typeLinksActAsTheButtonGoesDownAndLeaveSubfoldersAlone) {
    openWith("/photos");
    for (Control box : typeBoxes())
        w.setTicked(box, false);
    w.setTicked(typeBoxes()[1], true);
    w.setTicked(typeBoxes()[7], true);
    w.setTicked(Control::选择框12, false);

    const std::vector<bool> before = ticks(w);
    ASSERT_TRUE(w.pressLeft(Control::标签2));
    std::vector<bool> flipped = before;
    flipped.flip();
    EXPECT_EQ(ticks(w), flipped);
    ASSERT_TRUE(w.releaseLeft(Control::标签2));
    EXPECT_EQ(ticks(w), flipped);
    ASSERT_TRUE(w.pressLeft(Control::标签2));
    EXPECT_EQ(ticks(w), before);

    ASSERT_TRUE(w.pressLeft(Control::标签1));
    EXPECT_EQ(ticks(w), std::vector<bool>(10, true));
    EXPECT_FALSE(w.isTicked(Control::选择框12));
}

TEST_F(Panel, closingLinksActOnReleaseAndKeepTheSettings) {
    openWith("/photos");
    for (Control box : typeBoxes())
        w.setTicked(box, false);
    w.setTicked(typeBoxes()[3], true);
    w.setTicked(Control::选择框12, false);

    ASSERT_TRUE(w.pressLeft(Control::标签6));
    EXPECT_TRUE(w.isVisible(Control::分组框2));
    ASSERT_TRUE(w.releaseLeft(Control::标签6));
    EXPECT_FALSE(w.isVisible(Control::分组框2));
    EXPECT_EQ(w.windowSize(), Size(439, 421));
    // Hidden, the panel's links take no input.
    EXPECT_FALSE(w.releaseLeft(Control::标签5));
    EXPECT_TRUE(p.threads.held.empty());

    // Opened again: the boxes as left, the folder just chosen.
    const std::vector<bool> left = ticks(w);
    openWith("/other");
    EXPECT_EQ(ticks(w), left);
    EXPECT_FALSE(w.isTicked(Control::选择框12));
    EXPECT_EQ(w.text(Control::编辑框2), "/other" + separator);

    ASSERT_TRUE(w.pressLeft(Control::标签5));
    EXPECT_TRUE(p.threads.held.empty());
    ASSERT_TRUE(w.releaseLeft(Control::标签5));
    EXPECT_FALSE(w.isVisible(Control::分组框2));
    EXPECT_EQ(w.windowSize(), Size(439, 427));
    EXPECT_EQ(p.threads.held.size(), 1u);
    EXPECT_EQ(ticks(w), left);
    EXPECT_EQ(w.text(Control::编辑框2), "/other" + separator);
    // The worker's first step is done before the handler returns.
    EXPECT_EQ(w.text(Control::标签4), "导入文件中,请稍后...");
}

// A thread that cannot be started leaves the panel open as it was, and the program running.
TEST_F(Panel, failedThreadStartChangesNothing) {
    openWith("/photos");
    controls::showStatus(w, "before");
    p.threads.failNext = true;
    ASSERT_TRUE(w.releaseLeft(Control::标签5));
    EXPECT_TRUE(w.isVisible(Control::分组框2));
    EXPECT_EQ(w.windowSize(), Size(317, 198));
    EXPECT_EQ(w.text(Control::标签4), "before");
    EXPECT_TRUE(w.isEnabled(Control::按钮4) && w.isEnabled(Control::按钮2));
    EXPECT_EQ(w.text(Control::编辑框2), "/photos" + separator);
    EXPECT_TRUE(p.threads.held.empty());
}

} // namespace
