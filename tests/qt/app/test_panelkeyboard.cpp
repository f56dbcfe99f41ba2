// The keyboard while the import panel is open: Tab and Backtab cycle through the panel's own
// controls, its four links included, and no control outside it can be reached or triggered by
// a key, wherever the focus was when the panel opened. When the panel closes the outside
// controls take the focus again; their enabled states never change. Space on a link does what
// a click does, Escape cancels and Return in the folder box imports.
#include "import/importpanel.h"
#include "tests/support/fakes.h"
#include "window/clicklabel.h"
#include "window/mainwindow.h"
#include "window/pathlist.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <map>
#include <memory>
#include <set>
#include <vector>

using ui::MainWindow;

namespace {

// Every widget of the window outside the import panel, with its focus policy and enabled
// state.
struct OutsideState {
    std::map<QWidget*, Qt::FocusPolicy> policies;
    std::map<QWidget*, bool> enabled;
    bool operator==(const OutsideState&) const = default;
};

OutsideState outsideState(MainWindow& w) {
    OutsideState state;
    for (QWidget* widget : w.findChildren<QWidget*>()) {
        if (widget == w.分组框2 || w.分组框2->isAncestorOf(widget))
            continue;
        state.policies[widget] = widget->focusPolicy();
        state.enabled[widget] = widget->isEnabled();
    }
    return state;
}

} // namespace

class TestPanelKeyboard : public QObject {
    Q_OBJECT

    int threadsStarted_ = 0;
    std::unique_ptr<testing_support::TestProgram> program_;
    MainWindow* w_ = nullptr;

    // A key as the window system delivers it: to whichever control has the focus.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(w_->windowHandle(), key, modifiers);
    }
    // The Import button pressed with the mouse, as a user does, and a folder chosen.
    void openPanelWithTheMouse() {
        program_->folderBrowser.answers.push_back(
            testing_support::folderAnswer(QStringLiteral("/tmp/pics")));
        QTest::mouseClick(w_->按钮2, Qt::LeftButton);
        QVERIFY(w_->分组框2->isVisible());
        QCOMPARE(w_->outerSizeWanted(), QSize(317, 198));
    }
    // The controls the Tab key visits, `presses` times from the current focus.
    std::set<QWidget*> visitedByTab(Qt::KeyboardModifiers modifiers, int presses) {
        std::set<QWidget*> visited;
        for (int i = 0; i < presses; ++i) {
            press(Qt::Key_Tab, modifiers);
            visited.insert(QApplication::focusWidget());
        }
        return visited;
    }

private slots:
    void init() {
        threadsStarted_ = 0;
        // Workers are counted, not run: a start behind the panel must not happen at all.
        program_ = std::make_unique<testing_support::TestProgram>(
            [this](const std::function<void()>&) { ++threadsStarted_; });
        w_ = &program_->load();
        w_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w_));
    }
    void cleanup() {
        w_ = nullptr;
        program_.reset();
    }

    void tabCyclesInsideThePanel();
    void outsideControlsIgnoreKeys_data();
    void outsideControlsIgnoreKeys();
    void panelByKeyboard_data();
    void panelByKeyboard();
};

void TestPanelKeyboard::tabCyclesInsideThePanel() {
    const OutsideState before = outsideState(*w_);
    openPanelWithTheMouse();
    QVERIFY(w_->分组框2->isAncestorOf(QApplication::focusWidget()));

    const std::set<QWidget*> panel{w_->编辑框2, w_->选择框2,  w_->选择框3,  w_->选择框4,
                                   w_->选择框5, w_->选择框6,  w_->选择框7,  w_->选择框8,
                                   w_->选择框9, w_->选择框10, w_->选择框11, w_->选择框12,
                                   w_->标签1,   w_->标签2,    w_->标签5,    w_->标签6};
    // Twice round the window's whole focus chain, forwards and backwards.
    const int presses = 2 * int(w_->findChildren<QWidget*>().size());
    QCOMPARE(visitedByTab(Qt::NoModifier, presses), panel);
    QCOMPARE(visitedByTab(Qt::ShiftModifier, presses), panel);
    // Nothing outside was disabled to keep the keyboard out.
    QCOMPARE(outsideState(*w_).enabled, before.enabled);

    QTest::mouseClick(w_->标签6, Qt::LeftButton); // Cancel
    QVERIFY(!w_->分组框2->isVisible());
    QCOMPARE(outsideState(*w_), before);
    // The Import button had the focus when the panel opened, and has it again.
    QCOMPARE(QApplication::focusWidget(), w_->按钮2);
    const std::set<QWidget*> outside = visitedByTab(Qt::NoModifier, presses);
    for (QWidget* control : std::initializer_list<QWidget*>{
             w_->按钮1, w_->按钮2, w_->按钮3, w_->按钮4, w_->按钮5, w_->列表框1, w_->编辑框1})
        QVERIFY2(outside.count(control), qPrintable(control->objectName()));

    // Opened and closed again, by the Import link this time: the same. (Qt moves Tab focus
    // among a group's radio buttons to the checked one as they gain the focus, so the
    // policies are taken again.)
    const OutsideState again = outsideState(*w_);
    openPanelWithTheMouse();
    QCOMPARE(visitedByTab(Qt::NoModifier, presses), panel);
    QTest::mouseClick(w_->标签5, Qt::LeftButton); // Import
    QVERIFY(!w_->分组框2->isVisible());
    // The import has started (its worker is only counted here) and keeps Start and Import
    // disabled until its ending; every other state is as before the panel opened.
    QCOMPARE(threadsStarted_, 1);
    OutsideState importing = again;
    importing.enabled[w_->按钮4] = false;
    importing.enabled[w_->按钮2] = false;
    QCOMPARE(outsideState(*w_), importing);
}

void TestPanelKeyboard::outsideControlsIgnoreKeys_data() {
    QTest::addColumn<QString>("control"); // the object name of the control that has the focus

    for (const char* name : {"按钮1", "按钮2", "按钮3", "按钮4", "按钮5", "列表框1", "单选框11",
                             "单选框12", "编辑框1", "选择框1", "单选框7", "单选框10"})
        QTest::newRow(name) << QString::fromUtf8(name);
}

// Each outside control in turn has the focus when the panel opens; then every key that would
// trigger or change it is pressed. Each would act if it reached the control: the list has a
// selected entry for Remove, a destination is given for Start, and so on.
void TestPanelKeyboard::outsideControlsIgnoreKeys() {
    QFETCH(QString, control);
    QWidget* focused = w_->findChild<QWidget*>(control);
    QVERIFY(focused);

    for (const char* path : {"/d/a.png", "/d/b.png", "/d/c.png"})
        w_->列表框1->append(QByteArray(path));
    w_->列表框1->selectPosition(1);
    w_->编辑框1->setText(QStringLiteral("/tmp/out"));
    const QString status = w_->标签4->text();

    focused->setFocus(Qt::MouseFocusReason);
    QCOMPARE(QApplication::focusWidget(), focused);
    program_->folderBrowser.answers.push_back(
        testing_support::folderAnswer(QStringLiteral("/tmp/pics")));
    folderimport::openImportPanel(program_->program->controls(), program_->folderBrowser);
    QVERIFY(w_->分组框2->isVisible());
    const qsizetype browsed = program_->folderBrowser.titles.size();

    // The keys go to a control of the panel that none of them triggers: Return in the folder
    // box imports, and Space on a link acts on it.
    w_->选择框12->setFocus(Qt::TabFocusReason);

    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QAbstractButton* button : w_->findChildren<QAbstractButton*>()) {
        if (w_->分组框2->isAncestorOf(button))
            continue;
        spies.push_back(std::make_unique<QSignalSpy>(button, &QAbstractButton::pressed));
        spies.push_back(std::make_unique<QSignalSpy>(button, &QAbstractButton::toggled));
    }
    spies.push_back(std::make_unique<QSignalSpy>(w_->列表框1->selectionModel(),
                                                 &QItemSelectionModel::currentChanged));
    spies.push_back(std::make_unique<QSignalSpy>(w_->列表框1, &QAbstractItemView::activated));
    spies.push_back(std::make_unique<QSignalSpy>(w_->编辑框1, &QLineEdit::textChanged));

    for (Qt::Key key :
         {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Select, Qt::Key_Up, Qt::Key_Down,
          Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End, Qt::Key_Delete})
        press(key);

    for (const auto& spy : spies)
        QVERIFY2(spy->isEmpty(), spy->signal().constData());
    QCOMPARE(threadsStarted_, 0);
    QCOMPARE(w_->按钮4->text(), QStringLiteral("开始转换"));
    QCOMPARE(program_->folderBrowser.titles.size(), browsed);
    QCOMPARE(w_->列表框1->count(), 3);
    QCOMPARE(w_->列表框1->selectedPosition(), 1);
    QCOMPARE(w_->标签4->text(), status);
    QCOMPARE(w_->编辑框1->text(), QStringLiteral("/tmp/out"));
    QVERIFY(w_->单选框11->isChecked());
    QVERIFY(w_->单选框7->isChecked());
    QVERIFY(!w_->选择框1->isChecked());
    QVERIFY(w_->分组框2->isVisible());
    QCOMPARE(w_->outerSizeWanted(), QSize(317, 198));
    QVERIFY(w_->分组框2->isAncestorOf(QApplication::focusWidget()));
}

namespace {
// What a key in the panel did.
enum class Outcome { allTicked, inverted, cancelled, imported };
} // namespace
Q_DECLARE_METATYPE(Outcome)

void TestPanelKeyboard::panelByKeyboard_data() {
    QTest::addColumn<QString>("control"); // reached with the Tab key from the panel's opening
    QTest::addColumn<int>("key");
    QTest::addColumn<Outcome>("outcome");

    auto row = [](const char* tag, const char* control, Qt::Key key, Outcome outcome) {
        QTest::newRow(tag) << QString::fromUtf8(control) << int(key) << outcome;
    };
    row("Space on 全选", "标签1", Qt::Key_Space, Outcome::allTicked);
    row("Space on 反选", "标签2", Qt::Key_Space, Outcome::inverted);
    row("Space on 取消", "标签6", Qt::Key_Space, Outcome::cancelled);
    row("Space on 导入", "标签5", Qt::Key_Space, Outcome::imported);
    row("Escape in the folder box", "编辑框2", Qt::Key_Escape, Outcome::cancelled);
    row("Escape on a type box", "选择框5", Qt::Key_Escape, Outcome::cancelled);
    row("Escape on a link", "标签5", Qt::Key_Escape, Outcome::cancelled);
    row("Return in the folder box", "编辑框2", Qt::Key_Return, Outcome::imported);
    row("Enter in the folder box", "编辑框2", Qt::Key_Enter, Outcome::imported);
}

// Each link reached with Tab alone and each key of the panel, with the effect its mouse
// counterpart has: the same handler, so the same window sizes and the same import start.
void TestPanelKeyboard::panelByKeyboard() {
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(Outcome, outcome);

    openPanelWithTheMouse();
    w_->选择框3->setChecked(true); // one type ticked: Select-all and Invert differ from it
    QWidget* target = w_->findChild<QWidget*>(control);
    QVERIFY(target);
    for (int i = 0; i < 20 && QApplication::focusWidget() != target; ++i)
        press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), target);

    press(Qt::Key(key));

    const QList<QCheckBox*> types{w_->选择框2,  w_->选择框3, w_->选择框4, w_->选择框5,
                                  w_->选择框6,  w_->选择框7, w_->选择框8, w_->选择框9,
                                  w_->选择框10, w_->选择框11};
    int ticked = 0;
    for (QCheckBox* box : types)
        ticked += box->isChecked() ? 1 : 0;
    switch (outcome) {
    case Outcome::allTicked:
    case Outcome::inverted:
        QCOMPARE(ticked, outcome == Outcome::allTicked ? 10 : 9);
        QCOMPARE(w_->选择框3->isChecked(), outcome == Outcome::allTicked);
        QVERIFY(w_->选择框12->isChecked());
        QVERIFY(w_->分组框2->isVisible());
        QCOMPARE(w_->outerSizeWanted(), QSize(317, 198));
        QCOMPARE(QApplication::focusWidget(), target);
        break;
    case Outcome::cancelled:
        QVERIFY(!w_->分组框2->isVisible());
        QCOMPARE(w_->outerSizeWanted(), QSize(439, 421));
        QCOMPARE(ticked, 1);
        QCOMPARE(threadsStarted_, 0);
        break;
    case Outcome::imported:
        QVERIFY(!w_->分组框2->isVisible());
        QCOMPARE(w_->outerSizeWanted(), QSize(439, 427));
        QCOMPARE(threadsStarted_, 1);
        // With the panel closed Escape cancels nothing: the window keeps its size.
        press(Qt::Key_Escape);
        QCOMPARE(w_->outerSizeWanted(), QSize(439, 427));
        break;
    }
    QCOMPARE(w_->标签5->text(), QStringLiteral("导入"));
    QCOMPARE(w_->标签6->text(), QStringLiteral("取消"));
}

QTEST_MAIN(TestPanelKeyboard)
#include "test_panelkeyboard.moc"
