// How workers reach the controls: requests run on the UI thread in the order one worker made
// them, a request waits while the UI thread is busy in a handler, and closing the window while
// a worker waits ends the process at once with exit code 0.
#include "window/uirequests.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

class TestUiRequests : public QObject {
    Q_OBJECT

private slots:
    void runsOnUiThreadInOrder();
    void onUiThreadRunsDirectly();
    void waitsForRunningHandler();
    void closingWhileWorkerWaitsEndsAtOnce();
};

void TestUiRequests::runsOnUiThreadInOrder() {
    QWidget ui;
    ui::UiRequests requests(&ui);
    std::vector<int> order; // touched on the UI thread only
    std::vector<bool> onUi; // likewise
    std::atomic<bool> done{false};
    int lastAnswer = -1;

    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            const int answer = requests.call([&, i] {
                order.push_back(i);
                onUi.push_back(QThread::currentThread() == ui.thread());
                return i * 2;
            });
            lastAnswer = answer;
        }
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);
    worker.join();

    QCOMPARE(int(order.size()), 200);
    for (int i = 0; i < 200; ++i) {
        QCOMPARE(order[i], i);
        QVERIFY(onUi[i]);
    }
    QCOMPARE(lastAnswer, 398);
}

void TestUiRequests::onUiThreadRunsDirectly() {
    QWidget ui;
    ui::UiRequests requests(&ui);
    bool ran = false;
    // No event loop runs here: a queued request would never come back.
    const QString text = requests.call([&] {
        ran = true;
        return QStringLiteral("direct");
    });
    QVERIFY(ran);
    QCOMPARE(text, QStringLiteral("direct"));
}

void TestUiRequests::waitsForRunningHandler() {
    QWidget ui;
    ui::UiRequests requests(&ui);
    std::atomic<bool> requested{false};
    std::atomic<bool> served{false};
    std::atomic<bool> returned{false};

    // This test function stands for a handler: while it runs, the UI thread serves nothing.
    std::thread worker([&] {
        requested = true;
        requests.call([&] { served = true; });
        returned = true;
    });
    while (!requested)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    QVERIFY(!served);
    QVERIFY(!returned);

    // The handler returns to the event loop: now the request runs and the worker goes on.
    QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 20000);
    QVERIFY(served);
    worker.join();
}

void TestUiRequests::closingWhileWorkerWaitsEndsAtOnce() {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(CLOSE_WHILE_WAITING), {});
    QVERIFY(child.waitForStarted());
    // Generous bound: it guards against a hang, it does not measure speed.
    QVERIFY2(child.waitForFinished(30000), "the program did not end after its window closed");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QByteArray out = child.readAllStandardOutput();
    QVERIFY2(out.contains("worker waiting"), out.constData());
    QVERIFY2(out.contains("window closed"), out.constData());
}

QTEST_MAIN(TestUiRequests)
#include "test_uirequests.moc"
