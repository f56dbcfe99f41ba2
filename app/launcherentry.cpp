#include "launcherentry.h"

#include <QDBusMessage>

#include <unistd.h>

namespace app {

namespace {

QString pathOfThisProcess() {
    return QStringLiteral("/com/canonical/unity/launcherentry/%1").arg(qint64(::getpid()));
}

} // namespace

DBusLauncherEntry::DBusLauncherEntry() : path_(pathOfThisProcess()) {}

DBusLauncherEntry::DBusLauncherEntry(const QDBusConnection& bus)
    : bus_(bus), path_(pathOfThisProcess()) {}

void DBusLauncherEntry::showProgress(int done, int total) {
    const double progress = total > 0 ? double(done) / total : 0.0;
    // The listeners read the count as a 64-bit integer and the progress as a double.
    update({{QStringLiteral("progress"), progress},
            {QStringLiteral("progress-visible"), true},
            {QStringLiteral("count"), qint64(total - done)},
            {QStringLiteral("count-visible"), true}});
}

void DBusLauncherEntry::clearProgress() {
    update({{QStringLiteral("progress"), 0.0},
            {QStringLiteral("progress-visible"), false},
            {QStringLiteral("count"), qint64(0)},
            {QStringLiteral("count-visible"), false}});
}

void DBusLauncherEntry::update(const QVariantMap& properties) {
    if (!bus_)
        bus_ = QDBusConnection::sessionBus();
    QDBusMessage signal =
        QDBusMessage::createSignal(path_, QLatin1String(interfaceName), QStringLiteral("Update"));
    signal << QString::fromLatin1(applicationUri) << properties;
    // Without a bus, or with nobody listening, the signal simply goes nowhere.
    bus_->send(signal);
}

} // namespace app
