// The import worker on its own thread, started by the panel's Import link: its messages and
// button states in order, the count that includes entries listed before, and the user's drops
// and clearing interleaving with its appends.
#include "fixturetree.h"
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

Paths listed(const QListWidget* list) {
    Paths paths;
    for (int i = 0; i < list->count(); ++i)
        paths.append(sources::pathAt(list, i));
    return paths;
}

} // namespace

class TestImportWorker : public QObject {
    Q_OBJECT

    QTemporaryDir temp_;
    QByteArray folder_; // the fixture folder, with a trailing "/"
    std::atomic<int> finishedThreads_{0};
    testing_support::TestProgram program_{[this](std::function<void()> routine) {
        threads_.emplace_back([this, routine = std::move(routine)] {
            routine();
            ++finishedThreads_;
        });
    }};
    std::vector<std::jthread> threads_; // joined first, once every worker has ended
    MainWindow* w_ = nullptr;

    // Chooses the fixture folder in the panel, ticks PNG alone and releases the Import link.
    void importFixture(bool pngTicked = true) {
        program_.folderBrowser.answers.push_back(QFile::decodeName(folder_.chopped(1)));
        QTest::mouseClick(w_->按钮2, Qt::LeftButton);
        QCOMPARE(w_->编辑框2->text(), QFile::decodeName(folder_));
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
};

void TestImportWorker::initTestCase() {
    QVERIFY(temp_.isValid());
    folder_ = QFile::encodeName(temp_.path()) + "/photos/";
    QVERIFY(fixture::build(QFile::encodeName(temp_.path()),
                           {"photos/", "photos/a.png", "photos/b.PNG", "photos/notes.txt",
                            "photos/trip/", "photos/trip/c.png"}));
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
    QTest::addColumn<Paths>("expected");
    const QByteArray f = QFile::encodeName(temp_.path()) + "/photos/";
    QTest::newRow("drop between two appends")
        << false
        << Paths{"/d/before.png", f + "a.png", "/d/dropped.bmp", f + "b.PNG", f + "trip/c.png"};
    QTest::newRow("clear between two appends") << true << Paths{f + "b.PNG", f + "trip/c.png"};
}

void TestImportWorker::userEditsInterleave() {
    QFETCH(bool, clear);
    QFETCH(Paths, expected);
    QVERIFY(dropevents::dropOn(*w_, dropevents::uriList({"/d/before.png"})));

    // Once the worker's first file is in the list, the user acts. The action is queued while
    // the worker still waits for that append, so it runs before the worker's next request.
    bool acted = false;
    const QMetaObject::Connection hook =
        connect(w_->列表框1->model(), &QAbstractItemModel::rowsInserted, this, [&, this] {
            if (acted ||
                !sources::pathAt(w_->列表框1, w_->列表框1->count() - 1).startsWith(folder_))
                return;
            acted = true;
            QMetaObject::invokeMethod(
                this,
                [this, clear] {
                    if (clear)
                        QTest::mouseClick(w_->按钮5, Qt::LeftButton);
                    else
                        QVERIFY(dropevents::dropOn(
                            *w_, dropevents::uriList({"/d/dropped.bmp", "/d/skipped.txt"})));
                },
                Qt::QueuedConnection);
        });
    importFixture();
    waitForWorkers();
    disconnect(hook);

    QVERIFY(acted);
    QCOMPARE(listed(w_->列表框1), expected);
    QCOMPARE(w_->标签4->text(), finished(int(expected.size())));
}

QTEST_MAIN(TestImportWorker)
#include "test_importworker.moc"
