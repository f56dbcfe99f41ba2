// What the conversion tests share: worker threads a test can wait for and join, and a log of
// the control changes a worker makes, in the order it makes them.
#pragma once

#include "window/mainwindow.h"
#include "window/pathlist.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace convert_tests {

// A thread starter whose threads the test waits for and joins. `finished` counts the
// routines that have returned.
class Threads {
public:
    Threads() = default;
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;
    ~Threads() { joinAll(); }

    std::function<void(std::function<void()>)> starter() {
        return [this](std::function<void()> routine) { start(std::move(routine)); };
    }
    void start(std::function<void()> routine) {
        ++started;
        threads_.emplace_back([this, routine = std::move(routine)] {
            routine();
            ++finished;
        });
    }
    // Serves the UI thread's events until `count` routines have returned.
    bool waitFinished(int count = 1, int timeoutMs = 20000) {
        // An event loop serves the workers' requests as they come; QTest::qWaitFor would
        // sleep between its looks and slow every request down.
        QEventLoop loop;
        QElapsedTimer clock;
        clock.start();
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &loop, [&] {
            if (finished.load() >= count || clock.hasExpired(timeoutMs))
                loop.quit();
        });
        look.start(1);
        if (finished.load() < count)
            loop.exec();
        return finished.load() >= count;
    }
    void joinAll() {
        for (std::thread& t : threads_) {
            if (!t.joinable())
                continue;
            // A routine still waiting for the UI thread needs the event loop to finish.
            while (finished.load() < started.load())
                QTest::qWait(5);
            t.join();
        }
    }
    std::atomic<int> started{0};
    std::atomic<int> finished{0};

private:
    std::vector<std::thread> threads_;
};

// The state of the controls a run changes.
struct ControlState {
    QString caption, status;
    bool browse, clear, remove, import, deleteSources;
    int count;

    static ControlState of(const ui::MainWindow& w) {
        return {w.按钮4->text(),        w.标签4->text(),      w.按钮3->isEnabled(),
                w.按钮5->isEnabled(),   w.按钮1->isEnabled(), w.按钮2->isEnabled(),
                w.选择框1->isEnabled(), w.列表框1->count()};
    }
};

// Records, as readable lines, each change of the controls a run touches. It looks before each
// request that reaches `requestTarget` (the object behind the worker's UiRequests) and once
// more in lines(), so every change a request made appears, in request order.
class ControlLog : public QObject {
public:
    ControlLog(const ui::MainWindow& window, QObject* requestTarget)
        : window_(window), last_(ControlState::of(window)) {
        requestTarget->installEventFilter(this);
    }
    QStringList lines() {
        look();
        return lines_;
    }
    // Forgets what was recorded; changes are counted from the controls' state now.
    void restart() {
        last_ = ControlState::of(window_);
        lines_.clear();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall)
            look();
        return false;
    }

private:
    void look() {
        const ControlState now = ControlState::of(window_);
        const auto onOff = [this](const char* name, bool before, bool after) {
            if (before != after)
                lines_ << QStringLiteral("%1 %2").arg(
                    QString::fromUtf8(name), after ? QStringLiteral("on") : QStringLiteral("off"));
        };
        onOff("按钮3", last_.browse, now.browse);
        onOff("按钮5", last_.clear, now.clear);
        onOff("按钮1", last_.remove, now.remove);
        onOff("按钮2", last_.import, now.import);
        onOff("选择框1", last_.deleteSources, now.deleteSources);
        if (now.caption != last_.caption)
            lines_ << QStringLiteral("caption ") + now.caption;
        if (now.status != last_.status)
            lines_ << QStringLiteral("status ") + now.status;
        if (now.count != last_.count)
            lines_ << QStringLiteral("count %1").arg(now.count);
        last_ = now;
    }

    const ui::MainWindow& window_;
    ControlState last_;
    QStringList lines_;
};

inline const QStringList startLines{"按钮3 off", "按钮5 off", "按钮1 off", "按钮2 off",
                                    "选择框1 off"};
inline const QStringList giveBackLines{"按钮5 on", "按钮1 on", "按钮2 on", "选择框1 on",
                                       "按钮3 on"};

} // namespace convert_tests
