// A failed entry keeps its red mark when it is selected: after a run in which every file
// failed, the last entry is the selected one, and it must still read as failed. Judged by the
// pixels the list draws, with the program's own skin and with the style's plain look.
#include "app/application.h"
#include "app/styleskin.h"
#include "tests/support/fakes.h"
#include "window/mainwindow.h"
#include "window/pathlist.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// Pixels of the entry's row that are plainly red, as the list draws itself now.
int redPixelsOf(ui::PathList* list, int position) {
    const QRect row = list->entryRect(position);
    const QImage image = list->viewport()->grab(row).toImage();
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 180 && c.green() < 80 && c.blue() < 80 ? 1 : 0;
        }
    return red;
}

} // namespace

class TestFailedEntry : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { qApp->setStyleSheet(QString()); }

    void markStaysWhenSelected_data() {
        QTest::addColumn<bool>("skinned");
        QTest::newRow("the program's skin") << true;
        QTest::newRow("the style's own colours") << false;
    }

    void markStaysWhenSelected() {
        QFETCH(bool, skinned);
        testing_support::FakeFolderBrowser folders;
        testing_support::FakeMessageBox messages;
        testing_support::FakeSkinEngine fakeSkin;
        app::StyleSheetSkinEngine realSkin;
        testing_support::RecordingEngine engine;
        engine.answer = [](const testing_support::EngineCall&) {
            return platform::EngineResult{false, "无法读取"};
        };
        app::Application program(app::Services{
            folders, messages, skinned ? static_cast<platform::SkinEngine&>(realSkin) : fakeSkin,
            engine, app::detachedThreads(), [](int) {}});
        program.load({"/srv/a.png", "/srv/b.png", "/srv/c.png"});
        ui::MainWindow& w = program.window();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.编辑框1->setText(QStringLiteral("/srv/out"));

        w.按钮4->click();
        // The worker's last step done, so that the program can go at the end of this test.
        QTRY_VERIFY(program.currentRun() && program.currentRun()->workerFinished);
        QCOMPARE(w.标签4->text(), QStringLiteral("已完成转换!其中3个文件转换失败。"));
        QCOMPARE(engine.calls().size(), size_t(3));
        ui::PathList* list = w.列表框1;
        QCOMPARE(list->selectedPosition(), 2);

        // The selected failed entry is red, as are the two failed ones above it.
        for (int position : {0, 1, 2})
            QVERIFY2(redPixelsOf(list, position) >= 10, qPrintable(QString::number(position)));

        // An entry that did not fail shows no red, selected or not.
        list->append("/srv/d.png");
        QCOMPARE(redPixelsOf(list, 3), 0);
        list->selectPosition(3);
        QCOMPARE(redPixelsOf(list, 3), 0);
        QVERIFY(redPixelsOf(list, 2) >= 10);
    }
};

QTEST_MAIN(TestFailedEntry)
#include "test_failedentry.moc"
