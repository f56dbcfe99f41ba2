#include "destination.h"

#include "sources/folderedit.h"
#include "window/mainwindow.h"

#include <QLineEdit>
#include <QPushButton>

namespace convert {

void useSpecifiedLocation(ui::MainWindow& window) {
    window.编辑框1->setEnabled(true);
    window.按钮3->setEnabled(true);
}

void useSourceLocation(ui::MainWindow& window) {
    window.编辑框1->setEnabled(false);
    window.按钮3->setEnabled(false);
}

void browseDestination(ui::MainWindow& window, platform::FolderBrowser& browser) {
    // A cancelled browser gives the empty text, which clears the folder chosen before.
    sources::setFolder(window.编辑框1,
                       browser.chooseFolder(QStringLiteral("请选择一个待存放结果文件的文件夹")));
}

QByteArray destinationFolder(const ui::MainWindow& window) {
    return sources::folderOf(window.编辑框1);
}

} // namespace convert
