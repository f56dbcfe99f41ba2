// The main window for a keyboard and a screen-reader user: every control announced by its own
// name from the window's table or by its caption, the Tab key through the controls as they read on
// screen from a first focus, a group of radio buttons one stop with the arrow keys inside it, a
// failed entry's reason as its accessible description and on the status line when the keyboard
// selects it, and the marks of a run announced once a frame instead of one by one.
#include "controls/layout.h"
#include "tests/support/fakes.h"
#include "window/mainwindow.h"
#include "window/pathlist.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

using controls::Control;
using ui::MainWindow;

class TestWindowKeyboard : public QObject {
    Q_OBJECT

    std::unique_ptr<testing_support::TestProgram> program_;
    MainWindow* w_ = nullptr;

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(w_->windowHandle(), key, modifiers);
    }
    QWidget* at(Control control) const { return w_->widget(control); }

private slots:
    void init() {
        program_ = std::make_unique<testing_support::TestProgram>();
        w_ = &program_->load();
        w_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w_));
    }
    void cleanup() {
        w_ = nullptr;
        program_.reset();
    }

    // What assistive tools read, against the table: not a caption shared with another
    // control, nor the title of the group around the control; where the table gives no name,
    // the caption the control shows.
    void everyControlAnnouncedByItsOwnName() {
        for (const controls::ControlPlan& row : controls::windowPlan) {
            if (row.kind == controls::Kind::dropTarget)
                continue;
            QWidget* widget = row.kind == controls::Kind::window ? w_ : at(row.control);
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(face);
            const std::string_view name =
                row.accessibleName.empty() ? row.caption : row.accessibleName;
            QCOMPARE(face->text(QAccessible::Name),
                     QString::fromUtf8(name.data(), qsizetype(name.size())));
        }
    }

    // Tab from the first focus, round the window once and on to the first again, then back:
    // the reading order, each radio group one stop at the button that is on.
    void tabGoesAsTheWindowReads() {
        const std::vector<Control> stops{
            Control::列表框1, Control::按钮2, Control::按钮1,   Control::按钮5,   Control::单选框11,
            Control::编辑框1, Control::按钮3, Control::选择框1, Control::单选框7, Control::按钮4};
        QCOMPARE(QApplication::focusWidget(), at(stops.front()));
        for (std::size_t i = 1; i <= stops.size(); ++i) {
            press(Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), at(stops[i % stops.size()]));
        }
        press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), at(stops.back()));
        press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), at(Control::单选框7));

        // The arrow keys move within the group and turn on the button they reach, which is
        // then the group's stop.
        press(Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), at(Control::单选框6));
        QVERIFY(static_cast<QRadioButton*>(at(Control::单选框6))->isChecked());
        QVERIFY(!static_cast<QRadioButton*>(at(Control::单选框7))->isChecked());
        press(Qt::Key_Tab);
        press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), at(Control::单选框6));
    }

    // A failed entry carries its reason for assistive tools, and a keyboard user moving onto
    // it reads the reason on the status line.
    void failedEntryDescribedAndShown() {
        ui::PathList* list = w_->列表框1;
        list->appendAll({"/d/a.png", "/d/b.png"});
        list->markFailed(1, QStringLiteral("无法读取: 文件已截断"));
        const auto description = [list](int row) {
            return list->model()->index(row, 0).data(Qt::AccessibleDescriptionRole).toString();
        };
        QCOMPARE(description(1), QStringLiteral("无法读取: 文件已截断"));
        QVERIFY(description(0).isEmpty());

        QCOMPARE(QApplication::focusWidget(), list);
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        QCOMPARE(list->selectedPosition(), 1);
        QCOMPARE(w_->标签4->text(), QStringLiteral("/d/b.png：无法读取: 文件已截断"));
        press(Qt::Key_Up);
        QCOMPARE(w_->标签4->text(), QStringLiteral("/d/a.png"));
    }

    // During a run the marks are taken at once but reach the view, and the assistive tools
    // listening to it, as one change a frame.
    void marksOfARunAnnouncedOncePerFrame() {
        ui::PathList* list = w_->列表框1;
        std::vector<std::string> paths;
        for (int i = 0; i < 2000; ++i)
            paths.push_back("/d/" + std::to_string(i) + ".png");
        list->appendAll(paths);
        QSignalSpy changes(list->model(), &QAbstractItemModel::dataChanged);
        list->setFrequentSelection(true, 16);
        for (int i = 0; i < 2000; i += 2)
            list->markFailed(i, QStringLiteral("无法读取"));
        QVERIFY(list->isFailed(1998));
        QCOMPARE(changes.count(), 0);
        QTRY_COMPARE(changes.count(), 1);
        QCOMPARE(changes.front().at(0).toModelIndex().row(), 0);
        QCOMPARE(changes.front().at(1).toModelIndex().row(), 1998);
        // A mark after the run is announced at once.
        list->setFrequentSelection(false, 0);
        list->markFailed(1, QStringLiteral("无法读取"));
        QCOMPARE(changes.count(), 2);
    }
};

QTEST_MAIN(TestWindowKeyboard)
#include "test_windowkeyboard.moc"
