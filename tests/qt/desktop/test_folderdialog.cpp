// Folders chosen in a folder dialog that hands the path over as text, as GTK's does: a name
// that is not valid UTF-8 arrives with U+FFFD in place of its bytes. The program finds the
// folder it stands for, or says on the status line why it cannot. Driven through the Import
// and Browse buttons of the real program, with a stand-in dialog that answers as GTK's does.
#include "app/application.h"
#include "app/qtservices.h"
#include "tests/support/fakes.h"
#include "window/folderedit.h"
#include "window/mainwindow.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Match = app::RecoveredFolder::Match;
Q_DECLARE_METATYPE(Match)

class TestFolderDialog : public QObject {
    Q_OBJECT

private slots:
    void chosenThroughATextDialog_data() {
        QTest::addColumn<QList<QByteArray>>("folders"); // made below a fresh folder
        QTest::addColumn<QList<QByteArray>>("files");
        QTest::addColumn<QByteArray>("chosen"); // the folder the user picked
        QTest::addColumn<Match>("match");

        const QByteArray guo = "gbk_\xB9\xFA", ni = "gbk_\xC4\xE3"; // 国 and 你 in GBK
        QTest::newRow("a GBK name")
            << QList<QByteArray>{guo, "gbk"} << QList<QByteArray>{} << guo << Match::found;
        QTest::newRow("a file beside it reads the same")
            << QList<QByteArray>{guo} << QList<QByteArray>{ni} << guo << Match::found;
        QTest::newRow("a GBK folder in a GBK folder")
            << QList<QByteArray>{"\xB9\xFA", "\xB9\xFA/" + ni, "\xB9\xFA/gbk"}
            << QList<QByteArray>{} << QByteArray("\xB9\xFA/" + ni) << Match::found;
        QTest::newRow("a name that holds U+FFFD itself")
            << QList<QByteArray>{"a\xEF\xBF\xBD"} << QList<QByteArray>{}
            << QByteArray("a\xEF\xBF\xBD") << Match::found;
        QTest::newRow("UTF-8 names as they are") << QList<QByteArray>{"照片"} << QList<QByteArray>{}
                                                 << QByteArray("照片") << Match::asGiven;
        QTest::newRow("two folders read the same")
            << QList<QByteArray>{guo, ni} << QList<QByteArray>{} << guo << Match::several;
        QTest::newRow("the folder is gone")
            << QList<QByteArray>{"gbk"} << QList<QByteArray>{} << guo << Match::none;
    }

    void chosenThroughATextDialog() {
        QFETCH(QList<QByteArray>, folders);
        QFETCH(QList<QByteArray>, files);
        QFETCH(QByteArray, chosen);
        QFETCH(Match, match);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QByteArray base = QFile::encodeName(root.path()) + '/';
        for (const QByteArray& folder : folders)
            QVERIFY(::mkdir((base + folder).constData(), 0700) == 0);
        for (const QByteArray& file : files) {
            const int fd = ::open((base + file).constData(), O_CREAT | O_WRONLY, 0600);
            QVERIFY(fd >= 0);
            ::close(fd);
        }

        // The dialog reads the chosen folder's bytes as UTF-8 and gives its URL.
        QList<QString> titles;
        app::QtFolderBrowser browser([&](QWidget*, const QString& title) {
            titles.append(title);
            return QUrl::fromLocalFile(QString::fromUtf8(base + chosen));
        });
        testing_support::FakeMessageBox messages;
        testing_support::FakeSkinEngine skin;
        testing_support::RecordingEngine engine;
        app::Application program(
            app::Services{browser, messages, skin, engine, app::detachedThreads(), [](int) {}});
        program.load();
        ui::MainWindow& w = program.window();
        browser.attachTo(w);
        const QString caption = w.标签4->text();

        w.按钮2->click(); // Import: the folder to import from
        w.按钮3->click(); // Browse: the folder for the results
        QCOMPARE(titles.size(), 2);

        switch (match) {
        case Match::found:
        case Match::asGiven:
            QVERIFY(w.分组框2->isVisible());
            QCOMPARE(ui::folderOf(w.编辑框2), base + chosen + '/');
            QCOMPARE(ui::folderOf(w.编辑框1), base + chosen);
            QCOMPARE(w.标签4->text(), caption);
            break;
        case Match::none:
        case Match::several:
            // As a cancelled dialog, and the reason on the status line.
            QVERIFY(!w.分组框2->isVisible());
            QVERIFY(w.编辑框2->text().isEmpty());
            QVERIFY(w.编辑框1->text().isEmpty());
            QCOMPARE(w.标签4->text(),
                     QString::fromUtf16(match == Match::none ? app::noFolderMatches
                                                             : app::severalFoldersMatch));
            break;
        }
        QCOMPARE(app::recoverFolderBytes(
                     app::localFolderBytes(QUrl::fromLocalFile(QString::fromUtf8(base + chosen))))
                     .match,
                 match);
    }
};

QTEST_MAIN(TestFolderDialog)
#include "test_folderdialog.moc"
