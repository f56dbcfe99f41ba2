#include "qtservices.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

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

std::string QtFolderBrowser::chooseFolder(const std::string& title) {
    // Asked for a URL, a portal or desktop dialog hands over the folder as its file URL, in
    // which a name that is not UTF-8 survives; a path in a QString would not.
    return localFolderBytes(QFileDialog::getExistingDirectoryUrl(
                                parent_, QString::fromStdString(title), QUrl(),
                                QFileDialog::ShowDirsOnly, {QStringLiteral("file")}))
        .toStdString();
}

void QtMessageBox::show(const QString& text) {
    QMessageBox::information(nullptr, QStringLiteral("Vellotan图片格式批量转换工具"), text,
                             QMessageBox::Ok);
}

} // namespace app
