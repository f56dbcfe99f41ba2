// The skin set-up run when the window is created: the skin file written to a private folder
// and removed again, the current folder left alone (also for an ordinary user started in a
// folder of which nothing can be written), the window and its controls painted in the skin's
// colour, the failed write; and the style sheet skin engine of the real program.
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
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <grp.h>
#include <map>
#include <memory>
#include <optional>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using ui::MainWindow;

namespace {

const QString failureText = QStringLiteral("写出皮肤文件 pf.skn 失败！请重新启动本程序！");

// What the skin file was when the engine was asked to load it: a plain file (not a link), its
// bytes, and whether its folder was this user's alone.
class ProbingSkinEngine : public testing_support::FakeSkinEngine {
public:
    bool loadSkin(const std::string& name) override {
        const QByteArray path = QByteArray::fromStdString(name);
        struct stat info {};
        wasPlainFile = ::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode);
        QFile file(QString::fromUtf8(path));
        if (file.open(QIODevice::ReadOnly))
            contents = file.readAll();
        const QByteArray folder = path.left(path.lastIndexOf('/'));
        folderWasPrivate = ::lstat(folder.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
                           info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
        return FakeSkinEngine::loadSkin(name);
    }
    bool wasPlainFile = false;
    bool folderWasPrivate = false;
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

// The names in a folder, with what each is: a link's target, a folder, or a file's bytes.
QStringList folderContents(const QString& path) {
    QStringList entries;
    const QDir folder(path);
    for (const QFileInfo& entry : folder.entryInfoList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        QString what;
        if (entry.isSymLink()) {
            what = QStringLiteral("link to ") + entry.symLinkTarget();
        } else if (entry.isDir()) {
            what = QStringLiteral("folder");
        } else {
            QFile file(entry.filePath());
            what = file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().toHex())
                                                  : QStringLiteral("unreadable");
        }
        entries.append(entry.fileName() + QStringLiteral(": ") + what);
    }
    return entries;
}

// The user name of an ordinary account to run a child as when the tests run as root.
uid_t ordinaryUser() {
    const passwd* nobody = ::getpwnam("nobody");
    return nobody ? nobody->pw_uid : 65534;
}

gid_t ordinaryGroup() {
    const passwd* nobody = ::getpwnam("nobody");
    return nobody ? nobody->pw_gid : 65534;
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

// Keeps an environment variable's value and puts it back.
class SavedVariable {
public:
    explicit SavedVariable(const char* name)
        : name_(name), set_(qEnvironmentVariableIsSet(name)), value_(qgetenv(name)) {}
    ~SavedVariable() {
        if (set_)
            qputenv(name_, value_);
        else
            qunsetenv(name_);
    }
    SavedVariable(const SavedVariable&) = delete;
    SavedVariable& operator=(const SavedVariable&) = delete;

private:
    const char* name_;
    bool set_;
    QByteArray value_;
};

} // namespace

Q_DECLARE_METATYPE(FolderSetup)

class TestSkin : public QObject {
    Q_OBJECT

    // The current folder, the folders that $XDG_RUNTIME_DIR and $TMPDIR name, and a folder for
    // anything a test needs elsewhere.
    std::optional<QTemporaryDir> folder_, runtime_, temporary_, elsewhere_;
    std::optional<SavedVariable> savedRuntime_, savedTemporary_;
    QString previousFolder_;

    // Points $XDG_RUNTIME_DIR at the runtime folder prepared as `kind` says.
    void setRuntimeFolder(const QString& kind) {
        const QString path = runtime_->path();
        if (kind == QStringLiteral("unset")) {
            qunsetenv("XDG_RUNTIME_DIR");
            return;
        }
        QString named = path;
        if (kind == QStringLiteral("open to others")) {
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0755), 0);
        } else if (kind == QStringLiteral("another user's")) {
            if (::geteuid() != 0)
                QSKIP("only root can give a folder to another user");
            QCOMPARE(::chown(QFile::encodeName(path).constData(), ordinaryUser(), ordinaryGroup()),
                     0);
        } else if (kind == QStringLiteral("a file")) {
            named = path + QStringLiteral("/file");
            QFile file(named);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind == QStringLiteral("missing")) {
            named = path + QStringLiteral("/missing");
        } else if (kind == QStringLiteral("relative path")) {
            named = QDir::current().relativeFilePath(path);
            QVERIFY(!named.startsWith(u'/'));
        } else {
            QCOMPARE(kind, QStringLiteral("private"));
        }
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(named));
    }

private slots:
    // Every test runs in a fresh, empty current folder, with fresh runtime and temporary
    // folders, and starts without an application style sheet.
    void init() {
        previousFolder_ = QDir::currentPath();
        for (auto* dir : {&folder_, &runtime_, &temporary_, &elsewhere_}) {
            dir->emplace();
            QVERIFY((*dir)->isValid());
        }
        savedRuntime_.emplace("XDG_RUNTIME_DIR");
        savedTemporary_.emplace("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(temporary_->path()));
        QVERIFY(QDir::setCurrent(folder_->path()));
    }
    void cleanup() {
        QDir::setCurrent(previousFolder_);
        savedRuntime_.reset();
        savedTemporary_.reset();
        for (auto* dir : {&folder_, &runtime_, &temporary_, &elsewhere_})
            dir->reset();
        qApp->setStyleSheet(QString());
    }

    void skinFileInAPrivateFolder_data();
    void skinFileInAPrivateFolder();
    void currentFolderIsNeverWritten_data();
    void currentFolderIsNeverWritten();
    void startsAsAnOrdinaryUserInAReadOnlyFolder_data();
    void startsAsAnOrdinaryUserInAReadOnlyFolder();
    void paintsExactlyTheTargets_data();
    void paintsExactlyTheTargets();
    void failedWriteEndsTheProgram_data();
    void failedWriteEndsTheProgram();
    void captionsFitUnderTheCarriedSkin();
    void engineLoadsSkins_data();
    void engineLoadsSkins();
};

void TestSkin::skinFileInAPrivateFolder_data() {
    QTest::addColumn<QString>("runtimeKind");
    QTest::addColumn<bool>("inRuntimeFolder"); // otherwise below the temporary folder

    QTest::newRow("private runtime folder") << QStringLiteral("private") << true;
    QTest::newRow("no runtime folder") << QStringLiteral("unset") << false;
    QTest::newRow("runtime folder open to others") << QStringLiteral("open to others") << false;
    QTest::newRow("runtime folder of another user") << QStringLiteral("another user's") << false;
    QTest::newRow("runtime folder is a file") << QStringLiteral("a file") << false;
    QTest::newRow("runtime folder missing") << QStringLiteral("missing") << false;
    QTest::newRow("runtime folder as a relative path") << QStringLiteral("relative path") << false;
}

void TestSkin::skinFileInAPrivateFolder() {
    QFETCH(QString, runtimeKind);
    QFETCH(bool, inRuntimeFolder);
    setRuntimeFolder(runtimeKind);
    const QStringList runtimeBefore = folderContents(runtime_->path());

    ProbingSkinEngine skin;
    Program program(skin);
    MainWindow& window = program.load();

    QCOMPARE(skin.loadedPaths.size(), 1);
    const QString base = inRuntimeFolder ? runtime_->path() : temporary_->path();
    const QRegularExpression expected(QStringLiteral("^%1/vellotan-[A-Za-z0-9]{6}/pf\\.skn$")
                                          .arg(QRegularExpression::escape(base)));
    const QString loaded = QFile::decodeName(skin.loadedPaths.front());
    QVERIFY2(expected.match(loaded).hasMatch(), qPrintable(loaded));
    QVERIFY(skin.folderWasPrivate);
    QVERIFY(skin.wasPlainFile);
    QCOMPARE(skin.contents, carriedSkin());
    QVERIFY(!skin.contents.isEmpty());
    QVERIFY(program.messages.texts.isEmpty());
    QVERIFY(program.exitCodes.empty());
    QVERIFY(window.拖放对象1->isOn());

    // The file and its folder are gone again; nothing else was written.
    QCOMPARE(folderContents(runtime_->path()), runtimeBefore);
    QCOMPARE(folderContents(temporary_->path()), QStringList());
    QCOMPARE(folderContents(QDir::currentPath()), QStringList());
}

void TestSkin::currentFolderIsNeverWritten_data() {
    QTest::addColumn<FolderSetup>("before");

    QTest::newRow("empty folder") << FolderSetup([] {});
    QTest::newRow("pf.skn of an earlier version") << FolderSetup([] {
        QFile old(QStringLiteral("pf.skn"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older skin file");
        old.close();
        QVERIFY(old.setPermissions(QFileDevice::ReadOwner));
    });
    QTest::newRow("pf.skn links to a file") << FolderSetup([this] {
        const QString target = elsewhere_->filePath(QStringLiteral("target"));
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not to be touched");
        QVERIFY(QFile::link(target, QStringLiteral("pf.skn")));
    });
    QTest::newRow("pf.skn links to a missing file") << FolderSetup([this] {
        QVERIFY(
            QFile::link(elsewhere_->filePath(QStringLiteral("missing")), QStringLiteral("pf.skn")));
    });
    QTest::newRow("pf.skn is a folder")
        << FolderSetup([] { QVERIFY(QDir().mkpath(QStringLiteral("pf.skn/inside"))); });
    // Nothing can be created in a removed folder, not even by root.
    QTest::newRow("current folder removed") << FolderSetup([] {
        QVERIFY(QDir().mkdir(QStringLiteral("gone")));
        const QString gone = QDir::current().absoluteFilePath(QStringLiteral("gone"));
        QVERIFY(QDir::setCurrent(gone));
        QVERIFY(QDir().rmdir(gone));
    });
}

void TestSkin::currentFolderIsNeverWritten() {
    QFETCH(FolderSetup, before);
    before();
    const QString here = folder_->path();
    const QStringList hereBefore = folderContents(here);
    const QStringList elsewhereBefore = folderContents(elsewhere_->path());

    ProbingSkinEngine skin;
    Program program(skin);
    MainWindow& window = program.load();

    QCOMPARE(skin.loadedPaths.size(), 1);
    QVERIFY(skin.wasPlainFile);
    QCOMPARE(skin.contents, carriedSkin());
    QVERIFY(program.messages.texts.isEmpty());
    QVERIFY(program.exitCodes.empty());
    QVERIFY(window.拖放对象1->isOn());
    QCOMPARE(folderContents(here), hereBefore);
    QCOMPARE(folderContents(elsewhere_->path()), elsewhereBefore);
}

void TestSkin::startsAsAnOrdinaryUserInAReadOnlyFolder_data() {
    QTest::addColumn<QString>("runtimeKind");
    QTest::addColumn<bool>("inRuntimeFolder");

    QTest::newRow("private runtime folder") << QStringLiteral("private") << true;
    QTest::newRow("no runtime folder") << QStringLiteral("unset") << false;
    QTest::newRow("runtime folder open to others") << QStringLiteral("open to others") << false;
}

// The program started by an ordinary user from a folder that user cannot write, as from a
// terminal in "/" or a read-only mount: its window opens skinned, with no message.
void TestSkin::startsAsAnOrdinaryUserInAReadOnlyFolder() {
    QFETCH(QString, runtimeKind);
    QFETCH(bool, inRuntimeFolder);

    const bool root = ::geteuid() == 0;
    const uid_t user = root ? ordinaryUser() : ::geteuid();
    const gid_t group = root ? ordinaryGroup() : ::getegid();

    // Everything the child needs lies in one folder it may enter: a copy of its program, a
    // current (and home) folder it may not write, and its runtime and temporary folders.
    QTemporaryDir place(elsewhere_->filePath(QStringLiteral("place-XXXXXX")));
    QVERIFY(place.isValid());
    const auto make = [&](const QString& name, mode_t mode, uid_t owner, gid_t ownerGroup) {
        const QByteArray path = QFile::encodeName(place.filePath(name));
        return ::mkdir(path.constData(), 0700) == 0 &&
               ::chown(path.constData(), owner, ownerGroup) == 0 &&
               ::chmod(path.constData(), mode) == 0;
    };
    for (const QString& folder : {place.path(), elsewhere_->path()})
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    const QString program = place.filePath(QStringLiteral("skin_start_child"));
    QVERIFY(QFile::copy(QStringLiteral(SKIN_START_CHILD), program));
    QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadOther | QFileDevice::ExeOther));
    QVERIFY(make(QStringLiteral("readonly"), 0555, ::geteuid(), ::getegid()));
    // With a private runtime folder the temporary folder is not needed: the child may not
    // write it either, so only the runtime folder can serve.
    QVERIFY(make(QStringLiteral("temporary"), inRuntimeFolder ? 0555 : 0700,
                 inRuntimeFolder ? ::geteuid() : user, inRuntimeFolder ? ::getegid() : group));
    QVERIFY(make(QStringLiteral("runtime"),
                 runtimeKind == QStringLiteral("open to others") ? 0755 : 0700, user, group));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), place.filePath(QStringLiteral("readonly")));
    env.insert(QStringLiteral("TMPDIR"), place.filePath(QStringLiteral("temporary")));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    if (runtimeKind != QStringLiteral("unset"))
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), place.filePath(QStringLiteral("runtime")));

    QProcess child;
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(place.filePath(QStringLiteral("readonly")));
    if (root) {
        child.setChildProcessModifier([user, group] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0) {
                static const char reason[] = "cannot become an ordinary user\n";
                [[maybe_unused]] const auto written = ::write(2, reason, sizeof reason - 1);
                ::_exit(125);
            }
        });
    }
    child.start(program, {});
    if (!child.waitForStarted())
        QSKIP(qPrintable(QStringLiteral("the child cannot be started: ") + child.errorString()));
    // Generous bound: it guards against a hang, it does not measure speed.
    QVERIFY(child.waitForFinished(60000));
    const QByteArray errors = child.readAllStandardError();
    if (child.exitCode() == 125 && errors.contains("cannot become an ordinary user"))
        QSKIP("the child cannot drop root's privileges here");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, errors.constData());

    std::map<QByteArray, QByteArray> report;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            report[line.left(space)] = line.mid(space + 1);
    }
    QCOMPARE(report["messages"], QByteArray("-"));
    QCOMPARE(report["ended"], QByteArray("-"));
    QCOMPARE(report["skinned"], QByteArray("yes"));
    const QByteArray base = QFile::encodeName(
        place.filePath(inRuntimeFolder ? QStringLiteral("runtime") : QStringLiteral("temporary")));
    QVERIFY2(report["loaded"].startsWith(base + "/vellotan-") &&
                 report["loaded"].endsWith("/pf.skn"),
             report["loaded"].constData());
    // Nothing is left of the skin file. (Qt itself may make a runtime folder of its own in the
    // temporary folder when it finds no private one.)
    QCOMPARE(folderContents(place.filePath(QStringLiteral("readonly"))), QStringList());
    for (const char* folder : {"runtime", "temporary"})
        QCOMPARE(folderContents(place.filePath(QString::fromLatin1(folder)))
                     .filter(QRegularExpression(QStringLiteral("^vellotan-"))),
                 QStringList());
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
    const QColor colour = testing_support::qColour(skin.skinBackgroundColour());
    if (carriedSkin)
        QVERIFY(!qApp->styleSheet().isEmpty());

    for (QWidget* control : paintedControls(window))
        QVERIFY2(backgroundOf(control) == colour, qPrintable(control->objectName()));
    for (QWidget* control : unpaintedControls(window))
        QVERIFY2(backgroundOf(control) != colour, qPrintable(control->objectName()));
}

void TestSkin::failedWriteEndsTheProgram_data() {
    QTest::addColumn<QString>("runtimeKind");
    QTest::addColumn<FolderSetup>("before");
    QTest::addColumn<FolderSetup>("after");

    // The file can be created but not a byte written to it.
    const FolderSetup noRoom = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        limit.rlim_cur = 0;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    };
    const FolderSetup roomAgain = [] {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = limit.rlim_max;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        std::signal(SIGXFSZ, SIG_DFL);
    };

    QTest::newRow("no runtime folder, temporary folder is a file")
        << QStringLiteral("unset") << FolderSetup([this] {
               QFile file(temporary_->filePath(QStringLiteral("file")));
               QVERIFY(file.open(QIODevice::WriteOnly));
               qputenv("TMPDIR", QFile::encodeName(file.fileName()));
           })
        << FolderSetup(
               [this] { QVERIFY(QFile::remove(temporary_->filePath(QStringLiteral("file")))); });
    QTest::newRow("no room in the runtime folder")
        << QStringLiteral("private") << noRoom << roomAgain;
    QTest::newRow("no room in the temporary folder")
        << QStringLiteral("unset") << noRoom << roomAgain;
}

void TestSkin::failedWriteEndsTheProgram() {
    QFETCH(QString, runtimeKind);
    QFETCH(FolderSetup, before);
    QFETCH(FolderSetup, after);
    setRuntimeFolder(runtimeKind);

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
    // Neither an empty file nor the folder made for it is left behind.
    for (const QString& folder : {runtime_->path(), temporary_->path(), folder_->path()})
        QCOMPARE(folderContents(folder), QStringList());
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
    // The header is read by the logic's one rule: colours only as #rrggbb.
    QTest::newRow("short colour") << QByteArray("/* vellotan skin\n background: #fff\n*/\n")
                                  << false << none << none;
    QTest::newRow("colour name") << QByteArray("/* vellotan skin\n background: white\n*/\n")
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
        QCOMPARE(testing_support::qColour(engine.skinBackgroundColour()),
                 QApplication::palette().color(QPalette::Window));
        return;
    }
    QCOMPARE(testing_support::qColour(engine.skinBackgroundColour()), background);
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
