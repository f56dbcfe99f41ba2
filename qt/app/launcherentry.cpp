#include "launcherentry.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <atomic>
#include <unistd.h>

namespace app {

namespace {

const QString daemonService = QStringLiteral("org.freedesktop.DBus");
const QString daemonPath = QStringLiteral("/org/freedesktop/DBus");
const QString daemonInterface = QStringLiteral("org.freedesktop.DBus");

QString pathOfThisProcess() {
    return QStringLiteral("/com/canonical/unity/launcherentry/%1").arg(qint64(::getpid()));
}

// Unique on the bus: the process and the entry's number within it.
QString runNameOfThisEntry() {
    static std::atomic<unsigned> entries{0};
    return QLatin1String(DBusLauncherEntry::runNamePrefix) +
           QStringLiteral("p%1_%2").arg(qint64(::getpid())).arg(entries++);
}

QVariantMap clearedProperties() {
    return {{QStringLiteral("progress"), 0.0},
            {QStringLiteral("progress-visible"), false},
            {QStringLiteral("count"), qint64(0)},
            {QStringLiteral("count-visible"), false}};
}

} // namespace

DBusLauncherEntry::DBusLauncherEntry()
    : path_(pathOfThisProcess()), runName_(runNameOfThisEntry()) {}

DBusLauncherEntry::DBusLauncherEntry(const QDBusConnection& bus)
    : bus_(bus), path_(pathOfThisProcess()), runName_(runNameOfThisEntry()) {}

DBusLauncherEntry::~DBusLauncherEntry() {
    if (running_)
        tellBus(QStringLiteral("ReleaseName"), {runName_});
}

QDBusConnection& DBusLauncherEntry::bus() {
    if (!bus_)
        bus_ = QDBusConnection::sessionBus();
    return *bus_;
}

void DBusLauncherEntry::showProgress(int done, int total) {
    ++updates_;
    if (!running_) {
        running_ = true;
        // 4: do not queue for the name; it is this entry's alone anyway.
        tellBus(QStringLiteral("RequestName"), {runName_, 4u});
        watchOtherRuns(true);
    }
    const double progress = total > 0 ? double(done) / total : 0.0;
    // The listeners read the count as a 64-bit integer and the progress as a double.
    shown_ = {{QStringLiteral("progress"), progress},
              {QStringLiteral("progress-visible"), true},
              {QStringLiteral("count"), qint64(total - done)},
              {QStringLiteral("count-visible"), true}};
    send(shown_);
}

void DBusLauncherEntry::clearProgress() {
    const quint64 clearing = ++updates_;
    if (running_) {
        running_ = false;
        watchOtherRuns(false);
        tellBus(QStringLiteral("ReleaseName"), {runName_});
    }
    // The bus daemon answers in order: the list comes after this entry's name is released.
    // Asked without waiting, so that a slow bus never holds up the window.
    const QDBusMessage list = QDBusMessage::createMethodCall(
        daemonService, daemonPath, daemonInterface, QStringLiteral("ListNames"));
    auto* answer = new QDBusPendingCallWatcher(bus().asyncCall(list), this); // owned by this
    connect(answer, &QDBusPendingCallWatcher::finished, this,
            [this, clearing](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                if (clearing != updates_)
                    return; // a new run has shown its progress since
                const QDBusPendingReply<QStringList> names = *call;
                if (names.isValid())
                    for (const QString& name : names.value())
                        if (name.startsWith(QLatin1String(runNamePrefix)))
                            return; // another window is converting and keeps the entry
                send(clearedProperties());
            });
}

void DBusLauncherEntry::nameOwnerChanged(const QString& name, const QString&,
                                         const QString& newOwner) {
    // Another window's run has ended, or its program is gone: whatever it last showed is
    // replaced by this run's progress.
    if (running_ && newOwner.isEmpty() && name != runName_ &&
        name.startsWith(QLatin1String(runNamePrefix)))
        send(shown_);
}

void DBusLauncherEntry::send(const QVariantMap& properties) {
    QDBusMessage signal =
        QDBusMessage::createSignal(path_, QLatin1String(interfaceName), QStringLiteral("Update"));
    signal << QString::fromLatin1(applicationUri) << properties;
    // Without a bus, or with nobody listening, the signal simply goes nowhere.
    bus().send(signal);
}

void DBusLauncherEntry::tellBus(const QString& method, const QVariantList& arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(daemonService, daemonPath, daemonInterface, method);
    call.setArguments(arguments);
    bus().call(call, QDBus::NoBlock);
}

void DBusLauncherEntry::watchOtherRuns(bool watch) {
    const QString signal = QStringLiteral("NameOwnerChanged");
    const char* slot = SLOT(nameOwnerChanged(QString, QString, QString));
    if (watch)
        bus().connect(daemonService, daemonPath, daemonInterface, signal, this, slot);
    else
        bus().disconnect(daemonService, daemonPath, daemonInterface, signal, this, slot);
}

} // namespace app
