// The run's progress on the program's launcher entry, through the LauncherEntry D-Bus signal
// that docks and task managers (KDE Plasma's, Dash to Dock, Plank) listen to.
#pragma once

#include "platform/launcherprogress.h"

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace app {

class DBusLauncherEntry : public platform::LauncherProgress {
public:
    static constexpr char interfaceName[] = "com.canonical.Unity.LauncherEntry";
    static constexpr char applicationUri[] = "application://vellotan.desktop";

    // On the session bus, connected at the first update, so a start without a bus costs
    // nothing.
    DBusLauncherEntry();
    // On the given bus.
    explicit DBusLauncherEntry(const QDBusConnection& bus);

    // Shows done / total as the progress bar and the files still to convert as the count.
    void showProgress(int done, int total) override;
    void clearProgress() override;

    // The object path the signal is sent from; one per process.
    QString objectPath() const { return path_; }

private:
    void update(const QVariantMap& properties);

    std::optional<QDBusConnection> bus_;
    QString path_;
};

} // namespace app
