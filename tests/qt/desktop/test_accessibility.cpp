// The window as a screen reader meets it over AT-SPI: in an X session whose accessibility bus
// is up, so that Qt sends its accessibility events as it does to a running screen reader. The
// status line, the window's only feedback, is read as its text and announced at each change;
// the Start button is called as it reads, 停止转换 during a run.
#include "tests/support/fakes.h"
#include "window/mainwindow.h"
#include "window/pathlist.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

using ui::MainWindow;

namespace {

// The names announced for one widget while this lives: the name its accessible interface has
// when each name-change event for it is sent.
class AnnouncedNames {
public:
    explicit AnnouncedNames(QObject* watched) {
        watched_ = watched;
        names_ = &names;
        QAccessible::installUpdateHandler(&AnnouncedNames::record);
    }
    ~AnnouncedNames() {
        QAccessible::installUpdateHandler(nullptr);
        watched_ = nullptr;
        names_ = nullptr;
    }
    AnnouncedNames(const AnnouncedNames&) = delete;
    AnnouncedNames& operator=(const AnnouncedNames&) = delete;

    QStringList names;

private:
    static void record(QAccessibleEvent* event) {
        if (event->object() != watched_ || event->type() != QAccessible::NameChanged)
            return;
        if (QAccessibleInterface* face = event->accessibleInterface())
            names_->append(face->text(QAccessible::Name));
    }
    static inline QObject* watched_ = nullptr;
    static inline QStringList* names_ = nullptr;
};

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Qt takes up the accessibility bus as the event loop runs.
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
    }

    // The status line is the window's only feedback: a screen reader reads its text as its
    // name, and each new text is announced as a change of that name.
    void statusLineReadAfterARun() {
        testing_support::TestProgram program;
        MainWindow& w = program.load();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        program.engine.answer = [](const testing_support::EngineCall& call) {
            return platform::EngineResult{call.source != "/d/b.png", "无法读取: 文件已截断"};
        };
        w.列表框1->appendAll({"/d/a.png", "/d/b.png"});
        w.编辑框1->setText(QStringLiteral("/tmp/out"));
        QLabel* status = w.标签4;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(status);
        QVERIFY(face);
        QCOMPARE(face->text(QAccessible::Name), status->text());

        AnnouncedNames announced(status);
        w.按钮4->click();
        QTRY_VERIFY(program.program->currentRun() && program.program->currentRun()->workerFinished);
        const QString done = QStringLiteral("已完成转换!其中1个文件转换失败。");
        QCOMPARE(status->text(), done);
        QCOMPARE(face->text(QAccessible::Name), done);
        QVERIFY(!announced.names.isEmpty());
        QCOMPARE(announced.names.back(), done);

        // Entries selected from the keyboard, a failed one with its reason: each announced.
        w.列表框1->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w.windowHandle(), Qt::Key_Up);
        QCOMPARE(announced.names.back(), QStringLiteral("/d/a.png"));
        QTest::keyClick(w.windowHandle(), Qt::Key_Down);
        const QString reason = QStringLiteral("/d/b.png：无法读取: 文件已截断");
        QCOMPARE(face->text(QAccessible::Name), reason);
        QCOMPARE(announced.names.back(), reason);
        // The same text again is no news.
        const qsizetype count = announced.names.size();
        status->setText(reason);
        QCOMPARE(announced.names.size(), count);
    }

    // During a run the Start button reads 停止转换, and is called so.
    void startButtonNamedAsItReadsDuringARun() {
        int started = 0; // the worker is held back: the run stays active
        testing_support::TestProgram program(
            [&started](const std::function<void()>&) { ++started; });
        MainWindow& w = program.load();
        w.列表框1->appendAll({"/d/a.png"});
        w.编辑框1->setText(QStringLiteral("/tmp/out"));
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w.按钮4);
        QVERIFY(face);
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("开始转换"));
        AnnouncedNames announced(w.按钮4);
        w.按钮4->click();
        QCOMPARE(started, 1);
        QCOMPARE(w.按钮4->text(), QStringLiteral("停止转换"));
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("停止转换"));
        QCOMPARE(announced.names, QStringList{QStringLiteral("停止转换")});
    }
};

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
