// The window's keys from the table shared with the Windows window's test: each key pressed as
// the window system delivers it, to the control that has the focus, clicks exactly the control
// the table names, or none.
#include "import/importpanel.h"
#include "tests/support/fakes.h"
#include "tests/support/oracle.h"
#include "window/clicklabel.h"
#include "window/mainwindow.h"
#include "window/pathlist.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QHash>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <map>
#include <memory>

using ui::MainWindow;

class TestKeys : public QObject {
    Q_OBJECT

private slots:
    void keys_data();
    void keys();
};

void TestKeys::keys_data() {
    QTest::addColumn<bool>("panelOpen");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("clicked"); // empty: none

    const QHash<QString, Qt::Key> keys{{QStringLiteral("Return"), Qt::Key_Return},
                                       {QStringLiteral("Enter"), Qt::Key_Enter},
                                       {QStringLiteral("Escape"), Qt::Key_Escape},
                                       {QStringLiteral("Delete"), Qt::Key_Delete},
                                       {QStringLiteral("Space"), Qt::Key_Space}};
    int rows = 0;
    for (const QStringList& f : testing_support::oracleRows(QStringLiteral(VELLOTAN_KEYS_ORACLE))) {
        const QString line = f.join(u' ');
        QCOMPARE(f.size(), 4);
        QVERIFY2(f[0] == QStringLiteral("open") || f[0] == QStringLiteral("closed"),
                 qPrintable(line));
        QVERIFY2(keys.contains(f[2]), qPrintable(line));
        QTest::newRow(qPrintable(QStringLiteral("%1 %2 on %3").arg(f[0], f[2], f[1])))
            << (f[0] == QStringLiteral("open")) << f[1] << int(keys[f[2]])
            << (f[3] == QStringLiteral("-") ? QString() : f[3]);
        ++rows;
    }
    QVERIFY(rows > 0);
}

void TestKeys::keys() {
    QFETCH(bool, panelOpen);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(QString, clicked);

    int threadsStarted = 0; // workers are counted, not run
    testing_support::TestProgram program(
        [&threadsStarted](const std::function<void()>&) { ++threadsStarted; });
    MainWindow& w = program.load();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    for (const char* path : {"/d/a.png", "/d/b.png", "/d/c.png"})
        w.列表框1->append(QByteArray(path));
    w.列表框1->selectPosition(1);
    w.编辑框1->setText(QStringLiteral("/tmp/out"));
    if (panelOpen) {
        program.folderBrowser.answers.push_back(
            testing_support::folderAnswer(QStringLiteral("/tmp/pics")));
        folderimport::openImportPanel(program.program->controls(), program.folderBrowser);
        QVERIFY(w.分组框2->isVisible());
    }
    QWidget* focused = w.findChild<QWidget*>(focus);
    QVERIFY(focused);
    focused->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), focused);

    // A click on every control that takes one: buttons of every kind and links.
    std::map<QString, std::unique_ptr<QSignalSpy>> clicks;
    for (QAbstractButton* button : w.findChildren<QAbstractButton*>())
        clicks[button->objectName()] =
            std::make_unique<QSignalSpy>(button, &QAbstractButton::clicked);
    for (ui::ClickLabel* link : w.findChildren<ui::ClickLabel*>())
        clicks[link->objectName()] =
            std::make_unique<QSignalSpy>(link, &ui::ClickLabel::leftReleased);
    QVERIFY(clicked.isEmpty() || clicks.count(clicked));

    QTest::keyClick(w.windowHandle(), Qt::Key(key),
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);

    for (const auto& [name, spy] : clicks)
        QVERIFY2(spy->count() == (name == clicked ? 1 : 0), qPrintable(name));
    // What the click does is its handler's, tested with the mouse elsewhere; the one key that
    // is new to a control's handler here: Delete removed the selected entry.
    if (clicked == QStringLiteral("按钮1")) {
        QCOMPARE(testing_support::listed(w.列表框1), (QList<QByteArray>{"/d/a.png", "/d/c.png"}));
    } else if (key == Qt::Key_Delete) {
        QCOMPARE(w.列表框1->count(), 3);
    }
    QCOMPARE(threadsStarted,
             clicked == QStringLiteral("按钮4") || clicked == QStringLiteral("标签5") ? 1 : 0);
}

QTEST_MAIN(TestKeys)
#include "test_keys.moc"
