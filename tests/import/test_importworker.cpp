// The import worker on its own thread, started by the panel's Import link: its messages and
// button states in order, the count that includes entries listed before, and the user's drops
// and clearing interleaving with its appends.
#include "fixturetree.h"
#include "import/importpanel.h"
#include "sources/sourceentries.h"
#include "tests/sources/dropevents.h"
#include "tests/support/fakes.h"
#include "window/clicklabel.h"
#include "window/mainwindow.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using ui::MainWindow;
using Paths = QList<QByteArray>;

namespace {

const QString importing = QStringLiteral("导入文件中,请稍后...");
QString finished(int count) {
    return QStringLiteral("已完成导入!共导入%1个文件。").arg(count);
}

// One change of a button's enabled state, with what the window showed at that moment.
struct ButtonChange {
    QString button;
    bool enabled;
    bool otherEnabled;
    QString status;
    int listed;
    bool operator==(const ButtonChange&) const = default;
};

class ButtonWatcher : public QObject {
public:
    explicit ButtonWatcher(MainWindow& w) : w_(w) {
        w.按钮4->installEventFilter(this);
        w.按钮2->installEventFilter(this);
    }
    std::vector<ButtonChange> changes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) {
            auto* button = static_cast<QPushButton*>(watched);
            QPushButton* other = button == w_.按钮4 ? w_.按钮2 : w_.按钮4;
            changes.push_back({button->objectName(), button->isEnabled(), other->isEnabled(),
                               w_.标签4->text(), w_.列表框1->count()});
        }
        return false;
    }

private:
    MainWindow& w_;
};

using testing_support::listed;

} // namespace

class TestImportWorker : public QObject {
    Q_OBJECT

    QTemporaryDir temp_;
    QByteArray folder_; // the fixture folder, with a trailing "/"
    QByteArray many_;   // a folder of 2,500 PNG files, with a trailing "/"
    Paths manyFiles_;   // their paths, in list order
    std::atomic<int> finishedThreads_{0};
    testing_support::TestProgram program_{[this](std::function<void()> routine) {
        threads_.emplace_back([this, routine = std::move(routine)] {
            routine();
            ++finishedThreads_;
        });
    }};
    std::vector<std::jthread> threads_; // joined first, once every worker has ended
    MainWindow* w_ = nullptr;

    // Chooses `folder` in the panel, ticks PNG alone and releases the Import link.
    void importFixture(bool pngTicked = true, QByteArray folder = {}) {
        if (folder.isEmpty())
            folder = folder_;
        program_.folderBrowser.answers.push_back(folder.chopped(1));
        QTest::mouseClick(w_->按钮2, Qt::LeftButton);
        QCOMPARE(w_->编辑框2->text(), QFile::decodeName(folder));
        QTest::mouseClick(w_->标签1, Qt::LeftButton); // all ten
        QTest::mouseClick(w_->标签2, Qt::LeftButton); // none
        w_->选择框8->setChecked(pngTicked);
        w_->选择框12->setChecked(true);
        const int started = int(threads_.size());
        QTest::mouseClick(w_->标签5, Qt::LeftButton);
        QCOMPARE(int(threads_.size()), started + 1);
    }
    void waitForWorkers() {
        QTRY_COMPARE_WITH_TIMEOUT(finishedThreads_.load(), int(threads_.size()), 20000);
    }

private slots:
    void initTestCase();
    void init() { w_->列表框1->clear(); }
    void messagesButtonsAndCount();
    void noTypeTicked();
    void userEditsInterleave_data();
    void userEditsInterleave();
    void pressAfterTheLastStep_data();
    void pressAfterTheLastStep();
    void secondImportRefusedUntilTheLastStep();
};

void TestImportWorker::initTestCase() {
    QVERIFY(temp_.isValid());
    folder_ = QFile::encodeName(temp_.path()) + "/photos/";
    QVERIFY(fixture::build(QFile::encodeName(temp_.path()),
                           {"photos/", "photos/a.png", "photos/b.PNG", "photos/notes.txt",
                            "photos/trip/", "photos/trip/c.png"}));
    // Enough files that the worker appends them in several requests.
    many_ = QFile::encodeName(temp_.path()) + "/many/";
    QList<QByteArray> entries{"many/"};
    for (int i = 0; i < 2500; ++i)
        entries.append("many/" + QByteArray::number(i).rightJustified(4, '0') + ".png");
    QVERIFY(fixture::build(QFile::encodeName(temp_.path()), entries));
    for (qsizetype i = 1; i < entries.size(); ++i)
        manyFiles_.append(QFile::encodeName(temp_.path()) + '/' + entries[i]);
    w_ = &program_.load();
}

void TestImportWorker::messagesButtonsAndCount() {
    QVERIFY(dropevents::dropOn(
        *w_, dropevents::uriList({"/d/1.png", "/d/2.png", "/d/3.png", "/d/4.png", "/d/5.png"})));
    ButtonWatcher watcher(*w_);
    importFixture();
    waitForWorkers();

    const QString b4 = QStringLiteral("按钮4"), b2 = QStringLiteral("按钮2");
    const std::vector<ButtonChange> expected{
        {b4, false, true, importing, 5},
        {b2, false, false, importing, 5},
        {b4, true, false, finished(8), 8},
        {b2, true, true, finished(8), 8},
    };
    QCOMPARE(watcher.changes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        QVERIFY2(watcher.changes[i] == expected[i], qPrintable(QString::number(i)));
    QCOMPARE(listed(w_->列表框1),
             (Paths{"/d/1.png", "/d/2.png", "/d/3.png", "/d/4.png", "/d/5.png", folder_ + "a.png",
                    folder_ + "b.PNG", folder_ + "trip/c.png"}));
}

void TestImportWorker::noTypeTicked() {
    QVERIFY(dropevents::dropOn(*w_, dropevents::uriList({"/d/1.png", "/d/2.png"})));
    ButtonWatcher watcher(*w_);
    importFixture(false);
    waitForWorkers();
    QCOMPARE(watcher.changes.size(), std::size_t(4));
    QCOMPARE(watcher.changes.front().status, importing);
    QCOMPARE(w_->标签4->text(), finished(2));
    QCOMPARE(listed(w_->列表框1), (Paths{"/d/1.png", "/d/2.png"}));
    QVERIFY(w_->按钮4->isEnabled() && w_->按钮2->isEnabled());
}

void TestImportWorker::userEditsInterleave_data() {
    QTest::addColumn<bool>("clear");
    QTest::newRow("drop between two batches") << false;
    QTest::newRow("clear between two batches") << true;
}

void TestImportWorker::userEditsInterleave() {
    QFETCH(bool, clear);
    QVERIFY(dropevents::dropOn(*w_, dropevents::uriList({"/d/before.png"})));

    // Once the worker's first file is in the list, the user acts. The action is queued while
    // the worker waits for its request, so it runs before the worker's next request.
    bool acted = false;
    int appendedBefore = -1; // import entries listed when the user acted
    const QMetaObject::Connection hook =
        connect(w_->列表框1->model(), &QAbstractItemModel::rowsInserted, this, [&, this] {
            if (acted || !sources::pathAt(w_->列表框1, w_->列表框1->count() - 1).startsWith(many_))
                return;
            acted = true;
            QMetaObject::invokeMethod(
                this,
                [&, this] {
                    appendedBefore = w_->列表框1->count() - 1;
                    if (clear)
                        QTest::mouseClick(w_->按钮5, Qt::LeftButton);
                    else
                        QVERIFY(dropevents::dropOn(
                            *w_, dropevents::uriList({"/d/dropped.bmp", "/d/skipped.txt"})));
                },
                Qt::QueuedConnection);
        });
    importFixture(true, many_);
    waitForWorkers();
    disconnect(hook);

    // The user's action came between two requests of the worker, after the first file and
    // before the last; the worker's appends went on after it, every file once, in order.
    QVERIFY(acted);
    QVERIFY2(appendedBefore > 0 && appendedBefore < manyFiles_.size(),
             qPrintable(QString::number(appendedBefore)));
    const Paths expected = clear ? manyFiles_.mid(appendedBefore)
                                 : Paths{"/d/before.png"} + manyFiles_.first(appendedBefore) +
                                       Paths{"/d/dropped.bmp"} + manyFiles_.mid(appendedBefore);
    QCOMPARE(listed(w_->列表框1), expected);
    QCOMPARE(w_->标签4->text(), finished(int(expected.size())));
}

void TestImportWorker::pressAfterTheLastStep_data() {
    QTest::addColumn<bool>("start"); // the Start button, or else the Import link
    QTest::newRow("Start") << true;
    QTest::newRow("Import link") << false;
}

// A press that comes as the import gives the Start button back is served only once the import
// has given back the Import button as well and written its message. Served earlier, a
// conversion started there would have Import enabled behind it by the ending import, and an
// import started there would run beside the one still ending.
void TestImportWorker::pressAfterTheLastStep() {
    QFETCH(bool, start);
    bool pressed = false, importEnabled = false;
    QString status;

    // The press is queued as soon as the Start button is enabled again at the end, while the
    // worker is still in the request that enabled it.
    class Trigger : public QObject {
    public:
        std::function<void()> press;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::EnabledChange &&
                static_cast<QWidget*>(watched)->isEnabled() && press) {
                QMetaObject::invokeMethod(watched, press, Qt::QueuedConnection);
                press = nullptr;
            }
            return false;
        }
    } trigger;
    trigger.press = [&, this] {
        pressed = true;
        importEnabled = w_->按钮2->isEnabled();
        status = w_->标签4->text();
        if (start)
            w_->按钮4->click();
        else
            emit w_->标签5->leftReleased();
    };
    importFixture();
    w_->按钮4->installEventFilter(&trigger);
    QTRY_VERIFY(pressed);
    w_->按钮4->removeEventFilter(&trigger);
    waitForWorkers();

    QVERIFY(importEnabled);
    QCOMPARE(status, finished(3));
    // A conversion was refused for want of a destination; a second import listed all again.
    QCOMPARE(w_->标签4->text(), start ? QStringLiteral("未选择结果文件存放位置！") : finished(6));
}

// The Import link does nothing while an import worker has not taken its last step.
void TestImportWorker::secondImportRefusedUntilTheLastStep() {
    std::vector<std::function<void()>> held;
    const platform::ThreadStarter holding = [&held](std::function<void()> routine) {
        held.push_back(std::move(routine));
    };
    // Runs a held worker to its end; its requests are served while this waits.
    const auto runHeld = [this](const std::function<void()>& routine) {
        std::atomic<bool> done = false;
        std::jthread worker([&] {
            routine();
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);
    };
    program_.folderBrowser.answers.push_back(folder_.chopped(1));
    QTest::mouseClick(w_->按钮2, Qt::LeftButton);
    w_->选择框8->setChecked(true);
    const ui::UiRequests& requests = program_.program->requests();

    folderimport::startImport(*w_, requests, holding);
    QCOMPARE(held.size(), std::size_t(1));
    QCOMPARE(w_->标签4->text(), importing);
    QVERIFY(!w_->按钮4->isEnabled() && !w_->按钮2->isEnabled());
    folderimport::startImport(*w_, requests, holding); // the link, pressed again
    QCOMPARE(held.size(), std::size_t(1));

    runHeld(held.front());
    QCOMPARE(w_->标签4->text(), finished(3));
    QVERIFY(w_->按钮4->isEnabled() && w_->按钮2->isEnabled());
    folderimport::startImport(*w_, requests, holding);
    QCOMPARE(held.size(), std::size_t(2));
    runHeld(held.back());
    QCOMPARE(w_->标签4->text(), finished(6));
}

QTEST_MAIN(TestImportWorker)
#include "test_importworker.moc"
