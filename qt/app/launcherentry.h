// The run's progress on the program's launcher entry, through the LauncherEntry D-Bus signal
// that docks and task managers (KDE Plasma's, Dash to Dock, Plank) listen to.
//
// Every window of the program shares the one entry. While a window's run is under way it
// holds a session-bus name of its own below runNamePrefix; a run that ends clears the entry
// only when no other window holds such a name, and when one of them ends (or its program goes
// away) the windows still converting show their progress again at once.
#pragma once

#include "platform/launcherprogress.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace app {

class DBusLauncherEntry : public QObject, public platform::LauncherProgress {
    Q_OBJECT
public:
    static constexpr char interfaceName[] = "com.canonical.Unity.LauncherEntry";
    static constexpr char applicationUri[] = "application://vellotan.desktop";
    static constexpr char runNamePrefix[] = "org.vellotan.Vellotan.Run.";

    // On the session bus, connected at the first update, so a start without a bus costs
    // nothing.
    DBusLauncherEntry();
    // On the given bus.
    explicit DBusLauncherEntry(const QDBusConnection& bus);
    ~DBusLauncherEntry() override;

    // Shows done / total as the progress bar and the files still to convert as the count.
    void showProgress(int done, int total) override;
    // Clears the entry, unless another window's run is still under way.
    void clearProgress() override;

    // The object path the signal is sent from; one per process.
    QString objectPath() const { return path_; }
    // The bus name held while a run is under way; one per window.
    QString runName() const { return runName_; }

private slots:
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    QDBusConnection& bus();
    void send(const QVariantMap& properties);
    // A call to the bus daemon whose answer nobody waits for.
    void tellBus(const QString& method, const QVariantList& arguments);
    void watchOtherRuns(bool watch);

    std::optional<QDBusConnection> bus_;
    QString path_;
    QString runName_;
    bool running_ = false;
    // Counts the updates, so that an answer about other runs that arrives after a new run
    // has started clears nothing.
    quint64 updates_ = 0;
    QVariantMap shown_;
};

} // namespace app
