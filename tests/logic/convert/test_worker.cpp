// The conversion worker on the window in memory, against a recording engine: the calls it
// makes and their order, the selection, deletions, stops, changes made while it runs, and both
// endings with the control changes they make, in order.
#include "convert/destination.h"
#include "convert/worker.h"
#include "tests/logic/import/fixturetree.h"
#include "tests/support/logicprogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <sys/stat.h>

using controls::Control;
using testing_support::EngineCall;
using Lines = std::vector<std::string>;

namespace {

const std::string done = "已完成转换!";
const std::string initialStatus = "若您有什么建议或发现了BUG,请一定告知我!";
const Lines startLines{"按钮3 off", "按钮5 off", "按钮1 off", "按钮2 off", "选择框1 off"};
const Lines giveBackLines{"按钮5 on", "按钮1 on", "按钮2 on", "选择框1 on", "按钮3 on"};

Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Lines slice(const Lines& lines, std::size_t from, std::size_t count = std::string::npos) {
    const std::size_t end =
        std::min(lines.size(), count == std::string::npos ? lines.size() : from + count);
    return Lines(lines.begin() + std::ptrdiff_t(from), lines.begin() + std::ptrdiff_t(end));
}

std::string read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    return bool(file.flush());
}

// An engine stand-in that writes its output as a real one would: a copy of the source, or a
// failure when the source is missing.
platform::EngineResult copyingEngine(const EngineCall& call) {
    std::ifstream source(call.source, std::ios::binary);
    if (!source)
        return {false, "无法读取源文件"};
    const std::string bytes = read(call.source);
    if (call.source == call.output)
        return {true, {}};
    if (!writeFile(call.output, bytes))
        return {false, "无法写入结果文件"};
    return {true, {}};
}

// An engine that keeps the work of `prepare` apart from the conversion: each preparation is
// logged and kept as an object that counts itself, and its commit makes the recorded call.
class PreparingEngine : public testing_support::RecordingEngine {
public:
    // Runs on the thread that prepares, given the source.
    std::function<void(const std::string&)> onPrepare;
    // Runs after onPrepare as the picture's work, given the stop flag it was handed; true when
    // the flag stopped it: nothing is written then and the commit says it was stopped.
    std::function<bool(const std::string&, const std::atomic<bool>*)> work;
    std::atomic<int> alive{0};

    std::unique_ptr<platform::PreparedConversion>
    prepare(const platform::EngineOperation& operation, const std::string& source,
            const std::string&, const std::atomic<bool>* stop) override {
        log("prepare " + source);
        if (onPrepare)
            onPrepare(source);
        const bool stopped = work && work(source, stop);
        return std::make_unique<Kept>(*this, operation, source, stopped);
    }
    void log(const std::string& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    int count(const std::string& event) const {
        const auto all = events();
        return int(std::count(all.begin(), all.end(), event));
    }
    int indexOf(const std::string& event) const {
        const std::vector<int> at = positions(event);
        return at.empty() ? -1 : at.front();
    }
    std::vector<int> positions(const std::string& event) const {
        const auto all = events();
        std::vector<int> at;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i] == event)
                at.push_back(int(i));
        return at;
    }

private:
    class Kept : public platform::PreparedConversion {
    public:
        Kept(PreparingEngine& engine, platform::EngineOperation operation, std::string source,
             bool stopped)
            : engine_(engine), operation_(operation), source_(std::move(source)),
              stopped_(stopped) {
            ++engine_.alive;
        }
        ~Kept() override { --engine_.alive; }
        platform::EngineResult commit(const std::string& output) override {
            engine_.log("commit " + source_);
            if (stopped_) {
                platform::EngineResult r;
                r.stopped = true;
                return r;
            }
            return platform::perform(engine_, operation_, source_, output);
        }

    private:
        PreparingEngine& engine_;
        platform::EngineOperation operation_;
        std::string source_;
        bool stopped_;
    };
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// One run of the worker on a thread of its own, served by this (the UI) thread.
struct Bench {
    fixture::TemporaryFolder dir;
    testing_support::MemoryWindow window;
    PreparingEngine engine;
    std::shared_ptr<convert::ConversionRun> run = std::make_shared<convert::ConversionRun>();
    std::vector<int> rowAtCall; // the list's selection when each engine call was made
    // Runs on the worker thread inside each engine call, given the call's number (1, 2, ...).
    std::function<void(int)> duringCall;

    Bench() {
        window.setText(Control::按钮4, "停止转换"); // as the run control leaves it
        window.setTicked(Control::单选框6, true);   // PNG
        window.setText(Control::编辑框1, "/out");
        engine.onCall = [this](const EngineCall&) {
            rowAtCall.push_back(window.call([this] { return window.selection(Control::列表框1); }));
            if (duringCall)
                duringCall(int(engine.calls().size()));
        };
    }
    void add(const std::string& path) { window.append(Control::列表框1, path); }
    // A real source file in the bench's folder, listed; outputs go next to it and the engine
    // writes them. Deleting sources needs real files: a source goes only when its output
    // exists.
    std::string addFile(const std::string& name) {
        const std::string path = dir.path() + "/" + name;
        EXPECT_TRUE(writeFile(path, name));
        add(path);
        return path;
    }
    void realFiles() {
        sourceLocation();
        engine.answer = copyingEngine;
    }
    Lines names() const {
        Lines out;
        for (const std::string& path : window.entries(Control::列表框1))
            out.push_back(path.substr(path.rfind('/') + 1));
        return out;
    }
    void deleteSources() { window.setTicked(Control::选择框1, true); }
    void sourceLocation() {
        window.setTicked(Control::单选框12, true);
        convert::useSourceLocation(window);
    }
    // Runs the worker to its end; false when it does not end. The log then holds the
    // changes the run made. `whileServing` is looked at on this thread between requests.
    bool runToEnd(const std::function<void()>& whileServing = {}) {
        window.log.clear();
        std::atomic<bool> ended{false};
        std::thread worker([this, &ended] {
            convert::runConversion(run, window, engine);
            ended = true;
        });
        const bool finished = window.serveUntil([&] {
            if (whileServing)
                whileServing();
            return ended.load();
        });
        worker.join();
        return finished;
    }
    Lines sources() const {
        Lines out;
        for (const EngineCall& call : engine.calls())
            out.push_back(call.source);
        return out;
    }
    Lines outputs() const {
        Lines out;
        for (const EngineCall& call : engine.calls())
            out.push_back(call.output);
        return out;
    }
    bool failedMark(int row) const { return window.mark(Control::列表框1, row).has_value(); }
};

TEST(Worker, convertsInListOrder) {
    Bench b;
    b.add("/pics/cat.jpg");
    b.add("/pics/a.b.tif");
    b.add("/my.pics/dog.PNG");
    ASSERT_TRUE(b.runToEnd());

    EXPECT_EQ(b.sources(), (Lines{"/pics/cat.jpg", "/pics/a.b.tif", "/my.pics/dog.PNG"}));
    EXPECT_EQ(b.outputs(), (Lines{"/out/cat.png", "/out/a.b.png", "/out/dog.png"}));
    EXPECT_EQ(b.rowAtCall, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(b.window.selection(Control::列表框1), 2);
    EXPECT_EQ(b.window.count(Control::列表框1), 3);
    const Lines expected =
        startLines + Lines{"标签4 text " + done, "按钮4 text 开始转换"} + giveBackLines;
    EXPECT_EQ(b.window.log, expected);
    EXPECT_EQ(b.run->fileCount, 3);
    // The list was marked as changing often for the run alone.
    EXPECT_FALSE(b.window.frequentChanges(Control::列表框1));
}

struct TargetCase {
    Control radio;
    std::string operation, output;
    std::vector<int> extra;
};

class TargetTypes : public testing::TestWithParam<TargetCase> {};

TEST_P(TargetTypes, operationOutputAndExtraArguments) {
    Bench b;
    b.window.setTicked(GetParam().radio, true);
    b.add("/pics/cat.jpeg");
    ASSERT_TRUE(b.runToEnd());
    const auto calls = b.engine.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, GetParam().operation);
    EXPECT_EQ(calls[0].output, GetParam().output);
    EXPECT_EQ(calls[0].extra, GetParam().extra);
}

// The JPEG button is never read: JPEG is what remains when none of the other nine is on.
INSTANTIATE_TEST_SUITE_P(
    Radios, TargetTypes,
    testing::Values(TargetCase{Control::单选框10, "convertToJpeg", "/out/cat.jpg", {0, 75, 1, 0}},
                    TargetCase{Control::单选框9, "convertToTiff", "/out/cat.tif", {0}},
                    TargetCase{Control::单选框8, "convertToPic", "/out/cat.pic", {}},
                    TargetCase{Control::单选框7, "convertToBmp", "/out/cat.bmp", {}},
                    TargetCase{Control::单选框6, "convertToPng", "/out/cat.png", {24}},
                    TargetCase{Control::单选框1, "convertToSgi", "/out/cat.sgi", {}},
                    TargetCase{Control::单选框2, "convertToPcx", "/out/cat.pcx", {}},
                    TargetCase{Control::单选框4, "convertToPgm", "/out/cat.pgm", {1}},
                    TargetCase{Control::单选框3, "convertToPbm", "/out/cat.pbm", {}},
                    TargetCase{Control::单选框5, "convertToPpm", "/out/cat.ppm", {1}}),
    [](const testing::TestParamInfo<TargetCase>& info) { return info.param.operation.substr(9); });

// Source-location mode with delete-sources on: every call takes entry 0, each output lies
// next to its source, and a source goes only when its output is a different, durable file.
TEST(Worker, deletesConvertedSources) {
    Bench b;
    const std::string d = b.dir.path();
    ASSERT_TRUE(writeFile(d + "/cat.PNG", "cat")); // cat.png is another file here
    ASSERT_TRUE(writeFile(d + "/same.png", "same"));
    ASSERT_TRUE(writeFile(d + "/a.b.ppm", "ab"));
    ASSERT_TRUE(writeFile(d + "/claimed.ppm", "claimed"));
    b.deleteSources();
    b.sourceLocation();
    for (const char* name : {"/cat.PNG", "/same.png", "/a.b.ppm", "/claimed.ppm"})
        b.add(d + name);
    // The last call claims success without writing anything: that source must stay.
    b.engine.answer = [](const EngineCall& call) {
        return call.source.ends_with("claimed.ppm") ? platform::EngineResult{true, {}}
                                                    : copyingEngine(call);
    };
    ASSERT_TRUE(b.runToEnd());

    EXPECT_EQ(b.sources(),
              (Lines{d + "/cat.PNG", d + "/same.png", d + "/a.b.ppm", d + "/claimed.ppm"}));
    EXPECT_EQ(b.outputs(),
              (Lines{d + "/cat.png", d + "/same.png", d + "/a.b.png", d + "/claimed.png"}));
    EXPECT_EQ(b.rowAtCall, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_FALSE(exists(d + "/cat.PNG"));
    EXPECT_TRUE(exists(d + "/cat.png"));
    EXPECT_TRUE(exists(d + "/same.png"));
    EXPECT_FALSE(exists(d + "/a.b.ppm"));
    EXPECT_TRUE(exists(d + "/a.b.png"));
    EXPECT_TRUE(exists(d + "/claimed.ppm"));
    // The unconfirmed one is kept as a failure; the others left the list one by one.
    EXPECT_EQ(b.window.entries(Control::列表框1), Lines{d + "/claimed.ppm"});
    EXPECT_TRUE(b.failedMark(0));
    // Browse is off in source-location mode before the run and after it.
    const Lines expected =
        slice(startLines, 1) +
        Lines{"列表框1 count 3", "列表框1 count 2", "列表框1 count 1",
              "标签4 text 已完成转换!其中1个文件转换失败。", "按钮4 text 开始转换"} +
        slice(giveBackLines, 0, 4);
    EXPECT_EQ(b.window.log, expected);
}

TEST(Worker, pathListedTwiceWithDeleteSources) {
    Bench b;
    const std::string x = b.dir.path() + "/x.ppm", y = b.dir.path() + "/y.ppm";
    ASSERT_TRUE(writeFile(x, "x"));
    ASSERT_TRUE(writeFile(y, "y"));
    b.deleteSources();
    b.window.setText(Control::编辑框1, b.dir.path());
    b.add(x);
    b.add(x);
    b.add(y);
    b.engine.answer = copyingEngine;
    ASSERT_TRUE(b.runToEnd());

    EXPECT_EQ(b.sources(), (Lines{x, x, y}));
    // The second x finds no source; it stays at the front and y is taken after it.
    EXPECT_EQ(b.rowAtCall, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(b.window.entries(Control::列表框1), Lines{x});
    EXPECT_EQ(b.window.mark(Control::列表框1, 0), "无法读取源文件");
    EXPECT_TRUE(exists(b.dir.path() + "/x.png") && exists(b.dir.path() + "/y.png"));
    EXPECT_FALSE(exists(x) || exists(y));
    EXPECT_EQ(b.window.text(Control::标签4), "已完成转换!其中1个文件转换失败。");
}

struct FailureCase {
    const char* name;
    bool deleteSources;
    std::vector<int> rows;
    Lines left;
};

class Failures : public testing::TestWithParam<FailureCase> {};

TEST_P(Failures, keptCountedAndClearedByTheNextRun) {
    Bench b;
    b.realFiles();
    if (GetParam().deleteSources)
        b.deleteSources();
    for (const char* name : {"a.ppm", "bad1.ppm", "c.ppm", "bad2.ppm", "e.ppm"})
        b.addFile(name);
    b.engine.answer = [](const EngineCall& call) {
        return call.source.find("bad") != std::string::npos
                   ? platform::EngineResult{false, "不支持的文件格式"}
                   : copyingEngine(call);
    };
    ASSERT_TRUE(b.runToEnd());

    EXPECT_EQ(b.rowAtCall, GetParam().rows);
    EXPECT_EQ(b.names(), GetParam().left);
    EXPECT_EQ(b.window.text(Control::标签4), "已完成转换!其中2个文件转换失败。");
    for (int i = 0; i < int(GetParam().left.size()); ++i) {
        const bool bad = GetParam().left[std::size_t(i)].find("bad") != std::string::npos;
        EXPECT_EQ(b.window.mark(Control::列表框1, i),
                  bad ? std::optional<std::string>("不支持的文件格式") : std::nullopt);
        // A failed source is never deleted.
        EXPECT_TRUE(exists(b.dir.path() + "/" + GetParam().left[std::size_t(i)]));
    }

    // A new run tries them again and clears the marks.
    b.run = std::make_shared<convert::ConversionRun>();
    b.engine.answer = copyingEngine;
    ASSERT_TRUE(b.runToEnd());
    EXPECT_EQ(b.window.text(Control::标签4), done);
    EXPECT_EQ(b.names(), GetParam().deleteSources ? Lines{} : GetParam().left);
    for (int i = 0; i < b.window.count(Control::列表框1); ++i)
        EXPECT_FALSE(b.failedMark(i));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Failures,
    testing::Values(FailureCase{"keepSources",
                                false,
                                {0, 1, 2, 3, 4},
                                {"a.ppm", "bad1.ppm", "c.ppm", "bad2.ppm", "e.ppm"}},
                    // Each failure stays at the front and the next entry is taken after the
                    // failed ones.
                    FailureCase{"deleteSources", true, {0, 0, 1, 1, 2}, {"bad1.ppm", "bad2.ppm"}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// An output that holds only the first of its source's pages does not stand in for the source:
// the source stays, its entry is marked with the engine's reason and kept, and the ending
// counts it apart from the failures.
class FirstPageOnly : public testing::TestWithParam<bool> {};

TEST_P(FirstPageOnly, keepsTheSourceAndNamesTheEntry) {
    const bool deleting = GetParam();
    Bench b;
    b.realFiles();
    if (deleting)
        b.deleteSources();
    for (const char* name : {"a.ppm", "pages.tif", "bad.ppm", "e.ppm"})
        b.addFile(name);
    b.engine.answer = [](const EngineCall& call) {
        if (call.source.ends_with("bad.ppm"))
            return platform::EngineResult{false, "不支持的文件格式"};
        platform::EngineResult r = copyingEngine(call);
        if (call.source.ends_with("pages.tif")) {
            r.reason = "只转换了第1页：PNG格式只能保存一页，第2-3页未转换";
            r.onlyFirstPage = true;
        }
        return r;
    };
    ASSERT_TRUE(b.runToEnd());

    EXPECT_EQ(b.window.text(Control::标签4),
              "已完成转换!其中1个文件转换失败,1个文件只转换了第1页。");
    const Lines left =
        deleting ? Lines{"pages.tif", "bad.ppm"} : Lines{"a.ppm", "pages.tif", "bad.ppm", "e.ppm"};
    EXPECT_EQ(b.names(), left);
    const int row = deleting ? 0 : 1;
    EXPECT_EQ(b.window.mark(Control::列表框1, row),
              std::string("只转换了第1页：PNG格式只能保存一页，第2-3页未转换") +
                  (deleting ? "，源文件未删除" : ""));
    EXPECT_TRUE(exists(b.dir.path() + "/pages.tif"));
    EXPECT_TRUE(exists(b.dir.path() + "/pages.png"));
    EXPECT_EQ(exists(b.dir.path() + "/a.ppm"), !deleting);
}

INSTANTIATE_TEST_SUITE_P(DeleteSources, FirstPageOnly, testing::Bool());

// With delete-sources on the output stands in for the deleted source and takes its
// modification time; without, it keeps the time it was written.
class OutputTime : public testing::TestWithParam<bool> {};

TEST_P(OutputTime, isTheDeletedSourcesOnlyWhenItStandsIn) {
    const bool deleting = GetParam();
    Bench b;
    b.realFiles();
    if (deleting)
        b.deleteSources();
    const std::string source = b.addFile("old.ppm");
    const timespec old{1'000'000'000, 123'456'789}; // September 2001
    const timespec times[2] = {old, old};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    const std::time_t started = std::time(nullptr);
    ASSERT_TRUE(b.runToEnd());

    struct stat st {};
    ASSERT_EQ(::stat((b.dir.path() + "/old.png").c_str(), &st), 0);
    EXPECT_EQ(exists(source), !deleting);
    if (deleting) {
        EXPECT_EQ(st.st_mtim.tv_sec, old.tv_sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, old.tv_nsec);
    } else {
        EXPECT_GE(st.st_mtim.tv_sec, started - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(DeleteSources, OutputTime, testing::Bool());

struct StopCase {
    const char* name;
    int entries;
    int stopDuring; // the call during which stop is pressed; 0 before all
    bool deleteSources;
    int left;
    bool normalEnding;
};

class Stop : public testing::TestWithParam<StopCase> {};

TEST_P(Stop, finishesTheEntryInHandThenEnds) {
    const StopCase& c = GetParam();
    Bench b;
    b.realFiles();
    if (c.deleteSources)
        b.deleteSources();
    for (int i = 1; i <= c.entries; ++i)
        b.addFile(std::to_string(i) + ".ppm");
    if (c.stopDuring == 0)
        b.run->stopRequested = true;
    b.duringCall = [&](int call) {
        if (call == c.stopDuring)
            b.run->stopRequested = true;
    };
    ASSERT_TRUE(b.runToEnd());

    // The entry being converted when stop is pressed is finished, deletion included.
    const int converted = c.normalEnding ? c.entries : c.stopDuring;
    EXPECT_EQ(int(b.engine.calls().size()), converted);
    Lines expectLeft;
    for (int i = c.deleteSources ? converted + 1 : 1; i <= c.entries; ++i)
        expectLeft.push_back(std::to_string(i) + ".ppm");
    if (c.deleteSources && c.normalEnding)
        expectLeft.clear();
    EXPECT_EQ(b.names(), expectLeft);
    EXPECT_EQ(int(expectLeft.size()), c.left);
    for (int i = 1; i <= c.entries; ++i) {
        const bool gone = c.deleteSources && i <= converted;
        EXPECT_EQ(exists(b.dir.path() + "/" + std::to_string(i) + ".ppm"), !gone) << i;
    }

    Lines removals;
    for (int n = c.entries - 1; c.deleteSources && n >= c.entries - converted; --n)
        removals.push_back("列表框1 count " + std::to_string(n));
    const Lines ending = c.normalEnding ? Lines{"标签4 text " + done, "按钮4 text 开始转换"}
                                        : Lines{"按钮4 text 开始转换"};
    // Browse is off before and after: these runs are in source-location mode.
    EXPECT_EQ(b.window.log, slice(startLines, 1) + removals + ending + slice(giveBackLines, 0, 4));
    if (!c.normalEnding) {
        EXPECT_EQ(b.window.text(Control::标签4), initialStatus);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, Stop,
    testing::Values(StopCase{"entry3of5", 5, 3, false, 5, false},
                    StopCase{"entry3of5DeleteSources", 5, 3, true, 2, false},
                    StopCase{"beforeTheFirst", 3, 0, true, 3, false},
                    StopCase{"duringTheLast", 3, 3, false, 3, true},
                    StopCase{"duringTheLastDeleteSources", 3, 3, true, 0, true}),
    [](const testing::TestParamInfo<StopCase>& info) { return info.param.name; });

struct StopInsideCase {
    const char* name;
    bool deleteSources;
    // The preparation ahead fails (as when memory runs short): the entry is converted at its
    // turn on the worker's own thread.
    bool atItsTurn;
};

class StopInsidePicture : public testing::TestWithParam<StopInsideCase> {};

// Stop is pressed while the third file is being converted, a picture that would take far
// longer than a second: the run ends without finishing it. That file gets no output, keeps its
// source and its entry, unmarked; the files before it are converted, those after it untouched.
TEST_P(StopInsidePicture, endsTheRunAndLeavesTheFileAsItWas) {
    const StopInsideCase& c = GetParam();
    Bench b;
    b.realFiles();
    if (c.deleteSources)
        b.deleteSources();
    const Lines names{"1.ppm", "2.ppm", "huge.ppm", "4.ppm", "5.ppm"};
    for (const std::string& name : names)
        b.addFile(name);
    std::atomic<bool> inside{false};
    std::atomic<int> attempts{0};
    b.engine.work = [&](const std::string& source, const std::atomic<bool>* stop) {
        if (!source.ends_with("huge.ppm"))
            return false;
        if (c.atItsTurn && ++attempts == 1)
            throw std::bad_alloc();
        inside = true;
        // Bounded, so that a worker that does not pass the flag on fails instead of hanging.
        for (int i = 0; i < 10000 && !(stop && *stop); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return stop && *stop;
    };
    // Pressed once the huge file's turn has come (the run's first request, then one for each
    // turn) and its picture is being worked on.
    b.engine.onCall = nullptr;
    ASSERT_TRUE(b.runToEnd([&] {
        if (inside && b.window.requestsServed() >= 4)
            b.run->stopRequested = true;
    }));

    EXPECT_EQ(b.sources(), (Lines{b.dir.path() + "/1.ppm", b.dir.path() + "/2.ppm"}));
    Lines onDisk;
    for (const auto& file : std::filesystem::directory_iterator(b.dir.path()))
        onDisk.push_back(file.path().filename().string());
    std::sort(onDisk.begin(), onDisk.end());
    const Lines kept = c.deleteSources ? Lines{"4.ppm", "5.ppm", "huge.ppm"}
                                       : Lines{"1.ppm", "2.ppm", "4.ppm", "5.ppm", "huge.ppm"};
    Lines expected = kept + Lines{"1.png", "2.png"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(onDisk, expected);
    const Lines left = c.deleteSources ? Lines{"huge.ppm", "4.ppm", "5.ppm"} : names;
    EXPECT_EQ(b.names(), left);
    for (int i = 0; i < b.window.count(Control::列表框1); ++i)
        EXPECT_FALSE(b.failedMark(i)) << i;
    EXPECT_EQ(b.window.text(Control::标签4), initialStatus);
    EXPECT_EQ(b.window.text(Control::按钮4), "开始转换");
    EXPECT_EQ(b.engine.alive.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Where, StopInsidePicture,
                         testing::Values(StopInsideCase{"preparedAhead", false, false},
                                         StopInsideCase{"preparedAheadDeleteSources", true, false},
                                         StopInsideCase{"atItsTurnDeleteSources", true, true}),
                         [](const testing::TestParamInfo<StopInsideCase>& info) {
                             return info.param.name;
                         });

class DroppedDuringRun : public testing::TestWithParam<bool> {};

TEST_P(DroppedDuringRun, isNotConvertedAndGoesOnlyWithTheRest) {
    const bool deleteSources = GetParam();
    Bench b;
    b.realFiles();
    if (deleteSources)
        b.deleteSources();
    for (const char* name : {"1.ppm", "2.ppm", "3.ppm"})
        b.addFile(name);
    b.duringCall = [&](int call) {
        if (call == 2)
            b.window.call([&] { b.addFile("new.ppm"); });
    };
    ASSERT_TRUE(b.runToEnd());
    EXPECT_EQ(b.engine.calls().size(), 3u);
    for (const std::string& source : b.sources())
        EXPECT_EQ(source.find("new.ppm"), std::string::npos);
    EXPECT_EQ(b.names(), deleteSources ? Lines{} : (Lines{"1.ppm", "2.ppm", "3.ppm", "new.ppm"}));
    EXPECT_TRUE(exists(b.dir.path() + "/new.ppm")); // listed, never converted or deleted
    EXPECT_EQ(b.window.text(Control::标签4), done);
}

INSTANTIATE_TEST_SUITE_P(DeleteSources, DroppedDuringRun, testing::Bool());

struct SettingsCase {
    const char* name;
    bool toSourceLocation;
    Lines outputs;
    bool browseBack;
};

class SettingsChanged : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsChanged, applyFromTheNextEntryButTheTargetStays) {
    Bench b;
    for (const char* path : {"/p/a.ppm", "/p/b.ppm", "/q.r/c.ppm"})
        b.add(path);
    b.duringCall = [&](int call) {
        if (call != 1)
            return;
        b.window.call([&] {
            b.window.setTicked(Control::单选框7, true); // another target: not this run's
            if (GetParam().toSourceLocation)
                b.sourceLocation();
            else
                b.window.setText(Control::编辑框1, "/other");
        });
    };
    ASSERT_TRUE(b.runToEnd());
    EXPECT_EQ(b.outputs(), GetParam().outputs);
    for (const EngineCall& call : b.engine.calls())
        EXPECT_EQ(call.operation, "convertToPng");
    EXPECT_EQ(b.window.isEnabled(Control::按钮3), GetParam().browseBack);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SettingsChanged,
    testing::Values(
        SettingsCase{"toSourceLocation", true, {"/out/a.png", "/p/b.png", "/q.r/c.png"}, false},
        SettingsCase{"anotherFolder", false, {"/out/a.png", "/other/b.png", "/other/c.png"}, true}),
    [](const testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });

TEST(Worker, emptyList) {
    Bench b;
    ASSERT_TRUE(b.runToEnd());
    EXPECT_TRUE(b.engine.calls().empty());
    const Lines expected =
        startLines + Lines{"标签4 text " + done, "按钮4 text 开始转换"} + giveBackLines;
    EXPECT_EQ(b.window.log, expected);
}

// Delete-sources is disabled during a run; ticked from the program meanwhile, it changes
// nothing: no entry is taken as converted and no source goes.
TEST(Worker, deleteSourcesIsReadOncePerRun) {
    Bench b;
    b.realFiles();
    for (const char* name : {"1.ppm", "2.ppm", "3.ppm"})
        b.addFile(name);
    b.duringCall = [&](int call) {
        if (call == 1)
            b.window.call([&] { b.window.setTicked(Control::选择框1, true); });
    };
    ASSERT_TRUE(b.runToEnd());
    EXPECT_EQ(b.names(), (Lines{"1.ppm", "2.ppm", "3.ppm"}));
    EXPECT_EQ(b.rowAtCall, (std::vector<int>{0, 1, 2}));
    for (const char* name : {"/1.ppm", "/2.ppm", "/3.ppm"})
        EXPECT_TRUE(exists(b.dir.path() + name));
}

TEST(Worker, preparesAheadOnOtherThreadsAndCommitsInOrder) {
    Bench b;
    for (int i = 1; i <= 6; ++i)
        b.add("/p/" + std::to_string(i) + ".ppm");
    const std::thread::id testThread = std::this_thread::get_id();
    std::atomic<bool> secondStarted{false}, overlapped{false}, onUi{false};
    b.engine.onCall = nullptr;
    b.engine.onPrepare = [&](const std::string& source) {
        if (std::this_thread::get_id() == testThread)
            onUi = true;
        if (source == "/p/2.ppm")
            secondStarted = true;
        if (source != "/p/1.ppm")
            return;
        // The first entry is not finished before the second is being prepared beside it.
        for (int i = 0; i < 5000 && !secondStarted; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        overlapped = secondStarted.load();
    };
    ASSERT_TRUE(b.runToEnd());
    EXPECT_TRUE(overlapped);
    EXPECT_FALSE(onUi);
    EXPECT_EQ(b.sources(),
              (Lines{"/p/1.ppm", "/p/2.ppm", "/p/3.ppm", "/p/4.ppm", "/p/5.ppm", "/p/6.ppm"}));
    EXPECT_EQ(b.outputs().back(), "/out/6.png");
    for (int i = 1; i <= 6; ++i) {
        const std::string source = "/p/" + std::to_string(i) + ".ppm";
        EXPECT_EQ(b.engine.count("prepare " + source), 1);
        EXPECT_LT(b.engine.indexOf("prepare " + source), b.engine.indexOf("commit " + source));
    }
    EXPECT_LT(b.engine.indexOf("prepare /p/2.ppm"), b.engine.indexOf("commit /p/1.ppm"));
    EXPECT_EQ(b.engine.alive.load(), 0);
    EXPECT_EQ(b.window.text(Control::标签4), done);
}

// An entry whose source is the output of an entry before it, or a source deleted before it,
// is not read ahead: it is converted at its turn, once that entry is committed.
TEST(Worker, entriesWaitForTheFilesOfEntriesInHand) {
    Bench b;
    b.realFiles();
    b.deleteSources();
    const std::string d = b.dir.path();
    b.addFile("a.ppm");
    b.add(d + "/a.png"); // written by the entry before
    b.addFile("x.ppm");
    b.add(d + "/x.ppm"); // deleted by the entry before
    b.addFile("y.ppm");
    ASSERT_TRUE(b.runToEnd());
    EXPECT_EQ(b.sources(),
              (Lines{d + "/a.ppm", d + "/a.png", d + "/x.ppm", d + "/x.ppm", d + "/y.ppm"}));
    EXPECT_EQ(b.engine.count("prepare " + d + "/a.ppm"), 1);
    EXPECT_EQ(b.engine.count("prepare " + d + "/y.ppm"), 1);
    const std::vector<int> aPng = b.engine.positions("prepare " + d + "/a.png");
    ASSERT_EQ(aPng.size(), 1u);
    EXPECT_GT(aPng[0], b.engine.indexOf("commit " + d + "/a.ppm"));
    const std::vector<int> x = b.engine.positions("prepare " + d + "/x.ppm");
    ASSERT_EQ(x.size(), 2u);
    EXPECT_GT(x[1], b.engine.indexOf("commit " + d + "/x.ppm"));
    // a.png converts onto itself and stays; the second x.ppm finds no source.
    EXPECT_EQ(b.names(), Lines{"x.ppm"});
    EXPECT_TRUE(b.failedMark(0));
    EXPECT_TRUE(exists(d + "/a.png"));
    EXPECT_EQ(b.window.text(Control::标签4), "已完成转换!其中1个文件转换失败。");
}

TEST(Worker, stopThrowsAwayTheWorkAhead) {
    Bench b;
    for (int i = 1; i <= 8; ++i)
        b.add("/p/" + std::to_string(i) + ".ppm");
    std::atomic<int> prepared{0};
    b.engine.onPrepare = [&](const std::string&) { ++prepared; };
    b.duringCall = [&](int call) {
        if (call == 2) {
            // The entries after it are in hand by now.
            for (int i = 0; i < 5000 && prepared < 4; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            b.run->stopRequested = true;
        }
    };
    ASSERT_TRUE(b.runToEnd());
    EXPECT_EQ(int(b.engine.calls().size()), 2);
    EXPECT_GE(prepared.load(), 4);
    EXPECT_EQ(b.engine.alive.load(), 0); // nothing prepared is kept after the run
    EXPECT_EQ(b.window.text(Control::按钮4), "开始转换");
}

// Stop is pressed while the entry in hand is read: the preparing threads, as they come free,
// begin nothing more, although entries were still waiting for them.
TEST(Worker, noPreparationBeginsAfterStop) {
    Bench b;
    for (int i = 1; i <= 3; ++i)
        b.add("/p/" + std::to_string(i) + ".ppm");
    b.engine.onPrepare = [&](const std::string& source) {
        if (source == "/p/1.ppm")
            b.run->stopRequested = true;
        else // the entry beside it ends only once Stop has been pressed
            for (int i = 0; i < 5000 && !b.run->stopRequested; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ASSERT_TRUE(b.runToEnd());
    EXPECT_EQ(int(b.engine.calls().size()), 1); // the entry in hand is finished
    EXPECT_EQ(b.engine.count("prepare /p/3.ppm"), 0);
    EXPECT_EQ(b.engine.alive.load(), 0);
}

class RequestsPerEntry : public testing::TestWithParam<bool> {};

// The blocking requests a run makes grow by one for each entry, failed ones included: what the
// list is told of an entry goes with the next entry's request.
TEST_P(RequestsPerEntry, one) {
    const bool deleteSources = GetParam();
    const auto requestsFor = [deleteSources](int entries) {
        Bench b;
        b.realFiles();
        if (deleteSources)
            b.deleteSources();
        b.engine.onCall = nullptr;
        for (int i = 0; i < entries; ++i)
            b.addFile(std::to_string(i) + ".ppm");
        b.engine.answer = [](const EngineCall& call) {
            // By the file's own name: the temporary folder's name may hold a 7 as well.
            const std::string name = call.source.substr(call.source.rfind('/') + 1);
            return name.find('7') != std::string::npos
                       ? platform::EngineResult{false, "不支持的文件格式"}
                       : copyingEngine(call);
        };
        return b.runToEnd() ? b.window.requestsServed() : -1;
    };
    const int few = requestsFor(10), many = requestsFor(40);
    ASSERT_GT(few, 0);
    ASSERT_GT(many, 0);
    EXPECT_LE(many - few, 30) << few << " requests for 10 entries, " << many << " for 40";
}

INSTANTIATE_TEST_SUITE_P(DeleteSources, RequestsPerEntry, testing::Bool());

} // namespace
