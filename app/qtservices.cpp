#include "qtservices.h"

#include <QFileDialog>
#include <QMessageBox>

namespace app {

QString QtFolderBrowser::chooseFolder(const QString& title) {
    return QFileDialog::getExistingDirectory(parent_, title);
}

void QtMessageBox::show(const QString& text) {
    QMessageBox::information(nullptr, QStringLiteral("Vellotan图片格式批量转换工具"), text,
                             QMessageBox::Ok);
}

} // namespace app
