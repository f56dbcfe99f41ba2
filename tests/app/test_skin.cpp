// The skin set-up run when the window is created: the skin file written to the current folder
// and removed again, the window and its controls painted in the skin's colour, the failed
// write; and the style sheet skin engine of the real program.
#include "app/application.h"
#include "app/styleskin.h"
#include "tests/support/fakes.h"
#include "window/clicklabel.h"
#include "window/droptarget.h"
#include "window/mainwindow.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using ui::MainWindow;

namespace {

const QString failureText = QStringLiteral("写出皮肤文件 pf.skn 失败！请重新启动本程序！");

// What the skin file was when the engine was asked to load it: a plain file (not a link) and
// its bytes.
class ProbingSkinEngine : public testing_support::FakeSkinEngine {
public:
    bool loadSkin(const QByteArray& path) override {
        struct stat info {};
        wasPlainFile = ::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode);
        QFile file(QString::fromUtf8(path));
        if (file.open(QIODevice::ReadOnly))
            contents = file.readAll();
        return FakeSkinEngine::loadSkin(path);
    }
    bool wasPlainFile = false;
    QByteArray contents;
};

// The program wired to stand-ins, with the skin engine of the test's choice.
struct Program {
    testing_support::FakeFolderBrowser folderBrowser;
    testing_support::FakeMessageBox messages;
    testing_support::RecordingEngine images;
    std::vector<int> exitCodes;
    std::unique_ptr<app::Application> program;

    explicit Program(platform::SkinEngine& skin)
        : program(std::make_unique<app::Application>(
              app::Services{folderBrowser, messages, skin, images, app::detachedThreads(),
                            [this](int code) { exitCodes.push_back(code); }})) {}
    MainWindow& load() {
        program->load();
        return program->window();
    }
};

QByteArray carriedSkin() {
    QFile file(QStringLiteral(":/vellotan/skin/vellotan.skin"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether something of that name exists in the current folder, without following a link.
bool existsHere(const char* name) {
    struct stat info {};
    return ::lstat(name, &info) == 0;
}

// The colour covering most of the widget as it draws itself, without the controls inside it.
// A list box is drawn with its viewport, which is part of the list. A group box is judged by
// its top edge, above the frame: the frame's inside may be shaded by the style.
QColor backgroundOf(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QWidget::RenderFlags flags = QWidget::DrawWindowBackground;
    if (qobject_cast<QAbstractScrollArea*>(widget))
        flags |= QWidget::DrawChildren;
    widget->render(&image, QPoint(), QRegion(), flags);
    const int rows = qobject_cast<QGroupBox*>(widget) ? 3 : image.height();
    std::map<QRgb, int> counts;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](auto& a, auto& b) { return a.second < b.second; });
    return QColor::fromRgba(most->first);
}

std::vector<QWidget*> paintedControls(MainWindow& w) {
    return {&w,         w.标签3,    w.单选框1, w.单选框2,  w.单选框3,  w.单选框4,  w.单选框5,
            w.单选框6,  w.单选框7,  w.单选框8, w.单选框9,  w.单选框10, w.分组框3,  w.标签4,
            w.单选框11, w.单选框12, w.分组框1, w.分组框2,  w.分组框4,  w.列表框1,  w.编辑框1,
            w.选择框1,  w.编辑框2,  w.选择框2, w.选择框3,  w.选择框4,  w.选择框5,  w.选择框6,
            w.选择框7,  w.选择框8,  w.选择框9, w.选择框10, w.选择框11, w.选择框12, w.标签1,
            w.标签2,    w.标签5,    w.标签6};
}

std::vector<QWidget*> unpaintedControls(MainWindow& w) {
    return {w.按钮1, w.按钮2, w.按钮3, w.按钮4, w.按钮5, w.列表框2};
}

using FolderSetup = std::function<void()>;

} // namespace

Q_DECLARE_METATYPE(FolderSetup)

class TestSkin : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> folder_;
    QString previousFolder_;

private slots:
    // Every test runs in a fresh, empty current folder, and starts without an application
    // style sheet.
    void init() {
        previousFolder_ = QDir::currentPath();
        folder_.emplace();
        QVERIFY(folder_->isValid());
        QVERIFY(QDir::setCurrent(folder_->path()));
    }
    void cleanup() {
        QDir::setCurrent(previousFolder_);
        folder_.reset();
        qApp->setStyleSheet(QString());
    }

    void writesTheSkinFileAndRemovesIt_data();
    void writesTheSkinFileAndRemovesIt();
    void paintsExactlyTheTargets_data();
    void paintsExactlyTheTargets();
    void failedWriteEndsTheProgram_data();
    void failedWriteEndsTheProgram();
    void captionsFitUnderTheCarriedSkin();
    void engineLoadsSkins_data();
    void engineLoadsSkins();
};

void TestSkin::writesTheSkinFileAndRemovesIt_data() {
    QTest::addColumn<FolderSetup>("before");
    QTest::addColumn<QString>("linkTarget"); // a file outside the folder that must stay as it is

    QTest::newRow("empty folder") << FolderSetup([] {}) << QString();
    QTest::newRow("stale file from an earlier start") << FolderSetup([] {
        QFile old(QStringLiteral("pf.skn"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older, longer skin file that must not survive in part");
        old.close();
        QVERIFY(old.setPermissions(QFileDevice::ReadOwner));
    }) << QString();
    QTest::newRow("link to a file") << FolderSetup() << QStringLiteral("kept");
    QTest::newRow("link to a missing file") << FolderSetup() << QStringLiteral("missing");
}

void TestSkin::writesTheSkinFileAndRemovesIt() {
    QFETCH(FolderSetup, before);
    QFETCH(QString, linkTarget);

    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    if (linkTarget == QStringLiteral("kept")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not to be touched");
    }
    if (!linkTarget.isEmpty())
        QVERIFY(QFile::link(target, QStringLiteral("pf.skn")));
    if (before)
        before();

    ProbingSkinEngine skin;
    Program program(skin);
    MainWindow& window = program.load();

    QCOMPARE(skin.loadedPaths, QList<QByteArray>{"pf.skn"});
    QVERIFY(skin.wasPlainFile);
    QCOMPARE(skin.contents, carriedSkin());
    QVERIFY(!skin.contents.isEmpty());
    QVERIFY(!existsHere("pf.skn"));
    QVERIFY(program.messages.texts.isEmpty());
    QVERIFY(program.exitCodes.empty());
    QVERIFY(window.拖放对象1->isOn());

    if (linkTarget == QStringLiteral("kept")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("not to be touched"));
    } else if (linkTarget == QStringLiteral("missing")) {
        QVERIFY(!QFileInfo::exists(target));
    }
}

void TestSkin::paintsExactlyTheTargets_data() {
    QTest::addColumn<bool>("carriedSkin");
    QTest::newRow("stand-in engine") << false;
    QTest::newRow("carried skin") << true;
}

void TestSkin::paintsExactlyTheTargets() {
    QFETCH(bool, carriedSkin);
    testing_support::FakeSkinEngine standIn;
    app::StyleSheetSkinEngine styleSheets;
    platform::SkinEngine& skin =
        carriedSkin ? static_cast<platform::SkinEngine&>(styleSheets) : standIn;
    Program program(skin);
    MainWindow& window = program.load();
    const QColor colour = skin.skinBackgroundColour();
    if (carriedSkin)
        QVERIFY(!qApp->styleSheet().isEmpty());

    for (QWidget* control : paintedControls(window))
        QVERIFY2(backgroundOf(control) == colour, qPrintable(control->objectName()));
    for (QWidget* control : unpaintedControls(window))
        QVERIFY2(backgroundOf(control) != colour, qPrintable(control->objectName()));
}

void TestSkin::failedWriteEndsTheProgram_data() {
    QTest::addColumn<FolderSetup>("before");
    QTest::addColumn<FolderSetup>("after");

    // The current folder has been removed: nothing can be created in it, not even by root.
    QTest::newRow("current folder removed") << FolderSetup([] {
        QVERIFY(QDir().mkdir(QStringLiteral("gone")));
        const QString gone = QDir::current().absoluteFilePath(QStringLiteral("gone"));
        QVERIFY(QDir::setCurrent(gone));
        QVERIFY(QDir().rmdir(gone));
    }) << FolderSetup([] {});
    // A folder named pf.skn cannot be deleted as a file, nor replaced.
    QTest::newRow("pf.skn is a folder")
        << FolderSetup([] { QVERIFY(QDir().mkpath(QStringLiteral("pf.skn/inside"))); })
        << FolderSetup([] { QVERIFY(QFileInfo(QStringLiteral("pf.skn/inside")).isDir()); });
    // The file can be created but not a byte written to it; the empty file is not left behind.
    QTest::newRow("no room for the content") << FolderSetup([] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        limit.rlim_cur = 0;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }) << FolderSetup([] {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = limit.rlim_max;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        std::signal(SIGXFSZ, SIG_DFL);
        QVERIFY(!existsHere("pf.skn"));
    });
}

void TestSkin::failedWriteEndsTheProgram() {
    QFETCH(FolderSetup, before);
    QFETCH(FolderSetup, after);

    ProbingSkinEngine skin;
    Program program(skin);
    before();
    MainWindow& window = program.load();
    after();

    QCOMPARE(program.messages.texts, QStringList{failureText});
    QCOMPARE(program.exitCodes, std::vector<int>{0});
    QVERIFY(skin.loadedPaths.isEmpty());
    QVERIFY(backgroundOf(&window) != skin.colour);
    QVERIFY(!window.拖放对象1->isOn());
    QVERIFY(!window.列表框1->viewport()->acceptDrops());
}

// The controls keep their fixed sizes, so the skin must leave room for every caption.
void TestSkin::captionsFitUnderTheCarriedSkin() {
    app::StyleSheetSkinEngine skin;
    Program program(skin);
    MainWindow& window = program.load();
    QVERIFY(!qApp->styleSheet().isEmpty());

    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (qobject_cast<QPushButton*>(button))
            continue;
        button->ensurePolished();
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect contents = button->style()->subElementRect(qobject_cast<QRadioButton*>(button)
                                                                   ? QStyle::SE_RadioButtonContents
                                                                   : QStyle::SE_CheckBoxContents,
                                                               &option, button);
        const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
        QVERIFY2(textWidth <= contents.width(), qPrintable(button->text()));
        QVERIFY2(contents.right() < button->width(), qPrintable(button->text()));
    }
    for (QLabel* link : {static_cast<QLabel*>(window.标签1), static_cast<QLabel*>(window.标签2),
                         static_cast<QLabel*>(window.标签5), static_cast<QLabel*>(window.标签6)}) {
        link->ensurePolished();
        QVERIFY2(link->sizeHint().width() <= link->width(), qPrintable(link->text()));
        QVERIFY2(link->sizeHint().height() <= link->height(), qPrintable(link->text()));
    }
    for (QPushButton* button :
         {window.按钮1, window.按钮2, window.按钮3, window.按钮4, window.按钮5}) {
        button->ensurePolished();
        const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect contents =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        QVERIFY2(textWidth <= contents.width(), qPrintable(button->text()));
    }
}

void TestSkin::engineLoadsSkins_data() {
    QTest::addColumn<QByteArray>("file"); // written to "skin" in the current folder, if not null
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("labelText"); // a QLabel's text colour under the sheet

    const QByteArray header = "/* vellotan skin\n   background: #123456\n   ink: #abcdef\n*/\n";
    // A comment far longer than one read, so the rule after it is only seen when the whole
    // file is read; "@names" inside comments are left alone.
    const QByteArray padding = "/* @unknown " + QByteArray(300'000, 'x') + " */\n";
    const QByteArray label = "QLabel { color: @ink; }\n";

    // The carried skin states its colour in its header.
    const QByteArray carried = carriedSkin();
    static const QRegularExpression stated(QStringLiteral(R"(\n\s*background:\s*(#[0-9a-f]{6}))"));
    const QColor carriedBackground =
        QColor::fromString(stated.match(QString::fromUtf8(carried)).captured(1));
    QVERIFY(carriedBackground.isValid());

    const QColor none;
    QTest::newRow("carried skin") << carried << true << carriedBackground << none;
    QTest::newRow("named colours, long file")
        << header + padding + label << true << QColor(0x12, 0x34, 0x56) << QColor(0xab, 0xcd, 0xef);
    QTest::newRow("missing file") << QByteArray() << false << none << none;
    QTest::newRow("no header") << QByteArray("QLabel { color: red; }") << false << none << none;
    QTest::newRow("no background")
        << QByteArray("/* vellotan skin\n ink: #abcdef\n*/\n") + label << false << none << none;
    QTest::newRow("not a colour") << QByteArray("/* vellotan skin\n background: #12345z\n*/\n")
                                  << false << none << none;
    QTest::newRow("unknown name") << header + "QLabel { color: @paper; }" << false << none << none;
    QTest::newRow("not UTF-8") << header + "QLabel#\xff { color: @ink; }" << false << none << none;
}

void TestSkin::engineLoadsSkins() {
    QFETCH(QByteArray, file);
    QFETCH(bool, loads);
    QFETCH(QColor, background);
    QFETCH(QColor, labelText);

    if (!file.isNull()) {
        QFile skinFile(QStringLiteral("skin"));
        QVERIFY(skinFile.open(QIODevice::WriteOnly));
        QCOMPARE(skinFile.write(file), file.size());
    }
    const QString before = QStringLiteral("QLabel { color: #010203; }");
    qApp->setStyleSheet(before);

    app::StyleSheetSkinEngine engine;
    QCOMPARE(engine.loadSkin("skin"), loads);
    // The file is no longer needed once loaded.
    QFile::remove(QStringLiteral("skin"));

    if (!loads) {
        QCOMPARE(qApp->styleSheet(), before);
        QCOMPARE(engine.skinBackgroundColour(), QApplication::palette().color(QPalette::Window));
        return;
    }
    QCOMPARE(engine.skinBackgroundColour(), background);
    QVERIFY(qApp->styleSheet() != before);
    QVERIFY(!qApp->styleSheet().isEmpty());
    if (labelText.isValid()) {
        QLabel probe;
        probe.ensurePolished();
        QCOMPARE(probe.palette().color(QPalette::WindowText), labelText);
    }
}

QTEST_MAIN(TestSkin)
#include "test_skin.moc"
