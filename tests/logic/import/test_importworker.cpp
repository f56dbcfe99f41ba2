// The import worker on its own thread, started by the panel's Import link, on the window in
// memory: its messages and button states in order, the count that includes entries listed
// before, and the user's drops and clearing interleaving with its appends.
#include "fixturetree.h"
#include "import/importpanel.h"
#include "tests/support/logicprogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <sstream>

using controls::Control;
using Paths = std::vector<std::string>;

namespace {

const std::string importing = "导入文件中,请稍后...";
std::string finished(std::size_t count) {
    return "已完成导入!共导入" + std::to_string(count) + "个文件。";
}

Paths operator+(Paths a, const Paths& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ImportWorker : public testing::Test {
protected:
    static void SetUpTestSuite() {
        temp_ = std::make_unique<fixture::TemporaryFolder>();
        ASSERT_TRUE(temp_->valid());
        folder_ = fixture::native(temp_->path() + "/photos/");
        ASSERT_TRUE(fixture::build(temp_->path(),
                                   {"photos/", "photos/a.png", "photos/b.PNG", "photos/notes.txt",
                                    "photos/trip/", "photos/trip/c.png"}));
        // Enough files that the worker appends them in several requests.
        many_ = fixture::native(temp_->path() + "/many/");
        Paths entries{"many/"};
        for (int i = 0; i < 2500; ++i) {
            std::ostringstream name;
            name << "many/" << std::setw(4) << std::setfill('0') << i << ".png";
            entries.push_back(name.str());
        }
        ASSERT_TRUE(fixture::build(temp_->path(), entries));
        manyFiles_.clear();
        for (std::size_t i = 1; i < entries.size(); ++i)
            manyFiles_.push_back(fixture::native(temp_->path() + '/' + entries[i]));
    }
    static void TearDownTestSuite() { temp_.reset(); }

    // Chooses `folder` in the panel, ticks PNG alone (or nothing) and releases the Import link.
    void importFolder(bool pngTicked = true, std::string folder = {}) {
        if (folder.empty())
            folder = folder_;
        p.browser.answers.push_back(folder.substr(0, folder.size() - 1));
        ASSERT_TRUE(w.click(Control::按钮2));
        ASSERT_EQ(w.text(Control::编辑框2), folder);
        ASSERT_TRUE(w.pressLeft(Control::标签1)); // all ten
        ASSERT_TRUE(w.pressLeft(Control::标签2)); // none
        w.setTicked(Control::选择框8, pngTicked);
        w.setTicked(Control::选择框12, true);
        const int started = p.threads.started;
        ASSERT_TRUE(w.releaseLeft(Control::标签5));
        ASSERT_EQ(p.threads.started, started + 1);
    }
    // The lines logged about the two buttons, the status line and the list's count.
    Paths importLines() const {
        Paths lines;
        for (const std::string& line : w.log)
            if (line.starts_with("按钮4 ") || line.starts_with("按钮2 ") ||
                line.starts_with("标签4 ") || line.starts_with("列表框1 "))
                lines.push_back(line);
        return lines;
    }

    static std::unique_ptr<fixture::TemporaryFolder> temp_;
    static std::string folder_, many_; // with a trailing separator
    static Paths manyFiles_;           // the 2,500 files of many_, in list order
    testing_support::LogicProgram p;
    testing_support::MemoryWindow& w = p.window;
};

std::unique_ptr<fixture::TemporaryFolder> ImportWorker::temp_;
std::string ImportWorker::folder_, ImportWorker::many_;
Paths ImportWorker::manyFiles_;

TEST_F(ImportWorker, messagesButtonsAndTheCountOfTheWholeList) {
    ASSERT_TRUE(w.drop({"/d/1.png", "/d/2.png", "/d/3.png", "/d/4.png", "/d/5.png"}));
    w.log.clear();
    importFolder();
    ASSERT_TRUE(p.threads.waitFinished());
    // The message, then Start, then Import; at the end the message, then Start, then Import.
    EXPECT_EQ(importLines(),
              (Paths{"标签4 text " + importing, "按钮4 off", "按钮2 off", "列表框1 count 8",
                     "标签4 text " + finished(8), "按钮4 on", "按钮2 on"}));
    EXPECT_EQ(w.entries(Control::列表框1),
              (Paths{"/d/1.png", "/d/2.png", "/d/3.png", "/d/4.png", "/d/5.png", folder_ + "a.png",
                     folder_ + "b.PNG", folder_ + fixture::native("trip/c.png")}));
}

TEST_F(ImportWorker, noTypeTickedReportsTheListAsItWas) {
    ASSERT_TRUE(w.drop({"/d/1.png", "/d/2.png"}));
    importFolder(false);
    ASSERT_TRUE(p.threads.waitFinished());
    EXPECT_EQ(w.text(Control::标签4), finished(2));
    EXPECT_EQ(w.entries(Control::列表框1), (Paths{"/d/1.png", "/d/2.png"}));
    EXPECT_TRUE(w.isEnabled(Control::按钮4) && w.isEnabled(Control::按钮2));
}

// A large import arrives in a few batches, each one change of the list, not one per file.
TEST_F(ImportWorker, aLargeImportArrivesInFewBatches) {
    w.log.clear();
    importFolder(true, many_);
    ASSERT_TRUE(p.threads.waitFinished());
    const auto batches = std::count_if(w.log.begin(), w.log.end(), [](const std::string& line) {
        return line.starts_with("列表框1 count");
    });
    EXPECT_GE(batches, 2);
    EXPECT_LE(batches, 5);
    EXPECT_EQ(w.entries(Control::列表框1), manyFiles_);
}

struct UserAction {
    const char* name;
    bool clear; // Clear pressed; otherwise files dropped
};

class UserEditsInterleave : public ImportWorker, public testing::WithParamInterface<UserAction> {};

TEST_P(UserEditsInterleave, betweenTwoBatches) {
    ASSERT_TRUE(w.drop({"/d/before.png"}));
    // Once the worker's first file is in the list, the user acts. The action waits in the
    // queue while the worker's request runs, so it comes before the worker's next request.
    bool acted = false;
    std::size_t appendedBefore = 0; // import entries listed when the user acted
    w.changed = [&](const std::string& line) {
        if (acted || !line.starts_with("列表框1 count") ||
            !w.entry(Control::列表框1, w.count(Control::列表框1) - 1).starts_with(many_))
            return;
        acted = true;
        w.post([&] {
            appendedBefore = std::size_t(w.count(Control::列表框1) - 1);
            if (GetParam().clear)
                EXPECT_TRUE(w.click(Control::按钮5));
            else
                EXPECT_TRUE(w.drop({"/d/dropped.bmp", "/d/skipped.txt"}));
        });
    };
    importFolder(true, many_);
    ASSERT_TRUE(p.threads.waitFinished());
    w.changed = nullptr;

    // The user's action came between two requests of the worker, after the first file and
    // before the last; the worker's appends went on after it, every file once, in order.
    ASSERT_TRUE(acted);
    ASSERT_GT(appendedBefore, 0u);
    ASSERT_LT(appendedBefore, manyFiles_.size());
    const Paths rest(manyFiles_.begin() + std::ptrdiff_t(appendedBefore), manyFiles_.end());
    const Paths expected =
        GetParam().clear
            ? rest
            : Paths{"/d/before.png"} +
                  Paths(manyFiles_.begin(), manyFiles_.begin() + std::ptrdiff_t(appendedBefore)) +
                  Paths{"/d/dropped.bmp"} + rest;
    EXPECT_EQ(w.entries(Control::列表框1), expected);
    EXPECT_EQ(w.text(Control::标签4), finished(expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Actions, UserEditsInterleave,
                         testing::Values(UserAction{"drop", false}, UserAction{"clear", true}),
                         [](const testing::TestParamInfo<UserAction>& info) {
                             return info.param.name;
                         });

struct Press {
    const char* name;
    bool start; // the Start button, or else the Import link
};

class PressAfterTheLastStep : public ImportWorker, public testing::WithParamInterface<Press> {};

// A press that comes as the import gives the Start button back is served only once the import
// has given back the Import button as well and written its message. Served earlier, a
// conversion started there would have Import enabled behind it by the ending import, and an
// import started there would run beside the one still ending.
TEST_P(PressAfterTheLastStep, findsTheImportEnded) {
    bool pressed = false, importEnabled = false;
    std::string status;
    importFolder();
    w.changed = [&](const std::string& line) {
        if (line != "按钮4 on" || pressed)
            return;
        w.post([&] {
            pressed = true;
            importEnabled = w.isEnabled(Control::按钮2);
            status = w.text(Control::标签4);
            if (GetParam().start)
                EXPECT_TRUE(w.click(Control::按钮4));
            else
                w.releaseLeft(Control::标签5); // the panel is closed: nothing happens
            if (!GetParam().start) {
                // The link, pressed as the panel is opened again.
                p.browser.answers.push_back(folder_);
                EXPECT_TRUE(w.click(Control::按钮2));
                EXPECT_TRUE(w.releaseLeft(Control::标签5));
            }
        });
    };
    ASSERT_TRUE(w.serveUntil([&] { return pressed; }));
    w.changed = nullptr;
    ASSERT_TRUE(p.threads.waitFinished(p.threads.started));

    EXPECT_TRUE(importEnabled);
    EXPECT_EQ(status, finished(3));
    // A conversion was refused for want of a destination; a second import listed all again.
    EXPECT_EQ(w.text(Control::标签4),
              GetParam().start ? std::string("未选择结果文件存放位置！") : finished(6));
}

INSTANTIATE_TEST_SUITE_P(Presses, PressAfterTheLastStep,
                         testing::Values(Press{"start", true}, Press{"importLink", false}),
                         [](const testing::TestParamInfo<Press>& info) { return info.param.name; });

// The Import link does nothing while an import worker has not taken its last step.
TEST_F(ImportWorker, secondImportRefusedUntilTheLastStep) {
    p.threads.hold = true;
    const auto runHeld = [this](std::function<void()> routine) {
        p.threads.start(std::move(routine));
        ASSERT_TRUE(p.threads.waitFinished(p.threads.started));
    };
    const platform::ThreadStarter starter = p.threads.starter();
    p.browser.answers.push_back(folder_);
    ASSERT_TRUE(w.click(Control::按钮2));
    w.setTicked(Control::选择框8, true);

    folderimport::startImport(w, starter);
    ASSERT_EQ(p.threads.held.size(), 1u);
    EXPECT_EQ(w.text(Control::标签4), importing);
    EXPECT_FALSE(w.isEnabled(Control::按钮4) || w.isEnabled(Control::按钮2));
    folderimport::startImport(w, starter); // the link, pressed again
    EXPECT_EQ(p.threads.held.size(), 1u);

    runHeld(p.threads.held.front());
    EXPECT_EQ(w.text(Control::标签4), finished(3));
    EXPECT_TRUE(w.isEnabled(Control::按钮4) && w.isEnabled(Control::按钮2));
    folderimport::startImport(w, starter);
    ASSERT_EQ(p.threads.held.size(), 2u);
    runHeld(p.threads.held.back());
    EXPECT_EQ(w.text(Control::标签4), finished(6));
}

} // namespace
