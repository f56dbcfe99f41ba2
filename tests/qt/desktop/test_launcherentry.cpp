// The run's progress on the launcher entry: the Update signals of the LauncherEntry interface
// as a dock receives them, on a private session bus of the test's own.
#include "app/application.h"
#include "app/launcherentry.h"
#include "tests/support/fakes.h"
#include "window/mainwindow.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <semaphore>

namespace {

// One Update signal as a listener on the bus sees it.
struct Update {
    QString path;
    QString signature;
    QString appUri;
    QVariantMap properties;
};

class Listener : public QObject {
    Q_OBJECT
public:
    QList<Update> updates;

public slots:
    void received(const QDBusMessage& message) {
        const QList<QVariant> args = message.arguments();
        Update update{message.path(), message.signature(), {}, {}};
        if (args.size() == 2) {
            update.appUri = args[0].toString();
            update.properties = qdbus_cast<QVariantMap>(args[1].value<QDBusArgument>());
        }
        updates.append(update);
    }
};

// The properties of an update that shows `done` of `total`, as the dock reads them.
QVariantMap showing(int done, int total) {
    return {{QStringLiteral("progress"), double(done) / total},
            {QStringLiteral("progress-visible"), true},
            {QStringLiteral("count"), qint64(total - done)},
            {QStringLiteral("count-visible"), true}};
}

// Signals travel through a bus daemon of their own: on a loaded machine they may take seconds.
constexpr int busMs = 30000;

QVariantMap cleared() {
    return {{QStringLiteral("progress"), 0.0},
            {QStringLiteral("progress-visible"), false},
            {QStringLiteral("count"), qint64(0)},
            {QStringLiteral("count-visible"), false}};
}

QList<QVariantMap> propertiesOf(const QList<Update>& updates) {
    QList<QVariantMap> all;
    for (const Update& update : updates)
        all.append(update.properties);
    return all;
}

// A run of the real program, with the launcher entry on the test's bus.
struct Program {
    testing_support::FakeFolderBrowser folderBrowser;
    testing_support::FakeMessageBox messages;
    testing_support::FakeSkinEngine skin;
    testing_support::RecordingEngine engine;
    app::DBusLauncherEntry entry;
    std::unique_ptr<app::Application> program;

    explicit Program(const QDBusConnection& bus) : entry(bus) {
        program = std::make_unique<app::Application>(app::Services{
            folderBrowser, messages, skin, engine, app::detachedThreads(), [](int) {}, &entry});
        program->load({"/srv/a.png", "/srv/b.png", "/srv/c.png"});
        ui::MainWindow& w = program->window();
        w.编辑框1->setText(QStringLiteral("/srv/out"));
    }
    // The worker's last step done before the window goes: the button shows the run's end
    // while the worker may still be finishing.
    ~Program() {
        const bool finished = QTest::qWaitFor([this] {
            const auto& run = program->currentRun();
            return !run || run->workerFinished;
        });
        if (!finished)
            qWarning("the run's worker had not finished when its window went");
    }
    ui::MainWindow& window() { return program->window(); }
};

} // namespace

class TestLauncherEntry : public QObject {
    Q_OBJECT

    QProcess daemon_;
    QString address_;
    std::optional<QDBusConnection> listenerBus_;
    std::optional<QDBusConnection> programBus_;
    Listener listener_;
    QTemporaryDir folder_;
    QString previousFolder_;

private slots:
    void initTestCase() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty())
            QSKIP("dbus-daemon is not installed (build.sh test installs it)");
        daemon_.start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
        QVERIFY(daemon_.waitForStarted());
        QVERIFY(daemon_.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(daemon_.readLine()).trimmed();
        QVERIFY(!address.isEmpty());
        address_ = address;

        listenerBus_ = QDBusConnection::connectToBus(address, QStringLiteral("listener"));
        programBus_ = QDBusConnection::connectToBus(address, QStringLiteral("program"));
        QVERIFY(listenerBus_->isConnected());
        QVERIFY(programBus_->isConnected());
        QVERIFY(listenerBus_->connect(
            QString(), QString(), QLatin1String(app::DBusLauncherEntry::interfaceName),
            QStringLiteral("Update"), &listener_, SLOT(received(QDBusMessage))));
        // A call answered by the daemon after it: the listener's match rule is in place before
        // the first update is sent, however slowly the daemon runs.
        QVERIFY(
            listenerBus_->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")));

        // The program writes its skin file to the current folder.
        previousFolder_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder_.path()));
    }
    void cleanupTestCase() {
        QDir::setCurrent(previousFolder_);
        QDBusConnection::disconnectFromBus(QStringLiteral("listener"));
        QDBusConnection::disconnectFromBus(QStringLiteral("program"));
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            daemon_.waitForFinished(5000);
        }
    }
    void init() { listener_.updates.clear(); }

    // What a dock reads: the object path, the program's desktop entry and typed properties.
    void updateAsTheDockReadsIt() {
        app::DBusLauncherEntry entry(*programBus_);
        entry.showProgress(1, 4);
        QTRY_COMPARE_WITH_TIMEOUT(listener_.updates.size(), 1, busMs);
        entry.clearProgress();
        QTRY_COMPARE_WITH_TIMEOUT(listener_.updates.size(), 2, busMs);

        const Update& shown = listener_.updates[0];
        QVERIFY2(QRegularExpression(QStringLiteral("^/com/canonical/unity/launcherentry/\\d+$"))
                     .match(shown.path)
                     .hasMatch(),
                 qPrintable(shown.path));
        QCOMPARE(shown.path, entry.objectPath());
        QCOMPARE(shown.signature, QStringLiteral("sa{sv}"));
        QCOMPARE(shown.appUri, QStringLiteral("application://vellotan.desktop"));
        QCOMPARE(shown.properties, showing(1, 4));
        // Docks take the count as a 64-bit integer and the progress as a double.
        QCOMPARE(shown.properties.value(QStringLiteral("count")).metaType().id(),
                 QMetaType::LongLong);
        QCOMPARE(shown.properties.value(QStringLiteral("progress")).metaType().id(),
                 QMetaType::Double);
        QCOMPARE(listener_.updates[1].properties, cleared());
        QCOMPARE(listener_.updates[1].appUri, QStringLiteral("application://vellotan.desktop"));
    }

    // Each entry the run takes up moves the progress on; the end clears it.
    void runShowsProgressAndClearsAtTheEnd() {
        Program program(*programBus_);
        ui::MainWindow& w = program.window();
        w.按钮4->click();
        // The worker's last step done, so that the program can go at the end of this test.
        QTRY_VERIFY_WITH_TIMEOUT(
            program.program->currentRun() && program.program->currentRun()->workerFinished, busMs);
        QTRY_COMPARE(w.按钮4->text(), QStringLiteral("开始转换"));
        QCOMPARE(program.engine.calls().size(), size_t(3));
        QTRY_COMPARE_WITH_TIMEOUT(listener_.updates.size(), 4, busMs);
        QCOMPARE(propertiesOf(listener_.updates),
                 (QList<QVariantMap>{showing(0, 3), showing(1, 3), showing(2, 3), cleared()}));
    }

    // A stopped run clears the entry too, and shows nothing for the files it leaves.
    void stoppedRunClears() {
        Program program(*programBus_);
        std::binary_semaphore release(0);
        program.engine.onCall = [&release](const testing_support::EngineCall&) {
            release.acquire();
        };
        ui::MainWindow& w = program.window();
        w.按钮4->click();
        QTRY_COMPARE(program.engine.calls().size(), size_t(1));
        w.按钮4->click(); // stop
        release.release();
        QTRY_VERIFY_WITH_TIMEOUT(
            program.program->currentRun() && program.program->currentRun()->workerFinished, busMs);
        QTRY_COMPARE(w.按钮4->text(), QStringLiteral("开始转换"));
        QCOMPARE(program.engine.calls().size(), size_t(1));
        QTRY_COMPARE_WITH_TIMEOUT(listener_.updates.size(), 2, busMs);
        QTest::qWait(200); // nothing more follows
        QCOMPARE(propertiesOf(listener_.updates), (QList<QVariantMap>{showing(0, 3), cleared()}));
    }

    void twoWindowsShareTheEntry_data();
    void twoWindowsShareTheEntry();
};

void TestLauncherEntry::twoWindowsShareTheEntry_data() {
    QTest::addColumn<bool>("crash"); // the second window goes without clearing
    QTest::newRow("its run ends") << false;
    QTest::newRow("it goes without ending its run") << true;
}

// Two windows, each its own program on the bus, convert at the same time. The first run to
// end leaves the entry to the other, which shows its progress again at once; the last one to
// end clears it.
void TestLauncherEntry::twoWindowsShareTheEntry() {
    QFETCH(bool, crash); // the other window goes with its run under way
    std::optional<QDBusConnection> otherBus =
        QDBusConnection::connectToBus(address_, QStringLiteral("other"));
    QVERIFY(otherBus->isConnected());
    const auto closeOther = qScopeGuard([&otherBus] {
        otherBus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("other"));
    });
    app::DBusLauncherEntry first(*programBus_);
    auto second = std::make_unique<app::DBusLauncherEntry>(*otherBus);
    QVERIFY(first.runName() != second->runName());

    first.showProgress(1, 4);
    QTRY_COMPARE_WITH_TIMEOUT(listener_.updates.size(), 1, busMs);
    second->showProgress(2, 5);
    QTRY_COMPARE_WITH_TIMEOUT(listener_.updates.size(), 2, busMs);
    // Both runs hold their names once their first update is out.
    QTRY_VERIFY_WITH_TIMEOUT(listenerBus_->interface()->isServiceRegistered(first.runName()),
                             busMs);
    QTRY_VERIFY_WITH_TIMEOUT(listenerBus_->interface()->isServiceRegistered(second->runName()),
                             busMs);

    if (crash) {
        second.reset();
        otherBus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("other"));
        QTRY_COMPARE_WITH_TIMEOUT(listener_.updates.size(), 3, busMs);
        QCOMPARE(listener_.updates[2].properties, showing(1, 4)); // the first is still going
        first.clearProgress();
        QTRY_COMPARE_WITH_TIMEOUT(listener_.updates.size(), 4, busMs);
        QCOMPARE(listener_.updates[3].properties, cleared());
        return;
    }

    first.clearProgress(); // the second is still converting
    QTRY_COMPARE_WITH_TIMEOUT(listener_.updates.size(), 3, busMs);
    QTest::qWait(300); // and no clear follows
    QCOMPARE(propertiesOf(listener_.updates),
             (QList<QVariantMap>{showing(1, 4), showing(2, 5), showing(2, 5)}));

    second->showProgress(3, 5);
    second->clearProgress(); // the last run to end
    QTRY_COMPARE_WITH_TIMEOUT(listener_.updates.size(), 5, busMs);
    QTest::qWait(300);
    QCOMPARE(propertiesOf(listener_.updates.mid(3)),
             (QList<QVariantMap>{showing(3, 5), cleared()}));
    QTRY_VERIFY_WITH_TIMEOUT(!listenerBus_->interface()->isServiceRegistered(second->runName()),
                             busMs);
}

QTEST_MAIN(TestLauncherEntry)
#include "test_launcherentry.moc"
