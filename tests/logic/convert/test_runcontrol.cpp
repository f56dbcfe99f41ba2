// The Start/Stop button and the destination settings on the window in memory, with a
// recording engine: refusals and their order, the caption, stop presses, and the mode and
// Browse controls.
#include "tests/support/logicprogram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using controls::Control;
using testing_support::EngineCall;

namespace {

const std::string earlier = "较早的状态";

// The program; `gateOpen`, when false, holds the engine's first call until the test opens it.
struct Rig {
    testing_support::LogicProgram p;
    testing_support::MemoryWindow& w = p.window;
    std::atomic<bool> inFirstCall{false};
    std::atomic<bool> gateOpen{true};

    Rig() {
        p.engine.onCall = [this](const EngineCall&) {
            if (p.engine.calls().size() != 1)
                return;
            inFirstCall = true;
            while (!gateOpen)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    }
    ~Rig() {
        gateOpen = true;
        p.threads.joinAll();
    }
    void add(int entries) {
        for (int i = 0; i < entries; ++i)
            w.append(Control::列表框1, "/p/" + std::to_string(i) + ".ppm");
    }
    std::string caption() const { return w.text(Control::按钮4); }
    std::string status() const { return w.text(Control::标签4); }
};

struct StartCase {
    const char* name;
    int entries;
    bool sourceLocation;
    std::string folder;
    std::string refusal; // empty when the run starts
};

class Start : public testing::TestWithParam<StartCase> {};

TEST_P(Start, refusesWithOneMessageOrStartsWithTheCaptionAtOnce) {
    const StartCase& c = GetParam();
    Rig r;
    // Routines are held back, to see the state the press leaves before the worker runs.
    r.p.threads.hold = true;
    r.add(c.entries);
    if (c.sourceLocation) {
        ASSERT_TRUE(r.w.click(Control::单选框12));
    }
    r.w.setText(Control::编辑框1, c.folder);
    controls::showStatus(r.w, earlier);

    ASSERT_TRUE(r.w.click(Control::按钮4));
    if (!c.refusal.empty()) {
        EXPECT_EQ(r.status(), c.refusal);
        EXPECT_EQ(r.caption(), "开始转换");
        EXPECT_TRUE(r.p.threads.held.empty());
        EXPECT_FALSE(r.p.handlers.currentRun());
        return;
    }
    // Started: the caption changes at once, before the worker has touched anything, and the
    // status line keeps its text.
    ASSERT_EQ(r.p.threads.held.size(), 1u);
    EXPECT_EQ(r.caption(), "停止转换");
    EXPECT_EQ(r.status(), earlier);
    EXPECT_TRUE(r.w.isEnabled(Control::按钮5));
    const auto run = r.p.handlers.currentRun();
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->stopRequested);

    r.p.threads.start(r.p.threads.held.front());
    ASSERT_TRUE(r.p.threads.waitFinished());
    EXPECT_EQ(int(r.p.engine.calls().size()), c.entries);
    EXPECT_EQ(r.caption(), "开始转换");
    EXPECT_EQ(r.status(), "已完成转换!");
    EXPECT_EQ(r.w.isEnabled(Control::按钮3), !c.sourceLocation);
}

const std::string noSources = "未选择源文件！";
const std::string noFolder = "未选择结果文件存放位置！";

INSTANTIATE_TEST_SUITE_P(
    Presses, Start,
    testing::Values(StartCase{"emptyListNoFolder", 0, false, "", noSources},
                    StartCase{"emptyListFolder", 0, false, "/out", noSources},
                    StartCase{"emptyListSourceLocation", 0, true, "", noSources},
                    StartCase{"noFolder", 2, false, "", noFolder},
                    StartCase{"sourceLocationNoFolder", 2, true, "", ""},
                    StartCase{"folder", 2, false, "/out", ""}),
    [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

TEST(RunControl, stopPressesAndTheNextRun) {
    Rig r;
    r.add(3);
    r.w.setText(Control::编辑框1, "/out");
    controls::showStatus(r.w, earlier);
    r.gateOpen = false;
    ASSERT_TRUE(r.w.click(Control::按钮4));
    ASSERT_TRUE(r.w.serveUntil([&] { return r.inFirstCall.load(); }));
    const auto first = r.p.handlers.currentRun();

    // Clicking the specified-location button gives Browse back, although the run took it.
    EXPECT_FALSE(r.w.isEnabled(Control::按钮3));
    ASSERT_TRUE(r.w.click(Control::单选框11));
    EXPECT_TRUE(r.w.isEnabled(Control::按钮3));

    // Two presses while the first entry converts: only the request is set.
    ASSERT_TRUE(r.w.click(Control::按钮4));
    ASSERT_TRUE(r.w.click(Control::按钮4));
    EXPECT_TRUE(first->stopRequested);
    EXPECT_EQ(r.caption(), "停止转换");
    EXPECT_FALSE(r.w.isEnabled(Control::按钮5));
    EXPECT_EQ(r.w.count(Control::列表框1), 3);
    EXPECT_EQ(r.status(), earlier);

    r.gateOpen = true;
    ASSERT_TRUE(r.p.threads.waitFinished(1));
    EXPECT_EQ(r.p.engine.calls().size(), 1u);
    EXPECT_EQ(r.caption(), "开始转换");
    EXPECT_TRUE(r.w.isEnabled(Control::按钮5));
    EXPECT_EQ(r.w.count(Control::列表框1), 3);
    EXPECT_EQ(r.status(), earlier); // a stopped run reports nothing

    // The next press starts a new run over the whole list.
    ASSERT_TRUE(r.w.click(Control::按钮4));
    const auto second = r.p.handlers.currentRun();
    EXPECT_NE(second, first);
    EXPECT_FALSE(second->stopRequested);
    ASSERT_TRUE(r.p.threads.waitFinished(2));
    EXPECT_EQ(r.p.engine.calls().size(), 4u);
    EXPECT_EQ(r.status(), "已完成转换!");
    EXPECT_EQ(r.p.threads.started.load(), 2);
}

// An ending is one request: the moment the caption reads "开始转换" again, the controls are
// back and a press starts the next run, though the last worker's thread may still be ending.
TEST(RunControl, pressAsSoonAsTheCaptionIsBackStartsTheNextRun) {
    Rig r;
    r.add(2);
    r.w.setText(Control::编辑框1, "/out");
    ASSERT_TRUE(r.w.click(Control::按钮4));
    const auto first = r.p.handlers.currentRun();
    // Served one request at a time, as the UI thread serves them, up to the caption's return.
    ASSERT_TRUE(
        r.w.serveUntil([&r] { return r.caption() == "开始转换"; }, std::chrono::seconds(20)));
    EXPECT_EQ(r.status(), "已完成转换!");
    for (Control control :
         {Control::按钮5, Control::按钮1, Control::按钮2, Control::选择框1, Control::按钮3})
        EXPECT_TRUE(r.w.isEnabled(control)) << controls::nameOf(control);

    ASSERT_TRUE(r.w.click(Control::按钮4));
    EXPECT_EQ(r.p.threads.started.load(), 2);
    EXPECT_NE(r.p.handlers.currentRun(), first);
    EXPECT_EQ(r.caption(), "停止转换");
    ASSERT_TRUE(r.p.threads.waitFinished(2));
    EXPECT_EQ(r.p.engine.calls().size(), 4u);
    EXPECT_EQ(r.status(), "已完成转换!");
}

TEST(Destination, modeButtonsBrowseAndTheFolderKept) {
    Rig r;
    auto& w = r.w;
    const auto enabled = [&w] {
        return std::pair(w.isEnabled(Control::编辑框1), w.isEnabled(Control::按钮3));
    };
    EXPECT_TRUE(w.isTicked(Control::单选框11));
    EXPECT_EQ(enabled(), std::pair(true, true));
    r.p.browser.answers = {"/data/out"};
    ASSERT_TRUE(w.click(Control::按钮3));
    EXPECT_EQ(r.p.browser.titles, std::vector<std::string>{"请选择一个待存放结果文件的文件夹"});
    EXPECT_EQ(w.text(Control::编辑框1), "/data/out");

    // The mode buttons set both controls each time, and leave the folder alone. Clicking the
    // button that is already on keeps it on.
    ASSERT_TRUE(w.click(Control::单选框12));
    w.setEnabled(Control::编辑框1, true); // a click acts whatever the state before
    ASSERT_TRUE(w.click(Control::单选框12));
    EXPECT_EQ(enabled(), std::pair(false, false));
    EXPECT_TRUE(w.isTicked(Control::单选框12) && !w.isTicked(Control::单选框11));
    ASSERT_TRUE(w.click(Control::单选框11));
    ASSERT_TRUE(w.click(Control::单选框11));
    EXPECT_EQ(enabled(), std::pair(true, true));
    EXPECT_TRUE(w.isTicked(Control::单选框11));
    // The convert-to buttons are a group of their own.
    EXPECT_TRUE(w.isTicked(Control::单选框7));
    EXPECT_EQ(w.text(Control::编辑框1), "/data/out");

    // Cancelling the browser clears the folder, and Start then refuses.
    ASSERT_TRUE(w.click(Control::按钮3));
    EXPECT_EQ(r.p.browser.titles.size(), 2u);
    EXPECT_EQ(w.text(Control::编辑框1), "");
    r.add(1);
    ASSERT_TRUE(w.click(Control::按钮4));
    EXPECT_EQ(r.status(), noFolder);
    EXPECT_EQ(r.p.threads.started.load(), 0);
}

} // namespace
