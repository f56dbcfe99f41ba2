// The conversion worker against a recording engine: the calls it makes and their order, the
// selection, deletions, stops, changes made while it runs, and both endings with the control
// changes they make, in order.
#include "convert/destination.h"
#include "convert/worker.h"
#include "runbench.h"
#include "sources/sourceentries.h"
#include "tests/support/fakes.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>
#include <QScreen>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>

using convert_tests::ControlLog;
using convert_tests::giveBackLines;
using convert_tests::startLines;
using testing_support::EngineCall;

namespace {

const QString done = QStringLiteral("已完成转换!");
const QString initialStatus = QStringLiteral("若您有什么建议或发现了BUG,请一定告知我!");

// An engine stand-in that writes its output as a real one would: a copy of the source, or a
// failure when the source is missing.
platform::EngineResult copyingEngine(const EngineCall& call) {
    QFile source(QString::fromStdString(call.source));
    if (!source.open(QIODevice::ReadOnly))
        return {false, "无法读取源文件"};
    const QByteArray bytes = source.readAll();
    if (call.source == call.output)
        return {true, {}};
    QFile output(QString::fromStdString(call.output));
    if (!output.open(QIODevice::WriteOnly) || output.write(bytes) != bytes.size())
        return {false, "无法写入结果文件"};
    return {true, {}};
}

bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// An engine that keeps the work of `prepare` apart from the conversion: each preparation is
// logged and kept as an object that counts itself, and its commit makes the recorded call.
class PreparingEngine : public testing_support::RecordingEngine {
public:
    // Runs on the preparing thread, given the source.
    std::function<void(const std::string&)> onPrepare;
    std::atomic<int> alive{0};

    std::unique_ptr<platform::PreparedConversion> prepare(platform::EngineOperationCall operation,
                                                          const std::string& source,
                                                          const std::string&) override {
        log("prepare " + source);
        if (onPrepare)
            onPrepare(source);
        return std::make_unique<Kept>(*this, std::move(operation), source);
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
        const auto all = events();
        const auto it = std::find(all.begin(), all.end(), event);
        return it == all.end() ? -1 : int(it - all.begin());
    }

private:
    class Kept : public platform::PreparedConversion {
    public:
        Kept(PreparingEngine& engine, platform::EngineOperationCall operation, std::string source)
            : engine_(engine), operation_(std::move(operation)), source_(std::move(source)) {
            ++engine_.alive;
        }
        ~Kept() override { --engine_.alive; }
        platform::EngineResult commit(const std::string& output) override {
            engine_.log("commit " + source_);
            return operation_(engine_, source_, output);
        }

    private:
        PreparingEngine& engine_;
        platform::EngineOperationCall operation_;
        std::string source_;
    };
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// Counts the requests that reach an object.
class RequestCounter : public QObject {
public:
    explicit RequestCounter(QObject* target) { target->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::MetaCall;
        return false;
    }
};

// One run of the worker on a thread of its own, served by this (the UI) thread.
struct Bench {
    QTemporaryDir dir;
    ui::MainWindow window;
    QObject requestTarget;
    ui::UiRequests ui{&requestTarget};
    PreparingEngine engine;
    ControlLog log{window, &requestTarget};
    std::shared_ptr<convert::ConversionRun> run = std::make_shared<convert::ConversionRun>();
    std::vector<int> rowAtCall; // the list's selection when each engine call was made

    Bench() {
        window.按钮4->setText(QStringLiteral("停止转换")); // as the run control leaves it
        window.单选框6->setChecked(true);                  // PNG
        window.编辑框1->setText(QStringLiteral("/out"));
        engine.onCall = [this](const EngineCall&) {
            rowAtCall.push_back(ui.call([this] { return window.列表框1->currentRow(); }));
            if (duringCall)
                duringCall(int(engine.calls().size()));
        };
    }
    void add(const QByteArray& path) { sources::appendPath(window.列表框1, path); }
    // A real source file in the bench's folder, listed; outputs go next to it and the engine
    // writes them. Deleting sources needs real files: a source goes only when its output
    // exists.
    QString addFile(const QString& name) {
        const QString path = dir.path() + "/" + name;
        writeFile(path, name.toUtf8());
        add(QFile::encodeName(path));
        return path;
    }
    void realFiles() {
        sourceLocation();
        engine.answer = copyingEngine;
    }
    QStringList names() const {
        QStringList out;
        for (const QString& path : listed())
            out << path.section('/', -1);
        return out;
    }
    void deleteSources() { window.选择框1->setChecked(true); }
    void sourceLocation() {
        window.单选框12->setChecked(true);
        convert::useSourceLocation(window);
    }
    // Runs the worker to its end; false when it does not end.
    bool runToEnd() {
        log.restart();
        convert_tests::Threads threads;
        threads.start([this] { convert::runConversion(run, window, engine, ui); });
        return threads.waitFinished();
    }
    QStringList sources() const {
        QStringList out;
        for (const EngineCall& call : engine.calls())
            out << QString::fromStdString(call.source);
        return out;
    }
    QStringList outputs() const {
        QStringList out;
        for (const EngineCall& call : engine.calls())
            out << QString::fromStdString(call.output);
        return out;
    }
    QStringList listed() const {
        QStringList out;
        for (int i = 0; i < window.列表框1->count(); ++i)
            out << QString::fromUtf8(sources::pathAt(window.列表框1, i));
        return out;
    }
    bool failedMark(int row) const {
        return window.列表框1->item(row)->foreground().color() == QColor(Qt::red);
    }

    // Runs on the worker thread inside each engine call, given the call's number (1, 2, ...).
    std::function<void(int)> duringCall;
};

} // namespace

class TestWorker : public QObject {
    Q_OBJECT

private slots:
    void convertsInListOrder();
    void targetTypeAndExtraArguments_data();
    void targetTypeAndExtraArguments();
    void deletesConvertedSources();
    void pathListedTwiceWithDeleteSources();
    void failuresKeptCountedAndClearedByNextRun_data();
    void failuresKeptCountedAndClearedByNextRun();
    void stop_data();
    void stop();
    void filesDroppedDuringRun_data();
    void filesDroppedDuringRun();
    void settingsChangedDuringRun_data();
    void settingsChangedDuringRun();
    void deleteSourcesIsReadOncePerRun();
    void emptyList();
    void preparesAheadOnOtherThreadsAndCommitsInOrder();
    void entriesWaitForTheFilesOfEntriesInHand();
    void stopThrowsAwayTheWorkAhead();
    void noPreparationBeginsAfterStop();
    void twoRequestsPerEntry_data();
    void twoRequestsPerEntry();
    void listRepaintsAtMostOncePerFrame();
};

void TestWorker::convertsInListOrder() {
    Bench b;
    b.add("/pics/cat.jpg");
    b.add("/pics/a.b.tif");
    b.add("/my.pics/dog.PNG");
    QVERIFY(b.runToEnd());

    QCOMPARE(b.sources(), QStringList({"/pics/cat.jpg", "/pics/a.b.tif", "/my.pics/dog.PNG"}));
    QCOMPARE(b.outputs(), QStringList({"/out/cat.png", "/out/a.b.png", "/out/dog.png"}));
    QCOMPARE(b.rowAtCall, std::vector<int>({0, 1, 2}));
    QCOMPARE(b.window.列表框1->currentRow(), 2);
    QCOMPARE(b.listed().size(), 3);
    const QStringList expected =
        startLines + QStringList{"status " + done, "caption 开始转换"} + giveBackLines;
    QCOMPARE(b.log.lines().join(" | "), expected.join(" | "));
    QCOMPARE(b.run->fileCount, 3);
}

void TestWorker::targetTypeAndExtraArguments_data() {
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("output");
    QTest::addColumn<std::vector<int>>("extra");
    const auto row = [](const char* radio, const char* operation, const char* output,
                        std::vector<int> extra) {
        QTest::newRow(radio) << radio << operation << output << extra;
    };
    // The JPEG button is never read: JPEG is what remains when none of the other nine is on.
    row("单选框10", "convertToJpeg", "/out/cat.jpg", {0, 75, 1, 0});
    row("单选框9", "convertToTiff", "/out/cat.tif", {0});
    row("单选框8", "convertToPic", "/out/cat.pic", {});
    row("单选框7", "convertToBmp", "/out/cat.bmp", {});
    row("单选框6", "convertToPng", "/out/cat.png", {24});
    row("单选框1", "convertToSgi", "/out/cat.sgi", {});
    row("单选框2", "convertToPcx", "/out/cat.pcx", {});
    row("单选框4", "convertToPgm", "/out/cat.pgm", {1});
    row("单选框3", "convertToPbm", "/out/cat.pbm", {});
    row("单选框5", "convertToPpm", "/out/cat.ppm", {1});
}

void TestWorker::targetTypeAndExtraArguments() {
    QFETCH(QString, radio);
    QFETCH(QString, operation);
    QFETCH(QString, output);
    QFETCH(std::vector<int>, extra);
    Bench b;
    b.window.findChild<QRadioButton*>(radio)->setChecked(true);
    b.add("/pics/cat.jpeg");
    QVERIFY(b.runToEnd());
    const auto calls = b.engine.calls();
    QCOMPARE(int(calls.size()), 1);
    QCOMPARE(QString::fromStdString(calls[0].operation), operation);
    QCOMPARE(QString::fromStdString(calls[0].output), output);
    QCOMPARE(calls[0].extra, extra);
}

// Source-location mode with delete-sources on: every call takes entry 0, each output lies
// next to its source, and a source goes only when its output is a different, durable file.
void TestWorker::deletesConvertedSources() {
    QTemporaryDir dir;
    const QString d = dir.path();
    writeFile(d + "/cat.PNG", "cat"); // cat.png is another file here
    writeFile(d + "/same.png", "same");
    writeFile(d + "/a.b.ppm", "ab");
    writeFile(d + "/claimed.ppm", "claimed");
    Bench b;
    b.deleteSources();
    b.sourceLocation();
    for (const char* name : {"/cat.PNG", "/same.png", "/a.b.ppm", "/claimed.ppm"})
        b.add(QFile::encodeName(d + name));
    // The last call claims success without writing anything: that source must stay.
    b.engine.answer = [](const EngineCall& call) {
        return call.source.ends_with("claimed.ppm") ? platform::EngineResult{true, {}}
                                                    : copyingEngine(call);
    };
    QVERIFY(b.runToEnd());

    QCOMPARE(b.sources(),
             QStringList({d + "/cat.PNG", d + "/same.png", d + "/a.b.ppm", d + "/claimed.ppm"}));
    QCOMPARE(b.outputs(),
             QStringList({d + "/cat.png", d + "/same.png", d + "/a.b.png", d + "/claimed.png"}));
    QCOMPARE(b.rowAtCall, std::vector<int>({0, 0, 0, 0}));
    QVERIFY(!exists(d + "/cat.PNG"));
    QVERIFY(exists(d + "/cat.png"));
    QVERIFY(exists(d + "/same.png"));
    QVERIFY(!exists(d + "/a.b.ppm"));
    QVERIFY(exists(d + "/a.b.png"));
    QVERIFY(exists(d + "/claimed.ppm"));
    // The unconfirmed one is kept as a failure; the others left the list one by one.
    QCOMPARE(b.listed(), QStringList({d + "/claimed.ppm"}));
    QVERIFY(b.failedMark(0));
    // Browse is off in source-location mode before the run and after it.
    const QStringList expected =
        startLines.mid(1) +
        QStringList{
            "count 3",          "count 2",  "count 1",  "status 已完成转换!其中1个文件转换失败。",
            "caption 开始转换", "按钮5 on", "按钮1 on", "按钮2 on",
            "选择框1 on"};
    QCOMPARE(b.log.lines().join(" | "), expected.join(" | "));
}

void TestWorker::pathListedTwiceWithDeleteSources() {
    QTemporaryDir dir;
    const QString x = dir.path() + "/x.ppm", y = dir.path() + "/y.ppm";
    writeFile(x, "x");
    writeFile(y, "y");
    Bench b;
    b.deleteSources();
    b.window.编辑框1->setText(dir.path());
    b.add(QFile::encodeName(x));
    b.add(QFile::encodeName(x));
    b.add(QFile::encodeName(y));
    b.engine.answer = copyingEngine;
    QVERIFY(b.runToEnd());

    QCOMPARE(b.sources(), QStringList({x, x, y}));
    // The second x finds no source; it stays at the front and y is taken after it.
    QCOMPARE(b.rowAtCall, std::vector<int>({0, 0, 1}));
    QCOMPARE(b.listed(), QStringList({x}));
    QVERIFY(b.failedMark(0));
    QCOMPARE(b.window.列表框1->item(0)->toolTip(), QStringLiteral("无法读取源文件"));
    QVERIFY(exists(dir.path() + "/x.png") && exists(dir.path() + "/y.png"));
    QVERIFY(!exists(x) && !exists(y));
    QCOMPARE(b.window.标签4->text(), QStringLiteral("已完成转换!其中1个文件转换失败。"));
}

void TestWorker::failuresKeptCountedAndClearedByNextRun_data() {
    QTest::addColumn<bool>("deleteSources");
    QTest::addColumn<std::vector<int>>("rows");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("keep sources") << false << std::vector<int>{0, 1, 2, 3, 4}
                                  << QStringList{"a.ppm", "bad1.ppm", "c.ppm", "bad2.ppm", "e.ppm"};
    // Each failure stays at the front and the next entry is taken after the failed ones.
    QTest::newRow("delete sources")
        << true << std::vector<int>{0, 0, 1, 1, 2} << QStringList{"bad1.ppm", "bad2.ppm"};
}

void TestWorker::failuresKeptCountedAndClearedByNextRun() {
    QFETCH(bool, deleteSources);
    QFETCH(std::vector<int>, rows);
    QFETCH(QStringList, left);
    Bench b;
    b.realFiles();
    if (deleteSources)
        b.deleteSources();
    for (const char* name : {"a.ppm", "bad1.ppm", "c.ppm", "bad2.ppm", "e.ppm"})
        b.addFile(name);
    b.engine.answer = [](const EngineCall& call) {
        return call.source.find("bad") != std::string::npos
                   ? platform::EngineResult{false, "不支持的文件格式"}
                   : copyingEngine(call);
    };
    QVERIFY(b.runToEnd());

    QCOMPARE(b.rowAtCall, rows);
    QCOMPARE(b.names(), left);
    QCOMPARE(b.window.标签4->text(), QStringLiteral("已完成转换!其中2个文件转换失败。"));
    for (int i = 0; i < int(left.size()); ++i) {
        const QListWidgetItem* item = b.window.列表框1->item(i);
        QCOMPARE(b.failedMark(i), left[i].contains("bad"));
        QCOMPARE(item->toolTip(),
                 left[i].contains("bad") ? QStringLiteral("不支持的文件格式") : item->text());
        // A failed source is never deleted.
        QVERIFY(QFile::exists(b.dir.path() + "/" + left[i]));
    }

    // A new run tries them again and clears the marks.
    b.run = std::make_shared<convert::ConversionRun>();
    b.engine.answer = copyingEngine;
    QVERIFY(b.runToEnd());
    QCOMPARE(b.window.标签4->text(), done);
    QCOMPARE(b.names(), deleteSources ? QStringList() : left);
    for (int i = 0; i < b.window.列表框1->count(); ++i) {
        QVERIFY(!b.failedMark(i));
        QCOMPARE(b.window.列表框1->item(i)->toolTip(), b.window.列表框1->item(i)->text());
    }
}

void TestWorker::stop_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("stopDuring"); // the call during which stop is pressed; 0 before all
    QTest::addColumn<bool>("deleteSources");
    QTest::addColumn<int>("left");
    QTest::addColumn<bool>("normalEnding");
    QTest::newRow("entry 3 of 5") << 5 << 3 << false << 5 << false;
    QTest::newRow("entry 3 of 5, delete sources") << 5 << 3 << true << 2 << false;
    QTest::newRow("before the first") << 3 << 0 << true << 3 << false;
    QTest::newRow("during the last") << 3 << 3 << false << 3 << true;
    QTest::newRow("during the last, delete sources") << 3 << 3 << true << 0 << true;
}

void TestWorker::stop() {
    QFETCH(int, entries);
    QFETCH(int, stopDuring);
    QFETCH(bool, deleteSources);
    QFETCH(int, left);
    QFETCH(bool, normalEnding);
    Bench b;
    b.realFiles();
    if (deleteSources)
        b.deleteSources();
    for (int i = 1; i <= entries; ++i)
        b.addFile(QStringLiteral("%1.ppm").arg(i));
    if (stopDuring == 0)
        b.run->stopRequested = true;
    b.duringCall = [&](int call) {
        if (call == stopDuring)
            b.run->stopRequested = true;
    };
    QVERIFY(b.runToEnd());

    // The entry being converted when stop is pressed is finished, deletion included.
    const int converted = normalEnding ? entries : stopDuring;
    QCOMPARE(int(b.engine.calls().size()), converted);
    QStringList expectLeft;
    for (int i = deleteSources ? converted + 1 : 1; i <= entries; ++i)
        expectLeft << QStringLiteral("%1.ppm").arg(i);
    if (deleteSources && normalEnding)
        expectLeft.clear();
    QCOMPARE(b.names(), expectLeft);
    QCOMPARE(int(expectLeft.size()), left);
    for (int i = 1; i <= entries; ++i) {
        const bool gone = deleteSources && i <= converted;
        QCOMPARE(QFile::exists(b.dir.path() + QStringLiteral("/%1.ppm").arg(i)), !gone);
    }

    QStringList removals;
    for (int n = entries - 1; deleteSources && n >= entries - converted; --n)
        removals << QStringLiteral("count %1").arg(n);
    const QStringList ending = normalEnding ? QStringList{"status " + done, "caption 开始转换"}
                                            : QStringList{"caption 开始转换"};
    // Browse is off before and after: these runs are in source-location mode.
    const QStringList expected = startLines.mid(1) + removals + ending + giveBackLines.mid(0, 4);
    QCOMPARE(b.log.lines().join(" | "), expected.join(" | "));
    if (!normalEnding)
        QCOMPARE(b.window.标签4->text(), initialStatus);
}

void TestWorker::filesDroppedDuringRun_data() {
    QTest::addColumn<bool>("deleteSources");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("keep sources") << false << QStringList{"1.ppm", "2.ppm", "3.ppm", "new.ppm"};
    QTest::newRow("delete sources") << true << QStringList{};
}

void TestWorker::filesDroppedDuringRun() {
    QFETCH(bool, deleteSources);
    QFETCH(QStringList, left);
    Bench b;
    b.realFiles();
    if (deleteSources)
        b.deleteSources();
    for (const char* name : {"1.ppm", "2.ppm", "3.ppm"})
        b.addFile(name);
    b.duringCall = [&](int call) {
        if (call == 2)
            b.ui.call([&] { b.addFile("new.ppm"); });
    };
    QVERIFY(b.runToEnd());
    QCOMPARE(b.engine.calls().size(), size_t(3));
    QVERIFY(!b.sources().join(' ').contains("new.ppm"));
    QCOMPARE(b.names(), left);
    QVERIFY(QFile::exists(b.dir.path() + "/new.ppm")); // listed, never converted or deleted
    QCOMPARE(b.window.标签4->text(), done);
}

void TestWorker::settingsChangedDuringRun_data() {
    QTest::addColumn<bool>("toSourceLocation");
    QTest::addColumn<QStringList>("outputs");
    QTest::addColumn<bool>("browseBack");
    QTest::newRow("to source location")
        << true << QStringList{"/out/a.png", "/p/b.png", "/q.r/c.png"} << false;
    QTest::newRow("another folder")
        << false << QStringList{"/out/a.png", "/other/b.png", "/other/c.png"} << true;
}

void TestWorker::settingsChangedDuringRun() {
    QFETCH(bool, toSourceLocation);
    QFETCH(QStringList, outputs);
    QFETCH(bool, browseBack);
    Bench b;
    for (const char* p : {"/p/a.ppm", "/p/b.ppm", "/q.r/c.ppm"})
        b.add(p);
    b.duringCall = [&](int call) {
        if (call != 1)
            return;
        b.ui.call([&] {
            b.window.单选框7->setChecked(true); // another target: not this run's
            if (toSourceLocation)
                b.sourceLocation();
            else
                b.window.编辑框1->setText(QStringLiteral("/other"));
        });
    };
    QVERIFY(b.runToEnd());
    QCOMPARE(b.outputs(), outputs);
    for (const EngineCall& call : b.engine.calls())
        QCOMPARE(call.operation, std::string("convertToPng"));
    QCOMPARE(b.window.按钮3->isEnabled(), browseBack);
}

void TestWorker::emptyList() {
    Bench b;
    QVERIFY(b.runToEnd());
    QVERIFY(b.engine.calls().empty());
    const QStringList expected =
        startLines + QStringList{"status " + done, "caption 开始转换"} + giveBackLines;
    QCOMPARE(b.log.lines().join(" | "), expected.join(" | "));
}

// Delete-sources is disabled during a run; ticked from the program meanwhile, it changes
// nothing: no entry is taken as converted and no source goes.
void TestWorker::deleteSourcesIsReadOncePerRun() {
    Bench b;
    b.realFiles();
    for (const char* name : {"1.ppm", "2.ppm", "3.ppm"})
        b.addFile(name);
    b.duringCall = [&](int call) {
        if (call == 1)
            b.ui.call([&] { b.window.选择框1->setChecked(true); });
    };
    QVERIFY(b.runToEnd());
    QCOMPARE(b.names(), QStringList({"1.ppm", "2.ppm", "3.ppm"}));
    QCOMPARE(b.rowAtCall, std::vector<int>({0, 1, 2}));
    for (const char* name : {"/1.ppm", "/2.ppm", "/3.ppm"})
        QVERIFY(QFile::exists(b.dir.path() + name));
}

void TestWorker::preparesAheadOnOtherThreadsAndCommitsInOrder() {
    Bench b;
    for (int i = 1; i <= 6; ++i)
        b.add("/p/" + QByteArray::number(i) + ".ppm");
    const std::thread::id testThread = std::this_thread::get_id();
    std::atomic<bool> secondStarted{false}, overlapped{false}, onWorkerOrUi{false};
    std::thread::id worker;
    b.engine.onCall = [&](const EngineCall&) { worker = std::this_thread::get_id(); };
    b.engine.onPrepare = [&](const std::string& source) {
        if (std::this_thread::get_id() == testThread)
            onWorkerOrUi = true;
        if (source == "/p/2.ppm")
            secondStarted = true;
        if (source != "/p/1.ppm")
            return;
        // The first entry is not finished before the second is being prepared beside it.
        for (int i = 0; i < 5000 && !secondStarted; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        overlapped = secondStarted.load();
    };
    QVERIFY(b.runToEnd());
    QVERIFY(overlapped);
    QVERIFY(!onWorkerOrUi);
    QCOMPARE(b.sources(),
             QStringList({"/p/1.ppm", "/p/2.ppm", "/p/3.ppm", "/p/4.ppm", "/p/5.ppm", "/p/6.ppm"}));
    QCOMPARE(b.outputs().last(), QStringLiteral("/out/6.png"));
    for (int i = 1; i <= 6; ++i) {
        const std::string source = "/p/" + std::to_string(i) + ".ppm";
        QCOMPARE(b.engine.count("prepare " + source), 1);
        QVERIFY(b.engine.indexOf("prepare " + source) < b.engine.indexOf("commit " + source));
    }
    QVERIFY(b.engine.indexOf("prepare /p/2.ppm") < b.engine.indexOf("commit /p/1.ppm"));
    QCOMPARE(b.engine.alive.load(), 0);
    QCOMPARE(b.window.标签4->text(), done);
}

// An entry whose source is the output of an entry before it, or a source deleted before it,
// is not read ahead: it is converted at its turn, after that entry.
void TestWorker::entriesWaitForTheFilesOfEntriesInHand() {
    Bench b;
    b.realFiles();
    b.deleteSources();
    b.addFile("a.ppm");
    b.add(QFile::encodeName(b.dir.path() + "/a.png")); // written by the entry before
    b.addFile("x.ppm");
    b.add(QFile::encodeName(b.dir.path() + "/x.ppm")); // deleted by the entry before
    b.addFile("y.ppm");
    QVERIFY(b.runToEnd());
    const QString d = b.dir.path();
    QCOMPARE(b.sources(),
             QStringList({d + "/a.ppm", d + "/a.png", d + "/x.ppm", d + "/x.ppm", d + "/y.ppm"}));
    const std::string root = QFile::encodeName(d).toStdString();
    QCOMPARE(b.engine.count("prepare " + root + "/a.ppm"), 1);
    QCOMPARE(b.engine.count("prepare " + root + "/a.png"), 0);
    QCOMPARE(b.engine.count("prepare " + root + "/x.ppm"), 1);
    QCOMPARE(b.engine.count("prepare " + root + "/y.ppm"), 1);
    // a.png converts onto itself and stays; the second x.ppm finds no source.
    QCOMPARE(b.names(), QStringList({"x.ppm"}));
    QVERIFY(b.failedMark(0));
    QVERIFY(exists(d + "/a.png"));
    QCOMPARE(b.window.标签4->text(), QStringLiteral("已完成转换!其中1个文件转换失败。"));
}

void TestWorker::stopThrowsAwayTheWorkAhead() {
    Bench b;
    for (int i = 1; i <= 8; ++i)
        b.add("/p/" + QByteArray::number(i) + ".ppm");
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
    QVERIFY(b.runToEnd());
    QCOMPARE(int(b.engine.calls().size()), 2);
    QVERIFY(prepared >= 4);
    QCOMPARE(b.engine.alive.load(), 0); // nothing prepared is kept after the run
    QCOMPARE(b.window.按钮4->text(), QStringLiteral("开始转换"));
}

// Stop is pressed while the entry in hand is read: the preparing threads, as they come free,
// begin nothing more, although entries were still waiting for them.
void TestWorker::noPreparationBeginsAfterStop() {
    Bench b;
    for (int i = 1; i <= 3; ++i)
        b.add("/p/" + QByteArray::number(i) + ".ppm");
    b.engine.onPrepare = [&](const std::string& source) {
        if (source == "/p/1.ppm")
            b.run->stopRequested = true;
        else // the entry beside it ends only once Stop has been pressed
            for (int i = 0; i < 5000 && !b.run->stopRequested; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    QVERIFY(b.runToEnd());
    QCOMPARE(int(b.engine.calls().size()), 1); // the entry in hand is finished
    QCOMPARE(b.engine.count("prepare /p/3.ppm"), 0);
    QCOMPARE(b.engine.alive.load(), 0);
}

void TestWorker::twoRequestsPerEntry_data() {
    QTest::addColumn<bool>("deleteSources");
    QTest::newRow("keep sources") << false;
    QTest::newRow("delete sources") << true;
}

// The blocking requests a run makes grow by at most two for each entry, failed ones included.
void TestWorker::twoRequestsPerEntry() {
    QFETCH(bool, deleteSources);
    const auto requestsFor = [deleteSources](int entries) {
        Bench b;
        b.realFiles();
        if (deleteSources)
            b.deleteSources();
        b.engine.onCall = nullptr;
        for (int i = 0; i < entries; ++i)
            b.addFile(QStringLiteral("%1.ppm").arg(i));
        b.engine.answer = [](const EngineCall& call) {
            return call.source.find('7') != std::string::npos
                       ? platform::EngineResult{false, "不支持的文件格式"}
                       : copyingEngine(call);
        };
        RequestCounter counter(&b.requestTarget);
        const bool ended = b.runToEnd();
        return ended ? counter.count : -1;
    };
    const int few = requestsFor(10), many = requestsFor(40);
    QVERIFY(few > 0 && many > 0);
    QVERIFY2(
        many - few <= 2 * 30,
        qPrintable(QStringLiteral("%1 requests for 10 entries, %2 for 40").arg(few).arg(many)));
}

// A run that changes the list hundreds of times a second draws it no more often than the
// screen shows frames, and the final state is drawn.
void TestWorker::listRepaintsAtMostOncePerFrame() {
    Bench b;
    b.realFiles();
    b.deleteSources();
    b.engine.onCall = nullptr;
    for (int i = 0; i < 300; ++i)
        b.addFile(QStringLiteral("%1.ppm").arg(i));
    b.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&b.window));
    QTest::qWait(50);
    struct PaintLog : QObject {
        std::vector<qint64> at;
        QElapsedTimer clock;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                at.push_back(clock.elapsed());
            return false;
        }
    } paints;
    paints.clock.start();
    b.window.列表框1->viewport()->installEventFilter(&paints);
    qint64 lastChange = -1;
    const auto changed = [&] { lastChange = paints.clock.elapsed(); };
    QAbstractItemModel* model = b.window.列表框1->model();
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, changed);
    QObject::connect(model, &QAbstractItemModel::modelReset, changed);
    QObject::connect(model, &QAbstractItemModel::dataChanged, changed);
    QVERIFY(b.runToEnd());
    const qint64 ended = paints.clock.elapsed();
    const std::size_t duringRun = paints.at.size();
    QTest::qWait(200);
    const double rate = b.window.列表框1->screen()->refreshRate();
    const double frameMs = rate >= 1 ? 1000.0 / rate : 16.0;
    // Timers may fire early or late and a loaded machine bunches them; a few paints come
    // before and after the run's changes. A list drawn per change paints many times more.
    QVERIFY2(double(duringRun) <= 2.0 * double(ended) / frameMs + 10,
             qPrintable(QStringLiteral("%1 paints in %2 ms").arg(duringRun).arg(ended)));
    // The list, emptied by the run, is drawn as it is now: after its last change.
    QCOMPARE(b.window.列表框1->count(), 0);
    QVERIFY(lastChange >= 0);
    QVERIFY(!paints.at.empty() && paints.at.back() >= lastChange);
}

QTEST_MAIN(TestWorker)
#include "test_worker.moc"
