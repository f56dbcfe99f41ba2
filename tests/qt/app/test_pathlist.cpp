// The source list of the Qt window behind the controls interface: entries keep their bytes
// and show a readable form, a batch arrives as one insertion of the model (what views and
// assistive tools take in), failures show in red with their reason, and a run that changes the
// list hundreds of times a second draws and scrolls it no more often than the screen shows
// frames.
#include "tests/support/fakes.h"
#include "window/mainwindow.h"
#include "window/pathlist.h"
#include "window/qtwindow.h"

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>

using controls::Control;

class TestPathList : public QObject {
    Q_OBJECT

private slots:
    void entriesKeepTheirBytes();
    void aBatchIsOneInsertion();
    void failuresAreMarkedUntilCleared();
    void repaintsAtMostOncePerFrameWhileChangingOften();
    void scrollsAtMostOncePerFrameWhileSelectingOften();
    void statusLineEndsALongPathWithItsFileName();
    void longEntriesShowTheirFileNames();
};

// Entries of one deep folder, longer than the list is wide, each show their own file name: the
// folder loses its middle, no entry is wider than the list and nothing scrolls sideways. They
// come as a batch into a list already shown, as a drop brings them.
void TestPathList::longEntriesShowTheirFileNames() {
    testing_support::TestProgram program;
    ui::MainWindow& window = program.load();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ui::PathList* list = window.列表框1;
    list->appendAll({"/s.png"});
    list->doItemsLayout();
    std::string folder;
    for (int i = 0; i < 12; ++i)
        folder += "/照片 folder " + std::to_string(i);
    list->appendAll({folder + "/一.jpg", folder + "/二.jpg"});
    list->doItemsLayout(); // as it is once its batches are laid out

    QVERIFY(!list->horizontalScrollBar()->isVisible());
    QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    for (int position = 0; position < 3; ++position)
        QVERIFY(list->viewport()->rect().contains(list->entryRect(position)));
    // The two long entries differ in their file names alone, and are drawn differently; the
    // same entry drawn twice is drawn the same.
    const auto drawn = [list](int position) {
        return list->viewport()->grab(list->entryRect(position)).toImage();
    };
    QCOMPARE(drawn(1), drawn(1));
    QVERIFY(drawn(1) != drawn(2));
}

// A path far longer than the status line still shows its file name: two paths that differ in
// the file name alone draw differently, and so do a failed entry's two reasons after it. The
// text itself stays whole, and messages still wrap.
void TestPathList::statusLineEndsALongPathWithItsFileName() {
    ui::MainWindow window;
    ui::QtWindow controls(window);
    // Forty folders deep: wrapped at its separators, it runs over many more lines than the
    // status line has.
    std::string folder;
    for (int i = 0; i < 40; ++i)
        folder += "/照片 folder " + std::to_string(i);
    const auto drawn = [&](const std::string& text) {
        controls.setText(Control::标签4, text);
        return window.标签4->grab().toImage();
    };
    const QImage first = drawn(folder + "/一.jpg");
    QVERIFY(drawn(folder + "/二.png") != first);
    QCOMPARE(controls.text(Control::标签4), folder + "/二.png");
    // A selected failed entry's path and reason: the file name and the start of the reason
    // are still shown, whichever differs.
    const auto failedEntry = [&](const std::string& path, const std::string& reason) {
        controls.removeAll(Control::列表框1);
        controls.append(Control::列表框1, path);
        controls.select(Control::列表框1, 0);
        return drawn(path + "：" + reason);
    };
    const std::string reason = "只保存一页，第2-3页未转换，源文件未删除";
    const QImage failed = failedEntry(folder + "/page.tif", reason);
    QVERIFY(failedEntry(folder + "/pagf.tif", reason) != failed);
    QVERIFY(failedEntry(folder + "/page.tif", "无法读取") != failed);
    QCOMPARE(controls.text(Control::标签4), folder + "/page.tif：无法读取");
    const std::string words =
        "若您有什么建议或发现了BUG,请一定告知我! 若您有什么建议或发现了BUG,请一定告知我!";
    const QImage wrapped = drawn(words + "一");
    QVERIFY(drawn(words + "二") != wrapped);
}

void TestPathList::entriesKeepTheirBytes() {
    ui::MainWindow window;
    ui::QtWindow controls(window);
    const std::string gbk = "/d/\xd5\xd5\xc6\xac.jpg";
    controls.appendAll(Control::列表框1, {"/d/a.png", gbk, "/d/bad\xff.png"});
    QCOMPARE(controls.count(Control::列表框1), 3);
    QCOMPARE(controls.entry(Control::列表框1, 1), gbk);
    QCOMPARE(controls.entry(Control::列表框1, 3), std::string());
    QCOMPARE(controls.entry(Control::列表框1, -1), std::string());
    QCOMPARE(window.列表框1->shownAt(1), QStringLiteral("/d/照片.jpg"));
    QCOMPARE(window.列表框1->toolTipAt(0), QStringLiteral("/d/a.png"));
    QVERIFY(window.列表框1->shownAt(2).contains(QChar::ReplacementCharacter));
    // A path written to the status line is shown in the same readable form.
    controls.setText(Control::标签4, gbk);
    QCOMPARE(window.标签4->text(), QStringLiteral("/d/照片.jpg"));

    controls.select(Control::列表框1, 2);
    QCOMPARE(controls.selection(Control::列表框1), 2);
    controls.removeAt(Control::列表框1, 0);
    controls.removeAt(Control::列表框1, -1);
    controls.removeAt(Control::列表框1, 5);
    QCOMPARE(controls.count(Control::列表框1), 2);
    QCOMPARE(controls.selection(Control::列表框1), 1);
    controls.removeFrom(Control::列表框1, 1);
    QCOMPARE(controls.count(Control::列表框1), 1);
    controls.removeAll(Control::列表框1);
    QCOMPARE(controls.count(Control::列表框1), 0);
    QCOMPARE(controls.selection(Control::列表框1), -1);
}

void TestPathList::aBatchIsOneInsertion() {
    ui::MainWindow window;
    ui::QtWindow controls(window);
    QSignalSpy inserted(window.列表框1->model(), &QAbstractItemModel::rowsInserted);
    std::vector<std::string> batch;
    for (int i = 0; i < 1000; ++i)
        batch.push_back("/d/" + std::to_string(i) + ".png");
    controls.appendAll(Control::列表框1, batch);
    controls.appendAll(Control::列表框1, {});
    controls.append(Control::列表框1, "/d/last.png");
    QCOMPARE(inserted.size(), 2);
    QCOMPARE(inserted.at(0).at(1).toInt(), 0);
    QCOMPARE(inserted.at(0).at(2).toInt(), 999);
    QCOMPARE(inserted.at(1).at(1).toInt(), 1000);
    QCOMPARE(controls.entry(Control::列表框1, 1000), std::string("/d/last.png"));
}

void TestPathList::failuresAreMarkedUntilCleared() {
    ui::MainWindow window;
    ui::QtWindow controls(window);
    controls.appendAll(Control::列表框1, {"/d/a.png", "/d/b.png", "/d/c.png"});
    controls.markFailed(Control::列表框1, 1, "不支持的文件格式");
    controls.markFailed(Control::列表框1, 2, "");
    const QAbstractItemModel* model = window.列表框1->model();
    QCOMPARE(model->index(1, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    QCOMPARE(window.列表框1->toolTipAt(1), QStringLiteral("不支持的文件格式"));
    QCOMPARE(window.列表框1->toolTipAt(2), QStringLiteral("转换失败"));
    QVERIFY(!model->index(0, 0).data(Qt::ForegroundRole).isValid());
    // A removal before it keeps the mark on its entry.
    controls.removeAt(Control::列表框1, 0);
    QVERIFY(window.列表框1->isFailed(0) && window.列表框1->isFailed(1));
    controls.clearMarks(Control::列表框1);
    QVERIFY(!window.列表框1->isFailed(0) && !window.列表框1->isFailed(1));
    QCOMPARE(window.列表框1->toolTipAt(0), QStringLiteral("/d/b.png"));
}

// More entries than the list shows at once.
std::vector<std::string> manyEntries() {
    std::vector<std::string> entries;
    for (int i = 0; i < 300; ++i)
        entries.push_back("/d/" + std::to_string(i) + ".ppm");
    return entries;
}

// While the list is marked as changing often (a run), it is drawn no more often than the
// screen shows frames, and its final state is drawn.
void TestPathList::repaintsAtMostOncePerFrameWhileChangingOften() {
    ui::MainWindow window;
    ui::QtWindow controls(window);
    controls.appendAll(Control::列表框1, manyEntries());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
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
    window.列表框1->viewport()->installEventFilter(&paints);
    qint64 lastChange = -1;

    // A worker that removes the first entry 300 times, as a run deleting sources does, each
    // removal a request to the UI thread.
    controls.setFrequentChanges(Control::列表框1, true);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 300; ++i) {
            controls.request([&] {
                controls.select(Control::列表框1, 0);
                controls.removeAt(Control::列表框1, 0);
                lastChange = paints.clock.elapsed();
            });
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        controls.request([&] { controls.setFrequentChanges(Control::列表框1, false); });
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);
    worker.join();
    const qint64 ended = paints.clock.elapsed();
    const std::size_t duringRun = paints.at.size();
    QTest::qWait(200);
    const double rate = window.列表框1->screen()->refreshRate();
    const double frameMs = rate >= 1 ? 1000.0 / rate : 16.0;
    // Timers may fire early or late and a loaded machine bunches them; a few paints come
    // before and after the changes. A list drawn per change paints many times more.
    QVERIFY2(double(duringRun) <= 2.0 * double(ended) / frameMs + 10,
             qPrintable(QStringLiteral("%1 paints in %2 ms").arg(duringRun).arg(ended)));
    // The list, emptied, is drawn as it is now: after its last change.
    QCOMPARE(controls.count(Control::列表框1), 0);
    QVERIFY(lastChange >= 0);
    QVERIFY(!paints.at.empty() && paints.at.back() >= lastChange);
}

// Each scroll of the view asks the display server where the pointer is and waits for it, so a
// run that selects entry after entry scrolls to them once per frame, and shows the last one.
void TestPathList::scrollsAtMostOncePerFrameWhileSelectingOften() {
    ui::MainWindow window;
    ui::QtWindow controls(window);
    controls.appendAll(Control::列表框1, manyEntries());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy scrolls(window.列表框1->verticalScrollBar(), &QScrollBar::valueChanged);

    QElapsedTimer clock;
    clock.start();
    // A run's selections, each a request served between events.
    controls.setFrequentChanges(Control::列表框1, true);
    for (int i = 0; i < 300; ++i) {
        controls.select(Control::列表框1, i);
        QCoreApplication::processEvents();
    }
    controls.setFrequentChanges(Control::列表框1, false);
    const qint64 ended = clock.elapsed();
    const double rate = window.列表框1->screen()->refreshRate();
    const double frameMs = rate >= 1 ? 1000.0 / rate : 16.0;
    // Scrolled one entry at a time, the view would move about 290 times.
    QVERIFY2(double(scrolls.size()) <= 2.0 * double(ended) / frameMs + 10,
             qPrintable(QStringLiteral("%1 scrolls in %2 ms").arg(scrolls.size()).arg(ended)));
    // The last entry is selected and in view.
    const QModelIndex last = window.列表框1->currentIndex();
    QCOMPARE(last.row(), 299);
    QVERIFY(window.列表框1->viewport()->rect().contains(window.列表框1->visualRect(last)));
}

QTEST_MAIN(TestPathList)
#include "test_pathlist.moc"
