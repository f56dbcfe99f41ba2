// The import panel on the real window: the folder text as the edit box shows it, the outer
// size the window really takes, the panel above the list it covers, and the links acting on
// real mouse presses and releases. The panel's logic is tested on the window in memory.
#include "import/importpanel.h"
#include "sources/imagetypes.h"
#include "tests/support/fakes.h"
#include "window/clicklabel.h"
#include "window/mainwindow.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <array>
#include <vector>

using ui::MainWindow;

namespace {

// The ten type boxes in the order the links and the worker visit them.
std::array<QCheckBox*, 10> typeBoxes(MainWindow& w) {
    std::array<QCheckBox*, 10> boxes{};
    for (std::size_t i = 0; i < boxes.size(); ++i)
        boxes[i] = testing_support::widgetOf<QCheckBox>(
            w, sources::imageTypes[sources::importScanOrder[i]].importBox);
    return boxes;
}

std::vector<bool> ticks(MainWindow& w) {
    std::vector<bool> states;
    for (QCheckBox* box : typeBoxes(w))
        states.push_back(box->isChecked());
    return states;
}

} // namespace

class TestImportPanel : public QObject {
    Q_OBJECT

    int threadsStarted_ = 0;
    testing_support::TestProgram program_{[this](std::function<void()>) { ++threadsStarted_; }};
    MainWindow* w_ = nullptr;

    // The outer size asked for, and the size the window really has, frame included.
    void checkSize(int width, int height) {
        QCOMPARE(w_->outerSizeWanted(), QSize(width, height));
        QCOMPARE(w_->frameGeometry().size(), QSize(width, height));
        const QMargins frame = w_->windowHandle()->frameMargins();
        QCOMPARE(w_->size().grownBy(frame), QSize(width, height));
    }
    void openWith(const QString& answer) {
        program_.folderBrowser.answers.push_back(testing_support::folderAnswer(answer));
        QTest::mouseClick(w_->按钮2, Qt::LeftButton);
    }

private slots:
    void initTestCase() { w_ = &program_.load(); }

    void openPanel_data();
    void openPanel();
    void cancelledBrowserChangesNothing();
    void typeLinks();
    void closingLinksActOnRelease();
};

void TestImportPanel::openPanel_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("folderText");
    QTest::newRow("root keeps its one slash") << "/"
                                              << "/";
    QTest::newRow("other folder gets one slash") << "/home/user/相册"
                                                 << "/home/user/相册/";
    QTest::newRow("folder with a dot and spaces") << "/mnt/my disk/a.png"
                                                  << "/mnt/my disk/a.png/";
}

void TestImportPanel::openPanel() {
    QFETCH(QString, chosen);
    QFETCH(QString, folderText);
    w_->setOuterSize(controls::designedWidth, controls::designedHeight);
    w_->分组框2->hide();
    w_->编辑框2->setText(QStringLiteral("/earlier/"));

    openWith(chosen);
    QCOMPARE(program_.folderBrowser.titles.back(), std::string("请选择..."));
    checkSize(317, 198);
    QVERIFY(w_->分组框2->isVisible());
    QCOMPARE(w_->编辑框2->text(), folderText);
    // The panel lies above the source list it covers.
    QWidget* top = w_->childAt(20, 60);
    while (top && top->parentWidget() != w_)
        top = top->parentWidget();
    QCOMPARE(top, w_->分组框2);
    QCOMPARE(threadsStarted_, 0);
}

void TestImportPanel::cancelledBrowserChangesNothing() {
    w_->setOuterSize(controls::designedWidth, 421);
    w_->分组框2->hide();
    w_->编辑框2->setText(QStringLiteral("/kept/"));
    openWith(QString());
    checkSize(439, 421);
    QVERIFY(!w_->分组框2->isVisible());
    QCOMPARE(w_->编辑框2->text(), QStringLiteral("/kept/"));
}

void TestImportPanel::typeLinks() {
    openWith(QStringLiteral("/photos"));
    const auto boxes = typeBoxes(*w_);
    for (QCheckBox* box : boxes)
        box->setChecked(false);
    boxes[1]->setChecked(true);
    boxes[7]->setChecked(true);
    w_->选择框12->setChecked(false);

    // Invert acts as the button goes down; twice gives back the former states.
    const std::vector<bool> before = ticks(*w_);
    QTest::mousePress(w_->标签2, Qt::LeftButton);
    std::vector<bool> flipped = before;
    flipped.flip();
    QCOMPARE(ticks(*w_), flipped);
    QTest::mouseRelease(w_->标签2, Qt::LeftButton);
    QCOMPARE(ticks(*w_), flipped);
    QTest::mouseClick(w_->标签2, Qt::LeftButton);
    QCOMPARE(ticks(*w_), before);

    QTest::mousePress(w_->标签1, Qt::LeftButton);
    QCOMPARE(ticks(*w_), std::vector<bool>(10, true));
    QTest::mouseRelease(w_->标签1, Qt::LeftButton);

    // Neither link touches the include-subfolders box.
    QVERIFY(!w_->选择框12->isChecked());
    w_->选择框12->setChecked(true);
}

void TestImportPanel::closingLinksActOnRelease() {
    openWith(QStringLiteral("/photos"));
    const auto boxes = typeBoxes(*w_);
    for (QCheckBox* box : boxes)
        box->setChecked(false);
    boxes[3]->setChecked(true);
    w_->选择框12->setChecked(false);

    QTest::mousePress(w_->标签6, Qt::LeftButton);
    QVERIFY(w_->分组框2->isVisible());
    QTest::mouseRelease(w_->标签6, Qt::LeftButton);
    QVERIFY(!w_->分组框2->isVisible());
    checkSize(439, 421);
    QCOMPARE(threadsStarted_, 0);

    // Opened again: the boxes as left, the folder just chosen.
    const std::vector<bool> left = ticks(*w_);
    openWith(QStringLiteral("/other"));
    QCOMPARE(ticks(*w_), left);
    QVERIFY(!w_->选择框12->isChecked());
    QCOMPARE(w_->编辑框2->text(), QStringLiteral("/other/"));

    QTest::mousePress(w_->标签5, Qt::LeftButton);
    QVERIFY(w_->分组框2->isVisible());
    QCOMPARE(threadsStarted_, 0);
    QTest::mouseRelease(w_->标签5, Qt::LeftButton);
    QVERIFY(!w_->分组框2->isVisible());
    checkSize(439, 427);
    QCOMPARE(threadsStarted_, 1);
    QCOMPARE(ticks(*w_), left);
    QCOMPARE(w_->编辑框2->text(), QStringLiteral("/other/"));
}

QTEST_MAIN(TestImportPanel)
#include "test_importpanel.moc"
