#include "qtservices.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "window/mainwindow.h"
#include "window/status.h"

#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace app {

QByteArray localFolderBytes(const QUrl& url) {
    // A file URL naming another host is no folder of this file system.
    if (!url.isValid() || !url.isLocalFile() ||
        !(url.host().isEmpty() || url.host() == QStringLiteral("localhost")))
        return {};
    // The fully encoded path keeps every byte that is not valid UTF-8 as a percent escape,
    // so decoding the escapes gives the folder's exact bytes.
    QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

namespace {

constexpr char replacement[] = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

// The one folder in `parent` (ending in "/") whose name reads as `name` does, decoded as UTF-8
// with U+FFFD for what cannot be read.
RecoveredFolder findByReading(const QByteArray& parent, const QByteArray& name) {
    const QString reading = QString::fromUtf8(name);
    std::vector<QByteArray> found;
    if (DIR* folder = ::opendir(parent.constData())) {
        while (const dirent* entry = ::readdir(folder)) {
            const QByteArray candidate(entry->d_name);
            if (candidate == "." || candidate == ".." || QString::fromUtf8(candidate) != reading)
                continue;
            struct stat info {};
            if (::stat((parent + candidate).constData(), &info) == 0 && S_ISDIR(info.st_mode))
                found.push_back(candidate);
        }
        ::closedir(folder);
    }
    if (found.size() == 1)
        return {RecoveredFolder::Match::found, found.front()};
    return {found.empty() ? RecoveredFolder::Match::none : RecoveredFolder::Match::several, {}};
}

} // namespace

RecoveredFolder recoverFolderBytes(const QByteArray& answer) {
    if (!answer.contains(replacement) || !answer.startsWith('/'))
        return {RecoveredFolder::Match::asGiven, answer};
    // Name by name from the root, so that a folder above the chosen one may have lost bytes
    // too.
    QByteArray path = "/";
    for (const QByteArray& name : answer.split('/')) {
        if (name.isEmpty())
            continue;
        QByteArray real = name;
        if (name.contains(replacement)) {
            RecoveredFolder found = findByReading(path, name);
            if (found.match != RecoveredFolder::Match::found)
                return found;
            real = found.folder;
        }
        path += real + '/';
    }
    if (path.size() > 1)
        path.chop(1);
    return {RecoveredFolder::Match::found, path};
}

QtFolderBrowser::QtFolderBrowser()
    : dialog_([](QWidget* parent, const QString& title) {
          return QFileDialog::getExistingDirectoryUrl(
              parent, title, QUrl(), QFileDialog::ShowDirsOnly, {QStringLiteral("file")});
      }) {}

void QtFolderBrowser::attachTo(ui::MainWindow& window) {
    window_ = &window;
}

std::string QtFolderBrowser::chooseFolder(const std::string& title) {
    // Asked for a URL, a portal or desktop dialog hands over the folder as its file URL, in
    // which a name that is not UTF-8 survives; a path in a QString would not, and that is
    // what some dialogs hand over, so such a path is recovered from the folders themselves.
    const RecoveredFolder chosen =
        recoverFolderBytes(localFolderBytes(dialog_(window_, QString::fromStdString(title))));
    if (window_ && chosen.match == RecoveredFolder::Match::none)
        ui::showStatus(*window_, QString::fromUtf16(noFolderMatches));
    else if (window_ && chosen.match == RecoveredFolder::Match::several)
        ui::showStatus(*window_, QString::fromUtf16(severalFoldersMatch));
    return chosen.folder.toStdString();
}

void QtMessageBox::show(const std::string& text) {
    QMessageBox::information(nullptr, QStringLiteral("Vellotan图片格式批量转换工具"),
                             QString::fromStdString(text), QMessageBox::Ok);
}

} // namespace app
