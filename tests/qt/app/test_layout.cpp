// The main window as it opens: every control where the layout puts it, with its caption and
// initial state, and the behaviour the toolkit gives the controls themselves (radio groups,
// read-only box, stacking, link labels).
#include "tests/support/fakes.h"
#include "tests/support/oracle.h"
#include "window/clicklabel.h"
#include "window/droptarget.h"
#include "window/mainwindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

using ui::MainWindow;

// Loads one program for the whole class, so every test function works on the same window and what
// one leaves behind is seen by the next; controls() runs before the clicking functions, so it
// compares checked states as the window opened, and each function that shows the import panel
// hides it again before returning.
class TestLayout : public QObject {
    Q_OBJECT

    testing_support::TestProgram program_;
    // Points into program_, which owns the window; valid only after initTestCase has run.
    MainWindow* window_ = nullptr;

private slots:
    // Runs once, before the first test function.
    void initTestCase() { window_ = &program_.load(); }

    void controls_data();
    void controls();
    void windowFrame();
    void fontsAndPointers();
    void radioGroups();
    void editBoxes();
    void stacking();
    void linkLabels();
};

// The oracle's fields per row: name, kind, parent, x, y, width, height, checked, visible, caption,
// with "-" for no caption; visible and checked sit in the reverse order of the columns added here.
void TestLayout::controls_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("checked");

    // The oracle shared with the Windows window's and the memory window's layout tests.
    const QHash<QString, QString> classOf{
        {QStringLiteral("group"), QStringLiteral("QGroupBox")},
        {QStringLiteral("button"), QStringLiteral("QPushButton")},
        {QStringLiteral("label"), QStringLiteral("QLabel")},
        {QStringLiteral("link"), QStringLiteral("ui::ClickLabel")},
        {QStringLiteral("check"), QStringLiteral("QCheckBox")},
        {QStringLiteral("radio"), QStringLiteral("QRadioButton")},
        {QStringLiteral("edit"), QStringLiteral("QLineEdit")},
        {QStringLiteral("list"), QStringLiteral("ui::PathList")}};
    int rows = 0;
    for (const QStringList& f :
         testing_support::oracleRows(QStringLiteral(VELLOTAN_LAYOUT_ORACLE))) {
        // A row of any other width fails the data function, so no rows are built from a malformed
        // oracle.
        QCOMPARE(f.size(), 10);
        if (f[1] == QStringLiteral("window"))
            continue; // the window's frame: windowFrame()
        // An unknown kind fails with the whole line as its message.
        QVERIFY2(classOf.contains(f[1]), qPrintable(f.join(u' ')));
        // The tag is the object name; controls() reads it back to find the widget.
        QTest::newRow(f[0].toUtf8().constData())
            << classOf[f[1]] << f[2]
            << QRect(f[3].toInt(), f[4].toInt(), f[5].toInt(), f[6].toInt())
            << (f[9] == QStringLiteral("-") ? QString() : f[9]) << (f[8] == QStringLiteral("1"))
            << (f[7] == QStringLiteral("1"));
        ++rows;
    }
    // Must equal the 43 named widgets windowFrame() counts, so the oracle and the window cannot
    // drift apart unnoticed.
    QCOMPARE(rows, 43);
}

void TestLayout::controls() {
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(bool, visible);
    QFETCH(bool, checked);

    const QString name = QString::fromUtf8(QTest::currentDataTag());
    auto* widget = window_->findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    // The most derived class must match exactly, so, for example, a plain QLabel where the oracle
    // says link fails.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
    // Only the direct parent counts, compared by its object name.
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(widget->isVisible(), visible);
    QVERIFY(widget->isEnabled());

    // Group boxes are tried first; QAbstractButton then covers push, check and radio buttons, the
    // only kinds whose checked column is compared.
    if (auto* box = qobject_cast<QGroupBox*>(widget))
        QCOMPARE(box->title(), caption);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->isChecked(), checked);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        // A label whose oracle caption is "-" keeps any text it has, unchecked.
        if (!caption.isEmpty())
            QCOMPARE(label->text(), caption);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        QVERIFY(edit->text().isEmpty());
    else if (auto* list = qobject_cast<ui::PathList*>(widget)) {
        // An empty list with neither a selected position nor a current index.
        QCOMPARE(list->count(), 0);
        QCOMPARE(list->selectedPosition(), -1);
        QVERIFY(!list->currentIndex().isValid());
    }
}

void TestLayout::windowFrame() {
    // 44 controls: 43 widgets below the window and the drop target, which has no body.
    int controls = 0;
    for (QWidget* child : window_->findChildren<QWidget*>()) {
        const QString name = child->objectName();
        // Only names of the seven prefixes followed by digits count, so the toolkit's own children
        // and unnamed widgets are left out.
        if (name.contains(QRegularExpression(QStringLiteral("^(分组框|按钮|标签|列表框|单选框|"
                                                            "编辑框|选择框)\\d+$"))))
            ++controls;
    }
    QCOMPARE(controls, 43);
    auto* drop = window_->findChild<ui::DropTarget*>(QStringLiteral("拖放对象1"));
    QVERIFY(drop);
    // Not a widget, so findChildren<QWidget*> never finds it; that is why 43, not 44, widgets are
    // counted.
    QVERIFY(!drop->isWidgetType());

    QCOMPARE(window_->windowTitle(), QStringLiteral("Vellotan图片格式批量转换工具 V1.1"));
    // value(0) gives an empty size when the icon has none, so a missing icon fails the comparison.
    QCOMPARE(window_->windowIcon().availableSizes().value(0), QSize(170, 170));
    // The outer size counts the frame that the platform reports.
    QCOMPARE(window_->frameGeometry().size(), QSize(439, 427));
    // The size the window asks for must match what the platform reports, frame included.
    QCOMPARE(window_->outerSizeWanted(), QSize(439, 427));

    // The credit label is a vertical column: one character a line.
    const QStringList column = window_->标签3->text().split(QLatin1Char('\n'));
    // More than three lines, so a single-line caption cannot pass the per-line check below.
    QVERIFY(column.size() > 3);
    for (const QString& line : column)
        QVERIFY(line.size() <= 1);
}

void TestLayout::fontsAndPointers() {
    QCOMPARE(window_->按钮4->font().pixelSize(), 19);
    QCOMPARE(window_->标签5->font().pixelSize(), 20);
    QCOMPARE(window_->标签6->font().pixelSize(), 20);
    for (QWidget* song :
         {static_cast<QWidget*>(window_->按钮4), static_cast<QWidget*>(window_->标签5),
          static_cast<QWidget*>(window_->标签6)}) {
        QCOMPARE(song->font().family(), ui::songFace());
        QCOMPARE(song->font().weight(), QFont::Normal);
        QVERIFY(!song->font().italic() && !song->font().underline());
    }

    const QList<QWidget*> hands{window_->按钮2, window_->按钮1, window_->按钮5,
                                window_->按钮3, window_->按钮4, window_->标签5,
                                window_->标签6, window_->标签1, window_->标签2};
    // Widgets not in the list must not show the hand, apart from unnamed, parentless and
    // qt_-prefixed ones, which the toolkit may style as it likes.
    for (QWidget* widget : window_->findChildren<QWidget*>()) {
        const auto shape = widget->cursor().shape();
        if (hands.contains(widget))
            QCOMPARE(shape, Qt::PointingHandCursor);
        else if (!widget->objectName().isEmpty() && widget->parentWidget() != nullptr &&
                 !widget->objectName().startsWith(QLatin1String("qt_")))
            QVERIFY2(shape != Qt::PointingHandCursor, qPrintable(widget->objectName()));
    }
}

// Starts from the opening state, in which 单选框11 and 单选框7 are on.
void TestLayout::radioGroups() {
    MainWindow& w = *window_;
    QTest::mouseClick(w.单选框12, Qt::LeftButton);
    QVERIFY(w.单选框12->isChecked());
    QVERIFY(!w.单选框11->isChecked());
    QVERIFY(w.单选框7->isChecked()); // the convert-to group is another group

    QTest::mouseClick(w.单选框6, Qt::LeftButton);
    QVERIFY(w.单选框6->isChecked());
    QVERIFY(!w.单选框7->isChecked());
    QVERIFY(w.单选框12->isChecked()); // the destination mode is untouched

    const QList<QRadioButton*> convertTo{w.单选框1, w.单选框2, w.单选框3, w.单选框4, w.单选框5,
                                         w.单选框6, w.单选框7, w.单选框8, w.单选框9, w.单选框10};
    // After each of the ten clicks exactly one convert-to button is on, the one clicked; the loop
    // ends with 单选框10 on.
    for (QRadioButton* pick : convertTo) {
        QTest::mouseClick(pick, Qt::LeftButton);
        int on = 0;
        for (QRadioButton* radio : convertTo)
            on += radio->isChecked() ? 1 : 0;
        QCOMPARE(on, 1);
        QVERIFY(pick->isChecked());
    }

    // A click on the button that is already on keeps it on, in either group.
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(w.单选框11, Qt::LeftButton);
        QVERIFY(w.单选框11->isChecked() && !w.单选框12->isChecked());
        QTest::mouseClick(w.单选框7, Qt::LeftButton);
        QVERIFY(w.单选框7->isChecked());
    }
}

// Typing into the read-only destination box leaves it empty; the folder box accepts text.
void TestLayout::editBoxes() {
    MainWindow& w = *window_;
    QVERIFY(w.编辑框1->isReadOnly());
    QTest::keyClicks(w.编辑框1, QStringLiteral("abc"));
    QVERIFY(w.编辑框1->text().isEmpty());

    w.分组框2->show();
    QVERIFY(!w.列表框2->isVisible()); // the work queue stays hidden with the panel shown
    QTest::keyClicks(w.编辑框2, QStringLiteral("/tmp/x"));
    QCOMPARE(w.编辑框2->text(), QStringLiteral("/tmp/x"));
    // Cleared and hidden again so later functions start with the panel closed and empty.
    w.编辑框2->clear();
    w.分组框2->hide();
}

// Children are listed bottom to top, so the first direct child is the lowest.
void TestLayout::stacking() {
    MainWindow& w = *window_;
    // The main group lies beneath every other direct child of the window.
    QCOMPARE(w.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).first(), w.分组框1);
    // Browse covers the right end of the destination box.
    QCOMPARE(w.childAt(350, 262), w.按钮3);
    QCOMPARE(w.childAt(300, 262), w.编辑框1);
    QCOMPARE(w.childAt(300, 330), w.按钮4);

    // The import panel, when shown, lies above the main group and hides the list beneath it.
    w.分组框2->show();
    // Without raise() the panel could lie below the main group and childAt would miss it.
    w.分组框2->raise();
    QWidget* atList = w.childAt(100, 100);
    // childAt returns the deepest widget at the point, so a child of the panel also counts.
    QVERIFY(atList == w.分组框2 || w.分组框2->isAncestorOf(atList));
    w.分组框2->hide();
    QWidget* again = w.childAt(100, 100);
    QVERIFY(again == w.列表框1 || w.列表框1->isAncestorOf(again));
}

void TestLayout::linkLabels() {
    MainWindow& w = *window_;
    // Shown first because 标签1 lies inside the import panel.
    w.分组框2->show();
    QSignalSpy pressed(w.标签1, &ui::ClickLabel::leftPressed);
    QSignalSpy released(w.标签1, &ui::ClickLabel::leftReleased);
    QTest::mousePress(w.标签1, Qt::LeftButton);
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(released.count(), 0);
    QTest::mouseRelease(w.标签1, Qt::LeftButton);
    QCOMPARE(released.count(), 1);
    // Released after the pointer left the label: not a release on it.
    QTest::mousePress(w.标签1, Qt::LeftButton);
    // The release point (200, 200) is in the label's coordinates, outside its rectangle, so no
    // leftReleased follows.
    QTest::mouseRelease(w.标签1, Qt::LeftButton, {}, QPoint(200, 200));
    QCOMPARE(released.count(), 1);
    // A fresh spy, so only the right-button press is counted.
    QSignalSpy right(w.标签1, &ui::ClickLabel::leftPressed);
    QTest::mousePress(w.标签1, Qt::RightButton);
    QCOMPARE(right.count(), 0);
    w.分组框2->hide();
}

// Runs the test functions in the order of their declaration.
QTEST_MAIN(TestLayout)
#include "test_layout.moc"
