// The program asked for its help or its version from a terminal: the answer comes on standard
// output with exit code 0, and no window is opened. The program runs as a child process with
// the X11 platform and no display, so any attempt at a window would end it with an error.
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

class TestCommandLine : public QObject {
    Q_OBJECT

    struct Answer {
        QProcess::ExitStatus status;
        int code;
        QString out, err;
    };

    static Answer run(const QStringList& arguments) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VELLOTAN_PROGRAM), arguments);
        if (!program.waitForFinished(20000))
            program.kill();
        program.waitForFinished();
        return {program.exitStatus(), program.exitCode(),
                QString::fromLocal8Bit(program.readAllStandardOutput()),
                QString::fromLocal8Bit(program.readAllStandardError())};
    }

private slots:
    void answersWithoutAWindow_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("help"); // otherwise the version

        QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << false;
        QTest::newRow("-v") << QStringList{QStringLiteral("-v")} << false;
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << true;
        QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << true;
        // Files beside the question do not turn it into a start, nor an error.
        QTest::newRow("files and --version")
            << QStringList{QStringLiteral("/srv/a.png"), QStringLiteral("-b.png"),
                           QStringLiteral("--version")}
            << false;
        QTest::newRow("file:// URL and --help")
            << QStringList{QStringLiteral("file:///srv/a.png"), QStringLiteral("--help")} << true;
    }

    void answersWithoutAWindow() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, help);

        const Answer answer = run(arguments);
        QCOMPARE(answer.status, QProcess::NormalExit);
        QVERIFY2(answer.code == 0, qPrintable(answer.err));
        if (help) {
            QVERIFY2(answer.out.startsWith(QStringLiteral("Usage: ")), qPrintable(answer.out));
            for (const char* part : {"[FILE|URL...]", "--help", "--version"})
                QVERIFY2(answer.out.contains(QLatin1String(part)), part);
            // The ten types by the captions the window gives them.
            for (const char* type :
                 {"JPEG", "TIFF", "PICS", "BMP", "PNG", "PPM", "PGM", "PBM", "PCX", "SGI"})
                QVERIFY2(QRegularExpression(QStringLiteral("\\b%1\\b").arg(QLatin1String(type)))
                             .match(answer.out)
                             .hasMatch(),
                         type);
        } else {
            QCOMPARE(answer.out, QStringLiteral("vellotan " VELLOTAN_VERSION "\n"));
        }
    }

    // Without a question the program goes for its window, an argument that starts with "-"
    // still being a file: here it finds no display and says so (not "unknown option"), which
    // also shows that the child above really had no display to open a window on.
    void otherArgumentsStartTheWindow() {
        const Answer answer = run({QStringLiteral("-b.png")});
        QVERIFY(answer.status != QProcess::NormalExit || answer.code != 0);
        QVERIFY2(answer.err.contains(QLatin1String("could not connect to display")),
                 qPrintable(answer.err));
        QVERIFY(answer.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_commandline.moc"
