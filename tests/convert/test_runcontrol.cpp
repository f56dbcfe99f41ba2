// The Start/Stop button and the destination settings, on the whole program with a recording
// engine: refusals and their order, the caption, stop presses, and the mode and Browse controls.
#include "runbench.h"
#include "sources/sourceentries.h"
#include "tests/support/fakes.h"
#include "window/status.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTest>

#include <chrono>
#include <thread>

using testing_support::EngineCall;
using testing_support::TestProgram;

namespace {

const QString earlier = QStringLiteral("较早的状态");

// The program, whose worker threads are joined before it goes. `gate`, when closed, holds the
// engine's first call until the test opens it.
struct Rig {
    convert_tests::Threads threads;
    TestProgram p{threads.starter()};
    std::atomic<bool> inFirstCall{false};
    std::atomic<bool> gateOpen{true};

    Rig() {
        p.load();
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
        threads.joinAll();
    }
    ui::MainWindow& w() { return p.window(); }
    void add(int entries) {
        for (int i = 0; i < entries; ++i)
            sources::appendPath(w().列表框1, "/p/" + QByteArray::number(i) + ".ppm");
    }
    QString caption() { return w().按钮4->text(); }
    QString status() { return w().标签4->text(); }
};

} // namespace

class TestRunControl : public QObject {
    Q_OBJECT

private slots:
    void start_data();
    void start();
    void stopPressesAndNextRun();
    void pressInTheGapAtTheEndStartsNothing();
    void destinationControls();
};

void TestRunControl::start_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("sourceLocation");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("refusal"); // empty when the run starts
    const QString noSources = QStringLiteral("未选择源文件！");
    const QString noFolder = QStringLiteral("未选择结果文件存放位置！");
    QTest::newRow("empty list, no folder") << 0 << false << "" << noSources;
    QTest::newRow("empty list, folder") << 0 << false << "/out" << noSources;
    QTest::newRow("empty list, source location") << 0 << true << "" << noSources;
    QTest::newRow("no folder") << 2 << false << "" << noFolder;
    QTest::newRow("source location, no folder") << 2 << true << "" << QString();
    QTest::newRow("folder") << 2 << false << "/out" << QString();
}

void TestRunControl::start() {
    QFETCH(int, entries);
    QFETCH(bool, sourceLocation);
    QFETCH(QString, folder);
    QFETCH(QString, refusal);
    // Routines are held back, to see the state the press leaves before the worker runs.
    std::vector<std::function<void()>> held;
    TestProgram p([&held](std::function<void()> routine) { held.push_back(std::move(routine)); });
    ui::MainWindow& w = p.load();
    for (int i = 0; i < entries; ++i)
        sources::appendPath(w.列表框1, "/p/" + QByteArray::number(i) + ".ppm");
    if (sourceLocation)
        w.单选框12->click();
    w.编辑框1->setText(folder);
    ui::showStatus(w, earlier);

    w.按钮4->click();
    if (!refusal.isEmpty()) {
        QCOMPARE(w.标签4->text(), refusal);
        QCOMPARE(w.按钮4->text(), QStringLiteral("开始转换"));
        QVERIFY(held.empty());
        QVERIFY(!p.program->currentRun());
        return;
    }
    // Started: the caption changes at once, before the worker has touched anything, and the
    // status line keeps its text.
    QCOMPARE(int(held.size()), 1);
    QCOMPARE(w.按钮4->text(), QStringLiteral("停止转换"));
    QCOMPARE(w.标签4->text(), earlier);
    QVERIFY(w.按钮5->isEnabled());
    const auto run = p.program->currentRun();
    QVERIFY(run && !run->stopRequested);

    convert_tests::Threads threads;
    threads.start(held.front());
    QVERIFY(threads.waitFinished());
    QCOMPARE(int(p.engine.calls().size()), entries);
    QCOMPARE(w.按钮4->text(), QStringLiteral("开始转换"));
    QCOMPARE(w.标签4->text(), QStringLiteral("已完成转换!"));
    QCOMPARE(w.按钮3->isEnabled(), !sourceLocation);
}

void TestRunControl::stopPressesAndNextRun() {
    Rig r;
    r.add(3);
    r.w().编辑框1->setText(QStringLiteral("/out"));
    ui::showStatus(r.w(), earlier);
    r.gateOpen = false;
    r.w().按钮4->click();
    QTRY_VERIFY(r.inFirstCall.load());
    const auto first = r.p.program->currentRun();

    // Clicking the specified-location button gives Browse back, although the run took it.
    QVERIFY(!r.w().按钮3->isEnabled());
    r.w().单选框11->click();
    QVERIFY(r.w().按钮3->isEnabled());

    // Two presses while the first entry converts: only the request is set.
    r.w().按钮4->click();
    r.w().按钮4->click();
    QVERIFY(first->stopRequested);
    QCOMPARE(r.caption(), QStringLiteral("停止转换"));
    QVERIFY(!r.w().按钮5->isEnabled());
    QCOMPARE(r.w().列表框1->count(), 3);
    QCOMPARE(r.status(), earlier);

    r.gateOpen = true;
    QVERIFY(r.threads.waitFinished(1));
    QCOMPARE(int(r.p.engine.calls().size()), 1);
    QCOMPARE(r.caption(), QStringLiteral("开始转换"));
    QVERIFY(r.w().按钮5->isEnabled());
    QCOMPARE(r.w().列表框1->count(), 3);
    QCOMPARE(r.status(), earlier); // a stopped run reports nothing

    // The next press starts a new run over the whole list.
    r.w().按钮4->click();
    const auto second = r.p.program->currentRun();
    QVERIFY(second != first);
    QVERIFY(!second->stopRequested);
    QVERIFY(r.threads.waitFinished(2));
    QCOMPARE(int(r.p.engine.calls().size()), 4);
    QCOMPARE(r.status(), QStringLiteral("已完成转换!"));
    QCOMPARE(r.threads.started.load(), 2);
}

// The worker sets the caption back before it gives the other controls back, and ends after
// that: a press while it has not ended starts nothing, though the caption reads "开始转换".
void TestRunControl::pressInTheGapAtTheEndStartsNothing() {
    Rig r;
    r.add(2);
    r.w().编辑框1->setText(QStringLiteral("/out"));
    // Presses Start once, as soon as a request of the worker finds the caption back while
    // Clear is still disabled.
    struct GapPress : QObject {
        ui::MainWindow* w;
        bool pressed = false;
        bool eventFilter(QObject*, QEvent* event) override {
            if (!pressed && event->type() == QEvent::MetaCall &&
                w->按钮4->text() == QStringLiteral("开始转换") && !w->按钮5->isEnabled()) {
                pressed = true;
                w->按钮4->click();
            }
            return false;
        }
    } gap;
    gap.w = &r.w();
    r.w().installEventFilter(&gap);
    r.w().按钮4->click();
    QVERIFY(r.threads.waitFinished(1));
    QTest::qWait(50);
    QVERIFY(gap.pressed);
    QCOMPARE(r.threads.started.load(), 1);
    QCOMPARE(int(r.p.engine.calls().size()), 2);
    QCOMPARE(r.caption(), QStringLiteral("开始转换"));
    QVERIFY(r.w().按钮5->isEnabled() && r.w().按钮2->isEnabled() && r.w().选择框1->isEnabled());
    QCOMPARE(r.status(), QStringLiteral("已完成转换!"));

    // Once the worker has ended, a press starts the next run.
    r.w().removeEventFilter(&gap);
    r.w().按钮4->click();
    QCOMPARE(r.threads.started.load(), 2);
    QVERIFY(r.threads.waitFinished(2));
}

void TestRunControl::destinationControls() {
    Rig r;
    ui::MainWindow& w = r.w();
    const auto enabled = [&w] { return std::pair(w.编辑框1->isEnabled(), w.按钮3->isEnabled()); };
    QVERIFY(w.单选框11->isChecked());
    QCOMPARE(enabled(), std::pair(true, true));
    r.p.folderBrowser.answers = {QStringLiteral("/data/out")};
    w.按钮3->click();
    QCOMPARE(r.p.folderBrowser.titles,
             QStringList{QStringLiteral("请选择一个待存放结果文件的文件夹")});
    QCOMPARE(w.编辑框1->text(), QStringLiteral("/data/out"));

    // The mode buttons set both controls each time, and leave the folder alone. Clicking the
    // button that is already on keeps it on.
    w.单选框12->click();
    w.单选框12->click();
    QCOMPARE(enabled(), std::pair(false, false));
    QVERIFY(w.单选框12->isChecked());
    w.单选框11->click();
    w.单选框11->click();
    QCOMPARE(enabled(), std::pair(true, true));
    QVERIFY(w.单选框11->isChecked());
    w.单选框11->setChecked(true);
    QCOMPARE(w.编辑框1->text(), QStringLiteral("/data/out"));

    // Cancelling the browser clears the folder, and Start then refuses.
    w.按钮3->click();
    QCOMPARE(r.p.folderBrowser.titles.size(), 2);
    QCOMPARE(w.编辑框1->text(), QString());
    r.add(1);
    w.按钮4->click();
    QCOMPARE(r.status(), QStringLiteral("未选择结果文件存放位置！"));
    QCOMPARE(r.threads.started.load(), 0);
}

QTEST_MAIN(TestRunControl)
#include "test_runcontrol.moc"
