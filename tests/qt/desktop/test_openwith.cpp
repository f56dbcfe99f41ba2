// Files the program is opened with ("Open With" in a file manager): how each argument becomes
// a line for the drop filter, and that the lines reach the source list through that filter,
// after the skin and the drop target are in place.
#include "app/application.h"
#include "app/openedfiles.h"
#include "tests/support/fakes.h"
#include "window/droptarget.h"
#include "window/mainwindow.h"
#include "window/pathlist.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

const QByteArray gbkName = "\xb7\xe7\xbe\xb0"; // 风景 in GBK: not valid UTF-8

QList<QByteArray> entries(const ui::PathList* list) {
    QList<QByteArray> paths;
    for (int i = 0; i < list->count(); ++i)
        paths.append(list->pathAt(i));
    return paths;
}

} // namespace

class TestOpenWith : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> folder_;
    QString previousFolder_;

private slots:
    // The program writes its skin file to the current folder: each test has a fresh one.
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

    void argumentsBecomeLines_data() {
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<QByteArray>("currentFolder");
        QTest::addColumn<QList<QByteArray>>("lines");

        const QByteArray home = "/home/user";
        QTest::newRow("absolute path, bytes as given")
            << QList<QByteArray>{"/srv/" + gbkName + " 1.png"} << home
            << QList<QByteArray>{"/srv/" + gbkName + " 1.png"};
        QTest::newRow("relative paths made absolute, not tidied")
            << QList<QByteArray>{"pics/a b.jpg", "../up.tif", "-dash.bmp", "photos:2024.png"}
            << home
            << QList<QByteArray>{"/home/user/pics/a b.jpg", "/home/user/../up.tif",
                                 "/home/user/-dash.bmp", "/home/user/photos:2024.png"};
        QTest::newRow("relative path in the root folder")
            << QList<QByteArray>{"x.pcx"} << QByteArray("/") << QList<QByteArray>{"/x.pcx"};
        QTest::newRow("file URLs, percent-encoded bytes")
            << QList<QByteArray>{"file:///srv/%B7%E7%BE%B0%20a.png", "FILE://localhost/x%23y.tif"}
            << home << QList<QByteArray>{"/srv/" + gbkName + " a.png", "/x#y.tif"};
        QTest::newRow("URLs that name no local file")
            << QList<QByteArray>{"file://server/share/a.png", "http://example.org/a.png",
                                 "sftp://host/b.jpg"}
            << home << QList<QByteArray>{"", "", ""};
        QTest::newRow("a line break makes no single URL")
            << QList<QByteArray>{"file:///a.png\nfile:///b.png", "file:///c.png\r"} << home
            << QList<QByteArray>{"", ""};
        QTest::newRow("empty argument") << QList<QByteArray>{""} << home << QList<QByteArray>{""};
    }

    void argumentsBecomeLines() {
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(QByteArray, currentFolder);
        QFETCH(QList<QByteArray>, lines);
        QCOMPARE(app::openedFileLines(arguments, currentFolder), lines);
    }

    // The drop filter decides: accepted extensions only, case-sensitive, in the given order,
    // duplicates kept, no selection; the status line counts the refused arguments (a text
    // file, a name whose extension differs in case, a remote URL, a folder-like name).
    void openedFilesPassTheDropFilter() {
        testing_support::TestProgram program;
        const QByteArray gbk = "/srv/" + gbkName + ".png";
        const QList<QByteArray> arguments{gbk,
                                          "notes.txt",
                                          "b.JPG",
                                          "mixed.Jpg",
                                          "file:///srv/c%20d.jpeg",
                                          "http://example.org/e.png",
                                          "shots.png/readme",
                                          gbk};
        program.program->load(app::openedFileLines(arguments, "/home/user"));
        ui::MainWindow& w = program.window();

        QCOMPARE(entries(w.列表框1),
                 (QList<QByteArray>{gbk, "/home/user/b.JPG", "/srv/c d.jpeg", gbk}));
        QCOMPARE(w.列表框1->selectedPosition(), -1);
        QCOMPARE(w.标签4->text(), QStringLiteral("4个文件的类型不受支持"));
        // They came after the skin and the drop target.
        QCOMPARE(program.skinEngine.loadedPaths.size(), 1);
        QVERIFY(w.拖放对象1->isOn());
    }

    void noArgumentsLeaveTheListEmpty() {
        testing_support::TestProgram program;
        program.program->load(app::openedFileLines({}, "/home/user"));
        QCOMPARE(program.window().列表框1->count(), 0);
        QVERIFY(program.window().拖放对象1->isOn());
    }

    // When the skin set-up ends the program, nothing is opened.
    void nothingOpenedAfterASkinFailure() {
        // No private folder can be made for the skin file: the temporary folder is a file.
        QFile notAFolder(QStringLiteral("not-a-folder"));
        QVERIFY(notAFolder.open(QIODevice::WriteOnly));
        notAFolder.close();
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray temporary = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR",
                QFile::encodeName(QDir::current().absoluteFilePath(notAFolder.fileName())));
        testing_support::TestProgram program;
        program.program->load({"/srv/a.png"});
        for (const auto& [name, value] :
             {std::pair{"XDG_RUNTIME_DIR", runtime}, std::pair{"TMPDIR", temporary}}) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
        QCOMPARE(program.exitCodes, std::vector<int>{0});
        QCOMPARE(program.window().列表框1->count(), 0);
    }
};

QTEST_MAIN(TestOpenWith)
#include "test_openwith.moc"
